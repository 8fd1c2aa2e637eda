// Any machine on the local network can answer a proxy-discovery request: the reply's
// options and its key=value text must be taken apart without reading outside them.

#include "stream/kvsp/DhcpPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::kvsp::DiscoveryReply reply;
    // The xid of the seeds' replies, so that the rest of the rules are reached.
    vx::kvsp::parseDiscoveryReply(data, size, 0x04030201, reply);
    vx::kvsp::DhcpPacket packet;
    if (packet.parse(data, size)) {
        (void)packet.serialize();
        (void)packet.findOption(43);
    }
    return 0;
}
