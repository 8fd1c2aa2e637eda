// Arbitrary bytes as one filter record of a placement, then applied: the record is built,
// cloned and compared, its bounds grown, and it runs between small pictures over
// rectangles and scales taken from the tail of the input, then between far rectangles.
// Nothing may read or write outside a picture, whatever the parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/filter/BitmapFilter.h"

namespace {

struct Tail {
    const uint8_t* p;
    size_t n;
    int32_t next(int32_t low, int32_t high)
    {
        if (n == 0)
            return low;
        const int32_t v = low + int32_t(*p % uint32_t(high - low + 1));
        ++p;
        --n;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const int32_t id = data[0] % 8;
    const uint8_t recordLength = data[1];
    const size_t available = size - 2;
    const size_t length = recordLength < available ? recordLength : available;
    std::vector<uint8_t> record(data + 2, data + 2 + length); // exactly the record: overreads show
    vx::FilterReader reader(record.data(), int32_t(record.size()));
    std::unique_ptr<vx::BitmapFilter> filter = vx::BitmapFilter::readFromMovie(id, reader);
    if (!filter)
        return 0;
    if (reader.position() > int32_t(record.size()))
        std::abort();
    std::unique_ptr<vx::BitmapFilter> copy = filter->clone();
    if (!copy)
        std::abort();
    copy->equals(*filter);
    Tail t{data + 2 + length, size - 2 - length};
    vx::Surface src, dst;
    src.create(t.next(1, 48), t.next(1, 48), t.next(0, 1) ? vx::kFormat32Alpha : vx::kFormat32);
    dst.create(t.next(1, 48), t.next(1, 48), vx::kFormat32Alpha);
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            src.row32(y)[x] = uint32_t(t.next(0, 255)) * 0x01010101u;
    const vx::Rect bounds = src.bounds();
    const vx::Rect srcRect = vx::makeRect(t.next(-60, 60), t.next(-60, 60), t.next(0, 80), t.next(0, 80));
    const vx::FilterScale scale{t.next(1, 40) / 10.0, t.next(1, 40) / 10.0};
    vx::Rect grown = filter->growBounds(bounds, srcRect, 1, scale);
    if (grown.isEmpty())
        grown = srcRect;
    const vx::Rect dstRect = vx::makeRect(t.next(-60, 60), t.next(-60, 60), vx::rectWidth(grown), vx::rectHeight(grown));
    filter->apply(src, srcRect, dst, dstRect, bounds, scale);
    // The same picture as source and destination.
    filter->apply(dst, srcRect, dst, dstRect, dst.bounds(), scale);
    // Far rectangles, their edges taken from tables: source rectangles as scripts give them
    // (edges within 2^26) and destinations placed anywhere in the 32-bit plane that meet the
    // picture, as applyFilter passes them on; the convolution takes any rectangles, those
    // spanning the whole plane too.
    if (t.n >= 8) {
        static const int32_t kPlane[] = {INT32_MIN, INT32_MIN + 1, -0x3FFFFFF, -1, 0, 1, 7, 0x3FFFFFF, INT32_MAX - 1, INT32_MAX};
        static const int32_t kScript[] = {-0x3FFFFFF, -0x3FFFFF0, -1, 0, 1, 7, 0x3FFFFF0, 0x3FFFFFF};
        const bool anyRect = filter->filterType() == vx::kConvolutionFilter;
        auto edges = [&](const int32_t* table, int32_t count, int32_t& low, int32_t& high) {
            const int32_t a = table[t.next(0, count - 1)], b = table[t.next(0, count - 1)];
            low = a < b ? a : b;
            high = a < b ? b : a;
        };
        vx::Rect farSrc, farDst;
        if (anyRect) {
            edges(kPlane, 10, farSrc.xmin, farSrc.xmax);
            edges(kPlane, 10, farSrc.ymin, farSrc.ymax);
            edges(kPlane, 10, farDst.xmin, farDst.xmax);
            edges(kPlane, 10, farDst.ymin, farDst.ymax);
        } else {
            edges(kScript, 8, farSrc.xmin, farSrc.xmax);
            edges(kScript, 8, farSrc.ymin, farSrc.ymax);
            const vx::Rect g = filter->growBounds(bounds, farSrc, 1, scale);
            const vx::Rect shape = g.isEmpty() ? farSrc : g;
            farDst = vx::makeRect(kPlane[t.next(0, 9)], kPlane[t.next(0, 9)], vx::rectWidth(shape), vx::rectHeight(shape));
            // applyFilter leaves a destination beside the picture alone.
            if (vx::clipRect(farDst, dst.bounds()).isEmpty())
                return 0;
        }
        filter->apply(src, farSrc, dst, farDst, bounds, scale);
    }
    return 0;
}
