// Arbitrary bytes as one filter record of a placement, then applied: the record is built,
// cloned and compared, its bounds grown, and it runs between small pictures over
// rectangles and scales taken from the tail of the input. Nothing may read or write
// outside a picture, whatever the parameters.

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
    return 0;
}
