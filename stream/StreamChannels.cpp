#include "stream/StreamChannels.h"

#include "stream/NetConnection.h"

namespace vx {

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
    m_records[3] = transport->writer().addChannel(m_publish.get(), 100, 0);
    m_records[4] = transport->writer().addChannel(m_publish.get(), 1, 1);
    connection.addStream(this);
}

StreamChannels::~StreamChannels()
{
    NetConnection* connection = m_connection;
    if (!connection)
        return;
    detach();
    connection->removeStream(this);
    if (m_streamId != 0)
        connection->sendDeleteStream(m_streamId);
}

void StreamChannels::detach()
{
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

void StreamChannels::clearWaiting(Channel channel)
{
    if (m_connection)
        m_queues[channel]->clearOutgoing();
}

kvsp::MessagePtr StreamChannels::takeIncoming() { return m_inbox.popIncoming(-1); }

void StreamChannels::pushIncoming(kvsp::MessagePtr message) { m_inbox.pushIncoming(std::move(message)); }

}  // namespace vx
