/*
 * Builds the discovery request and picks a proxy's answer apart. A request starts from a zeroed
 * fixed part; options are added in any order, kept sorted by tag, and flattened into bytes. A
 * reply goes the other way: the bytes become a packet, its op, xid, vendor class and message type
 * are checked in turn, and only then is the vendor text split into key=value pairs. The option
 * list is the state both directions share, and each starts by clearing it.
 */
#include "stream/kvsp/DhcpPacket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vx::kvsp {

namespace {
constexpr uint8_t kCookie[4] = {0x63, 0x82, 0x53, 0x63};
// The cookie takes the last four bytes of the fixed part: 236 + 4 = 240, where the options begin.
constexpr size_t kCookieOffset = 236;

// A decimal number of a reply, held to the 32-bit range; 0 when there is none.
int32_t decimalValue(std::string_view text)
{
    int64_t value = 0;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the 64-bit value from overflowing however long the text
        // is: "4294967296" reaches 429496729, then 4294967296, and is held at 2147483647. Parsing
        // stops at the first character that is no digit, so "12ab" gives 12.
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    }
    return int32_t(negative ? -value : value);
}

// The URL without "user:password@" before its host.
std::string withoutUserInformation(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t start = scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}
}  // namespace

void DhcpPacket::initDiscoveryRequest(uint32_t xid)
{
    std::memset(m_fixed, 0, sizeof m_fixed);
    m_fixed[0] = 1;
    m_fixed[4] = uint8_t(xid);
    m_fixed[5] = uint8_t(xid >> 8);
    m_fixed[6] = uint8_t(xid >> 16);
    m_fixed[7] = uint8_t(xid >> 24);
    std::memcpy(m_fixed + kCookieOffset, kCookie, 4);
    m_options.clear();
}

uint32_t DhcpPacket::xid() const
{
    // Reads the bytes in the order initDiscoveryRequest stored them, lowest first: 0x11223344 lies
    // in the packet as 44 33 22 11. Both sides of that order must change together, or replies no
    // longer match their request.
    return uint32_t(m_fixed[4]) | (uint32_t(m_fixed[5]) << 8) | (uint32_t(m_fixed[6]) << 16) |
           (uint32_t(m_fixed[7]) << 24);
}

void DhcpPacket::appendOption(uint8_t tag, const uint8_t* data, size_t length)
{
    DhcpOption option;
    option.tag = tag;
    // The cut to 255 lets serialize() write the size as one byte. For tags 0 and 255 the data
    // pointer is not touched, so it may be null.
    if (tag != 0 && tag != kOptionEnd) option.data.assign(data, data + std::min<size_t>(length, 255));
    auto at = std::upper_bound(m_options.begin(), m_options.end(), tag,
                               [](uint8_t t, const DhcpOption& o) { return t < o.tag; });
    m_options.insert(at, std::move(option));
}

std::vector<uint8_t> DhcpPacket::serialize() const
{
    std::vector<uint8_t> out(m_fixed, m_fixed + kFixedSize);
    for (const DhcpOption& option : m_options) {
        out.push_back(option.tag);
        if (option.tag == 0 || option.tag == kOptionEnd) continue;
        out.push_back(uint8_t(option.data.size()));
        out.insert(out.end(), option.data.begin(), option.data.end());
    }
    return out;
}

bool DhcpPacket::parse(const uint8_t* bytes, size_t length)
{
    m_options.clear();
    if (length < kFixedSize || std::memcmp(bytes + kCookieOffset, kCookie, 4) != 0) return false;
    std::memcpy(m_fixed, bytes, kFixedSize);
    for (size_t at = kFixedSize; at < length;) {
        const uint8_t tag = bytes[at++];
        // Padding and end tags have no length byte, so reading one here would misplace every
        // option after them. They are not stored either.
        if (tag == 0 || tag == kOptionEnd) continue;
        if (at >= length) return false;
        const uint8_t size = bytes[at++];
        // The data must fit in what is left: with at = 242 and length = 245, a size of 4 reaches
        // 246 and is rejected. Options read before a failure stay in the list, so a caller must
        // not use the packet after false.
        if (size == 0 || at + size > length) return false;
        appendOption(tag, bytes + at, size);
        at += size;
    }
    return true;
}

