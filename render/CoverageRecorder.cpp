/*
 * Manages the storage behind a recorded pixel row: a growing span array per sub-row and one shared
 * array of source pointers, plus the set-up of a sweep over them. growFor enlarges whichever array
 * is short. A Sweep must start after recording, since it copies the list pointer that growLists
 * replaces.
 */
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
    // Frees the pointer array only; the sources it names belong to the render build.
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
    // The last slot stays free for the end span that Sweep writes: a capacity of 256 gives a limit
    // of 255.
    row.limit = capacity - 1;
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
        // The mark lasts, so later calls for this sub-row return null at once.
        row.failed = true;
        row.limit = 0;
        return nullptr;
    }
    return m_lists + m_listsUsed;
}

CoverageRecorder::Sweep::Sweep(CoverageRecorder& recorder, int shift)
    : m_lists(recorder.m_lists), m_shift(shift), m_x(INT32_MIN)
{
    m_piece.storage = m_lists;
    static const Span noSpans{kEndX, kEndX, 0, 0, 0, 0};
    for (int i = 0; i < kMaxSubRows; ++i) {
        SubRow& row = recorder.m_rows[i];
        if (row.count > 0) {
            // The end span is not counted, so CoverageColumns::gather, which goes by count, does
            // not see it.
            row.spans[row.count] = noSpans; // listSpace kept room for it
            m_at[i] = row.spans;
        } else {
            // Empty sub-rows share one constant end span, as they may have no storage of their
            // own.
            m_at[i] = &noSpans;
        }
    }
}

} // namespace vx
