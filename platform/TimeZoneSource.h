#pragma once

// Where the local time zone is described: the TZ variable, else the zone file the system
// uses for local time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

// The TZ environment variable, when set.
std::optional<std::string> timeZoneVariable();

// The bytes of the system's local-time zone file (/etc/localtime); empty when unreadable.
std::vector<uint8_t> localTimeZoneFile();

// The bytes of a named zone file ("Europe/Paris", or an absolute path); empty when the
// name is unusable (it may not climb out of the zone folder) or the file unreadable.
std::vector<uint8_t> namedTimeZoneFile(const std::string& name);

}  // namespace vx::platform
