// Script-driven picture operations with arbitrary sizes, rectangles, points and values:
// each input is a run of operations on two pictures (one may be both operands). Every
// rectangle and point a script could pass must stay inside the pictures.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/ColorTransform.h"
#include "render/bitmapdata/BitmapData.h"
#include "render/filter/BitmapFilter.h"

namespace {

// Cursor over the raw input that every operation draws its arguments from. Running out is not an
// error: reads past the end give 0, so an operation begun on the last byte still runs, with zeros
// for the rest of its arguments.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    int32_t small()
    {
        // Two reads in one expression would be taken in an order the compiler chooses.
        const int32_t value = int8_t(byte());
        // The second byte scales by 65536 when its low three bits are clear, so values stay within
        // -128 to 127 or become multiples of 65536. Bytes 0xFE and 0x08 give -2 * 65536 = -131072;
        // an exhausted input gives 0.
        return value * (byte() & 7 ? 1 : 65536);
    }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
    vx::Rect rect()
    {
        const int32_t x = small(), y = small(), w = small();
        // Only the last value is read inside the call, so the order stays x, y, w, then the
        // fourth. Any of them may be negative.
        return vx::makeRect(x, y, w, small());
    }
    vx::Point point()
    {
        const int32_t x = small();
        return {x, small()};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Together with the limit of 24 steps, this bounds the work one input can cause.
    if (size > 2048)
        return 0;
    Input in{data, size};
    // Sides run from 1 to 64: a byte of 200 gives 1 + 200 % 64 = 9.
    vx::BitmapData* pictures[2] = {
        vx::BitmapData::create(1 + in.byte() % 64, 1 + in.byte() % 64, in.byte() & 1, in.word()),
        vx::BitmapData::create(1 + in.byte() % 64, 1 + in.byte() % 64, in.byte() & 1, in.word())};
    // One creation may succeed where the other fails, so whichever picture exists is released
    // before leaving.
    if (!pictures[0] || !pictures[1]) {
        for (auto* p : pictures)
            if (p)
                p->release(nullptr);
        return 0;
    }
    // The filters outlive a step, so fields that an operation does not set carry over from before.
    vx::BlurFilter blur;
    auto shadow = vx::ShadowFilter::makeDropShadow();
    vx::ColorMatrixFilter matrix;
    for (int step = 0; step < 24 && in.n > 0; ++step) {
        const uint8_t op = in.byte();
        // Bits 0 and 1 choose the target and the second operand; when they are equal, both are the
        // same picture. The remaining bits choose the operation: 0x0E takes picture 0 as a,
        // picture 1 as b, and 3 % 22 = 3, a fillRect.
        vx::BitmapData& a = *pictures[op & 1];
        vx::BitmapData& b = *pictures[(op >> 1) & 1];
        switch ((op >> 2) % 22) {
        case 0: a.getPixel32(in.small(), in.small()); break;
        case 1: a.setPixel32(in.small(), in.small(), in.word()); break;
        case 2: a.setPixel(in.small(), in.small(), in.word()); break;
        case 3: a.fillRect(in.rect(), in.word()); break;
        case 4: {
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            const vx::Point q = in.point();
            // The optional fourth argument is either the source picture again or null.
            a.copyPixels(b, r, p, in.byte() & 1 ? &b : nullptr, q, in.byte() & 1);
            break;
        }
        case 5: a.scroll(in.small(), in.small()); break;
        case 6: {
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            a.threshold(b, r, p, in.byte() % 7, in.word(), in.word(), in.word(), in.byte() & 1);
            break;
        }
        case 7: a.floodFill(in.small(), in.small(), in.word()); break;
        case 8: a.colorBoundsRect(in.word(), in.word(), in.byte() & 1); break;
        case 9: {
            vx::ColorTransform t;
            t.redMul = int16_t(in.word());
            t.alphaMul = int16_t(in.word());
            t.greenAdd = int16_t(in.word());
            t.alphaAdd = int16_t(in.word());
            // The fields were written directly, so the flags are brought up to date before the
            // transform is used.
            t.updateFlags();
            a.colorTransform(in.rect(), t);
            break;
        }
        case 10: {
            // A full table takes 1024 bytes and is read before the rectangle and point, so a
            // shorter input leaves its tail, the rectangle and the point at zero.
            std::vector<uint32_t> table(256);
            for (auto& v : table)
                v = in.word();
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            // One table serves two of the four slots, and the other two are null.
            a.paletteMap(b, r, p, table.data(), nullptr, table.data(), nullptr);
            break;
        }
        case 11: {
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            a.merge(b, r, p, in.small(), in.small(), in.small(), in.small());
            break;
        }
        case 12: {
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            // The remainder allows 0 to 9, so zero and values with several bits set are passed as
            // well as single bits.
            a.copyChannel(b, r, p, in.byte() % 10, in.byte() % 10);
            break;
        }
        case 13: a.hitTestPoint(in.point(), in.small(), in.point()); break;
        case 14: a.hitTestRect(in.point(), in.small(), in.rect()); break;
        case 15: {
            const vx::Point p = in.point();
            const vx::Point q = in.point();
            a.hitTestBitmap(p, in.small(), b, q, in.small());
            break;
        }
        case 16: a.noise(int32_t(in.word()), in.small(), in.small(), in.byte(), in.byte() & 1); break;
        case 17: {
            // The list always holds two numbers, while the third argument below varies from 0 to
            // 3.
            std::vector<double> offsets = {double(in.small()), double(in.small())};
            a.perlinNoise(in.small() / 4.0, in.small() / 4.0, in.byte() % 4, int32_t(in.word()), in.byte() & 1,
                          in.byte() & 1, in.byte(), in.byte() & 1, &offsets);
            break;
        }
        case 18: {
            const vx::Rect r = in.rect();
            const vx::Point p = in.point();
            a.pixelDissolve(b, r, p, int32_t(in.word()), int32_t(in.word()), in.word());
            break;
        }
        case 19: {
            blur.blurX = in.byte();
            blur.blurY = in.byte();
            blur.quality = in.byte() % 16;
            const vx::Rect r = in.rect();
            a.applyFilter(b, r, in.point(), blur);
            // Uses the same rectangle and blur settings as the filter call just made.
            a.generateFilterRect(r, blur);
            break;
        }
        case 20: {
            shadow->distance = in.small();
            // Sixteenths give fractional angles: 8 becomes 0.5.
            shadow->angle = in.small() / 16.0;
            shadow->inner = in.byte() & 1;
            shadow->knockout = in.byte() & 1;
            shadow->quality = in.byte() % 16;
            const vx::Rect r = in.rect();
            a.applyFilter(b, r, in.point(), *shadow);
            break;
        }
        default: {
            // Unscaled values land between -2 and just under 2, so 32 becomes 0.5; a scaled 1
            // becomes 65536 / 64 = 1024.
            for (float& m : matrix.matrix)
                m = float(in.small()) / 64;
            // Must follow the loop, since it works from the entries just written.
            matrix.prepareMatrix();
            const vx::Rect r = in.rect();
            a.applyFilter(b, r, in.point(), matrix);
            break;
        }
        }
    }
    // No step leaves the loop early, so both pictures are released here exactly once, even when
    // every operation used just one of them.
    pictures[0]->release(nullptr);
    pictures[1]->release(nullptr);
    return 0;
}
