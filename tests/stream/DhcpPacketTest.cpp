/*
 * Checks the discovery packets byte by byte, then runs discovery itself over a loopback UDP
 * socket. The packet tests compare a built request with its expected bytes, feed good and altered
 * replies to the parser, and test how options are ordered and read back. reply() makes the proxy
 * answers for both the parser tests and the flood test. In the flood test a Responder plays the
 * proxy: it must first receive the request, which gives it the address to answer and the xid that
 * its replies have to carry.
 */
#include "stream/kvsp/DhcpPacket.h"
#include "stream/kvsp/ProxyDiscovery.h"

#include "platform/ThreadStart.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace vx::kvsp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(DhcpPacket, DiscoveryRequestLayout)
{
    // Both numbers are chosen to be cut down in the text below: 0x80000063 loses its top bit and
    // comes out as 99 (0x63), and zone 70000 keeps its low 16 bits, 70000 - 65536 = 4464.
    const Bytes packet = buildDiscoveryRequest(0x01020304, 0x80000063, 70000, "kvsp://a.test/app");
    // The fixed part is 236 bytes plus a 4-byte cookie. Stopping here when the packet is shorter
    // keeps the indexed reads below in bounds.
    ASSERT_GE(packet.size(), 240u);
    EXPECT_EQ(packet[0], 1);
    EXPECT_EQ(Bytes(packet.begin() + 1, packet.begin() + 4), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(packet.begin() + 4, packet.begin() + 8), (Bytes{4, 3, 2, 1}));  // little-endian
    for (size_t i = 8; i < 236; i++) ASSERT_EQ(packet[i], 0) << i;
    EXPECT_EQ(Bytes(packet.begin() + 236, packet.begin() + 240), (Bytes{0x63, 0x82, 0x53, 0x63}));

    // Options in tag order: 43 (the vendor text), 53 = 8, 55 = 43, 60 (the vendor class), 255.
    const std::string text = "tag=vpadreq;timestamp=99;zone=4464;uri=kvsp://a.test/app";
    // Each option is a tag byte, a length byte and the data. The text here is 56 bytes, so it fits
    // the single length byte.
    Bytes options{43, uint8_t(text.size())};
    options.insert(options.end(), text.begin(), text.end());
    // The last value, 37, is the length of the vendor class text appended next.
    for (uint8_t b : {53, 1, 8, 55, 1, 43, 60, 37}) options.push_back(b);
    const std::string vendor = "Kestravoni Vexil Proxy Auto-Discovery";
    options.insert(options.end(), vendor.begin(), vendor.end());
    // The end option is a lone tag with no length byte.
    options.push_back(255);
    EXPECT_EQ(Bytes(packet.begin() + 240, packet.end()), options);

    // A long uri is cut so that the vendor text holds 255 bytes.
    EXPECT_EQ(discoveryRequestText(1, 0, std::string(400, 'u')).size(), 255u);

    // The request is heard by every host of the network: credentials in the uri stay home.
    for (auto [uri, sent] : {std::pair<const char*, const char*>{"kvsp://user:pw@a.test/app", "kvsp://a.test/app"},
                             {"kvspt://u@p@a.test:81?x", "kvspt://a.test:81?x"},
                             {"kvsp://a.test/app@room", "kvsp://a.test/app@room"},
                             {"kvsp://a.test", "kvsp://a.test"},
                             {"app@x", "app@x"}})
        EXPECT_EQ(discoveryRequestText(1, 0, uri), std::string("tag=vpadreq;timestamp=1;zone=0;uri=") + sent) << uri;
}

// A proxy's reply with the given vendor text and changes.
Bytes reply(const std::string& text, uint32_t xid, uint8_t op = 2, uint8_t type = 5,
            const std::string& vendor = "Kestravoni Vexil Proxy Auto-Discovery")
{
    // Starts from a request, so the fixed fields and the cookie are already valid and only the
    // arguments make a reply good or bad.
    DhcpPacket packet;
    packet.initDiscoveryRequest(xid);
    packet.appendOption(DhcpPacket::kOptionVendor, text);
    packet.appendOption(DhcpPacket::kOptionMessageType, &type, 1);
    packet.appendOption(DhcpPacket::kOptionVendorClass, vendor);
    packet.appendOption(DhcpPacket::kOptionEnd, nullptr, 0);
    Bytes bytes = packet.serialize();
    // The op is the packet's first byte and is 1 in a request, so it is overwritten once the bytes
    // exist.
    bytes[0] = op;
    return bytes;
}

