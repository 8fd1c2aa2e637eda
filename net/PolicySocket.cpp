/*
 * Drives one policy fetch through its socket callbacks and reports the outcome to the list at most
 * once. onConnect sends the request, onBytes gathers the answer until a zero byte arrives, and the
 * server's close also ends in finish(). finish() and fail() both go through end(), whose m_done
 * turns later callbacks into no-ops.
 */
#include "net/PolicySocket.h"

#include "net/PolicyFile.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {
constexpr char kRequest[] = "<policy-file-request/>";
}

PolicySocket::PolicySocket(RequestRegistry& registry, CorePlayer* player, PolicyList& list, PolicyFile& file)
    : NotifySocketConnection(registry, player), m_list(&list), m_file(file)
{
}

void PolicySocket::onConnect(bool failed)
{
    if (m_done) return;
    if (failed) {
        fail();
        return;
    }
    // The request and its zero byte: 23 bytes.
    sendText(kRequest);
    putByteIfOpen(0);
}

void PolicySocket::onBytes(uint32_t flags, const uint8_t* bytes, size_t count)
{
    if (m_done) return;
    size_t needed = m_buffer.size() + count;
    if ((flags & kErrorFlag) || (needed > m_capacity && count + m_capacity > PolicyFile::kSocketBudget)) {
        fail();
        closeQuietly();
        return;
    }
    // The capacity grows in whole thousands and ends above the need: from 0, 1500 bytes give 1 *
    // 1000 + 1000 = 2000.
    if (needed > m_capacity) m_capacity = m_capacity + ((needed - m_capacity) / 1000) * 1000 + 1000;
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    if (std::memchr(bytes, 0, count)) {
        m_terminated = true;
        finish();
        closeQuietly();
    }
}

void PolicySocket::finish()
{
    if (m_done) return;
    if (m_buffer.empty()) {
        fail();
        return;
    }
    if (!m_terminated) m_buffer.push_back('\0');
    // The policy is the text before the first zero byte.
    size_t length = size_t(std::find(m_buffer.begin(), m_buffer.end(), '\0') - m_buffer.begin());
    PolicyList* list = m_list;
    // end() clears m_list, hence the copy, and sets m_done before complete() runs, so a call back
    // into this object cannot finish twice. m_buffer has to stay filled until complete() returns.
    end();
    if (list) list->complete(m_file, true, m_buffer.data(), length);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

void PolicySocket::fail()
{
    if (m_done) return;
    PolicyList* list = m_list;
    end();
    if (list) list->complete(m_file, false, nullptr, 0);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

void PolicySocket::end()
{
    m_done = true;
    m_list = nullptr;
    setReleased();
}

}  // namespace vx
