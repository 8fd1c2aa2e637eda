#include "render/CoverageRecorder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace vx {

CoverageRecorder::~CoverageRecorder() { release(); }

void CoverageRecorder::clear()
{
    for (SubRow& row : m_rows) {
        row.count = 0;
        row.failed = false;
    }
    m_listsUsed = 0;
}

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

ColorSource** CoverageRecorder::listSpace(int subRow, int count)
{
    SubRow& row = m_rows[subRow];
    if (row.failed)
        return nullptr;
    if ((row.count == row.capacity && !growSpans(row)) ||
        (uint64_t(m_listsUsed) + uint32_t(count) > m_listsCapacity && !growLists(m_listsUsed + uint32_t(count)))) {
        row.failed = true;
        return nullptr;
    }
    return m_lists + m_listsUsed;
}

void CoverageRecorder::addSpan(int subRow, int32_t x0, int32_t x1, int n, uint8_t perPixel, uint8_t composite,
                               uint8_t special)
{
    SubRow& row = m_rows[subRow];
    row.spans[row.count++] = Span{x0, x1, m_listsUsed, uint8_t(n), perPixel, composite, special};
    m_listsUsed += uint32_t(n);
}

CoverageRun* CoverageRecorder::buildRuns(CoverageRunPool& pool) const
{
    // The sub-rows that hold spans, in sub-row order (the order their lists are added
    // to a run in), each with its next span not yet passed.
    const Span* at[kMaxSubRows];
    const Span* end[kMaxSubRows];
    int k = 0;
    for (const SubRow& row : m_rows) {
        if (row.count > 0) {
            at[k] = row.spans;
            end[k] = row.spans + row.count;
            ++k;
        }
    }
    CoverageRun* first = nullptr;
    CoverageRun** link = &first;
    int32_t x = INT32_MIN;
    for (;;) {
        // The next boundary right of x over all sub-rows, and whether anything covers x.
        int32_t next = INT32_MAX;
        bool covered = false;
        bool more = false;
        for (int i = 0; i < k; ++i) {
            while (at[i] != end[i] && at[i]->x1 <= x)
                ++at[i];
            if (at[i] == end[i])
                continue;
            more = true;
            if (at[i]->x0 <= x) {
                covered = true;
                next = std::min(next, at[i]->x1);
            } else {
                next = std::min(next, at[i]->x0);
            }
        }
        if (!more)
            break;
        if (covered) {
            CoverageRun* run = pool.take();
            if (!run)
                break;
            run->x0 = x;
            run->x1 = next;
            for (int i = 0; i < k; ++i) {
                const Span* s = at[i];
                if (s != end[i] && s->x0 <= x)
                    run->addRow(m_lists + s->list, s->n, s->perPixel, s->composite, s->special);
            }
            *link = run;
            link = &run->next;
        }
        x = next;
    }
    *link = nullptr;
    return first;
}

} // namespace vx