const DhcpOption* DhcpPacket::findOption(uint8_t tag) const
{
    // With several options of one tag the first one added wins. The pointer goes into m_options
    // and is invalid once that list changes.
    for (const DhcpOption& option : m_options)
        if (option.tag == tag) return &option;
    return nullptr;
}

std::string discoveryRequestText(uint32_t clock, int32_t zone, const std::string& uri)
{
    // The clock keeps its low 31 bits so that it never prints as negative, and the zone goes out
    // as 16 bits, so -60 is sent as 65476.
    std::string text = "tag=vpadreq;timestamp=" + std::to_string(int32_t(clock & 0x7FFFFFFF)) +
                       ";zone=" + std::to_string(uint16_t(zone)) + ";uri=" + withoutUserInformation(uri);
    // The uri comes last so that the cut falls on it alone: the text before it takes at most 48
    // bytes, which leaves the uri at least 207.
    if (text.size() > 255) text.resize(255);
    return text;
}

std::vector<uint8_t> buildDiscoveryRequest(uint32_t xid, uint32_t clock, int32_t zone, const std::string& uri)
{
    DhcpPacket packet;
    packet.initDiscoveryRequest(xid);
    packet.appendOption(DhcpPacket::kOptionVendor, discoveryRequestText(clock, zone, uri));
    const uint8_t inform = DhcpPacket::kInform;
    packet.appendOption(DhcpPacket::kOptionMessageType, &inform, 1);
    const uint8_t wanted = DhcpPacket::kOptionVendor;
    packet.appendOption(DhcpPacket::kOptionRequestList, &wanted, 1);
    packet.appendOption(DhcpPacket::kOptionVendorClass, DhcpPacket::kVendorClass);
    // Tag 255 is the highest, so the sorted insert puts the end mark last; the options leave as
    // 43, 53, 55, 60, 255.
    packet.appendOption(DhcpPacket::kOptionEnd, nullptr, 0);
    return packet.serialize();
}

bool parseDiscoveryReply(const uint8_t* bytes, size_t length, uint32_t xid, DiscoveryReply& reply)
{
    DhcpPacket packet;
    if (!packet.parse(bytes, length) || packet.op() != 2 || packet.xid() != xid) return false;
    const DhcpOption* vendorClass = packet.findOption(DhcpPacket::kOptionVendorClass);
    const size_t classLength = std::strlen(DhcpPacket::kVendorClass);
    if (!vendorClass || vendorClass->data.size() != classLength ||
        std::memcmp(vendorClass->data.data(), DhcpPacket::kVendorClass, classLength) != 0)
        return false;
    const DhcpOption* type = packet.findOption(DhcpPacket::kOptionMessageType);
    if (!type || type->data.size() != 1 || type->data[0] != DhcpPacket::kAcknowledge) return false;
    const DhcpOption* vendor = packet.findOption(DhcpPacket::kOptionVendor);
    if (!vendor || vendor->data.empty()) return false;

    const std::string text(vendor->data.begin(), vendor->data.end());
    const size_t firstEnd = text.find(';');
    const std::string_view first = std::string_view(text).substr(0, firstEnd);
    if (first != "tag=vpadresp") return false;

    // Until this point a refused packet leaves the caller's reply untouched. From here on it is
    // overwritten, even if the final check then returns false.
    reply = DiscoveryReply();
    std::string_view rest = firstEnd == std::string::npos ? std::string_view() : std::string_view(text).substr(firstEnd + 1);
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, equals);
        const std::string_view value = pair.substr(equals + 1);
        if (key == "proxyinfo") {
            // Splitting at the last colon leaves earlier ones in the host: "box:1935" gives host
            // "box" and port 1935. Without a colon the pair is skipped, and a repeated one
            // replaces the former.
            const size_t colon = value.rfind(':');
            if (colon == std::string_view::npos) continue;
            reply.host.assign(value.substr(0, colon));
            reply.port = decimalValue(value.substr(colon + 1));
        } else if (key == "timestamp") {
            reply.timestamp = decimalValue(value);
        } else if (key == "wait") {
            reply.wait = decimalValue(value);
        } else if (key == "affinity") {
            reply.affinity = decimalValue(value);
        } else {
            reply.pairs.emplace_back(std::string(key), std::string(value));
        }
    }
    // A missing or unreadable port is 0 and fails here, as does one above 65535.
    return !reply.host.empty() && reply.port > 0 && reply.port <= 65535;
}

}  // namespace vx::kvsp
