/*
 * Holds the messages passing between the player's side and the transport, one outgoing and one
 * incoming list per queue under a single lock. send() builds a message and push() queues it and
 * wakes the transport, which collects it through nextMessage(); received messages enter by
 * pushIncoming() and leave by popIncoming() or waitIncoming(). A PendingConnect, where given, goes
 * ahead of the outgoing list and holds it back until cleared.
 */
#include "stream/kvsp/MessageQueue.h"

#include "stream/kvsp/KvspConnection.h"

#include <cstring>

namespace vx::kvsp {

// ---- PendingConnect ----

void PendingConnect::store(MessagePtr command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_command = std::move(command);
    m_state = m_command ? State::Waiting : State::None;
}

MessagePtr PendingConnect::take(bool& holdOthers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Others are held both before the command is taken and afterwards: Taken lasts until clear()
    // or another store(), so nothing overtakes the connect exchange.
    holdOthers = m_state != State::None;
    if (m_state != State::Waiting) return nullptr;
    m_state = State::Taken;
    return std::move(m_command);
}

void PendingConnect::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State::None;
    m_command.reset();
}

bool PendingConnect::awaitingReply()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state == State::Taken;
}

// ---- MessageQueue ----

MessageQueue::MessageQueue(KvspConnection* transport, PendingConnect* pending, bool forStream)
    : m_transport(transport), m_pending(pending), m_forStream(forStream)
{
}

MessageQueue::~MessageQueue() = default;

uint32_t MessageQueue::streamId()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamId;
}

MessagePtr MessageQueue::makeMessage(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
{
    if (length > kMaxMessageLength) return nullptr;
    MessagePtr message = KvspMessage::create(int32_t(length));
    if (!message) return nullptr;
    message->setType(type);
    // streamId() takes m_lock, which is not recursive, so makeMessage() and send() must not be
    // called with it held.
    message->setStreamId(streamId());
    message->setTimestamp(timestamp);
    if (length) std::memcpy(message->payload(), bytes, length);
    message->setLength(length);
    return message;
}

bool MessageQueue::send(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
{
    MessagePtr message = makeMessage(type, bytes, length, timestamp);
    if (!message) return false;
    push(std::move(message));
    return true;
}

// The caller holds m_lock. With a limit of 10 and a drop count of 3, an eleventh message first
// removes the three oldest, leaving 8 queued. Bytes are counted by capacity, so a message must not
// grow while it is listed.
void MessageQueue::appendLimited(MessageList& list, MessagePtr message, size_t* bytes)
{
    if (m_limit != -1 && list.count() >= m_limit)
        for (int32_t i = 0; i < m_dropCount && !list.empty(); i++) {
            MessagePtr dropped = list.popFront();
            if (bytes) *bytes -= size_t(dropped->capacity());
        }
    if (bytes) *bytes += size_t(message->capacity());
    list.pushBack(std::move(message));
}

void MessageQueue::push(MessagePtr message)
{
    // Audio and video without a stream id are discarded here, though send() still returns true;
    // the transport is woken even for a null message.
    if (message && (message->streamId() != 0 || (message->type() != kAudio && message->type() != kVideo))) {
        std::lock_guard<std::mutex> guard(m_lock);
        appendLimited(m_outgoing, std::move(message));
    }
    if (m_transport) m_transport->wake();
}

void MessageQueue::pushIncoming(MessagePtr message)
{
    if (!message) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        appendLimited(m_incoming, std::move(message), &m_incomingBytes);
    }
    // Waiters may want different types, so waking just one could pick a thread this message does
    // not suit.
    m_arrived.notify_all();
}

MessagePtr MessageQueue::popIncoming(int32_t type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    MessagePtr message = m_incoming.takeFirst([type](const KvspMessage& m) { return type == -1 || m.type() == type; });
    if (message) m_incomingBytes -= size_t(message->capacity());
    return message;
}

bool MessageQueue::hasIncoming()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_incoming.empty();
}

size_t MessageQueue::incomingBytes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_incomingBytes;
}

MessagePtr MessageQueue::waitIncoming(int32_t type, uint32_t timeoutMs)
{
    auto matches = [type](const KvspMessage& m) { return type == -1 || m.type() == type; };
    std::unique_lock<std::mutex> guard(m_lock);
    MessagePtr found;
    // The test itself removes the message under the lock, so no other consumer can take it in
    // between. It runs before any waiting, so a timeout of 0 acts as a poll.
    m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                       [&] { return bool(found = m_incoming.takeFirst(matches)); });
    if (found) m_incomingBytes -= size_t(found->capacity());
    return found;
}

void MessageQueue::clearOutgoing()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_outgoing.clear();
}

void MessageQueue::setLimit(int32_t limit, int32_t dropCount)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_limit = limit;
    // A drop count below 1 would let a full list grow past its limit.
    m_dropCount = dropCount < 1 ? 1 : dropCount;
}

void MessageQueue::claimStream(uint32_t streamId, bool takeHeld)
{
    MessageList held;
    // Fetched before m_lock is taken, so the transport is not called under this queue's lock.
    if (m_transport && takeHeld) m_transport->takeUnclaimed(streamId, held);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_streamId = streamId & 0xFFFFFF;
        // Messages queued before the id was known carry 0, and nextMessage() skips those on a
        // stream's queue; relabelling releases them, hence the wake below.
        m_outgoing.forEach([&](KvspMessage& m) { m.setStreamId(m_streamId); });
        while (MessagePtr message = held.popFront()) appendLimited(m_incoming, std::move(message), &m_incomingBytes);
    }
    if (m_transport) m_transport->wake();
}

MessagePtr MessageQueue::nextMessage(int32_t, uint32_t& streamId, uint32_t& timestamp)
{
    MessagePtr message;
    if (m_pending) {
        bool holdOthers = false;
        message = m_pending->take(holdOthers);
        // A connect command is still waiting for its reply, so the queued messages stay where they
        // are.
        if (!message && holdOthers) return nullptr;
    }
    if (!message) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_forStream)
            message = m_outgoing.takeFirst([](const KvspMessage& m) { return m.streamId() != 0; });
        else
            message = m_outgoing.popFront();
    }
    if (message) {
        streamId = message->streamId();
        timestamp = message->timestamp();
    }
    return message;
}

}  // namespace vx::kvsp
