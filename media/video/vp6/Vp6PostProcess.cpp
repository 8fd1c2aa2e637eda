// Post-processing of the shown VP6 picture: deblocking of the 8x8 block edges into a
// post-processing buffer (simple at level 1, banded from level 2), then deringing of busy
// blocks in place at levels 3 and 4; and the choice of level, fixed or automatic from the
// measured decode times. The reference frames are never touched.

#include "media/video/vp6/Vp6Context.h"

#include "media/video/DecodeClock.h"
#include "media/video/vp6/Vp6PostProcess.h"

#include "media/video/vp6/Vp6Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vx::video::vp6 {

namespace {

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int32_t adjustValue(int32_t x, int32_t limit)
{
    int32_t m = std::abs(x);
    if (m < limit)
        return x;
    if (m < 2 * limit)
        return x < 0 ? -(2 * limit - m) : 2 * limit - m;
    return 0;
}

namespace {

struct Adjust {
    int32_t limit;
    int32_t operator()(int32_t x) const { return adjustValue(x, limit); }
};

// One line across an edge of the simple deblocking: p0, p1 | p2, p3 at p - 2, p - 1, p, p + 1.
void simpleEdge(uint8_t* p, ptrdiff_t across, ptrdiff_t along, const Adjust& adjust)
{
    for (int32_t i = 0; i < 8; ++i, p += along) {
        int32_t p0 = p[-2 * across], p1 = p[-across], p2 = p[0], p3 = p[across];
        bool flat = std::abs(p1 - p0) <= 1 && std::abs(p3 - p2) <= 1;
        int32_t v = ((flat ? 0 : p0 - p3) + 3 * (p2 - p1) + 4) >> 3;
        int32_t u = adjust(v);
        p[-across] = clamp255(p1 + u);
        p[0] = clamp255(p2 - u);
        if (flat) {
            p[-2 * across] = clamp255(p0 + (u >> 1));
            p[across] = clamp255(p3 - (u >> 1));
        }
    }
}

void simpleDeblockPlane(const Plane& source, Plane& dest, const Adjust& adjust)
{
    int32_t blockRows = source.height / 8, blockColumns = source.width / 8;
    for (int32_t k = 0; k < blockRows; ++k) {
        for (int32_t r = 0; r < 8; ++r)
            std::memcpy(dest.row(k * 8 + r), source.row(k * 8 + r), static_cast<size_t>(source.width));
        for (int32_t c = 0; c < blockColumns; ++c) {
            uint8_t* topLeft = dest.row(k * 8) + c * 8;
            if (c > 0)
                simpleEdge(topLeft, 1, dest.stride, adjust);
            if (k > 0)
                simpleEdge(topLeft, dest.stride, 1, adjust);
        }
    }
}

// One line of the band deblocking: ten taps r[-5] .. r[4] across an edge between r[-1] and
// r[0]. Writes eight results r[-4] .. r[3] into out (or only r[-1] and r[0] when
// writeAll is false and the line is not smoothed). Answers the activities.
struct Activities {
    int32_t before, after;
};
Activities bandLine(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, const Adjust& adjust, int32_t step8,
                    int32_t flatLimit, bool writeAll)
{
    int32_t t[10];
    for (int32_t i = 0; i < 10; ++i)
        t[i] = r[(i - 5) * step];
    // t[0..9] = r-5 .. r4
    int32_t a = std::abs(t[0] - t[1]) + std::abs(t[1] - t[2]) + std::abs(t[2] - t[3]) + std::abs(t[3] - t[4]);
    int32_t b = std::abs(t[5] - t[6]) + std::abs(t[6] - t[7]) + std::abs(t[7] - t[8]) + std::abs(t[8] - t[9]);
    if (a < flatLimit && b < flatLimit && std::abs(t[5] - t[4]) < step8) {
        int32_t s[8] = {
            (3 * t[0] + 2 * t[1] + t[2] + t[3] + t[4] + 4) >> 3,
            (2 * t[0] + t[1] + 2 * t[2] + t[3] + t[4] + t[5] + 4) >> 3,
            (t[0] + t[1] + t[2] + 2 * t[3] + t[4] + t[5] + t[6] + 4) >> 3,
            (t[1] + t[2] + t[3] + 2 * t[4] + t[5] + t[6] + t[7] + 4) >> 3,
            (t[2] + t[3] + t[4] + 2 * t[5] + t[6] + t[7] + t[8] + 4) >> 3,
            (t[3] + t[4] + t[5] + 2 * t[6] + t[7] + t[8] + t[9] + 4) >> 3,
            (t[4] + t[5] + t[6] + 2 * t[7] + t[8] + 2 * t[9] + 4) >> 3,
            (t[5] + t[6] + t[7] + 2 * t[8] + 3 * t[9] + 4) >> 3,
        };
        for (int32_t i = 0; i < 8; ++i)
            out[(i - 4) * outStep] = static_cast<uint8_t>(s[i]);
    } else {
        if (writeAll) {
            for (int32_t i : {1, 2, 3, 6, 7, 8})
                out[(i - 5) * outStep] = static_cast<uint8_t>(t[i]);
        }
        int32_t inner = static_cast<int16_t>((3 * (t[5] - t[4]) + t[3] - t[6] + 4)) >> 3;
        int32_t u = adjust(inner);
        out[-outStep] = clamp255(t[4] + u);
        out[0] = clamp255(t[5] - u);
    }
    return {std::min(a, 255), std::min(b, 255)};
}

void bandDeblockPlane(const Plane& source, Plane& dest, const Adjust& adjust, int32_t step8, uint32_t* activity)
{
    int32_t blockRows = source.height / 8, blockColumns = source.width / 8;
    int32_t flat = (3 * step8) >> 2;
    auto counter = [&](int32_t row, int32_t column) -> uint32_t& {
        return activity[static_cast<size_t>(row) * blockColumns + column];
    };
    for (int32_t r = 0; r < 4; ++r)
        std::memcpy(dest.row(r), source.row(r), static_cast<size_t>(source.width));
    auto verticalEdges = [&](int32_t row) {
        for (int32_t c = 1; c < blockColumns; ++c)
            for (int32_t y = row * 8; y < row * 8 + 8; ++y) {
                uint8_t* p = dest.row(y) + c * 8;
                Activities act = bandLine(p, 1, p, 1, adjust, step8, flat, true);
                counter(row, c - 1) += static_cast<uint32_t>(act.before);
                counter(row, c) += static_cast<uint32_t>(act.after);
            }
    };
    for (int32_t k = 1; k < blockRows; ++k) {
        for (int32_t x = 0; x < source.width; ++x) {
            const uint8_t* r = source.row(k * 8) + x;
            uint8_t* out = dest.row(k * 8) + x;
            Activities act = bandLine(r, source.stride, out, dest.stride, adjust, step8, flat, true);
            counter(k - 1, x / 8) += static_cast<uint32_t>(act.before);
            counter(k, x / 8) += static_cast<uint32_t>(act.after);
        }
        verticalEdges(k - 1);
    }
    // The last block row: its lower half, then its vertical edges from the decoded frame
    // without activities and with the stricter smoothing bound.
    int32_t last = blockRows - 1;
    for (int32_t r = 4; r < 8; ++r)
        std::memcpy(dest.row(last * 8 + r), source.row(last * 8 + r), static_cast<size_t>(source.width));
    int32_t strict = (3 * step8 * step8) >> 5;
    for (int32_t c = 1; c < blockColumns; ++c)
        for (int32_t y = last * 8; y < last * 8 + 8; ++y)
            bandLine(source.row(y) + c * 8, 1, dest.row(y) + c * 8, 1, adjust, step8, strict, false);
}

// The weight of a pair of neighbouring samples by their absolute difference d, for the
// strong or the weak filter.
struct DeringWeights {
    int16_t byDifference[256];
    DeringWeights(int32_t base, int32_t edgeWeight, bool strong)
    {
        int32_t cap = strong ? std::min(3 * base, 32) : std::min(3 * base, 24);
        for (int32_t d = 0; d < 256; ++d) {
            int32_t h = strong ? base - d + 32 : base + 2 * (16 - d);
            byDifference[d] = static_cast<int16_t>(h < -64 ? edgeWeight : h < 0 ? 0 : std::min(h, cap));
        }
    }
};

// The deringing filter over one 8x8 block at p (in place), with its one-sample surround.
void deringBlock(uint8_t* p, ptrdiff_t stride, const DeringWeights& weights)
{
    auto weight = [&weights](int32_t a, int32_t b) { return static_cast<int32_t>(weights.byDifference[std::abs(a - b)]); };
    // Weights from the samples before filtering: vertical pairs (row r - 1, r) for r = 0..8,
    // horizontal pairs (column c - 1, c) for c = 0..8.
    int32_t vertical[9][8], horizontal[8][9];
    for (int32_t r = 0; r <= 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            vertical[r][c] = weight(p[(r - 1) * stride + c], p[r * stride + c]);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c <= 8; ++c)
            horizontal[r][c] = weight(p[r * stride + c - 1], p[r * stride + c]);
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t* row = p + r * stride;
        uint8_t results[8];
        for (int32_t c = 0; c < 8; ++c) {
            int32_t wl = horizontal[r][c], wr = horizontal[r][c + 1], wu = vertical[r][c], wd = vertical[r + 1][c];
            int32_t sum = wl * row[c - 1] + wr * row[c + 1] + wu * row[c - stride] + wd * row[c + stride] +
                          (128 - wl - wr - wu - wd) * row[c] + 64;
            results[c] = clamp255(sum < 0 ? 0 : sum >> 7);
        }
        std::memcpy(row, results, 8);
    }
}

void deringPlane(Plane& plane, const uint32_t* activity, int32_t level, int32_t strength, bool chroma)
{
    int32_t blockRows = plane.height / 8, blockColumns = plane.width / 8;
    const DeringWeights strongWeights(kDeringBase[strength], kDeringEdgeWeight[strength], true);
    const DeringWeights weakWeights(kDeringBase[strength], kDeringEdgeWeight[strength], false);
    for (int32_t k = 0; k < blockRows; ++k)
        for (int32_t c = 0; c < blockColumns; ++c) {
            uint32_t t = activity[static_cast<size_t>(k) * blockColumns + c];
            uint8_t* p = plane.row(k * 8) + c * 8;
            int32_t strongPasses = 0;
            bool weak = false;
            if (!chroma && level == 4 && t >= 2881) {
                strongPasses = 1;
                auto busy = [&](int32_t kk, int32_t cc) {
                    return kk >= 0 && kk < blockRows && cc >= 0 && cc < blockColumns &&
                           activity[static_cast<size_t>(kk) * blockColumns + cc] > 5760;
                };
                if (busy(k, c - 1) || busy(k, c + 1) || busy(k - 1, c) || busy(k + 1, c))
                    strongPasses = 3;
            } else if (chroma && level == 4 && t >= 5761) {
                strongPasses = 3;
            } else if (t >= 2305) {
                strongPasses = 1;
            } else if (t >= 385) {
                weak = true;
            }
            for (int32_t i = 0; i < strongPasses; ++i)
                deringBlock(p, plane.stride, strongWeights);
            if (weak)
                deringBlock(p, plane.stride, weakWeights);
        }
}

}  // namespace

