#pragma once

// The camera and microphone a NetStream publishes (NetStream.attachVideo and attachAudio).
// The camera hands the stream each tick's picture, encoded by the stream's own encoder;
// the microphone hands it each sound message in the player's tick. While the stream
// publishes, both go to the server stamped by the stream's publish clock: the sound's own
// timestamps anchor that clock, and the pictures follow it.
//
// Each side forgets the other when it goes: a stream that goes leaves its camera and
// microphone, and a camera or microphone that goes (its object collected, the player
// unloading) lets the stream know.

#include "media/video/H263EncoderStream.h"
#include "stream/Camera.h"
#include "stream/Microphone.h"
#include "stream/PublishingStream.h"

#include <cstdint>
#include <memory>

namespace vx {

class StreamPublisher final : public CameraPublisher, public AudioMessageConsumer {
public:
    explicit StreamPublisher(PublishingStream& stream) : m_stream(stream) {}
    ~StreamPublisher() override;
    StreamPublisher(const StreamPublisher&) = delete;
    StreamPublisher& operator=(const StreamPublisher&) = delete;

    // attachVideo: the camera (null detaches), and with a snapshot time one picture only,
    // followed after that many milliseconds by the end of the picture.
    void attachCamera(Camera* camera, bool hasSnapshot, int32_t snapshotMs);
    // attachAudio: the microphone (null detaches). A microphone that goes or is replaced
    // ends its talk on the stream with an empty sound message.
    void attachMicrophone(Microphone* microphone);
    Camera* camera() const { return m_camera; }
    Microphone* microphone() const { return m_microphone; }

    // ---- CameraPublisher
    bool publishing() override;
    video::H263EncoderStream& encoder() override;
    void sendVideo(std::unique_ptr<video::VideoStreamMessage> message) override;
    bool detachAfterFrame() override { return m_snapshotDone; }
    void cameraGone() override;

    // ---- AudioMessageConsumer
    void takeAudioMessage(const MicrophoneMessage& message) override;
    void microphoneGone() override;

private:
    void endTalk();
    std::unique_ptr<video::H263EncoderStream> makeEncoder();

    PublishingStream& m_stream;
    Camera* m_camera = nullptr;
    Microphone* m_microphone = nullptr;
    std::unique_ptr<video::H263EncoderStream> m_encoder;
    bool m_wasPublishing = false;
    bool m_snapshot = false;
    int32_t m_snapshotMs = 0;
    bool m_snapshotDone = false;
};

}  // namespace vx
