#pragma once

// The channels of a NetStream on a streaming connection: three outgoing queues (audio,
// video, and data with the stream's commands) and the publish queue (sound and video sent
// under a buffer time) that the connection's chunk writer pulls, and the stream's inbox. The receive thread puts into the inbox, in the order they
// arrived, the messages the server sends on the stream's id and the user-control events
// about it (as type-4 messages whose payload is the event number); the UI thread takes
// them in its tick.
//
// The record registers with its NetConnection. When the connection goes first it detaches
// the record (its channels closed, nothing more is sent); when the record goes first it
// leaves the connection and asks the server to delete the stream.

#include "stream/NetConnection.h"
#include "stream/PublishQueue.h"
#include "stream/kvsp/KvspMessage.h"
#include "stream/kvsp/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vx {

class StreamChannels final : public ConnectionStream {
public:
    enum Channel { kAudio = 0, kVideo = 1, kData = 2 };
    // A waiting audio queue keeps at most this many messages (the oldest go in batches).
    static constexpr int32_t kAudioLimit = 1000;
    static constexpr int32_t kAudioDrop = 500;

    explicit StreamChannels(NetConnection& connection);
    ~StreamChannels() override;
    StreamChannels(const StreamChannels&) = delete;
    StreamChannels& operator=(const StreamChannels&) = delete;

    // Null once the connection went.
    NetConnection* connection() const { return m_connection; }
    uint32_t streamId() const { return m_streamId; }
    // The server made the stream: waiting messages take the id and go, and what the
    // connection held for the id moves to the inbox.
    void claim(uint32_t id);
    // Queues a message on a channel (audio and video only go once the stream has its id);
    // false when the connection or its transport ended.
    bool send(Channel channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp);
    // Queues a command of the stream named `name` with transaction 0 and no arguments on
    // the data channel. It is written without script values, so that it can be sent while
    // the stream's object is being collected.
    void sendPlainCommand(const char* name);
    // Drops what waits on a channel.
    void clearWaiting(Channel channel);
    // The inbox holds at most this many bytes (heldBytes of each message) that the tick has
    // not taken: the sound, pictures and data of a server that sends faster than the player
    // takes them are dropped beyond it, and its commands and events wait in the receive
    // thread (the server is then held back by the socket).
    static constexpr uint64_t kInboxLimit = uint64_t(16) << 20;
    bool inboxFull() const override { return m_inboxBytes.load() >= kInboxLimit; }

    // The next message or event of the inbox, in arrival order; null when none.
    kvsp::MessagePtr takeIncoming();
    // Whether a picture was dropped since the last call (what follows it cannot be decoded
    // before the next key frame).
    bool takeDroppedVideo() { return m_droppedVideo.exchange(false); }

    // ---- For the connection
    // Receive thread: a message of the stream, or one of its events.
    void pushIncoming(kvsp::MessagePtr message) override;
    kvsp::MessageQueue& queue(Channel channel) { return *m_queues[channel]; }
    PublishQueue& publishQueue() { return *m_publish; }
    // The connection goes: the channels are closed on its writer.
    void detach() override;

private:
    NetConnection* m_connection;
    std::unique_ptr<kvsp::MessageQueue> m_queues[3];
    std::unique_ptr<PublishQueue> m_publish;
    kvsp::ChunkStream* m_records[5] = {};
    kvsp::MessageQueue m_inbox{nullptr, nullptr, true};
    std::atomic<uint64_t> m_inboxBytes{0};
    std::atomic<bool> m_droppedVideo{false};
    uint32_t m_streamId = 0;
};

}  // namespace vx
