#pragma once

// Asynchronous TCP connections of the player. A SocketConnection is a request in the
// registry with a state (closed, resolving the host, connecting, connected) and a ring of
// outgoing bytes that doubles when full. NotifySocketConnection is the working form: it
// resolves names on a worker thread that reports back to the UI thread by the
// connection's id, and hears of its socket's events through the network loop's
// descriptor watch, so every callback runs on the UI thread. Reaching the closed state
// releases the connection; the registry deletes it at its next purge.

#include "net/RequestRegistry.h"
#include "platform/Socket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vx {

// Outgoing bytes: empty when both indexes are equal, full when one more byte would make
// them equal (so it holds at most capacity - 1 bytes).
class SocketRing {
public:
    static constexpr size_t kInitialCapacity = 8192;

    SocketRing();
    // Appends one byte, growing first when full; false (the byte dropped) when the ring
    // could not grow.
    bool append(uint8_t byte);
    // The readable bytes as up to two spans, in order.
    std::pair<const uint8_t*, size_t> firstSpan() const;
    std::pair<const uint8_t*, size_t> secondSpan() const;
    // Refused when fewer than n bytes are held.
    bool consume(size_t n);
    size_t size() const;
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_read == m_write; }

private:
    bool grow();

    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_read = 0;
    size_t m_write = 0;
};

class SocketConnection : public AsyncRequest {
public:
    enum State : int32_t { Closed = 0, Resolving = 1, Connecting = 2, Connected = 3 };
    static constexpr uint32_t kErrorFlag = 1;  // onBytes: the read failed

    SocketConnection(RequestRegistry& registry, CorePlayer* player) : AsyncRequest(registry, player) {}

    SocketConnection* socketConnection() override { return this; }

    // Events, all on the UI thread.
    virtual void onClose() {}
    virtual void onConnect(bool failed) { (void)failed; }
    virtual bool closeSocket() { return false; }
    virtual int32_t send(const uint8_t*, size_t) { return 0; }
    virtual void onBytes(uint32_t flags, const uint8_t* bytes, size_t count) { (void)flags, (void)bytes, (void)count; }

    // Moves to a state: to Closed from Connected raises onClose (unless quiet), from
    // Resolving or Connecting onConnect(failed); both then close the socket and release
    // the connection. To Connected raises onConnect(not failed).
    void setState(State state, bool quiet = false);
    State state() const { return m_state; }
    // Closes without onClose (the owner asked for it).
    void closeQuietly() { setState(Closed, true); }

    // Queues bytes while not closed (a byte that finds no room is dropped).
    bool sendText(const char* text);
    bool putByteIfOpen(uint8_t byte);
    // When connected: sends what the ring holds, as far as the socket takes it.
    void flush();
    const SocketRing& ring() const { return m_ring; }

protected:
    // A flush left bytes behind (or emptied the ring): the form that watches its socket
    // learns whether to wait for writability.
    virtual void outgoingChanged() {}

private:
    State m_state = Closed;
    SocketRing m_ring;
};

class NotifySocketConnection : public SocketConnection {
public:
    NotifySocketConnection(RequestRegistry& registry, CorePlayer* player);
    ~NotifySocketConnection() override;

    // Starts connecting to host and port: at once for a dotted address, after a lookup on
    // a worker thread for a name. False when the attempt could not start (no socket, no
    // network loop, a refused connection).
    bool connect(const std::string& host, int32_t port);
    bool closeSocket() override;
    int32_t send(const uint8_t* bytes, size_t count) override;

protected:
    void outgoingChanged() override;

private:
    // Blocks of 1,024 bytes one readable event takes at most.
    static constexpr int32_t kReadsPerEvent = 64;

    bool connectToAddress(const std::string& address);
    void lookupDone(bool ok, const std::string& address);
    void onSocketEvent(uint32_t events);
    void watch();

    Socket m_socket;
    int32_t m_port = 0;
    uint32_t m_watchId = 0;
    uint32_t m_watchedEvents = 0;
    bool m_lookupRunning = false;
};

}  // namespace vx
