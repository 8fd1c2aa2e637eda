/*
 * Turns a video stream spec into synthetic encoded frames, one byte vector per frame. A codec name
 * is mapped to a numeric id, and makeVideoStream picks one of three generators by that id. The
 * H.263 generator passes the whole job to its encoder, while the screen and VP6 ones loop over the
 * frames themselves, drawing each picture from the frame index.
 */
#include "tools/qvmasm/VideoStreams.h"

#include "tools/video/H263Streams.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"
#include "tools/video/Vp6Writer.h"

namespace vx::qvmasm {

namespace {

bool isKey(const VideoStreamSpec& s, int32_t frame)
{
    // Frame 0 is a key frame whatever the interval. The > 0 test also keeps the modulo from
    // dividing by zero; with an interval of 5 the keys are 0, 5, 10.
    return frame == 0 || (s.keyInterval > 0 && frame % s.keyInterval == 0);
}

std::vector<std::vector<uint8_t>> h263Stream(const VideoStreamSpec& s)
{
    testvideo::H263StreamOptions o;
    o.width = s.width;
    o.height = s.height;
    o.frames = s.frames;
    // The interval goes to the encoder as it is; isKey plays no part in this stream.
    o.keyInterval = s.keyInterval;
    o.quality = s.quality;
    std::vector<std::vector<uint8_t>> out;
    for (testvideo::EncodedFrame& f : testvideo::encodeH263Stream(o))
        out.push_back(std::move(f.bytes));
    return out;
}

std::vector<std::vector<uint8_t>> screenStream(const VideoStreamSpec& s)
{
    testvideo::ScreenVideoWriter writer(s.codecId == 6 ? 2 : 1, s.width, s.height, 32, 32);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < s.frames; ++i) {
        const testvideo::Picture p = testvideo::movingScene(s.width, s.height, i, 4, 4);
        std::vector<uint32_t> picture(size_t(s.width) * size_t(s.height));
        // Packs four bytes per pixel into one integer, with byte 2 highest: bytes 0x10, 0x20, 0x30
        // give 0x302010. The fourth byte is dropped.
        for (size_t k = 0; k < picture.size(); ++k)
            picture[k] = uint32_t(p.pixels[4 * k + 2]) << 16 | uint32_t(p.pixels[4 * k + 1]) << 8 | p.pixels[4 * k];
        out.push_back(writer.frame(picture, isKey(s, i), testvideo::ScreenBlockCoding::Plain));
    }
    return out;
}

// VP6 pictures of flat blocks: a key frame of diagonal bands, then inter frames that copy
// the last picture and lighten one macroblock column more at each frame. The alpha frames
// are a plane of flat blocks that stays.
std::vector<std::vector<uint8_t>> vp6Stream(const VideoStreamSpec& s)
{
    // Rounds up to whole 16-pixel macroblocks, so a width of 100 gives 7 columns.
    const int32_t columns = (s.width + 15) / 16, rows = (s.height + 15) / 16;
    testvideo::Vp6Writer colour(columns, rows);
    testvideo::Vp6Writer alpha(columns, rows);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < s.frames; ++i) {
        const bool key = isKey(s, i);
        std::vector<testvideo::Vp6Macroblock> plan;
        if (key) {
            plan = colour.flatPlan([](int32_t x, int32_t y, int32_t b) {
                // The bands cycle through -9, -3, 3 and 9 along x + y; blocks 4 and 5 stay
                // constant.
                return b < 4 ? ((x + y) % 4) * 6 - 9 : (b == 4 ? 3 : -3);
            });
        } else {
            plan.resize(size_t(columns) * size_t(rows));
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x) {
                    testvideo::Vp6Macroblock& mb = plan[size_t(y * columns + x)];
                    mb.mode = 0;
                    // The column wraps round: with 7 columns, frame 8 changes column 1.
                    if (x == i % columns)
                        for (int32_t b = 0; b < 4; ++b)
                            mb.blocks[b].coefficients[0] = 12;
                }
        }
        std::vector<uint8_t> frame = colour.frame(key, 20, plan);
        if (s.codecId == 5) {
            std::vector<testvideo::Vp6Macroblock> alphaPlan;
            if (key) {
                alphaPlan = alpha.flatPlan([](int32_t x, int32_t y, int32_t b) {
                    return b < 4 ? ((x + 2 * y) % 3 == 0 ? -25 : 10) : 0;
                });
            } else {
                alphaPlan.resize(size_t(columns) * size_t(rows));
                for (testvideo::Vp6Macroblock& mb : alphaPlan)
                    mb.mode = 0;
            }
            // Alpha uses the same key flag as colour, so both planes restart together.
            std::vector<uint8_t> alphaFrame = alpha.frame(key, 20, alphaPlan);
            // The colour frame's length goes first as three bytes, high byte first, to mark where
            // alpha begins: 70000 becomes 01 11 70.
            std::vector<uint8_t> both{uint8_t(frame.size() >> 16), uint8_t(frame.size() >> 8), uint8_t(frame.size())};
            both.insert(both.end(), frame.begin(), frame.end());
            both.insert(both.end(), alphaFrame.begin(), alphaFrame.end());
            frame = std::move(both);
        }
        out.push_back(std::move(frame));
    }
    return out;
}

} // namespace

// Matches the exact lower-case name and returns -1 for an unknown one.
int32_t videoCodecByName(const std::string& name)
{
    if (name == "h263")
        return 2;
    if (name == "screen")
        return 3;
    if (name == "vp6")
        return 4;
    if (name == "vp6alpha")
        return 5;
    if (name == "screen2")
        return 6;
    return -1;
}

std::vector<std::vector<uint8_t>> makeVideoStream(const VideoStreamSpec& spec)
{
    switch (spec.codecId) {
    case 2:
        return h263Stream(spec);
    case 3:
    case 6:
        return screenStream(spec);
    // Ids 4 and 5 both land here; vp6Stream adds alpha only for 5.
    default:
        return vp6Stream(spec);
    }
}

} // namespace vx::qvmasm
