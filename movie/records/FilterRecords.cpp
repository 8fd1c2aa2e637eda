#include "movie/records/FilterRecords.h"

#include <algorithm>
#include <new>

namespace vx {

int32_t FilterRecords::measure(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return 0;
    const int64_t end = length;
    int64_t pos = 0;
    // A byte at pos, or 0 past the end (the position does not move there).
    auto byteAt = [&](int64_t at) -> uint32_t { return at < end ? data[at] : 0u; };
    const uint32_t count = byteAt(pos++);
    for (uint32_t i = 0; i < count && pos < end; ++i) {
        const uint32_t id = byteAt(pos++);
        int64_t body = 0;
        switch (id) {
        case 0: body = kDropShadowBody; break;
        case 1: body = kBlurBody; break;
        case 2: body = kGlowBody; break;
        case 3: body = kBevelBody; break;
        case 4:
        case 7: {
            // count, count colours (4 bytes) and ratios, blurX, blurY, angle, distance,
            // strength and the flags byte.
            const int64_t colours = byteAt(pos);
            body = 1 + colours * 5 + 4 + 4 + 4 + 4 + 2 + 1;
            break;
        }
        case 5: {
            // matrixX, matrixY, divisor, bias, the coefficients, the colour and flags.
            const int64_t cells = int64_t(byteAt(pos)) * byteAt(pos + 1);
            body = 2 + 4 + 4 + cells * 4 + 4 + 1;
            break;
        }
        case 6: body = kColorMatrixBody; break;
        default: break;
        }
        pos = std::min(end, pos + body);
    }
    return static_cast<int32_t>(std::min(pos, end));
}

bool FilterRecords::read(const uint8_t* data, int32_t length)
{
    const int32_t n = measure(data, length);
    try {
        m_bytes.assign(data, data + n);
    } catch (const std::bad_alloc&) {
        m_bytes.clear();
        return false;
    }
    return true;
}

void FilterRecords::assign(const FilterRecords& other)
{
    if (&other == this)
        return;
    try {
        m_bytes = other.m_bytes;
    } catch (const std::bad_alloc&) {
        m_bytes.clear();
    }
}

bool FilterRecords::equals(const FilterRecords& other) const
{
    if (&other == this)
        return true;
    if (empty() || other.empty())
        return empty() == other.empty();
    return m_bytes == other.m_bytes;
}

} // namespace vx
