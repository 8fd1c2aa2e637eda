/*
 * Builds a short H.263 test stream by running successive pictures of the moving test scene through
 * one encoder. Each coded frame is stored with the encoder's reconstructed planes, so a decoder's
 * output can be compared with them. One encoder serves the whole run because inter frames build on
 * earlier ones.
 */
#include "tools/video/H263Streams.h"

#include "tools/video/TestPictures.h"

#include <cstring>

namespace vx::testvideo {

std::vector<EncodedFrame> encodeH263Stream(const H263StreamOptions& o)
{
    std::vector<EncodedFrame> frames;
    // No encoder for this size means an empty result, which callers must tell apart from a stream.
    auto encoder = video::H263Encoder::create(o.width, o.height);
    if (!encoder)
        return frames;
    video::H263EncoderSettings settings;
    encoder->getSettings(settings);
    settings.maxDisposableRun = o.maxDisposableRun;
    settings.zeroMotion = o.motionSearch ? 0 : 1;
    settings.deblocking = o.deblockingFlag ? 1 : 0;
    encoder->setSettings(settings);
    // Both sides round up to multiples of 16, at four bytes per pixel plus 1024 spare: 176x144
    // gives 102400 bytes.
    std::vector<uint8_t> out(static_cast<size_t>((o.width + 15) & ~15) * ((o.height + 15) & ~15) * 4 + 1024);
    for (int32_t i = 0; i < o.frames; ++i) {
        Picture picture = movingScene(o.width, o.height, i, 3, o.speed);
        // Testing keyInterval first avoids a modulo by zero; an interval of 4 makes frames 0, 4
        // and 8 key frames.
        bool key = i == 0 || (o.keyInterval > 0 && i % o.keyInterval == 0);
        video::H263EncodeResult result;
        // An error or an empty frame ends the stream early, so callers can get fewer than o.frames
        // entries.
        if (encoder->encodeRgbFrame(picture.image(), key, o.bytesPerFrame, o.quality, 30.0f, out.data(), out.size(),
                                    result) != 0 ||
            result.size == 0)
            break;
        EncodedFrame f;
        f.bytes.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(result.size));
        f.type = result.type;
        auto copyPlane = [](const uint8_t* p, ptrdiff_t stride, int32_t w, int32_t h, std::vector<uint8_t>& to) {
            to.resize(static_cast<size_t>(w) * h);
            for (int32_t r = 0; r < h; ++r)
                std::memcpy(to.data() + static_cast<size_t>(r) * w, p + r * stride, static_cast<size_t>(w));
        };
        // The planes have the padded size, not the picture size, and are stored without gaps
        // between rows.
        int32_t pw = encoder->paddedWidth(), ph = encoder->paddedHeight();
        copyPlane(encoder->reconstructedY(), encoder->reconstructedYStride(), pw, ph, f.y);
        copyPlane(encoder->reconstructedU(), encoder->reconstructedUvStride(), pw / 2, ph / 2, f.u);
        copyPlane(encoder->reconstructedV(), encoder->reconstructedUvStride(), pw / 2, ph / 2, f.v);
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace vx::testvideo
