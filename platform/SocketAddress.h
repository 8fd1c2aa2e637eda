#pragma once

// Host names to IPv4 addresses for the network road: sockets and HTTP transfers resolve
// through here, so one table of overrides (tests name several hosts on distinct loopback
// addresses) serves both.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vx {

// A dotted IPv4 address as 4 numbers of one to three digits, each below 256.
bool isDottedAddress(const std::string& text);
// Blocking lookup (a worker thread's): the first IPv4 address of the host as dotted text.
// "" and "localhost" give 127.0.0.1; overrides win over the system.
std::optional<std::string> resolveHostName(const std::string& host);

// Host name (ASCII case ignored) to dotted address, in place of the system's answer.
void setHostOverrides(std::map<std::string, std::string> overrides);
std::optional<std::string> hostOverride(const std::string& host);
// Test hook: every lookup of a name takes at least this long, as with a slow name server.
void setHostLookupDelay(uint32_t ms);

}  // namespace vx
