#pragma once

// The packets of streaming-proxy discovery, laid out as the host-configuration protocol's
// messages: a fixed part of 240 bytes (op, xid, addresses, the magic cookie 63 82 53 63)
// and options {tag, length, data} after it, tags 0 and 255 standing alone.
//
// The request is an "inform" message whose vendor option (43) carries
// "tag=vpadreq;timestamp=T;zone=Z;uri=U". Proxies answer with an acknowledgement whose
// vendor option starts with "tag=vpadresp" and lists key=value pairs, "proxyinfo" naming
// the proxy's host and port.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::kvsp {

struct DhcpOption {
    uint8_t tag = 0;
    std::vector<uint8_t> data;
};

class DhcpPacket {
public:
    static constexpr size_t kFixedSize = 240;
    static constexpr uint8_t kOptionVendor = 43;
    static constexpr uint8_t kOptionMessageType = 53;
    static constexpr uint8_t kOptionRequestList = 55;
    static constexpr uint8_t kOptionVendorClass = 60;
    static constexpr uint8_t kOptionEnd = 255;
    static constexpr uint8_t kInform = 8;
    static constexpr uint8_t kAcknowledge = 5;
    // The vendor class both sides name (37 bytes, no terminator).
    static constexpr const char* kVendorClass = "Kestravoni Vexil Proxy Auto-Discovery";

    // A zeroed fixed part with op 1, the xid (stored little-endian) and the cookie.
    void initDiscoveryRequest(uint32_t xid);
    // Keeps options in ascending tag order, a new one after any with the same tag. Data
    // longer than 255 bytes is cut to 255; tags 0 and 255 carry none.
    void appendOption(uint8_t tag, const uint8_t* data, size_t length);
    void appendOption(uint8_t tag, const std::string& text)
    {
        appendOption(tag, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    std::vector<uint8_t> serialize() const;

    // Takes a received packet apart: false unless it has the fixed part, the cookie and
    // only well-formed options (a length of 0, or one that passes the end, rejects it).
    bool parse(const uint8_t* bytes, size_t length);
    const DhcpOption* findOption(uint8_t tag) const;
    void clearOptions() { m_options.clear(); }

    uint8_t op() const { return m_fixed[0]; }
    uint32_t xid() const;
    const std::vector<DhcpOption>& options() const { return m_options; }

private:
    uint8_t m_fixed[kFixedSize] = {};
    std::vector<DhcpOption> m_options;
};

// A proxy's answer.
struct DiscoveryReply {
    std::string host;
    int32_t port = 0;
    int32_t timestamp = 0;
    int32_t wait = 0;
    int32_t affinity = 0;
    std::vector<std::pair<std::string, std::string>> pairs;  // further pairs, in order
};

// The request's vendor text for a clock value, zone and uri (cut to 255 bytes). The request
// goes to every host of the network, so the uri goes without any user information.
std::string discoveryRequestText(uint32_t clock, int32_t zone, const std::string& uri);
// The request packet, serialized.
std::vector<uint8_t> buildDiscoveryRequest(uint32_t xid, uint32_t clock, int32_t zone, const std::string& uri);
// A received packet as a proxy's reply: false unless it is an acknowledgement of our
// request (the same xid) from a proxy of our vendor class, naming a host and a port.
bool parseDiscoveryReply(const uint8_t* bytes, size_t length, uint32_t xid, DiscoveryReply& reply);

}  // namespace vx::kvsp
