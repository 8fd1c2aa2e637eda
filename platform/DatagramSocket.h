#pragma once

// One UDP socket (IPv4): datagrams sent to an address and port, with broadcast when asked,
// and datagrams received with their sender within a time limit.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

class DatagramSocket {
public:
    DatagramSocket() = default;
    ~DatagramSocket() { close(); }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Makes the socket, bound to any local port; broadcast sends are allowed when asked.
    bool open(bool allowBroadcast);
    bool isOpen() const { return m_handle >= 0; }
    // Bytes sent to a dotted address and port; -1 on error.
    int32_t sendTo(const std::string& address, int32_t port, const uint8_t* bytes, size_t count);
    // Waits up to timeoutMs for one datagram: its length (up to size bytes kept), 0 when none
    // came in time, -1 when the socket is closed or failed. The sender's dotted address and
    // port are stored.
    int32_t receiveFrom(uint8_t* buffer, size_t size, int32_t timeoutMs, std::string& address, int32_t& port);
    void close();

private:
    int m_handle = -1;
};

}  // namespace vx
