/*
 * Turns host names into dotted IPv4 text, answering from fixed cases and an override table before
 * asking the system's resolver. The table and the lookup delay are process-wide: the table is read
 * and replaced under its mutex and the delay is atomic, so worker threads can resolve while
 * another thread changes them. Override names are lowered both when stored and when looked up.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace vx {

namespace {
// Never destroyed: a lookup thread nobody waits for may still read it while the program's
// static objects go.
struct Overrides {
    std::mutex lock;
    std::map<std::string, std::string> names;
};
Overrides& overrideTable()
{
    static Overrides* table = new Overrides;
    return *table;
}
std::atomic<uint32_t> g_lookupDelayMs{0};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}
}  // namespace

bool isDottedAddress(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t digits = 0;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            i++;
            digits++;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        parts++;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        i++;
    }
}

void setHostOverrides(std::map<std::string, std::string> overrides)
{
    std::map<std::string, std::string> lowered;
    // Names differing only in case fall together here, and the later one in map order wins.
    for (auto& [name, address] : overrides) lowered[lowerAscii(name)] = address;
    Overrides& table = overrideTable();
    std::lock_guard<std::mutex> lock(table.lock);
    table.names = std::move(lowered);
}

std::optional<std::string> hostOverride(const std::string& host)
{
    Overrides& table = overrideTable();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.names.find(lowerAscii(host));
    if (it == table.names.end()) return std::nullopt;
    return it->second;
}

void setHostLookupDelay(uint32_t ms)
{
    g_lookupDelayMs.store(ms);
}

std::optional<std::string> resolveHostName(const std::string& host)
{
    if (uint32_t delay = g_lookupDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Tested before the overrides, so an override for "localhost" has no effect here; one for a
    // dotted address does, since that test comes after them.
    if (host.empty() || lowerAscii(host) == "localhost") return std::string("127.0.0.1");
    if (auto forced = hostOverride(host)) return forced;
    if (isDottedAddress(host)) return host;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const char* ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    // The address lies inside this list, so it is turned into text before the list is freed.
    freeaddrinfo(found);
    if (!ok) return std::nullopt;
    return std::string(text);
}

}  // namespace vx
