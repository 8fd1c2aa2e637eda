// Writes the seed corpora of the video fuzz targets: short frame sequences from our own
// encoder and writers, each frame prefixed by its 16-bit length.
//
//   build/tools/video/make_video_seeds fuzz/corpus

#include "tools/video/H263Streams.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"
#include "tools/video/Vp6Writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vx;
using Bytes = std::vector<uint8_t>;

// The length goes high byte first, so a 300-byte frame starts with 0x01 0x2C. Only the low 16 bits
// of the size are written, so a frame must stay below 65536 bytes.
void append(Bytes& out, const Bytes& frame)
{
    out.push_back(static_cast<uint8_t>(frame.size() >> 8));
    out.push_back(static_cast<uint8_t>(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
}

// The folder must already exist, because opening a file does not create it; a failed open gives
// false.
bool save(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

// Packs the scene's blue, green, red bytes into the 0x00RRGGBB words that ScreenVideoWriter takes.
// The alpha byte is left out, so that colours can match palette entries, which have a zero top
// byte.
std::vector<uint32_t> scene(int32_t w, int32_t h, int32_t frame)
{
    testvideo::Picture p = testvideo::movingScene(w, h, frame, 4, 6);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = p.pixels[i * 4] | p.pixels[i * 4 + 1] << 8 | p.pixels[i * 4 + 2] << 16;
    return out;
}

// Builds a repeatable plan from the macroblock index and the seed alone, so the seed files come
// out the same on each run. The plan must have one entry per macroblock of the writer's picture.
std::vector<testvideo::Vp6Macroblock> interPlan(int32_t count, int32_t seed)
{
    std::vector<testvideo::Vp6Macroblock> plan(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        testvideo::Vp6Macroblock& mb = plan[static_cast<size_t>(i)];
        // Stepping by 7 modulo 10 reaches all ten modes within ten macroblocks; seed 1 starts with
        // 1, 8, 5, 2, 9, 6.
        mb.mode = (i * 7 + seed) % 10;
        // The vectors stay within -9 to 9 across and -6 to 6 down.
        mb.vector = {static_cast<int16_t>((i * 5) % 19 - 9), static_cast<int16_t>((i * 3) % 13 - 6)};
        for (int32_t b = 0; b < 4; ++b) {
            // The four blocks get modes 2, 2, 3 and 4, with vectors (-4, 2), (-1, 1), (2, 0) and
            // (5, -1).
            mb.blockModes[b] = b == 0 ? 2 : b + 1 == 4 ? 4 : b + 1;
            mb.blockVectors[b] = {static_cast<int16_t>(b * 3 - 4), static_cast<int16_t>(2 - b)};
        }
        // One coefficient per macroblock moves through the blocks and positions: macroblock 3 sets
        // position 3 of block 3 to -1.
        mb.blocks[i % 6].coefficients[i % 17] = static_cast<int16_t>(i % 9 - 4);
    }
    return plan;
}

}  // namespace

// Exits with 2 for wrong arguments, 1 if a file could not be opened and 0 otherwise. A failed save
// does not stop the later ones, because &= still evaluates its right side.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_video_seeds CORPUS_FOLDER\n");
        return 2;
    }
    std::string root = argv[1];
    bool ok = true;

    // Screen video, both versions.
    {
        Bytes v1, v2;
        // 40x24 in 16x16 blocks gives three columns and two rows, with narrow blocks at the right
        // and low ones at the top.
        testvideo::ScreenVideoWriter first(1, 40, 24, 16, 16);
        append(v1, first.frame(scene(40, 24, 0), true, testvideo::ScreenBlockCoding::Plain));
        // Only the middle column is coded again; the others go out as size-0 blocks.
        append(v1, first.frame(scene(40, 24, 1), false, [](int32_t c, int32_t) {
            return c == 1 ? testvideo::ScreenBlockCoding::Plain : testvideo::ScreenBlockCoding::Skip;
        }));
        testvideo::ScreenVideoWriter second(2, 40, 24, 16, 16);
        append(v2, second.frame(scene(40, 24, 0), true, testvideo::ScreenBlockCoding::Palette));
        append(v2, second.frame(scene(40, 24, 1), false, testvideo::ScreenBlockCoding::Plain));
        std::vector<uint32_t> colours(128);
        for (uint32_t i = 0; i < 128; ++i)
            colours[i] = i * 0x010203;
        // The palette travels with the next frame written, so this call must come before it.
        second.sendPalette(colours);
        // Primed and differential blocks refer to each block's last full decode, which the plain
        // frame before this one supplies.
        append(v2, second.frame(scene(40, 24, 2), false, [](int32_t c, int32_t r) {
            return (c + r) % 2 ? testvideo::ScreenBlockCoding::Primed : testvideo::ScreenBlockCoding::Differential;
        }));
        ok &= save(root + "/fuzz_screen_video", "version1.bin", v1);
        ok &= save(root + "/fuzz_screen_video", "version2.bin", v2);
    }

    // H.263: a small stream with motion search, and one with the deblocking flag.
    for (bool deblock : {false, true}) {
        testvideo::H263StreamOptions o;
        o.width = deblock ? 48 : 64;
        o.height = deblock ? 32 : 48;
        o.frames = 4;
        o.quality = 40;
        o.motionSearch = !deblock;
        o.deblockingFlag = deblock;
        // One leading byte, with bit 0x04 set for the deblocked stream, comes before the
        // length-prefixed frames.
        Bytes bytes = {static_cast<uint8_t>(deblock ? 0x04 : 0x00)};
        for (const testvideo::EncodedFrame& f : testvideo::encodeH263Stream(o))
            append(bytes, f.bytes);
        ok &= save(root + "/fuzz_h263", deblock ? "deblocked.bin" : "search.bin", bytes);
    }

    // VP6: frame tags and stream messages, boolean and Huffman coefficients.
    for (bool huffman : {false, true}) {
        testvideo::Vp6WriterOptions options;
        options.huffman = huffman;
        options.version = huffman ? 8 : 6;
        testvideo::Vp6Writer writer(3, 2, options);
        auto key = writer.flatPlan([](int32_t x, int32_t y, int32_t b) { return x * 11 - y * 5 + b; });
        key[1].blocks[0].coefficients[3] = 40;
        key[2].blocks[4].coefficients[20] = -7;
        // The two size bytes hold width and height minus one: 3x2 macroblocks of 16 pixels make
        // 48x32.
        Bytes tags = {static_cast<uint8_t>(huffman ? 3 : 0), 48 - 1, 32 - 1};
        Bytes messages = {static_cast<uint8_t>(0x80 | (huffman ? 4 : 2)), 0, 0};
        // A braced list is evaluated left to right, so the key frame is written before the inter
        // frames. Both inter plans have 6 entries for the 3x2 macroblocks.
        std::vector<Bytes> frames = {writer.frame(true, 20, key), writer.frame(false, 24, interPlan(6, 1)),
                                     writer.frame(false, 30, interPlan(6, 4), true)};
        for (size_t i = 0; i < frames.size(); ++i) {
            append(tags, frames[i]);
            // The same frames go into the message file behind two extra bytes, which the 16-bit
            // length then counts. The first byte has 1 in its high half for the key frame and 2
            // for the rest.
            Bytes message = {static_cast<uint8_t>(i == 0 ? 0x14 : 0x24), 0x12};
            message.insert(message.end(), frames[i].begin(), frames[i].end());
            append(messages, message);
        }
        ok &= save(root + "/fuzz_vp6", huffman ? "huffman.bin" : "bool.bin", tags);
        ok &= save(root + "/fuzz_vp6", huffman ? "huffman-messages.bin" : "messages.bin", messages);
    }

    // VP6 with alpha: colour and alpha frames behind their 24-bit offset.
    {
        // Colour and alpha each need their own writer, so that neither stream's state affects the
        // other. The 24 picture rows take two macroblock rows, hence 2x2 macroblocks and 4-entry
        // plans.
        testvideo::Vp6Writer colour(2, 2), alpha(2, 2);
        Bytes bytes = {3, 32 - 1, 24 - 1};
        for (int32_t i = 0; i < 3; ++i) {
            Bytes c = i == 0 ? colour.frame(true, 20, colour.flatPlan([](int32_t x, int32_t, int32_t) { return x * 9; }))
                             : colour.frame(false, 20, interPlan(4, i));
            Bytes a = i == 0 ? alpha.frame(true, 20, alpha.flatPlan([](int32_t x, int32_t y, int32_t b) {
                                   return b < 4 ? x * 40 - y * 30 : 0;
                               }))
                             : alpha.frame(false, 20, interPlan(4, i + 5));
            // The size of the colour frame, high byte first, tells where the alpha frame starts
            // after these three bytes.
            Bytes body = {static_cast<uint8_t>(c.size() >> 16), static_cast<uint8_t>(c.size() >> 8),
                          static_cast<uint8_t>(c.size())};
            body.insert(body.end(), c.begin(), c.end());
            body.insert(body.end(), a.begin(), a.end());
            append(bytes, body);
        }
        ok &= save(root + "/fuzz_vp6_alpha", "alpha.bin", bytes);
    }
    return ok ? 0 : 1;
}
