/*
 * Connects one stream to its connection's chunk writer for sending and keeps an inbox for what
 * arrives. The constructor opens the channels and registers the record, claim() later gives it the
 * server's id, and send() queues messages by channel. The receive thread fills the inbox while the
 * tick empties it, and an atomic byte count shared by both bounds it. Either side may go first:
 * detach() cuts the link, after which sending does nothing.
 */
#include "stream/StreamChannels.h"

#include "stream/MediaSpan.h"

#include "movie/player/CorePlayer.h"
#include "stream/NetConnection.h"
#include "stream/ZdeBuffer.h"

namespace vx {

namespace {

// name, 0, null[, stream id]
void writePlainCommand(ZdeBuffer& out, const char* name, uint32_t streamId)
{
    out.writeU8(kZdeString);
    out.writeString(name, kZdeString);
    out.writeU8(kZdeNumber);
    out.writeDouble(0);
    out.writeU8(kZdeNull);
    // Id 0 means no id argument: sendPlainCommand() passes 0, while deleteStream names its stream.
    if (streamId != 0) {
        out.writeU8(kZdeNumber);
        out.writeDouble(streamId);
    }
}

}  // namespace

StreamChannels::StreamChannels(NetConnection& connection) : m_connection(&connection)
{
    kvsp::KvspConnection* transport = connection.transport();
    // Weights: sound first, then commands and data, then pictures.
    static constexpr int32_t kWeights[3] = {100, 1, 10};
    for (int32_t i = 0; i < 3; ++i) {
        m_queues[i] = std::make_unique<kvsp::MessageQueue>(transport, nullptr, true);
        m_records[i] = transport->writer().addChannel(m_queues[i].get(), kWeights[i], i);
        m_queues[i]->setChannel(m_records[i]);
    }
    m_queues[kAudio]->setLimit(kAudioLimit, kAudioDrop);
    m_publish = std::make_unique<PublishQueue>(transport);
    // The publish queue is registered twice, under indexes 0 and 1, with the weights audio and
    // video have above. With the three queues this fills the five records that detach() closes.
    m_records[3] = transport->writer().addChannel(m_publish.get(), 100, 0);
    m_records[4] = transport->writer().addChannel(m_publish.get(), 1, 1);
    connection.addStream(this);
}

StreamChannels::~StreamChannels()
{
    // detach() clears m_connection, so the pointer is kept for the steps after it. The stream's
    // own channels are closed by then, so deleteStream goes out through the connection itself. A
    // stream that got no id sends nothing.
    NetConnection* connection = m_connection;
    if (!connection)
        return;
    detach();
    connection->removeStream(this);
    if (m_streamId != 0) {
        ZdeBuffer command;
        writePlainCommand(command, "deleteStream", m_streamId);
        connection->sendMessage(kvsp::kCommand, command.bytes(), uint32_t(command.position()));
    }
}

void StreamChannels::detach()
{
    // Makes a second call harmless, as when the connection detached the record before its
    // destructor runs.
    if (!m_connection)
        return;
    kvsp::KvspConnection* transport = m_connection->transport();
    for (kvsp::ChunkStream*& record : m_records) {
        transport->writer().closeChannel(record);
        record = nullptr;
    }
    m_connection = nullptr;
}

void StreamChannels::claim(uint32_t id)
{
    // An id is taken once, and only its low 24 bits count: 0x1000005 becomes 5, while 0x1000000
    // becomes 0 and is ignored.
    if (!m_connection || m_streamId != 0 || (id & 0xFFFFFF) == 0)
        return;
    m_streamId = id & 0xFFFFFF;
    m_connection->claimStream(this, m_streamId);
    for (auto& q : m_queues)
        q->claimStream(m_streamId, false);
    m_publish->setStreamId(m_streamId);
}

bool StreamChannels::send(Channel channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
{
    // Nothing waits for a transport that ended.
    if (!m_connection || !m_connection->transport()->isOpen())
        return false;
    return m_queues[channel]->send(type, bytes, length, timestamp);
}

void StreamChannels::sendPlainCommand(const char* name)
{
    if (!m_connection)
        return;
    ZdeBuffer command;
    writePlainCommand(command, name, 0);
    // The mask keeps the timestamp within 31 bits: a clock of 0x80000005 is sent as 5.
    send(kData, kvsp::kCommand, command.bytes(), uint32_t(command.position()),
         m_connection->manager().core().clockMs() & 0x7FFFFFFFu);
}

void StreamChannels::clearWaiting(Channel channel)
{
    if (m_connection)
        m_queues[channel]->clearOutgoing();
}

kvsp::MessagePtr StreamChannels::takeIncoming()
{
    kvsp::MessagePtr message = m_inbox.popIncoming(-1);
    // Must subtract the same heldBytes() that pushIncoming() added, or the count drifts and the
    // limit with it.
    if (message)
        m_inboxBytes -= heldBytes(*message);
    return message;
}

void StreamChannels::pushIncoming(kvsp::MessagePtr message)
{
    if (!message)
        return;
    const uint8_t type = message->type();
    const uint64_t cost = heldBytes(*message);
    const bool media = type == kvsp::kAudio || type == kvsp::kVideo || type == kvsp::kData;
    // Exactly 16777216 bytes still fit: with 16777000 held, a sound message of 216 is kept and one
    // of 217 dropped. Commands and events skip this test but do count towards the limit.
    if (media && m_inboxBytes.load() + cost > kInboxLimit) {
        if (type == kvsp::kVideo)
            m_droppedVideo = true;
        return;
    }
    // Counted before the message can be taken. The other way round, the tick could subtract first
    // and wrap the unsigned count to a huge value.
    m_inboxBytes += cost;
    m_inbox.pushIncoming(std::move(message));
}

}  // namespace vx
