#pragma once

// Signed messages: a DER-encoded PKCS#7 signed-data message whose content and signing
// certificates travel inside it, checked against one root certificate the caller gives.
//
// The signer's certificate is followed up its chain through the message's own
// certificates (each found as the issuer of the one below), each link checked for its
// signature and its validity period, to a certificate that the root certificate itself
// must have signed. A chain of more than eight issuer steps is refused. Each certificate
// must also be fit for its place: the signer's key for signatures and, when it names
// purposes, for signing code; every issuer, the root included, a certification authority
// whose key may sign certificates, whose purposes (when named) include signing code and
// whose path length, when it sets one, admits the authorities below it; and none may carry
// a critical extension that is not understood.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::platform {

enum class SignatureCheck {
    Verified,
    BadSignature,     // not a signed message, or a signature that does not verify
    NoMemory,         // no room for the content
    NoSigner,         // the signer's certificate is not in the message
    NoCertificates,   // the message carries no certificates
    BadRoot,          // the root certificate cannot be decoded (or there is none)
    BadLink,          // a certificate is not signed by its issuer, is out of date, or
                      // is not fit for its place (the signer, or an issuer below the top)
    BadTop,           // the top of the chain is not signed by the root or out of date, or
                      // the root is not fit to issue it
    ChainTooLong,
};

// On success the content is the signed content; on failure it is empty.
SignatureCheck verifySignedMessage(const uint8_t* bytes, size_t count, const std::vector<uint8_t>& rootCertificate,
                                   std::vector<uint8_t>& content);

}  // namespace vx::platform