void Vp6Context::postProcessFrame(const FrameBuffer& source, FrameBuffer& destination, int32_t level, int32_t strength)
{
    strength = std::clamp(strength, 0, 63);
    Adjust adjust{kDeblockLimit[strength]};
    int32_t step8 = kDcQuant[strength] / 2 + 2;
    const Plane* sources[3] = {&source.y, &source.u, &source.v};
    Plane* targets[3] = {&destination.y, &destination.u, &destination.v};
    int32_t planes = m_lumaOnly ? 1 : 3;
    size_t lumaBlocks = static_cast<size_t>(source.y.width / 8) * (source.y.height / 8);
    size_t chromaBlocks = static_cast<size_t>(source.u.width / 8) * (source.u.height / 8);
    if (m_activity.size() < lumaBlocks + 2 * chromaBlocks)
        m_activity.assign(lumaBlocks + 2 * chromaBlocks, 0);
    uint32_t* counters[3] = {m_activity.data(), m_activity.data() + lumaBlocks, m_activity.data() + lumaBlocks + chromaBlocks};
    std::fill(m_activity.begin(), m_activity.end(), 0u);
    for (int32_t i = 0; i < planes; ++i) {
        if (sources[i]->width < 8 || sources[i]->height < 8)
            continue;
        if (level == 1)
            simpleDeblockPlane(*sources[i], *targets[i], adjust);
        else
            bandDeblockPlane(*sources[i], *targets[i], adjust, step8, counters[i]);
    }
    if (level >= 3) {
        destination.extendBorders(m_lumaOnly);
        for (int32_t i = 0; i < planes; ++i)
            if (targets[i]->width >= 8 && targets[i]->height >= 8)
                deringPlane(*targets[i], counters[i], level, strength, i > 0);
    }
}

