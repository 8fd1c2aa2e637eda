#pragma once

// One TCP socket of the network road: IPv4, non-blocking once connecting starts, never
// raising SIGPIPE. A blocking connection by name exists for callers on worker threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vx {

class Socket {
public:
    enum class ConnectResult { Connected, InProgress, Failed };

    Socket() = default;
    ~Socket() { closeQuietly(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Makes the TCP socket; false when the system gave none.
    bool open();
    bool isOpen() const { return m_handle >= 0; }
    int handle() const { return m_handle; }

    // Starts a non-blocking connection to a dotted address.
    ConnectResult connectToAddress(const std::string& address, int32_t port);
    // After InProgress: the connection's outcome once the socket is writable (0 success,
    // else the system's error number).
    int pendingError() const;
    // Blocking: resolves the host (empty and "localhost" are 127.0.0.1) and connects;
    // unless keepDelay, small writes go out at once (no Nagle delay).
    bool connectByName(const std::string& host, int32_t port, bool keepDelay);
    // The same within a time limit: the attempt waits in short slices and gives up when
    // timeoutMs pass or `cancelled` (polled between slices; may be empty) turns true. The
    // connected socket blocks again, as connectByName's does.
    bool connectByNameWithin(const std::string& host, int32_t port, bool keepDelay, int32_t timeoutMs,
                             const std::function<bool()>& cancelled);
    // Ends both directions without freeing the descriptor: another thread blocked in send
    // or receive on this socket returns at once (with an error or the end of the data).
    void shutdownBoth();

    // Whether sends and receives return at once instead of waiting (connectByName and
    // connectByNameWithin leave the socket waiting).
    bool setNonBlocking(bool on);
    // Waits at most timeoutMs for the socket to have bytes to read (or the peer's end of
    // the data), or room to write; false when the time ran out or the wait failed.
    bool waitReadable(int32_t timeoutMs);
    bool waitWritable(int32_t timeoutMs);

    // Bytes sent (0 when the socket would block), -1 on error.
    int32_t send(const uint8_t* bytes, size_t count);
    // Bytes received, 0 when nothing is waiting, -1 when the peer closed or on error.
    int32_t receive(uint8_t* buffer, size_t size);
    // The same, leaving the bytes for the next receive.
    int32_t peek(uint8_t* buffer, size_t size);

    // True when it closed or there was nothing to close.
    bool close();
    void closeQuietly() { (void)close(); }

private:
    int32_t receiveWith(uint8_t* buffer, size_t size, int flags);

    int m_handle = -1;
};

}  // namespace vx
