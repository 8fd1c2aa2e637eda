#include "stream/StreamPublisher.h"

#include "stream/PublishClock.h"
#include "stream/kvsp/KvspMessage.h"

namespace vx {

namespace {

// The codec byte of the camera's pictures: what ends a snapshot's picture on its own.
constexpr uint8_t kCodecByte = 2;

kvsp::MessagePtr mediaMessage(uint8_t type, const uint8_t* bytes, size_t length, uint32_t timestamp)
{
    if (length > 0xFFFFFF)
        return nullptr;
    kvsp::MessagePtr message = kvsp::KvspMessage::create(int32_t(length));
    if (!message || (length > 0 && !message->append(bytes, uint32_t(length))))
        return nullptr;
    message->setType(type);
    message->setTimestamp(timestamp);
    return message;
}

}  // namespace

StreamPublisher::~StreamPublisher()
{
    // The stream goes: nothing more is sent on it.
    if (Camera* camera = m_camera) {
        m_camera = nullptr;
        camera->removePublisher(this);
    }
    if (Microphone* microphone = m_microphone) {
        m_microphone = nullptr;
        microphone->removeStreamSink(this);
    }
}

void StreamPublisher::attachCamera(Camera* camera, bool hasSnapshot, int32_t snapshotMs)
{
    if (camera && camera == m_camera)
        return;
    if (Camera* old = m_camera) {
        m_camera = nullptr;
        old->removePublisher(this);
    }
    m_snapshot = camera && hasSnapshot && snapshotMs != 0;
    m_snapshotMs = m_snapshot ? snapshotMs : 0;
    m_snapshotDone = false;
    if (!camera)
        return;
    // Each camera attached starts with a key frame of its own.
    m_encoder.reset();
    m_camera = camera;
    camera->addPublisher(this);
}

void StreamPublisher::attachMicrophone(Microphone* microphone)
{
    if (microphone != m_microphone) {
        const bool detached = m_microphone != nullptr;
        if (Microphone* old = m_microphone) {
            m_microphone = nullptr;
            old->removeStreamSink(this);
        }
        if (detached)
            endTalk();
        if (microphone) {
            m_microphone = microphone;
            microphone->addStreamSink(this);
        }
    }
    m_stream.anchorPublishClock(PublishClock::kFree);
}

// An empty sound message ends the talk the server was hearing.
void StreamPublisher::endTalk()
{
    if (!m_stream.publishing())
        return;
    m_stream.publishMedia(mediaMessage(kvsp::kAudio, nullptr, 0, m_stream.clockNow()));
    m_stream.updatePublishTime(false);
}

bool StreamPublisher::publishing()
{
    const bool now = m_stream.readyToPublish();
    // Each publication starts with a key frame of its own.
    if (now && !m_wasPublishing)
        m_encoder = makeEncoder();
    m_wasPublishing = now;
    return now;
}

video::H263EncoderStream& StreamPublisher::encoder()
{
    if (!m_encoder)
        m_encoder = makeEncoder();
    return *m_encoder;
}

// The pictures are measured against the bandwidth on the player's clock.
std::unique_ptr<video::H263EncoderStream> StreamPublisher::makeEncoder()
{
    return std::make_unique<video::H263EncoderStream>([this] { return m_stream.clockNow(); });
}

void StreamPublisher::sendVideo(std::unique_ptr<video::VideoStreamMessage> picture)
{
    if (!picture || !m_stream.readyToPublish())
        return;  // over the bandwidth: this picture is not sent
    const uint32_t timestamp = m_stream.publishClockTime();
    m_stream.publishMedia(mediaMessage(kvsp::kVideo, picture->payload.data(), picture->payload.size(), timestamp));
    if (m_snapshot) {
        // One picture only: it ends on its own that long after.
        m_snapshotDone = true;
        if (m_snapshotMs >= 1)
            m_stream.publishMedia(mediaMessage(kvsp::kVideo, &kCodecByte, 1, timestamp + uint32_t(m_snapshotMs)));
    }
    m_stream.updatePublishTime(true);
}

void StreamPublisher::cameraGone()
{
    m_camera = nullptr;
    m_snapshot = m_snapshotDone = false;
    m_snapshotMs = 0;
}

void StreamPublisher::takeAudioMessage(const MicrophoneMessage& message)
{
    if (!m_stream.publishing())
        return;
    const bool talk = !message.payload.empty();
    // The sound keeps the stream's clock: the pictures are stamped from it.
    if (talk)
        m_stream.anchorPublishClock(message.timestamp);
    m_stream.publishMedia(
        mediaMessage(kvsp::kAudio, message.payload.data(), message.payload.size(), message.timestamp));
    if (!talk)
        m_stream.anchorPublishClock(PublishClock::kFree);
    m_stream.updatePublishTime(false);
}

void StreamPublisher::microphoneGone() { m_microphone = nullptr; }

}  // namespace vx
