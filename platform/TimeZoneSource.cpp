/*
 * Fetches the TZ variable and the raw bytes of zone files without parsing them; a file that cannot
 * be opened gives an empty vector, the same answer as a refused name.
 */
#include "platform/TimeZoneSource.h"

#include <cstdio>
#include <cstdlib>

namespace vx::platform {

namespace {

// Zone files are small (a few kilobytes); anything far larger is not one.
constexpr size_t kMaxZoneFileBytes = 1 << 20;

std::vector<uint8_t> readSmallFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Past 1 MiB the bytes read so far are dropped, so the caller gets an empty result rather
        // than a cut file.
        if (bytes.size() + got > kMaxZoneFileBytes) {
            bytes.clear();
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return bytes;
}

}  // namespace

std::optional<std::string> timeZoneVariable()
{
    const char* value = std::getenv("TZ");
    // A variable set to empty text is returned as an empty string, distinct from an unset one.
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::vector<uint8_t> localTimeZoneFile()
{
    return readSmallFile("/etc/localtime");
}

std::vector<uint8_t> namedTimeZoneFile(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return {};
    if (name[0] == '/')
        return readSmallFile(name);
    const char* folder = std::getenv("TZDIR");
    // An empty TZDIR counts as unset.
    std::string base = folder && *folder ? folder : "/usr/share/zoneinfo";
    return readSmallFile(base + "/" + name);
}

}  // namespace vx::platform
