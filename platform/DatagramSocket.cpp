/*
 * Wraps one IPv4 UDP socket whose handle is -1 while closed, which sendTo and receiveFrom check
 * before any system call. open must come first; nothing binds the socket here, so the system picks
 * the local port at the first send.
 */
#include "platform/DatagramSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx {

bool DatagramSocket::open(bool allowBroadcast)
{
    if (m_handle >= 0) return true;
    m_handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_handle < 0) return false;
    int on = allowBroadcast ? 1 : 0;
    if (allowBroadcast && setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        // Closing also sets the handle back to -1; otherwise the next open would return true for a
        // socket without broadcast.
        close();
        return false;
    }
    return true;
}

int32_t DatagramSocket::sendTo(const std::string& address, int32_t port, const uint8_t* bytes, size_t count)
{
    if (m_handle < 0 || port <= 0 || port > 65535) return -1;
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return -1;
    ssize_t n = ::sendto(m_handle, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return n < 0 ? -1 : int32_t(n);
}

int32_t DatagramSocket::receiveFrom(uint8_t* buffer, size_t size, int32_t timeoutMs, std::string& address, int32_t& port)
{
    if (m_handle < 0) return -1;
    pollfd watch{m_handle, POLLIN, 0};
    // poll takes a negative timeout as no limit, so it becomes 0, a plain check without waiting.
    int ready = ::poll(&watch, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    sockaddr_in from;
    socklen_t fromLength = sizeof from;
    // poll can report a datagram that is gone by now, so the read must not block; EAGAIN then
    // counts as nothing received.
    ssize_t n = ::recvfrom(m_handle, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(from.sin_port);
    return int32_t(n);
}

void DatagramSocket::close()
{
    if (m_handle >= 0) ::close(m_handle);
    m_handle = -1;
}

}  // namespace vx
