#pragma once

// The fetch of a socket policy: connects to the policy's host and port, sends
// "<policy-file-request/>" with a terminating zero byte and reads the answer up to its
// zero byte (or the server's close), within a budget of 20,480 bytes.

#include "net/SocketConnection.h"

#include <vector>

namespace vx {

class PolicyFile;
class PolicyList;

class PolicySocket : public NotifySocketConnection {
public:
    PolicySocket(RequestRegistry& registry, CorePlayer* player, PolicyList& list, PolicyFile& file);

    void onConnect(bool failed) override;
    void onBytes(uint32_t flags, const uint8_t* bytes, size_t count) override;
    void onClose() override { finish(); }

    // The list is going: nothing more reaches it.
    void detach() { m_list = nullptr; m_done = true; }
    size_t bufferCapacity() const { return m_capacity; }

private:
    void finish();
    void fail();
    void end();

    PolicyList* m_list;
    PolicyFile& m_file;
    std::vector<char> m_buffer;
    size_t m_capacity = 0;
    bool m_terminated = false;
    bool m_done = false;
};

}  // namespace vx
