/*
 * Manages the memory behind a message and the links of the lists that hold it. Payload buffers
 * come from allocatePayload(), so its range check and guard bytes also cover grow(), resize(),
 * append() and clone(). A list owns raw pointers: pushBack() releases a message into the chain and
 * unlink() wraps it in a MessagePtr again. Nothing here locks, so callers sharing a message or
 * list must.
 */
#include "stream/kvsp/KvspMessage.h"

#include "runtime/SizeClassHeap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx::kvsp {

namespace {
// A payload buffer of `capacity` bytes and the four zero guard bytes after it.
uint8_t* allocatePayload(int32_t capacity)
{
    // A capacity of 0 is valid and still allocates the guard bytes, so null means failure.
    if (capacity < 0 || capacity > KvspMessage::kMaxCapacity) return nullptr;
    auto* bytes = static_cast<uint8_t*>(memAlloc(size_t(capacity) + KvspMessage::kGuardBytes));
    if (bytes) std::memset(bytes + capacity, 0, KvspMessage::kGuardBytes);
    return bytes;
}
}  // namespace

std::unique_ptr<KvspMessage> KvspMessage::create(int32_t capacity)
{
    uint8_t* payload = allocatePayload(capacity);
    if (!payload) return nullptr;
    std::unique_ptr<KvspMessage> message(new (std::nothrow) KvspMessage);
    if (!message) {
        memFree(payload);
        return nullptr;
    }
    message->m_payload = payload;
    message->m_capacity = capacity;
    return message;
}

KvspMessage::~KvspMessage()
{
    memFree(m_payload);
}

void KvspMessage::setTimestamp(uint32_t timestamp)
{
    // write24() drops the top byte: 0x01020304 puts 02 03 04 at offset 4, and 01 goes to byte 7.
    write24(4, timestamp);
    m_header[7] = uint8_t(timestamp >> 24);
}

int32_t KvspMessage::mediaKind() const
{
    return type() == kAudio ? 0 : type() == kVideo ? 1 : 2;
}

bool KvspMessage::grow(int32_t capacity)
{
    uint8_t* bytes = allocatePayload(capacity);
    if (!bytes) return false;
    std::memcpy(bytes, m_payload, size_t(std::min(capacity, m_capacity)));
    memFree(m_payload);
    m_payload = bytes;
    m_capacity = capacity;
    return true;
}

bool KvspMessage::resize(uint32_t length)
{
    if (length > uint32_t(kMaxCapacity)) return false;
    if (int32_t(length) > m_capacity && !grow(int32_t(length))) return false;
    setLength(length);
    return true;
}

// The source must not lie in this payload, since grow() frees the old buffer before the copy. With
// 1000 of 1024 bytes used, adding 100 reallocates to exactly 1100.
bool KvspMessage::append(const uint8_t* bytes, uint32_t n)
{
    const uint32_t old = length();
    const uint64_t total = uint64_t(old) + n;
    if (total > uint64_t(kMaxCapacity)) return false;
    if (int64_t(total) > m_capacity && !grow(int32_t(total))) return false;
    setLength(uint32_t(total));
    if (n) std::memcpy(m_payload + old, bytes, n);
    return true;
}

std::unique_ptr<KvspMessage> KvspMessage::clone() const
{
    auto copy = create(std::max(kDefaultCapacity, m_capacity));
    if (!copy) return nullptr;
    // The source's guard bytes come along, so a text payload stays terminated.
    std::memcpy(copy->m_payload, m_payload, size_t(m_capacity) + kGuardBytes);
    std::memcpy(copy->m_header, m_header, kHeaderSize);
    return copy;
}

void MessageList::pushBack(MessagePtr message)
{
    KvspMessage* m = message.release();
    m->next = nullptr;
    if (m_tail)
        m_tail->next = m;
    else
        m_head = m;
    m_tail = m;
    m_count++;
}

MessagePtr MessageList::popFront()
{
    return m_head ? unlink(nullptr, m_head) : nullptr;
}

// `previous` must be the node before m, or null when m is the head; taking the last node moves the
// tail back to it.
MessagePtr MessageList::unlink(KvspMessage* previous, KvspMessage* m)
{
    if (previous)
        previous->next = m->next;
    else
        m_head = m->next;
    if (m_tail == m) m_tail = previous;
    m->next = nullptr;
    m_count--;
    return MessagePtr(m);
}

void MessageList::clear()
{
    while (m_head) popFront();
}

}  // namespace vx::kvsp
