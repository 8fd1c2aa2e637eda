#pragma once

// The camera's encoder: captured 24-bit frames become video stream messages of codec id 2
// through the H.263 encoder. The stream makes an encoder per picture size, sets it to
// alternate disposable and inter pictures without motion search, starts a key frame every
// key-frame interval, aims at the camera's bandwidth or quality, and drops frames while
// the measured rate exceeds the bandwidth (the frame after a drop is a key frame). The
// rate is measured, and the messages stamped, on the clock its owner gives: the player's
// clock, so that a player whose clock is virtual drops the same frames on any machine;
// without one, the machine's millisecond clock.

#include "media/video/ColorConversion.h"
#include "media/video/RateMeter.h"
#include "media/video/h263/H263Encoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vx::video {

struct CameraSettings {
    int32_t keyFrameInterval = 15;
    int32_t bandwidth = 16384;  // bytes per second; 0 for no limit
    int32_t quality = 0;        // 0..100; 0 aims at the bandwidth
};

// A captured frame: rows of width x 3 bytes (blue, green, red), bottom row first.
struct CameraFrame {
    CameraFrame(const CameraSettings* settings, int32_t width, int32_t height, float frameRate)
        : settings(settings), width(width), height(height), frameRate(frameRate)
    {
    }
    void setPixels(const uint8_t* p) { pixels = p; }

    const CameraSettings* settings;
    int32_t width;
    int32_t height;
    float frameRate;
    const uint8_t* pixels = nullptr;
};

// A video stream message: type 9, a timestamp of the player's millisecond clock, and the
// payload (frame type and codec id, then the encoded frame).
struct VideoStreamMessage {
    uint8_t type = 9;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

class H263EncoderStream {
public:
    explicit H263EncoderStream(std::function<uint32_t()> clock = {}) : m_clock(std::move(clock)) {}

    int32_t codecId() const { return 2; }
    bool isReady() const { return true; }

    // One encoded frame, or null when the frame is dropped by the rate limit, cannot be
    // encoded or memory runs out. motion receives the encoder's last motion value.
    std::unique_ptr<VideoStreamMessage> encodeFrame(const CameraFrame& frame, int32_t& motion);

    // The clock of the rate meter and the messages (empty: the machine's).
    void setClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

private:
    int32_t m_width = -1, m_height = -1;
    std::unique_ptr<H263Encoder> m_encoder;
    RgbImage m_image;
    std::vector<uint8_t> m_output;
    int32_t m_frameCounter = 0;
    int32_t m_lastBandwidth = -1, m_lastQuality = -1;
    float m_lastFrameRate = -1;
    int32_t m_targetBytes = 0, m_quality = 0;
    int32_t m_motion = 0;
    RateMeter m_meter;
    std::function<uint32_t()> m_clock;
};

}  // namespace vx::video
