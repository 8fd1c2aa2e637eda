/*
 * Carries blocking text exchanges between a script and a program on the loopback address, with one
 * connection kept per port. A script call enters through dispatchNative, which sets a default
 * result, checks the movie's rights and the port, and then goes to the player's LocalBridges. That
 * object finds the port's LocalBridge, which sends the text and collects the reply under one
 * shared deadline. A port must be opened before an exchange can succeed, and a failed exchange
 * removes its bridge, so the script has to open it again.
 */
#include "net/LocalBridge.h"

#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "script/NativeRegistry.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

enum Member : int32_t { kClose = 1, kOpen = 5, kExchange = 19 };

int64_t nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines unaffected when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t remainingMs(int64_t deadline)
{
    const int64_t left = deadline - nowMs();
    return left <= 0 ? 0 : int32_t(left);
}

}  // namespace

bool LocalBridge::connect(int32_t port)
{
    if (port < 1024 || port > 65535)
        return false;
    // Non-blocking mode comes after the connection is made; the send and read loops depend on it
    // to get control back and apply their deadline.
    return m_socket.connectByNameWithin("127.0.0.1", port, false, kConnectLimitMs, {}) &&
           m_socket.setNonBlocking(true);
}

bool LocalBridge::exchange(const char* text, std::string& reply)
{
    reply.clear();
    if (!text)
        return false;
    // Sending and reading share this deadline: with a limit of 10000 ms, a send that takes 4000
    // leaves 6000 for the reply.
    const int64_t deadline = nowMs() + m_waitLimitMs;
    return sendAll(text, deadline) && readReply(reply, deadline);
}

bool LocalBridge::sendAll(const char* text, int64_t deadline)
{
    // The text with its terminating zero byte.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t total = std::strlen(text) + 1;
    size_t sent = 0;
    while (sent < total) {
        const int32_t n = m_socket.send(bytes + sent, total - sent);
        if (n < 0)
            return false;
        sent += size_t(n);
        // A partial send loops again at once; only a send that moved nothing waits for room.
        if (n == 0 && !m_socket.waitWritable(remainingMs(deadline)))
            return false;
    }
    return true;
}

bool LocalBridge::readReply(std::string& reply, int64_t deadline)
{
    // Bytes after the zero byte stay in the socket for the next exchange.
    uint8_t block[4096];
    for (;;) {
        // Peeking first finds the zero byte before anything is consumed. If "ok", a zero and two
        // more bytes are seen, take is 3, the reply gains 2 characters and the last two bytes stay
        // in the socket.
        const int32_t seen = m_socket.peek(block, sizeof block);
        if (seen < 0)
            return false;
        if (seen == 0) {
            if (!m_socket.waitReadable(remainingMs(deadline)))
                return false;
            continue;
        }
        const void* zero = std::memchr(block, 0, size_t(seen));
        const size_t take = zero ? size_t(static_cast<const uint8_t*>(zero) - block) + 1 : size_t(seen);
        if (m_socket.receive(block, take) != int32_t(take))
            return false;
        reply.append(reinterpret_cast<const char*>(block), zero ? take - 1 : take);
        if (zero)
            return true;
        // Tested after each block without a zero byte, so the reply never holds more than one
        // block beyond the limit.
        if (reply.size() > kReplyLimit)
            return false;
    }
}

LocalBridges::LocalBridges(CorePlayer& core) : m_core(core) { m_core.setLocalBridges(this); }

LocalBridges::~LocalBridges()
{
    // Another instance may have been installed since; its registration must stay.
    if (m_core.localBridges() == this)
        m_core.setLocalBridges(nullptr);
}

bool LocalBridges::open(int32_t port)
{
    // A second open of a port is refused and leaves the existing connection as it was.
    if (m_bridges.count(port))
        return false;
    auto bridge = std::make_unique<LocalBridge>();
    if (!bridge->connect(port))
        return false;
    m_bridges.emplace(port, std::move(bridge));
    return true;
}

bool LocalBridges::close(int32_t port) { return m_bridges.erase(port) > 0; }

std::string LocalBridges::exchange(int32_t port, const char* text)
{
    auto found = m_bridges.find(port);
    std::string reply;
    if (found == m_bridges.end())
        return reply;
    if (!found->second->exchange(text, reply)) {
        // A kept connection could deliver the late rest of this reply as the answer to the next
        // exchange.
        m_bridges.erase(found);
        reply.clear();
    }
    return reply;
}

void LocalBridges::install() { NativeRegistry::installDispatcher(2341, dispatchNative); }

void LocalBridges::dispatchNative(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    StageScriptHost* engine = StageNatives::stage(call);
    LocalBridges* bridges = core ? core->localBridges() : nullptr;
    if (!bridges || !engine)
        return;
    // The default result is set before any check, so each later refusal returns an empty text or
    // false.
    const bool exchanging = call.memberIndex == kExchange;
    if (exchanging)
        call.setResultText("");
    else if (call.memberIndex == kOpen || call.memberIndex == kClose)
        call.result.setBoolean(false);
    else
        return;
    // A movie from the network, or a local one the user does not trust, reaches no local
    // service through a bridge.
    const SecurityContext* context = engine->currentContext();
    if (context && context->sandboxType() != kSandboxLocalTrusted && !context->isTrusted())
        return;
    // Ports out of range are refused without looking further (NaN included).
    const double number = call.host->toNumber(call.arg(0));
    // Written as a negated range test because comparisons with NaN are false. 65535.9 passes and
    // is cut to 65535, while 1023.9 is refused.
    if (!(number >= 1024.0 && number < 65536.0))
        return;
    const int32_t port = int32_t(number);
    switch (call.memberIndex) {
    case kOpen:
        call.result.setBoolean(bridges->open(port));
        break;
    case kClose:
        call.result.setBoolean(bridges->close(port));
        break;
    case kExchange: {
        // Without a text the exchange fails (and the bridge closes).
        char* text = call.hasArg(1) ? call.toText(call.arg(1)) : nullptr;
        const std::string reply = bridges->exchange(port, text);
        textFree(text);
        call.setResultText(reply.c_str());
        break;
    }
    default:
        break;
    }
}

}  // namespace vx
