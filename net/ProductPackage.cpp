/*
 * Turns a signed package into an installed executable: verify() checks the signature and yields
 * the content, unpack() checks the tag and the size and inflates the stream, and install() runs
 * both and then replaces the target. Both stages work in memory and must succeed before the target
 * is touched. The first failure decides the result code.
 */
#include "net/ProductPackage.h"

#include "net/PlayerGlobals.h"
#include "platform/Files.h"
#include "platform/SettingsStore.h"
#include "platform/SignedMessage.h"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include <zlib.h>

namespace vx::ProductPackage {

namespace {

// Logging is best effort: a file that cannot be opened or written is passed over and does not
// change the verdict.
void log(const Settings& settings, const char* line)
{
    if (settings.logFile.empty())
        return;
    const int fd = platform::openFile(settings.logFile.c_str(), platform::OpenMode::WriteShared);
    if (fd < 0)
        return;
    if (platform::seekFile(fd, 0, 2) >= 0)
        platform::writeFile(fd, line, std::strlen(line));
    platform::closeFile(fd);
}

const char* lineFor(platform::SignatureCheck check)
{
    using platform::SignatureCheck;
    switch (check) {
    case SignatureCheck::Verified: return "VerifyMessage : Message Verified!\n";
    case SignatureCheck::BadSignature: return "VerifyMessage : CryptVerifyMessageSignature() failed.\n";
    case SignatureCheck::NoMemory: return "VerifyMessage : Unable to allocate dst.\n";
    case SignatureCheck::NoSigner: return "VerifyMessage : Second CryptVerifyMessageSignature() failed.\n";
    case SignatureCheck::NoCertificates: return "VerifyMessage : CryptGetMessageCertificates() failed.\n";
    case SignatureCheck::BadRoot: return "VerifyMessage : CertCreateCertificateContext() failed.\n";
    case SignatureCheck::BadLink: return "VerifyMessage : CertVerifySubjectCertificateContext() failed.\n";
    case SignatureCheck::BadTop: return "VerifyMessage : Second CertVerifySubjectCertificateContext() failed.\n";
    case SignatureCheck::ChainTooLong: return "VerifyMessage : Certificate chain is too long.\n";
    }
    // Reached only by a value outside the cases above; it is logged like a bad signature.
    return "VerifyMessage : CryptVerifyMessageSignature() failed.\n";
}

}  // namespace

Settings settingsOf(const AdminConfig& config) { return {config.codeSignRootCert, config.codeSignLogFile}; }

// A root file that cannot be read refuses the package before any signature check, whereas an unset
// one passes an empty root on to the check. Use content only when this returns true.
bool verify(const uint8_t* package, size_t count, const Settings& settings, std::vector<uint8_t>& content)
{
    content.clear();
    std::vector<uint8_t> root;
    if (!settings.rootCertificateFile.empty()) {
        const std::optional<std::string> file = readWholeFile(settings.rootCertificateFile);
        if (!file) {
            log(settings, "VerifyMessage : Unable to read external root certificate specified in KQS.CFG by CodeSignRootCert.\n");
            return false;
        }
        root.assign(file->begin(), file->end());
    }
    const platform::SignatureCheck check = platform::verifySignedMessage(package, count, root, content);
    log(settings, lineFor(check));
    return check == platform::SignatureCheck::Verified;
}

int32_t unpack(const std::vector<uint8_t>& content, std::vector<uint8_t>& executable)
{
    executable.clear();
    if (content.size() < 4 || std::memcmp(content.data(), "Vemb", 4) != 0)
        return kRefused;
    if (content.size() < 8)
        return kWriteFailed;
    // The bytes 00 10 00 00 read as 4096. By the test below, a content of 108 bytes may claim at
    // most 1079; the comparison is made in 64 bits so that the product cannot wrap.
    const uint32_t size = uint32_t(content[4]) | (uint32_t(content[5]) << 8) | (uint32_t(content[6]) << 16) |
                          (uint32_t(content[7]) << 24);
    // A stream of n bytes unpacks to less than ten times n: anything more is not this package.
    if (uint64_t(size) >= uint64_t(content.size()) * 10)
        return kWriteFailed;
    try {
        executable.resize(size);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    uLongf unpacked = size;
    // data() of an empty vector may be null, so a claimed size of zero gives zlib the address of
    // this byte instead.
    Bytef scratch = 0;
    // unpacked goes in as the room available and comes back as the bytes written. A stream longer
    // than its claimed size fails here; a shorter one succeeds and is trimmed below.
    if (uncompress(size ? executable.data() : &scratch, &unpacked, content.data() + 8, uLong(content.size() - 8)) != Z_OK) {
        executable.clear();
        return kWriteFailed;
    }
    executable.resize(unpacked);
    return kInstalled;
}

int32_t install(const std::string& target, const uint8_t* package, size_t count, const Settings& settings)
{
    std::vector<uint8_t> content;
    if (!verify(package, count, settings, content))
        return kRefused;
    std::vector<uint8_t> executable;
    const int32_t unpacked = unpack(content, executable);
    if (unpacked != kInstalled)
        return unpacked;
    const std::string_view bytes(reinterpret_cast<const char*>(executable.data()), executable.size());
    return replaceFileAtomically(target, bytes, 0755) ? kInstalled : kWriteFailed;
}

}  // namespace vx::ProductPackage
