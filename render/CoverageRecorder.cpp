#include "render/CoverageRecorder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace vx {

CoverageRecorder::~CoverageRecorder() { release(); }

void CoverageRecorder::release()
{
    for (SubRow& row : m_rows) {
        delete[] row.spans;
        row = SubRow{};
    }
    delete[] m_lists;
    m_lists = nullptr;
    m_listsUsed = m_listsCapacity = 0;
}

bool CoverageRecorder::growSpans(SubRow& row)
{
    if (row.capacity > INT32_MAX / 2)
        return false;
    int32_t capacity = row.capacity ? row.capacity * 2 : 256;
    Span* spans = new (std::nothrow) Span[size_t(capacity)];
    if (!spans)
        return false;
    if (row.count)
        std::memcpy(spans, row.spans, sizeof(Span) * size_t(row.count));
    delete[] row.spans;
    row.spans = spans;
    row.capacity = capacity;
    return true;
}

bool CoverageRecorder::growLists(uint32_t needed)
{
    uint32_t capacity = m_listsCapacity ? m_listsCapacity : 1024;
    while (capacity < needed) {
        if (capacity > UINT32_MAX / 2)
            return false;
        capacity *= 2;
    }
    auto** lists = new (std::nothrow) ColorSource*[capacity];
    if (!lists)
        return false;
    if (m_listsUsed)
        std::memcpy(lists, m_lists, sizeof(ColorSource*) * m_listsUsed);
    delete[] m_lists;
    m_lists = lists;
    m_listsCapacity = capacity;
    return true;
}

ColorSource** CoverageRecorder::growFor(SubRow& row, int count)
{
    if (row.failed)
        return nullptr;
    if ((row.count + 1 >= row.capacity && !growSpans(row)) ||
        (uint64_t(m_listsUsed) + uint32_t(count) > m_listsCapacity && !growLists(m_listsUsed + uint32_t(count)))) {
        row.failed = true;
        return nullptr;
    }
    return m_lists + m_listsUsed;
}

namespace {

// Where a sub-row without spans, and every sub-row after its last span, stands.
constexpr int32_t kEndX = INT32_MAX;

} // namespace

CoverageRecorder::Sweep::Sweep(CoverageRecorder& recorder, int shift)
    : m_lists(recorder.m_lists), m_shift(shift), m_x(INT32_MIN)
{
    static const Span noSpans{kEndX, kEndX, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kMaxSubRows; ++i) {
        SubRow& row = recorder.m_rows[i];
        if (row.count > 0) {
            row.spans[row.count] = noSpans; // listSpace kept room for it
            m_at[i] = row.spans;
        } else {
            m_at[i] = &noSpans;
        }
    }
}

const CoverageRecorder::Piece* CoverageRecorder::Sweep::next()
{
    int32_t x = m_x;
    for (;;) {
        // The next boundary right of x over all sub-rows, and what covers x. x stops
        // at every boundary, so a sub-row passes at most one span per step.
        Piece& p = m_piece;
        int32_t next = kEndX;
        int rows = 0;
        uint8_t flags = 0; // perPixel, composite and special in bits 0, 1 and 2
        uint64_t sum = 0;
        for (int i = 0; i < kMaxSubRows; ++i) {
            const Span* s = m_at[i];
            if (s->x1 <= x)
                m_at[i] = ++s;
            int32_t boundary = s->x0;
            if (boundary <= x) {
                boundary = s->x1;
                flags |= uint8_t(s->perPixel | s->composite << 1 | s->special << 2);
                sum += s->colour;
                p.counts[rows] = s->n;
                p.lists[rows] = m_lists + s->list;
                ++rows;
            }
            next = next < boundary ? next : boundary;
        }
        if (next == kEndX) {
            m_x = x;
            return nullptr; // every span passed
        }
        if (!rows) {
            x = next;
            continue;
        }
        m_x = next;
        p.x0 = x;
        p.x1 = next;
        const uint8_t perPixel = flags & 1, composite = (flags >> 1) & 1, special = flags >> 2;
        p.sums[0] = int32_t(sum & 0xffff);
        p.sums[1] = int32_t((sum >> 16) & 0xffff);
        p.sums[2] = int32_t((sum >> 32) & 0xffff);
        p.sums[3] = int32_t(sum >> 48);
        p.rows = uint8_t(rows);
        p.perPixel = perPixel;
        p.composite = composite;
        p.special = special;
        p.constant = uint8_t(!perPixel && !special);
        p.differs = 0;
        const int32_t mask = (1 << m_shift) - 1;
        if (!p.constant || ((x + mask) >> m_shift) < (next >> m_shift)) {
            // A list differs from the first in its length or in any entry.
            for (int k = 1; k < rows && !p.differs; ++k) {
                if (p.counts[k] != p.counts[0])
                    p.differs = 1;
                for (int e = 0; e < p.counts[k] && !p.differs; ++e)
                    p.differs = p.lists[k][e] != p.lists[0][e];
            }
        }
        return &p;
    }
}

} // namespace vx
