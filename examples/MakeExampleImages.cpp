// Writes the pictures the example movies show, made with the reference encoders so that
// no image file needs to be kept in the repository:
//   make_example_images FOLDER
// writes photo.jpg (a colour photo-like picture), bubble.png (a disc with soft alpha
// edges), tile.png (a small opaque tile) and mask.png (a soft disc the photo's size, for
// an alpha plane), song.mp3 (quiet MPEG audio with ID3 tags, made by our own writer) and
// clip.kvd (three seconds of screen video with two cue points, by our own writers) and
// presenter.kvd (two seconds of VP6 with an alpha channel, by our own VP6 writer).

#include "tests/support/ImageFixtures.h"
#include "tests/support/KvdWriter.h"
#include "tools/sound/TestSounds.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"
#include "tools/video/Vp6Writer.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

namespace {

// Several example builds run this into one folder at once while others read the files:
// each file is written under a random name of its own and renamed into place, so a
// reader sees the old whole file or the new whole file, never a half-written one.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::random_device random;
    const std::string temporary = path + "." + std::to_string(random()) + std::to_string(random()) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

// A disc of colour `rgb`, opaque inside `inner` and fading out to `outer` (in pixels).
std::vector<uint32_t> disc(int w, int h, uint32_t rgb, double inner, double outer)
{
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            const double t = d <= inner ? 1.0 : d >= outer ? 0.0 : (outer - d) / (outer - inner);
            const uint32_t a = uint32_t(std::lround(t * 255));
            out[size_t(y) * w + x] = a << 24 | (rgb & 0xffffff);
        }
    return out;
}

} // namespace

// Thirty frames of the moving test scene, 100 ms apart, with a key frame every tenth.
std::vector<uint8_t> videoClip()
{
    constexpr int32_t kWidth = 96, kHeight = 64;
    vx::test::KvdWriter kvd;
    kvd.data(0, "onMetaData", {{"duration", 3}, {"width", kWidth}, {"height", kHeight}});
    vx::testvideo::ScreenVideoWriter writer(1, kWidth, kHeight, 32, 32);
    for (int32_t i = 0; i < 30; ++i) {
        const vx::testvideo::Picture p = vx::testvideo::movingScene(kWidth, kHeight, i, 4, 4);
        std::vector<uint32_t> picture(size_t(kWidth) * kHeight);
        for (size_t k = 0; k < picture.size(); ++k)
            picture[k] = uint32_t(p.pixels[4 * k + 2]) << 16 | uint32_t(p.pixels[4 * k + 1]) << 8 | p.pixels[4 * k];
        kvd.video(uint32_t(i) * 100, writer.frame(picture, i % 10 == 0, vx::testvideo::ScreenBlockCoding::Plain));
        if (i == 10 || i == 20)
            kvd.data(uint32_t(i) * 100, "onCuePoint", {{"time", i / 10.0}});
    }
    return kvd.bytes();
}

// A presenter for the VP6 example: two seconds of VP6 with an alpha channel, 100 ms apart,
// a key frame every tenth. The colour picture is diagonal bands of flat blocks whose one
// column of macroblocks is lightened in each inter frame; the alpha is a figure of 8x8
// blocks (opaque inside an ellipse, transparent outside) that stays.
std::vector<uint8_t> presenterClip()
{
    constexpr int32_t kColumns = 6, kRows = 4;
    vx::test::KvdWriter kvd;
    kvd.data(0, "onMetaData", {{"duration", 2}, {"width", kColumns * 16}, {"height", kRows * 16}});
    vx::testvideo::Vp6Writer colour(kColumns, kRows), alpha(kColumns, kRows);
    for (int32_t i = 0; i < 20; ++i) {
        const bool key = i % 10 == 0;
        std::vector<vx::testvideo::Vp6Macroblock> plan, alphaPlan;
        if (key) {
            plan = colour.flatPlan([](int32_t x, int32_t y, int32_t b) {
                return b < 4 ? ((x + y) % 4) * 6 - 9 : (b == 4 ? -4 : 8);
            });
            alphaPlan = alpha.flatPlan([](int32_t x, int32_t y, int32_t b) {
                if (b >= 4)
                    return 0;
                const double bx = 2 * x + (b & 1) + 0.5 - kColumns, by = 2 * y + (b >> 1) + 0.5 - kRows;
                return bx * bx / 16.0 + by * by / 12.0 <= 1.0 ? 40 : -40;
            });
        } else {
            plan.resize(size_t(kColumns) * kRows);
            alphaPlan.resize(plan.size());
            for (int32_t y = 0; y < kRows; ++y)
                for (int32_t x = 0; x < kColumns; ++x) {
                    vx::testvideo::Vp6Macroblock& mb = plan[size_t(y * kColumns + x)];
                    mb.mode = 0;
                    alphaPlan[size_t(y * kColumns + x)].mode = 0;
                    if (x == i % kColumns)
                        for (int32_t b = 0; b < 4; ++b)
                            mb.blocks[b].coefficients[0] = 6;
                }
        }
        const std::vector<uint8_t> c = colour.frame(key, 20, plan), a = alpha.frame(key, 20, alphaPlan);
        // Frame type and codec 5, no crop, then the 24-bit offset of the alpha frame.
        std::vector<uint8_t> tag = {uint8_t(key ? 0x15 : 0x25), 0, uint8_t(c.size() >> 16), uint8_t(c.size() >> 8),
                                    uint8_t(c.size())};
        tag.insert(tag.end(), c.begin(), c.end());
        tag.insert(tag.end(), a.begin(), a.end());
        kvd.video(uint32_t(i) * 100, tag);
    }
    return kvd.bytes();
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_images FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    using namespace vx::fixtures;
    const auto photo = makePicture(160, 120, 7, false);
    std::vector<uint32_t> tile(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            tile[size_t(y) * 16 + x] = ((x / 4 + y / 4) % 2) ? 0xffe0b040u : 0xff4060c0u;
    bool ok = writeFile(folder + "/photo.jpg", encodeJpegRgb(photo, 160, 120, 88, false));
    ok = writeFile(folder + "/photo-progressive.jpg", encodeJpegRgb(photo, 160, 120, 75, true)) && ok;
    ok = writeFile(folder + "/bubble.png", encodePngRgba(disc(96, 96, 0x40c0ff, 30, 46), 96, 96)) && ok;
    ok = writeFile(folder + "/tile.png", encodePngRgba(tile, 16, 16)) && ok;
    ok = writeFile(folder + "/mask.png", encodePngRgba(disc(160, 120, 0xffffff, 40, 60), 160, 120)) && ok;
    // The jukebox's song: half a second of quiet MPEG audio with both kinds of tag.
    static const uint8_t kMpeg1[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::vector<uint8_t> song = vx::testsound::id3v2Tag({{"TPE1", "The Wires"}, {"TIT2", "Night Drive"}, {"TALB", "Side A"}});
    const std::vector<uint8_t> frames = vx::testsound::silentMp3Frames(20, kMpeg1);
    const std::vector<uint8_t> trailer = vx::testsound::id3v1Trailer("Night Drive", "The Wires", "Side A", "2026", "", 1, 12);
    song.insert(song.end(), frames.begin(), frames.end());
    song.insert(song.end(), trailer.begin(), trailer.end());
    ok = writeFile(folder + "/song.mp3", song) && ok;
    ok = writeFile(folder + "/clip.kvd", videoClip()) && ok;
    ok = writeFile(folder + "/presenter.kvd", presenterClip()) && ok;
    return ok ? 0 : 1;
}
