#pragma once

// The loopback bridge: a TCP client to a companion program on the same machine. It
// connects to 127.0.0.1 on a port the script chooses, sends one text ended by a zero byte
// and reads the reply up to its zero byte, all while the script waits. The script class
// (class 2341: open, close, exchange) keeps at most one bridge per port for each player.
//
// The UI thread waits for the companion, so every wait is bounded: a companion that
// neither answers nor closes within the wait limit, or whose reply grows beyond the reply
// limit, fails the exchange. Only movies the user trusts (local trusted movies and the
// player's own) may open a bridge: a movie from the network reaches no local service
// through it.

#include "platform/Socket.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vx {

class CorePlayer;
struct NativeCall;

class LocalBridge {
public:
    static constexpr int32_t kConnectLimitMs = 5000;
    static constexpr int32_t kWaitLimitMs = 10000;
    static constexpr size_t kReplyLimit = 1 << 20;

    // waitLimitMs bounds each exchange, from its send to its reply's zero byte.
    explicit LocalBridge(int32_t waitLimitMs = kWaitLimitMs) : m_waitLimitMs(waitLimitMs) {}
    LocalBridge(const LocalBridge&) = delete;
    LocalBridge& operator=(const LocalBridge&) = delete;

    // Refused for ports below 1024 or above 65535 without touching the network.
    bool connect(int32_t port);
    // Sends text and its zero byte, then reads the reply: false for a null text, when not
    // all was sent or no complete reply came (the peer closed, an error, the wait or reply
    // limit).
    bool exchange(const char* text, std::string& reply);

private:
    bool sendAll(const char* text, int64_t deadline);
    bool readReply(std::string& reply, int64_t deadline);

    Socket m_socket;
    int32_t m_waitLimitMs;
};

// The bridges of one player, by port.
class LocalBridges {
public:
    // Installs itself in the player; goes with its bridges.
    explicit LocalBridges(CorePlayer& core);
    ~LocalBridges();
    LocalBridges(const LocalBridges&) = delete;
    LocalBridges& operator=(const LocalBridges&) = delete;

    // Class 2341 (process-wide; installing it again changes nothing).
    static void install();
    static void dispatchNative(NativeCall& call);

    bool open(int32_t port);
    bool close(int32_t port);
    // The reply, empty when there is none; a failed exchange (a null text included) closes
    // the bridge.
    std::string exchange(int32_t port, const char* text);
    size_t count() const { return m_bridges.size(); }

private:
    CorePlayer& m_core;
    std::map<int32_t, std::unique_ptr<LocalBridge>> m_bridges;
};

}  // namespace vx
