#pragma once

// Test and benchmark images made in memory by the reference image libraries, and the same
// libraries' decodes of them as 0xAARRGGBB words (not premultiplied), to compare our
// decoders with.

#include <cstdint>
#include <vector>

namespace vx::fixtures {

using Bytes = std::vector<uint8_t>;

// A picture of smooth gradients with some noise, straight 0xAARRGGBB; `alpha` varies the
// alpha channel too.
std::vector<uint32_t> makePicture(int width, int height, uint32_t seed, bool alpha);

struct PngSpec {
    int width = 16;
    int height = 16;
    int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;
    bool interlace = false;
    bool transparency = false; // a tRNS chunk (palette alphas, or a grey/RGB key some pixels match)
    uint32_t seed = 1;
};
Bytes makePng(const PngSpec& spec);
Bytes encodePngRgba(const std::vector<uint32_t>& argb, int width, int height);
// libpng's decode expanded to 8-bit RGBA (16-bit samples cut to their high byte, a tRNS key
// turned into alpha 0). False on a libpng error.
bool referencePng(const Bytes& png, std::vector<uint32_t>& argb, int& width, int& height);

struct GifImage {
    int left = 0, top = 0, width = 16, height = 16;
    bool interlace = false;
    bool localPalette = false;
    int transparent = -1;
};
struct GifSpec {
    int screenWidth = 16;
    int screenHeight = 16;
    bool globalPalette = true;
    int colours = 256;
    int background = 0;
    std::vector<GifImage> images = std::vector<GifImage>(1);
    uint32_t seed = 1;
};
Bytes makeGif(const GifSpec& spec);
// giflib's decode of the first image over a screen filled with the background (transparent
// black when the background index is the transparent one), as our decoder composes it.
bool referenceGif(const Bytes& gif, std::vector<uint32_t>& argb, int& width, int& height);

struct JpegSpec {
    int width = 64;
    int height = 48;
    int components = 3; // 1 grey, 3 colour, 4 CMYK
    bool progressive = false;
    int quality = 85;
    uint32_t seed = 1;
};
Bytes makeJpeg(const JpegSpec& spec);
Bytes encodeJpegRgb(const std::vector<uint32_t>& argb, int width, int height, int quality, bool progressive);
// The tables of a spec as a tables-only stream, and its picture as a stream without tables.
Bytes makeJpegTables(const JpegSpec& spec);
Bytes makeJpegAbbreviated(const JpegSpec& spec);
// libjpeg's decode: grey and colour pictures as opaque RGB; four-component ones as the raw
// C, M, Y, K bytes in the word's red, green, blue and alpha bytes.
bool referenceJpeg(const Bytes& jpeg, std::vector<uint32_t>& argb, int& width, int& height);

} // namespace vx::fixtures