TEST(DhcpPacket, AcceptsOnlyProxyAnswersToOurRequest)
{
    // The known keys fill fields of their own, and the rest become pairs in order. A pair is split
    // at its first '=', so "c=x=y" gives "x=y", and "b=" is kept with an empty value.
    const std::string good = "tag=vpadresp;proxyinfo=10.0.0.5:1936;timestamp=12;wait=300;affinity=5;a=1;b=;c=x=y";
    DiscoveryReply parsed;
    const Bytes accepted = reply(good, 77);
    ASSERT_TRUE(parseDiscoveryReply(accepted.data(), accepted.size(), 77, parsed));
    EXPECT_EQ(parsed.host, "10.0.0.5");
    EXPECT_EQ(parsed.port, 1936);
    EXPECT_EQ(parsed.timestamp, 12);
    EXPECT_EQ(parsed.wait, 300);
    EXPECT_EQ(parsed.affinity, 5);
    ASSERT_EQ(parsed.pairs.size(), 3u);
    EXPECT_EQ(parsed.pairs[0], std::make_pair(std::string("a"), std::string("1")));
    EXPECT_EQ(parsed.pairs[1], std::make_pair(std::string("b"), std::string("")));
    EXPECT_EQ(parsed.pairs[2], std::make_pair(std::string("c"), std::string("x=y")));

    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes shortPacket = accepted;
    // One byte less than the 240 of the fixed part and cookie.
    shortPacket.resize(239);
    Bytes badCookie = accepted;
    badCookie[238] = 0;
    Bytes zeroLength = accepted;
    // Option 43 has the lowest tag, so it comes first: its tag is at 240 and its length at 241.
    zeroLength[241] = 0;
    Bytes pastEnd = accepted;
    // Tag 99 announces 10 bytes and none follow. It stands behind the end option, so refusing it
    // depends on the parser reading on past 255.
    pastEnd.push_back(99);
    pastEnd.push_back(10);
    // Each entry departs from the accepted reply in one respect, so a failure names the check that
    // let it through.
    const std::vector<Case> refused = {
        {"another xid", reply(good, 78)},
        {"a request", reply(good, 77, 1)},
        {"not an acknowledgement", reply(good, 77, 2, 6)},
        {"another vendor class", reply(good, 77, 2, 5, "Kestravoni Vexil Proxy Auto-Discoverx")},
        {"a request tag", reply("tag=vpadreq;proxyinfo=10.0.0.5:1936", 77)},
        {"the tag not first", reply("proxyinfo=10.0.0.5:1936;tag=vpadresp", 77)},
        {"no proxy", reply("tag=vpadresp;wait=3", 77)},
        {"port 0", reply("tag=vpadresp;proxyinfo=10.0.0.5:0", 77)},
        {"port out of range", reply("tag=vpadresp;proxyinfo=10.0.0.5:99999", 77)},
        {"no host", reply("tag=vpadresp;proxyinfo=:1936", 77)},
        {"short", shortPacket},
        {"bad cookie", badCookie},
        {"option of length 0", zeroLength},
        {"option past the end", pastEnd},
    };
    for (const Case& c : refused) EXPECT_FALSE(parseDiscoveryReply(c.bytes.data(), c.bytes.size(), 77, parsed)) << c.name;
}

TEST(DhcpPacket, OptionsStayInTagOrderAndAreReadAfterTheEnd)
{
    DhcpPacket packet;
    packet.initDiscoveryRequest(1);
    const uint8_t a = 1, b = 2;
    packet.appendOption(60, &a, 1);
    packet.appendOption(43, &a, 1);
    packet.appendOption(60, &b, 1);
    packet.appendOption(255, nullptr, 0);
    std::vector<uint8_t> tags;
    for (const DhcpOption& o : packet.options()) tags.push_back(o.tag);
    // Option 43 moves ahead of the 60 appended before it, while the two 60s keep the order they
    // were appended in, so index 2 holds b.
    EXPECT_EQ(tags, (std::vector<uint8_t>{43, 60, 60, 255}));
    EXPECT_EQ(packet.options()[2].data, (Bytes{2}));

    Bytes bytes = packet.serialize();
    // Padding is a single byte without a length. Were one read, the 12 after it would count as a
    // length with only two bytes left, and the parse would fail.
    bytes.push_back(0);     // padding
    bytes.push_back(12);    // an option after the end
    bytes.push_back(1);
    bytes.push_back(9);
    DhcpPacket parsed;
    ASSERT_TRUE(parsed.parse(bytes.data(), bytes.size()));
    ASSERT_TRUE(parsed.findOption(12));
    EXPECT_EQ(parsed.findOption(12)->data, (Bytes{9}));
}

