#pragma once

// The meeting point between a streaming connection's threads and the UI thread: script
// code queues outgoing messages that the chunk writer pulls as one channel, and the
// receive thread queues incoming messages that the UI thread takes off in its tick.
// A connection has one queue; each of its streams has more.
//
// PendingConnect holds a connection's connect command: the writer sends nothing else on
// the connection's channel until the command has gone out and its reply has arrived.

#include "stream/kvsp/ChunkStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vx::kvsp {

class KvspConnection;

class PendingConnect {
public:
    // Stores the command to send first.
    void store(MessagePtr command);
    // For the writer: the waiting command (the state becomes "awaiting its reply"), or
    // null; `holdOthers` is set while the command waits or awaits its reply.
    MessagePtr take(bool& holdOthers);
    // The reply arrived: the channel's other messages may flow.
    void clear();
    bool awaitingReply();

private:
    enum class State { None, Waiting, Taken };
    std::mutex m_lock;
    State m_state = State::None;
    MessagePtr m_command;
};

class MessageQueue : public ChunkSource {
public:
    // `pending` is the connection's connect command (its own queue only; null for a
    // stream's queues, whose messages go out only once the stream has an id).
    MessageQueue(KvspConnection* transport, PendingConnect* pending, bool forStream);
    ~MessageQueue() override;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The writer's record of this queue's channel, kept to close it before the queue goes.
    void setChannel(ChunkStream* channel) { m_channel = channel; }
    ChunkStream* channel() const { return m_channel; }
    uint32_t streamId();

    // A new message with the queue's stream id, the timestamp and a copy of the payload;
    // null when memory runs out.
    MessagePtr makeMessage(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp);
    // push(makeMessage(...)); false when memory ran out.
    bool send(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp);
    // Appends to the outgoing list and wakes the writer. Audio and video without a stream id
    // have nowhere to go and are dropped.
    void push(MessagePtr message);
    void pushIncoming(MessagePtr message);
    // The first incoming message of that type (-1: any), or null.
    MessagePtr popIncoming(int32_t type);
    // Frees every incoming message for which the test holds (what its reader never takes).
    template <typename Test>
    void dropIncoming(Test test)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (MessagePtr message = m_incoming.takeFirst(test))
            m_incomingBytes -= size_t(message->capacity());
    }
    // Whether anything arrived that is not yet taken.
    bool hasIncoming();
    // The payload bytes the incoming messages not yet taken hold.
    size_t incomingBytes();
    // Waits up to timeoutMs for an incoming message of that type and takes it; null when
    // none came (for callers that wait for an answer rather than poll once per frame).
    MessagePtr waitIncoming(int32_t type, uint32_t timeoutMs);
    void clearOutgoing();
    // At most `limit` messages per list (-1: no limit); when full, `dropCount` of the oldest
    // go first.
    void setLimit(int32_t limit, int32_t dropCount);

    // The stream learnt its id: waiting outgoing messages take it, and (with takeHeld) what
    // the transport holds for that id moves to the incoming list.
    void claimStream(uint32_t streamId, bool takeHeld = true);

    // The channel's source, called by the writer.
    MessagePtr nextMessage(int32_t argument, uint32_t& streamId, uint32_t& timestamp) override;

private:
    // With `bytes`, the payload bytes the list holds, kept up to date.
    void appendLimited(MessageList& list, MessagePtr message, size_t* bytes = nullptr);

    KvspConnection* m_transport;
    PendingConnect* m_pending;
    const bool m_forStream;
    ChunkStream* m_channel = nullptr;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    MessageList m_outgoing;
    MessageList m_incoming;
    size_t m_incomingBytes = 0;
    uint32_t m_streamId = 0;
    int32_t m_limit = -1;
    int32_t m_dropCount = 1;
};

}  // namespace vx::kvsp
