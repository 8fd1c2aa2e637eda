/*
 * Encodes camera frames one call at a time and wraps each result in a message. A call first renews
 * whatever depends on the picture size, then the byte target if the settings changed, then
 * encodes, and last lets the rate meter decide whether the finished frame is sent. The key-frame
 * counter, the last settings and the meter's samples carry over between calls, so frames must
 * arrive in order.
 */
#include "media/video/H263EncoderStream.h"

#include "runtime/Clock.h"

#include <new>

namespace vx::video {

std::unique_ptr<VideoStreamMessage> H263EncoderStream::encodeFrame(const CameraFrame& frame, int32_t& motion)
{
    const CameraSettings& settings = *frame.settings;
    if (frame.width != m_width || frame.height != m_height) {
        m_encoder.reset();
        m_output.clear();
        m_width = frame.width;
        m_height = frame.height;
        m_encoder = H263Encoder::create(frame.width, frame.height);
        if (m_encoder) {
            H263EncoderSettings s;
            m_encoder->getSettings(s);
            s.maxDisposableRun = 1;
            s.qualityLimit = 0;
            s.qualityLimitValue = 0;
            s.zeroMotion = 1;
            s.deblocking = 0;
            s.intraQuantizer = 1;
            m_encoder->setSettings(s);
            // Room for 4 bytes per pixel of the size rounded up to 16, plus 1024: a 176x144 frame
            // gets 102400 bytes.
            size_t bytes = static_cast<size_t>((frame.height + 15) & ~15) * static_cast<size_t>((frame.width + 15) & ~15) * 4 + 1024;
            m_output.resize(bytes);
        }
        m_image = RgbImage{kRgbImage24, frame.width, frame.height, true, static_cast<ptrdiff_t>(frame.width) * 3, nullptr};
        m_frameCounter = 0;
    }
    if (!m_encoder || m_output.empty() || !frame.pixels) {
        motion = 0;
        return nullptr;
    }
    // A picture's share of the bandwidth is one frame's at the camera's rate: a new mode with
    // another frame rate shares it anew.
    if (settings.bandwidth != m_lastBandwidth || settings.quality != m_lastQuality ||
        frame.frameRate != m_lastFrameRate) {
        m_lastBandwidth = settings.bandwidth;
        m_lastQuality = settings.quality;
        m_lastFrameRate = frame.frameRate;
        if (settings.quality >= 1) {
            m_targetBytes = 0;
            m_quality = settings.quality;
        } else {
            // The default 16384 bytes per second at 15 frames per second gives 1092 bytes a
            // picture; a rate of 0 gives target 0 instead of a division by zero.
            m_targetBytes = frame.frameRate > 0 ? static_cast<int32_t>(settings.bandwidth / frame.frameRate) : 0;
            m_quality = 0;
        }
    }
    bool key = m_frameCounter == 0;
    int32_t interval = settings.keyFrameInterval > 0 ? settings.keyFrameInterval : 1;
    // Counts modulo the interval, so 15 makes frames 0, 15 and 30 key frames, and an interval of 1
    // keeps the counter at 0 and makes each frame one.
    m_frameCounter = (m_frameCounter + 1) % interval;
    m_image.pixels = const_cast<uint8_t*>(frame.pixels);
    H263EncodeResult result;
    int32_t status = m_encoder->encodeRgbFrame(m_image, key, m_targetBytes, m_quality, frame.frameRate, m_output.data(),
                                               m_output.size(), result);
    if (status == 0 && result.size != 0)
        m_motion = result.motion;
    motion = m_motion;
    if (status != 0 || result.size == 0)
        return nullptr;  // nothing was coded: no message (a key frame not coded is the encoder's next)

    // The high four bits carry the frame type and the low four the codec id: 0x12 for intra, 0x22
    // for inter, 0x32 for the rest.
    uint8_t first = static_cast<uint8_t>((result.type == H263PictureType::Intra      ? 0x10
                                          : result.type == H263PictureType::Inter    ? 0x20
                                                                                     : 0x30) |
                                         2);
    bool dropped = false;
    const uint32_t now = (m_clock ? m_clock() : millisecondClock()) & 0x7FFFFFFFu;
    if (settings.bandwidth >= 1 && settings.quality >= 1) {
        // The rate is judged before this frame is added. A dropped frame enters as 0 bytes with
        // its time still counted, so the measured rate sinks until frames pass again.
        dropped = settings.bandwidth < m_meter.rates().bytesPerSecond;
        m_meter.addSample(dropped ? 0 : static_cast<uint32_t>(result.size), frame.frameRate, now);
    } else {
        m_meter.clear();
    }
    if (dropped) {
        // The encoder has already coded the dropped frame, which the receiver will not get, so the
        // stream has to restart from a picture that needs no earlier one.
        m_frameCounter = 0;  // the next frame is a key frame
        return nullptr;
    }
    auto message = std::make_unique<VideoStreamMessage>();
    message->timestamp = now;
    message->payload.reserve(result.size + 1);
    message->payload.push_back(first);
    message->payload.insert(message->payload.end(), m_output.begin(), m_output.begin() + static_cast<ptrdiff_t>(result.size));
    return message;
}

}  // namespace vx::video