TEST(ProxyDiscovery, PortsAMovieMayChoose)
{
    // 67 is the one port below 1024 accepted here. The values 65536 and -1 show that the check
    // sees the full int32_t, before any narrowing to 16 bits.
    for (int32_t port : {67, 1024, 40000, 65535}) EXPECT_TRUE(ProxyDiscovery::portAllowed(port)) << port;
    for (int32_t port : {0, 22, 68, 80, 443, 1023, 65536, -1}) EXPECT_FALSE(ProxyDiscovery::portAllowed(port)) << port;
}

// A proxy on the network that answers a discovery request as often as it likes.
struct Responder {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Filled in by receive() and used by send(), so a send needs an earlier receive.
    sockaddr_in peer{};
    ~Responder() { ::close(fd); }
    int32_t bind()
    {
        // The port stays 0, so the system picks a free one and getsockname() reads it back. The
        // result is in host byte order, or -1 on failure.
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof own;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0)
            return -1;
        return ntohs(own.sin_port);
    }
    // The next datagram within 3 s (the peer's address kept); empty when none came.
    Bytes receive()
    {
        pollfd p{fd, POLLIN, 0};
        // poll() gives 0 on timeout and -1 on error; both count as nothing received.
        if (poll(&p, 1, 3000) != 1) return {};
        Bytes bytes(2048);
        socklen_t size = sizeof peer;
        const ssize_t n = recvfrom(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), &size);
        // A failed read and an empty datagram also end as an empty result.
        bytes.resize(n > 0 ? size_t(n) : 0);
        return bytes;
    }
    void send(const Bytes& bytes)
    {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
};

TEST(ProxyDiscovery, RepliesKeptAreBounded)
{
    // A flood of replies within the wait is not kept whole: past the first 64, even a
    // better proxy is not taken. Each reply is sent once the one before was acknowledged.
    Responder proxy;
    const int32_t port = proxy.bind();
    // Also catches the -1 of a failed bind.
    ASSERT_GT(port, 1023);
    ProxyDiscovery discovery(nullptr);
    // Atomic because this thread sets it while the request is running on another.
    std::atomic<bool> chosenYet{false};
    std::thread requester([&] {
        discovery.broadcastRequest("127.0.0.1", port, "kvsp://a.test/app", 0, true, 5000, [&] { return chosenYet.load(); });
    });
    const Bytes request = proxy.receive();
    ASSERT_GE(request.size(), 240u);
    // The xid is little-endian at bytes 4 to 7. Replies must repeat it or the parser refuses them.
    const uint32_t xid = uint32_t(request[4]) | uint32_t(request[5]) << 8 | uint32_t(request[6]) << 16 |
                         uint32_t(request[7]) << 24;
    for (int32_t i = 0; i < 1000; i++) {
        // The lowest affinity wins, so the last reply would be chosen if it were kept.
        const int32_t affinity = i == 999 ? 1 : 10;
        proxy.send(reply("tag=vpadresp;proxyinfo=10.0.0.5:" + std::to_string(2000 + i) + ";wait=5000;affinity=" +
                             std::to_string(affinity),
                         xid));
        // The acknowledgement is a single zero byte. Waiting for it keeps one reply in flight at a
        // time, so none is lost to a full socket buffer and they arrive in port order.
        ASSERT_EQ(proxy.receive(), (Bytes{0})) << i;
    }
    const std::optional<DiscoveryReply> chosen = discovery.chooseReply();
    // Set before the join so that the request's callback can report that a choice was made.
    chosenYet = true;
    requester.join();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->affinity, 10);
    // The first 64 replies carry ports 2000 to 2063.
    EXPECT_LT(chosen->port, 2064);
}

TEST(ProxyDiscovery, WithoutAThreadToHearRepliesTheRequestFailsAtOnce)
{
    Responder proxy;
    const int32_t port = proxy.bind();
    ASSERT_GT(port, 1023);
    ProxyDiscovery discovery(nullptr);
    // Covers one thread start only, so it is armed directly before the request, with no other
    // start in between to use it up.
    platform::failNextThreadStartsForTesting(1);
    EXPECT_FALSE(discovery.broadcastRequest("127.0.0.1", port, "kvsp://a.test/app", 0, true, 60000, nullptr));
    EXPECT_FALSE(discovery.hasReplies());
    EXPECT_FALSE(discovery.chooseReply());
}

}  // namespace
}  // namespace vx::kvsp
