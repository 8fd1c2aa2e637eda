#pragma once

// Signed product packages: a PKCS#7 signed message whose content is the tag "Vemb", the
// size of the unpacked executable (u32 little-endian) and the executable as a zlib stream.
// The signature is checked against the root certificate the administrator names
// (CodeSignRootCert): the player carries none of its own, so without that setting every
// package is refused. Each check can append one line to the administrator's log file
// (CodeSignLogFile). Nothing is written to the product's place before the signature has
// been verified and the executable unpacked, and then the executable replaces the file
// there in one step: a failed installation leaves the old file (or none) as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct AdminConfig;

namespace ProductPackage {

// Installation results (the "error" the download panel receives).
enum Result : int32_t {
    kInstalled = 0,
    kWriteFailed = 3,  // writing the file failed, the size test failed, or unpacking failed
    kNoMemory = 4,     // no room for the unpacked executable
    kRefused = 6,      // the signature did not verify, or the content has no tag
};

struct Settings {
    std::string rootCertificateFile;  // empty: no root certificate
    std::string logFile;              // empty: no log
};
Settings settingsOf(const AdminConfig& config);

// Checks the package's signature and gives its signed content; writes the log line.
bool verify(const uint8_t* package, size_t count, const Settings& settings, std::vector<uint8_t>& content);
// The executable of a verified content; kInstalled or the failure's result.
int32_t unpack(const std::vector<uint8_t>& content, std::vector<uint8_t>& executable);
// Verifies, unpacks and writes the executable to target (its folders made as needed).
int32_t install(const std::string& target, const uint8_t* package, size_t count, const Settings& settings);

}  // namespace ProductPackage

}  // namespace vx
