#include "platform/SignedMessage.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <new>

namespace vx::platform {

namespace {

constexpr int kMaxIssuerSteps = 8;

struct FreePkcs7 {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
};
struct FreeX509Stack {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};

// The certificate carries a signature made by the issuer's key and is within its validity
// period.
bool signedBy(X509* certificate, X509* issuer)
{
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key && X509_verify(certificate, key) == 1 &&
           X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// An extension marked critical that is not understood (or one that cannot be read) forbids
// every use of the certificate.
bool extensionsUnderstood(X509* certificate)
{
    return !(X509_get_extension_flags(certificate) & (EXFLAG_CRITICAL | EXFLAG_INVALID));
}

// The purposes a certificate names, when it names any, include signing code.
bool purposeAllowsCode(X509* certificate)
{
    return !(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) ||
           (X509_get_extended_key_usage(certificate) & (XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
}

// The signer's key may make signatures, and its certificate is for signing code.
bool maySignCode(X509* signer)
{
    const bool keyMaySign = !(X509_get_extension_flags(signer) & EXFLAG_KUSAGE) ||
                            (X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE) != 0;
    return keyMaySign && purposeAllowsCode(signer) && extensionsUnderstood(signer);
}

// An issuer is a certification authority whose key may sign certificates, for a chain that
// signs code, with no more authorities below it than its path length allows.
bool mayIssue(X509* issuer, int authoritiesBelow)
{
    if (X509_check_ca(issuer) < 1 || !purposeAllowsCode(issuer) || !extensionsUnderstood(issuer))
        return false;
    if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) && !(X509_get_key_usage(issuer) & KU_KEY_CERT_SIGN))
        return false;
    const long pathLength = X509_get_pathlen(issuer);
    return pathLength < 0 || authoritiesBelow <= pathLength;
}

// The first certificate of the message that names itself as the certificate's issuer.
X509* issuerOf(X509* certificate, STACK_OF(X509) * certificates)
{
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* candidate = sk_X509_value(certificates, i);
        if (X509_check_issued(candidate, certificate) == X509_V_OK)
            return candidate;
    }
    return nullptr;
}

SignatureCheck check(const uint8_t* bytes, size_t count, const std::vector<uint8_t>& rootCertificate,
                     std::vector<uint8_t>& content)
{
    if (!bytes || count == 0 || count > size_t(LONG_MAX))
        return SignatureCheck::BadSignature;
    const unsigned char* at = bytes;
    std::unique_ptr<PKCS7, FreePkcs7> message(d2i_PKCS7(nullptr, &at, long(count)));
    if (!message || !PKCS7_type_is_signed(message.get()) || PKCS7_get_detached(message.get()))
        return SignatureCheck::BadSignature;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(message.get());
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) < 1)
        return SignatureCheck::BadSignature;
    // The signatures, by the certificates the message carries; the chain is walked below.
    std::unique_ptr<BIO, FreeBio> out(BIO_new(BIO_s_mem()));
    if (!out)
        return SignatureCheck::NoMemory;
    if (PKCS7_verify(message.get(), nullptr, nullptr, nullptr, out.get(), PKCS7_NOVERIFY) != 1)
        return SignatureCheck::BadSignature;
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    try {
        content.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
    } catch (const std::bad_alloc&) {
        return SignatureCheck::NoMemory;
    }
    std::unique_ptr<STACK_OF(X509), FreeX509Stack> signerCertificates(PKCS7_get0_signers(message.get(), nullptr, 0));
    if (!signerCertificates || sk_X509_num(signerCertificates.get()) < 1)
        return SignatureCheck::NoSigner;
    STACK_OF(X509)* certificates = message->d.sign->cert;
    if (!certificates)
        return SignatureCheck::NoCertificates;
    const unsigned char* rootAt = rootCertificate.data();
    std::unique_ptr<X509, FreeX509> root(
        rootCertificate.empty() || rootCertificate.size() > size_t(LONG_MAX)
            ? nullptr
            : d2i_X509(nullptr, &rootAt, long(rootCertificate.size())));
    if (!root)
        return SignatureCheck::BadRoot;
    X509* current = sk_X509_value(signerCertificates.get(), 0);
    if (!maySignCode(current))
        return SignatureCheck::BadLink;
    // steps: the authorities met between the signer and the current certificate.
    for (int steps = 0;;) {
        X509* issuer = issuerOf(current, certificates);
        if (!issuer || X509_cmp(issuer, current) == 0) {
            // The root vouches for the top of the chain as any issuer would (the root itself
            // at the top of the chain was checked as an issuer on the way).
            const bool rootMayIssue = X509_cmp(current, root.get()) == 0 || mayIssue(root.get(), steps);
            return signedBy(current, root.get()) && rootMayIssue ? SignatureCheck::Verified : SignatureCheck::BadTop;
        }
        if (!signedBy(current, issuer) || !mayIssue(issuer, steps))
            return SignatureCheck::BadLink;
        current = issuer;
        if (++steps > kMaxIssuerSteps)
            return SignatureCheck::ChainTooLong;
    }
}

}  // namespace

SignatureCheck verifySignedMessage(const uint8_t* bytes, size_t count, const std::vector<uint8_t>& rootCertificate,
                                   std::vector<uint8_t>& content)
{
    content.clear();
    const SignatureCheck result = check(bytes, count, rootCertificate, content);
    if (result != SignatureCheck::Verified)
        content.clear();
    return result;
}

}  // namespace vx::platform
