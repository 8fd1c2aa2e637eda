/*
 * Wraps one IPv4 TCP descriptor, kept in m_handle, where a negative value means there is no
 * socket. The connect methods call open() themselves, and a failed connect leaves the descriptor
 * in place until close(). connectByName blocks, while connectByNameWithin starts a non-blocking
 * connect through connectToAddress and polls it in slices. Afterwards send, receive and peek
 * return 0 for "try again" and -1 for a closed or failed connection, so callers can pair them with
 * the wait methods.
 */
#include "platform/Socket.h"

#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx {

namespace {
bool makeAddress(const std::string& address, int32_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(uint16_t(port));
    // The range test rejects a port that the 16-bit cast above would wrap, such as 65616 to 80.
    // inet_pton takes only dotted numeric addresses, so names must be resolved first.
    return port > 0 && port <= 65535 && inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}
}  // namespace

bool Socket::open()
{
    if (m_handle >= 0) return true;
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_handle >= 0;
}

// Leaves the socket non-blocking. After InProgress the caller waits until it is writable, then
// asks pendingError() for the outcome.
Socket::ConnectResult Socket::connectToAddress(const std::string& address, int32_t port)
{
    sockaddr_in target;
    if (!open() || !makeAddress(address, port, target)) return ConnectResult::Failed;
    int flags = fcntl(m_handle, F_GETFL, 0);
    if (flags < 0 || fcntl(m_handle, F_SETFL, flags | O_NONBLOCK) < 0) return ConnectResult::Failed;
    if (::connect(m_handle, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return ConnectResult::Connected;
    return errno == EINPROGRESS ? ConnectResult::InProgress : ConnectResult::Failed;
}

// Reading SO_ERROR also clears it, so the outcome of a connect can be fetched only once.
int Socket::pendingError() const
{
    int error = 0;
    socklen_t length = sizeof error;
    if (m_handle < 0 || getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return EBADF;
    return error;
}

bool Socket::connectByName(const std::string& host, int32_t port, bool keepDelay)
{
    auto address = resolveHostName(host);
    sockaddr_in target;
    if (!address || !open() || !makeAddress(*address, port, target)) return false;
    if (::connect(m_handle, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return false;
    if (!keepDelay) {
        int on = 1;
        setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return true;
}

bool Socket::connectByNameWithin(const std::string& host, int32_t port, bool keepDelay, int32_t timeoutMs,
                                 const std::function<bool()>& cancelled)
{
    auto address = resolveHostName(host);
    if (!address) return false;
    ConnectResult started = connectToAddress(*address, port);
    if (started == ConnectResult::Failed) return false;
    if (started == ConnectResult::InProgress) {
        // Short slices, so a cancellation is seen within one of them.
        constexpr int32_t kSliceMs = 20;
        int32_t waited = 0;
        for (;;) {
            if (cancelled && cancelled()) return false;
            // The limit is tested between slices: 50 ms allows slices at 0, 20 and 40 and gives up
            // at 60. The name lookup above is not counted.
            if (waited >= timeoutMs) return false;
            pollfd watch{m_handle, POLLOUT, 0};
            int ready = ::poll(&watch, 1, kSliceMs);
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0) break;
            waited += kSliceMs;
        }
        // Writable only means the connect has ended; a refused one also wakes poll.
        if (pendingError() != 0) return false;
    }
    // Back to blocking mode, so the socket behaves as it does after connectByName.
    int flags = fcntl(m_handle, F_GETFL, 0);
    if (flags < 0 || fcntl(m_handle, F_SETFL, flags & ~O_NONBLOCK) < 0) return false;
    if (cancelled && cancelled()) return false;
    if (!keepDelay) {
        int on = 1;
        setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return true;
}

// Ends both directions but keeps the descriptor, so close() is still needed.
void Socket::shutdownBoth()
{
    if (m_handle >= 0) ::shutdown(m_handle, SHUT_RDWR);
}

int32_t Socket::send(const uint8_t* bytes, size_t count)
{
    if (m_handle < 0) return -1;
    // Keeps the result within int32_t. Fewer bytes than asked may be sent, and the caller
    // continues from the returned count.
    if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    ssize_t n = ::send(m_handle, bytes, count, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return int32_t(n);
}

bool Socket::setNonBlocking(bool on)
{
    if (m_handle < 0) return false;
    int flags = fcntl(m_handle, F_GETFL, 0);
    return flags >= 0 && fcntl(m_handle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

namespace {
// True also on an error or hang-up, which the next send or receive then reports. A negative
// timeout becomes 0, as poll would otherwise wait without end.
bool waitFor(int handle, short events, int32_t timeoutMs)
{
    if (handle < 0) return false;
    pollfd watch{handle, events, 0};
    int ready;
    do
        ready = ::poll(&watch, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}
}  // namespace

bool Socket::waitReadable(int32_t timeoutMs) { return waitFor(m_handle, POLLIN, timeoutMs); }
bool Socket::waitWritable(int32_t timeoutMs) { return waitFor(m_handle, POLLOUT, timeoutMs); }

int32_t Socket::receive(uint8_t* buffer, size_t size) { return receiveWith(buffer, size, 0); }
int32_t Socket::peek(uint8_t* buffer, size_t size) { return receiveWith(buffer, size, MSG_PEEK); }

int32_t Socket::receiveWith(uint8_t* buffer, size_t size, int flags)
{
    if (m_handle < 0) return -1;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
    ssize_t n = ::recv(m_handle, buffer, size, flags);
    if (n > 0) return int32_t(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // recv gives 0 when the peer has closed its side; that becomes -1 because 0 here means nothing
    // has arrived yet. A size of 0 can end here too.
    return -1;
}

bool Socket::close()
{
    if (m_handle < 0) return true;
    int result = ::close(m_handle);
    // Cleared even when close fails, so the number is never closed twice and open() can make a new
    // socket.
    m_handle = -1;
    return result == 0;
}

}  // namespace vx