// ----------------------------------------------------------------------------
// Level
// ----------------------------------------------------------------------------

void Vp6Context::setFixedLevel(int32_t level)
{
    m_level = level;
    m_autoPercentage = 0;
}

void Vp6Context::setAutomaticLevel(int32_t percentage)
{
    if (percentage == 0)
        return;
    double c = static_cast<double>(m_speedMHz) * percentage * 0.01;
    double d = c == 0 ? 100000.0 : std::sqrt(static_cast<double>(codedWidth()) * codedHeight()) / c * 100;
    m_level = d > 150 ? 0 : d > 100 ? 1 : d > 90 ? 2 : d > 80 ? 3 : 4;
    m_autoPercentage = percentage;
}

int32_t Vp6Context::chooseLevel()
{
    uint32_t a = m_averageTime;
    if (m_levelTime[4] == 0)
        m_levelTime[4] = a >> 1;
    if (m_levelTime[3] == 0)
        m_levelTime[3] = a >> 1;
    if (m_levelTime[2] == 0)
        m_levelTime[2] = a >> 2;
    if (m_levelTime[1] == 0)
        m_levelTime[1] = a >> 3;
    uint32_t p = static_cast<uint32_t>(m_autoPercentage);
    if (p == 0)
        return m_level;
    uint32_t t = m_decodeTime;
    uint32_t spent = t + m_levelTime[m_level];
    uint32_t x, bound;
    if (static_cast<int32_t>(spent) > static_cast<int32_t>(p * 31000 / 100)) {
        m_averageTime = t;
        x = t;
        bound = p * 31000 / 100;
    } else {
        bound = p * 28000 / 100;
        if (bound < spent && spent < p * 30000 / 100)
            return m_level;
        x = m_averageTime;
    }
    if (x + m_levelTime[4] < bound)
        return 4;
    if (x + m_levelTime[3] < bound)
        return 3;
    if (x + m_levelTime[2] < bound)
        return 2;
    if (x + m_levelTime[1] < bound)
        return 1;
    return 0;
}

const FrameBuffer& Vp6Context::postProcess()
{
    uint32_t start = decodeClockMicros();
    m_level = chooseLevel();
    const FrameBuffer* shown = &m_frames[m_last];
    if (m_level > 0) {
        postProcessFrame(m_frames[m_last], m_postProcessed[0], m_level, m_strength);
        shown = &m_postProcessed[0];
    }
    uint32_t e = decodeClockMicros() - start;
    uint32_t& average = m_levelTime[m_level];
    average = average == 0 ? e : (e + 7 * average) >> 3;
    return *shown;
}

}  // namespace vx::video::vp6
