/*
 * Allocates, finalizes, sweeps and frees the memory of collected objects: small ones as equal
 * items in one-page blocks, large ones in page runs of their own. A small allocation takes an item
 * from the ready block; without one, alloc() makes a block or does the sweep the current block
 * still owes. In a cycle finalize() has to come before sweep(), which drops the finalizer bits of
 * dead items, and clearMarks() before the next marking. Block entries, bitmaps and the free-block
 * list must agree, and m_ready is refreshed whenever the current block or its sweep state changes.
 */
#include "runtime/GCSpace.h"

#include "runtime/Assert.h"
#include "runtime/GC.h"
#include "runtime/PageHeap.h"
#include "runtime/SizeClassHeap.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t kItemBytesPerBlock = 4052;
// These masks apply one nibble bit to the eight items of a bitmap word at once. kClearMarksMask
// drops marked and queued and keeps the finalizer and weak-handle bits.
constexpr uint32_t kMarkBits = 0x11111111;
constexpr uint32_t kFinalizerBits = 0x44444444;
constexpr uint32_t kClearMarksMask = 0xCCCCCCCC;

// Items of a bitmap that carry the finalizer bit. A word holds at most eight such bits,
// one a nibble: a multiplication adds the nibbles up (no population count instruction in
// the base instruction set, and no library call).
uint32_t finalizerBits(const uint8_t* bitmap, uint32_t bytes)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, bitmap + i, 4);
        // The top nibble of the product is the sum of all eight nibbles, at most 8, so it cannot
        // overflow. For w = 0x44 the factor is 0x11, the product 0x22222221 and the count 2.
        count += (((w & kFinalizerBits) >> 2) * 0x11111111u) >> 28;
    }
    return count;
}

// Even items use the low half of their byte, odd items the high half.
inline uint8_t nibbleAt(const uint8_t* bitmap, uint32_t i) { return (bitmap[i >> 1] >> ((i & 1) * 4)) & 0xF; }
inline void setNibble(uint8_t* bitmap, uint32_t i, uint8_t v)
{
    const int shift = (i & 1) * 4;
    bitmap[i >> 1] = static_cast<uint8_t>((bitmap[i >> 1] & ~(0xF << shift)) | (v << shift));
}

// Runs the destructor only; the memory stays with its space until a sweep. The cast starts from
// void*, so the GCFinalized part must lie at the very start of the object.
inline void finalizeObject(void* object) { static_cast<GCFinalized*>(object)->~GCFinalized(); }

}  // namespace

// ---- GCSmallSpace -------------------------------------------------------------------------

GCSmallSpace::GCSmallSpace(GC* gc, uint32_t itemSize, bool containsPointers, int spaceIndex)
    : m_itemSize(itemSize),
      m_gc(gc),
      m_heap(gc->pageHeap()),
      m_itemsPerBlock(kItemBytesPerBlock / itemSize),
      m_bitmapSize(((m_itemsPerBlock + 1) / 2 + 3) & ~3u),
      m_containsPointers(containsPointers),
      m_spaceIndex(spaceIndex)
{
    // The index of the item holding an address is ((a - first) * m) >> k with a 16-bit m:
    // k is the largest shift for which 2^k / size + 1 stays below 8192.
    int k = 31;
    // For 24-byte items this ends at k = 17 with multiplier 5462. The + 1 rounds the reciprocal up
    // so that exact multiples do not fall short: offset 24 gives 131088 >> 17 = 1, while 5461
    // would give 131064 >> 17 = 0.
    while (k > 0 && (uint64_t(1) << k) / itemSize + 1 >= 8192)
        --k;
    m_shift = static_cast<uint8_t>(k);
    m_multiplier = static_cast<uint16_t>((uint64_t(1) << k) / itemSize + 1);
}

GCSmallSpace::~GCSmallSpace()
{
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        if (m_blocks[i].page)
            m_gc->freePages(block(m_blocks[i].page), 1);
    }
    memFree(m_blocks);
    // Each bitmap page holds the number of the next one in its first word, which must be read
    // before the page is freed.
    uint32_t n = m_bitmapPages;
    while (n) {
        void* page = m_heap->pageAt(n);
        uint32_t next;
        std::memcpy(&next, page, sizeof next);
        m_gc->freePages(page, 1);
        n = next;
    }
}

GCBlockHeader* GCSmallSpace::block(uint32_t number) const { return static_cast<GCBlockHeader*>(m_heap->pageAt(number)); }

uint8_t* GCSmallSpace::bitmapOf(const GCBlockHeader* b) const { return bitmapAt(b->bitmap); }

uint8_t* GCSmallSpace::bitmapAt(uint32_t offset) const { return reinterpret_cast<uint8_t*>(m_heap->arenaBase() + offset); }

GCBlockHeader* GCSmallSpace::currentBlock() const { return m_current ? block(m_current) : nullptr; }

uint32_t GCSmallSpace::blockCount() const { return m_liveBlocks; }

uint32_t GCSmallSpace::liveLimit(const GCBlockHeader* b) const
{
    // A bump of 0 means every item was handed out at least once. Otherwise the items from bump
    // upward were never used, and sweeping or finalizing must not touch them.
    if (b->bump == 0)
        return m_itemsPerBlock;
    return (b->bump - b->firstItem) / m_itemSize;
}

// Returns an arena offset, or 0 on failure. The two cannot be confused, because every bitmap lies
// at least 8 bytes into its page.
uint32_t GCSmallSpace::takeBitmap()
{
    const uintptr_t base = m_heap->arenaBase();
    if (m_spareBitmaps) {
        uint32_t offset = m_spareBitmaps;
        uint8_t* bm = reinterpret_cast<uint8_t*>(base + offset);
        std::memcpy(&m_spareBitmaps, bm, sizeof m_spareBitmaps);
        // A recycled bitmap still holds the nibbles of its old block and the list link, so it is
        // wiped whole. One carved from a new page is not wiped here and relies on the page being
        // requested cleared.
        std::memset(bm, 0, m_bitmapSize);
        return offset;
    }
    // A new bitmap page when there is none, or when this bitmap would reach the next page
    // (ending exactly at the page end counts as reaching it).
    if (m_bitmapBump == 0 || ((m_bitmapBump + m_bitmapSize) & ~uintptr_t(4095)) != (m_bitmapBump & ~uintptr_t(4095))) {
        void* page = m_gc->allocBlock(1, 0, true);
        if (!page)
            return 0;
        std::memcpy(page, &m_bitmapPages, sizeof m_bitmapPages);  // list of bitmap pages
        m_bitmapPages = m_heap->pageNumber(page);
        // The first 8 bytes are kept for the page link. With 256-byte bitmaps 15 fit: the last
        // ends at 3848, and another would end at 4104, past the page.
        m_bitmapBump = reinterpret_cast<uintptr_t>(page) + 8;
    }
    uintptr_t bm = m_bitmapBump;
    m_bitmapBump += m_bitmapSize;
    return static_cast<uint32_t>(bm - base);
}

// Grows the array to 16 entries, then by doubling. Growing moves it, so no reference from
// entryOf() may be held across this call; on failure the old array stays in use.
bool GCSmallSpace::reserveEntry()
{
    if (m_freeEntry || m_entryCount < m_blockCapacity)
        return true;
    const uint32_t capacity = m_blockCapacity ? m_blockCapacity * 2 : 16;
    auto* grown = static_cast<GCBlockEntry*>(memAlloc(size_t(capacity) * sizeof(GCBlockEntry)));
    if (!grown)
        return false;
    if (m_entryCount)
        std::memcpy(grown, m_blocks, size_t(m_entryCount) * sizeof(GCBlockEntry));
    memFree(m_blocks);
    m_blocks = grown;
    m_blockCapacity = capacity;
    return true;
}

GCBlockHeader* GCSmallSpace::newBlock()
{
    // The bitmap is taken first; if the page or the list entry then fails, it goes back to the
    // spare list and the capacity count is restored.
    const uint32_t bitmap = takeBitmap();
    if (!bitmap)
        return nullptr;
    m_itemCapacity += m_itemsPerBlock;
    void* page = m_gc->allocBlock(1, 1, true);
    // Taking the page may have run a collecting step (its finalizers may have made blocks
    // too): the list gets its room afterwards.
    if (page && !reserveEntry()) {
        m_gc->freePages(page, 1);
        page = nullptr;
    }
    if (!page) {
        m_itemCapacity -= m_itemsPerBlock;
        uint8_t* bm = reinterpret_cast<uint8_t*>(m_heap->arenaBase() + bitmap);
        std::memcpy(bm, &m_spareBitmaps, sizeof m_spareBitmaps);
        m_spareBitmaps = bitmap;
        return nullptr;
    }
    auto* b = static_cast<GCBlockHeader*>(page);
    const uint32_t number = m_heap->pageNumber(page);
    b->gc = m_gc;
    b->itemSize = static_cast<uint16_t>(m_itemSize);
    // Items are packed against the end of the page and the slack stays behind the header. For
    // 24-byte items, 168 of them take 4032 bytes and the first starts at 64.
    b->firstItem = static_cast<uint16_t>(4096 - m_itemsPerBlock * m_itemSize);
    b->bump = b->firstItem;
    b->freeHead = 0;
    b->bitmap = bitmap;
    b->spaceIndex = static_cast<uint8_t>(m_spaceIndex);
    b->reserved1 = 0;
    b->indexShift = m_shift;
    b->containsPointers = m_containsPointers;
    b->indexMultiplier = m_multiplier;
    b->reserved = 0;
    b->reserved0 = 0;
    m_gc->describeBlock(b, m_spaceIndex, bitmap);
    uint32_t slot;
    // m_freeEntry is an index plus one, and a hole keeps the next such value in its bitmap field.
    if (m_freeEntry) {
        slot = m_freeEntry - 1;
        m_freeEntry = m_blocks[slot].bitmap;
    } else {
        slot = m_entryCount++;
    }
    // The slot and its entry must be in place before pushFrontFree(), which reaches the entry
    // through b->slot.
    b->slot = slot;
    m_blocks[slot] = GCBlockEntry{number, bitmap, 0, 0, 0};
    ++m_liveBlocks;
    b->prevFree = b->nextFree = 0;
    pushFrontFree(b);
    return b;
}

// Takes a block out of the free-block list and marks its entry full. The list head has no prevFree
// and is known by m_current, which then moves to the next block.
void GCSmallSpace::unlinkFree(GCBlockHeader* b)
{
    const uint32_t number = m_heap->pageNumber(b);
    entryOf(b).full = 1;
    if (b->prevFree)
        block(b->prevFree)->nextFree = b->nextFree;
    else if (m_current == number)
        m_current = b->nextFree;
    if (b->nextFree)
        block(b->nextFree)->prevFree = b->prevFree;
    b->prevFree = b->nextFree = 0;
    refreshReady();
}

// Makes the block current; the former current block stays behind it in the list and is used later.
void GCSmallSpace::pushFrontFree(GCBlockHeader* b)
{
    const uint32_t number = m_heap->pageNumber(b);
    entryOf(b).full = 0;
    b->prevFree = 0;
    b->nextFree = m_current;
    if (m_current)
        block(m_current)->prevFree = number;
    m_current = number;
    refreshReady();
}

void GCSmallSpace::releaseBlock(GCBlockHeader* b)
{
    const uint32_t number = m_heap->pageNumber(b);
    // A block without prevFree that is not current is in no list. A listed one has to be unlinked
    // first, or its neighbours would keep the number of a freed page.
    if (b->prevFree || m_current == number)
        unlinkFree(b);
    releaseEntry(b->slot);
}

// Releases the block of a list entry that is not in the free-block list, from the entry
// alone: the block's own page is not read. The entry becomes a hole that the next new
// block fills (no other entry moves, so no other block's page is written either).
void GCSmallSpace::releaseEntry(uint32_t slot)
{
    // Copied, because the entry is turned into a hole before its page and bitmap are given back.
    const GCBlockEntry e = m_blocks[slot];
    m_blocks[slot] = GCBlockEntry{0, m_freeEntry, 0, 0, 0};
    m_freeEntry = slot + 1;
    --m_liveBlocks;
    uint8_t* bm = bitmapAt(e.bitmap);
    // The finalizer bits are counted before the spare-list link overwrites the first word of the
    // bitmap.
    if (m_finalizable)
        m_finalizable -= std::min(m_finalizable, finalizerBits(bm, m_bitmapSize));
    std::memcpy(bm, &m_spareBitmaps, sizeof m_spareBitmaps);
    m_spareBitmaps = e.bitmap;
    m_itemCapacity -= m_itemsPerBlock;
    m_gc->freePages(block(e.page), 1);
}

// The slow path: makes the current block ready (a new block when there is none, the
// sweep it still owes) and takes its item through the fast path.
void* GCSmallSpace::alloc(uint32_t flags)
{
    // Each turn makes a block, sweeps the current one or finds it ready. A sweep may release the
    // current block, so the loop looks at m_current afresh instead of going on with b.
    while (!m_ready) {
        if (!m_current) {
            if (!newBlock())
                return nullptr;
            continue;
        }
        GCBlockHeader* b = block(m_current);
        if (entryOf(b).needsSweep)
            sweepBlock(b);
        refreshReady();
    }
    return allocFast(flags);
}

// m_ready is set only for a current block that owes no sweep. allocFast() leaves a new item
// unmarked, so an item taken before an owed sweep would be freed by that sweep.
void GCSmallSpace::refreshReady()
{
    GCBlockHeader* b = m_current ? block(m_current) : nullptr;
    if (b && entryOf(b).needsSweep)
        b = nullptr;
    m_ready = b;
    m_readyBitmap = b ? bitmapOf(b) : nullptr;
}

// Unlinking the exhausted block also makes the next one current, and ready if it owes no sweep.
void GCSmallSpace::retireReady()
{
    unlinkFree(m_ready);
}

void GCSmallSpace::free(void* item)
{
    auto* b = reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(4095));
    // Read before the free list changes: a full block is in no list and has to be put back once it
    // has a free item.
    const bool wasFull = isFull(b);
    const uint32_t index = itemIndex(b, reinterpret_cast<uintptr_t>(item));
    if ((nibbleAt(bitmapOf(b), index) & kGCHasFinalizer) && m_finalizable)
        --m_finalizable;
    setNibble(bitmapOf(b), index, 0);
    // allocFast() clears only the link word of a free item, so the rest must be zeroed here for
    // the next owner. The link needs 8 bytes, the smallest size an item can have.
    std::memset(item, 0, m_itemSize);
    uint64_t link = b->freeHead;
    std::memcpy(item, &link, sizeof link);
    b->freeHead = static_cast<uint16_t>(reinterpret_cast<char*>(item) - reinterpret_cast<char*>(b));
    if (wasFull)
        pushFrontFree(b);
}

bool GCSmallSpace::anyMarked(const uint8_t* bitmap) const
{
    for (uint32_t i = 0; i < m_bitmapSize; i += 4) {
        uint32_t w;
        std::memcpy(&w, bitmap + i, 4);
        if (w & kMarkBits)
            return true;
    }
    return false;
}

// Every item of a block whose items were all handed out is marked (a full block has no
// free item, so this is its whole liveLimit).
bool GCSmallSpace::allMarked(const uint8_t* bitmap) const
{
    // Whole words first, then the leftover nibbles one by one, since nibbles past the last item
    // are never marked. With 253 items that is 31 words and 5 single nibbles.
    const uint32_t fullWords = m_itemsPerBlock / 8;
    for (uint32_t i = 0; i < fullWords; ++i) {
        uint32_t w;
        std::memcpy(&w, bitmap + 4 * i, 4);
        if ((w & kMarkBits) != kMarkBits)
            return false;
    }
    for (uint32_t i = fullWords * 8; i < m_itemsPerBlock; ++i) {
        if (!(nibbleAt(bitmap, i) & kGCMarked))
            return false;
    }
    return true;
}

// Puts every unmarked item of the block on its free list, or releases the block when nothing in it
// is marked; after a true result b must not be used. No finalizer runs here, only the count is
// lowered, so finalize() has to come earlier.
bool GCSmallSpace::sweepBlock(GCBlockHeader* b)
{
    uint8_t* bm = bitmapOf(b);
    if (!anyMarked(bm)) {
        releaseBlock(b);
        return true;
    }
    char* page = reinterpret_cast<char*>(b);
    // Free items carry the mark bit so that they are not freed twice.
    for (uint16_t off = b->freeHead; off;) {
        const uint32_t index = (off - b->firstItem) / m_itemSize;
        setNibble(bm, index, nibbleAt(bm, index) | kGCMarked);
        uint64_t next;
        std::memcpy(&next, page + off, sizeof next);
        off = static_cast<uint16_t>(next);
    }
    const bool wasFull = isFull(b);
    // Items above the bump pointer are unmarked too, but linking them in would hand them out
    // twice, once from the free list and once from the bump pointer.
    const uint32_t limit = liveLimit(b);
    for (uint32_t i = 0; i < limit; ++i) {
        const uint8_t nibble = nibbleAt(bm, i);
        if (nibble & kGCMarked)
            continue;
        if ((nibble & kGCHasFinalizer) && m_finalizable)
            --m_finalizable;
        setNibble(bm, i, 0);
        char* item = page + b->firstItem + i * m_itemSize;
        std::memset(item, 0, m_itemSize);
        uint64_t link = b->freeHead;
        std::memcpy(item, &link, sizeof link);
        b->freeHead = static_cast<uint16_t>(item - page);
    }
    entryOf(b).needsSweep = 0;
    // A block that was full is in no list, so it joins the free-block list once the sweep has
    // freed something.
    if (wasFull && !isFull(b))
        pushFrontFree(b);
    return false;
}

// Blocks with free items are swept when allocation reaches them; full ones now, unless
// their bitmap shows nothing died there.
void GCSmallSpace::sweep(bool final)
{
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        GCBlockEntry& e = m_blocks[i];
        if (!e.page)
            continue;
        // A final sweep leaves nothing owed. Otherwise a full block with no marks is released
        // without touching its page, and one with all items marked needs no work.
        if (final) {
            sweepBlock(block(e.page));
        } else if (e.full) {
            const uint8_t* bm = bitmapAt(e.bitmap);
            if (!anyMarked(bm))
                releaseEntry(i);
            else if (!allMarked(bm))
                sweepBlock(block(e.page));
        } else {
            e.needsSweep = 1;
        }
    }
    // The current block may owe a sweep now, so the fast path must stop using it.
    refreshReady();
}

void GCSmallSpace::clearMarks()
{
    for (uint32_t n = 0; n < m_entryCount; ++n) {
        const GCBlockEntry& e = m_blocks[n];
        // An owed sweep still needs the old marks, so it runs before they are wiped; if it
        // releases the block, its bitmap is no longer this entry's to clear.
        if (!e.page || (e.needsSweep && sweepBlock(block(e.page))))
            continue;
        uint8_t* bm = bitmapAt(e.bitmap);
        for (uint32_t i = 0; i < m_bitmapSize; i += 4) {
            uint32_t w;
            std::memcpy(&w, bm + i, 4);
            w &= kClearMarksMask;
            std::memcpy(bm + i, &w, 4);
        }
    }
    refreshReady();
}

void GCSmallSpace::finalize()
{
    if (m_finalizable == 0)
        return;
    // m_blocks and m_entryCount are read again on each turn, because a finalizer may allocate and
    // so grow or move the array.
    for (uint32_t n = 0; n < m_entryCount; ++n) {
        if (!m_blocks[n].page)
            continue;
        uint8_t* bm = bitmapAt(m_blocks[n].bitmap);
        bool any = false;
        for (uint32_t i = 0; i < m_bitmapSize; i += 4) {
            uint32_t w;
            std::memcpy(&w, bm + i, 4);
            // Moves each mark bit onto the finalizer bit's place and masks it out, leaving the
            // unmarked finalizable items: nibble 5 gives 0, nibble 4 stays 4. Blocks without any
            // are passed over with their page unread.
            if (w & ~((w & kMarkBits) << 2) & kFinalizerBits) {
                any = true;
                break;
            }
        }
        if (!any)
            continue;
        GCBlockHeader* b = block(m_blocks[n].page);
        const uint32_t limit = liveLimit(b);
        for (uint32_t i = 0; i < limit; ++i) {
            if ((nibbleAt(bm, i) & (kGCMarked | kGCHasFinalizer)) == kGCHasFinalizer)
                finalizeObject(reinterpret_cast<char*>(b) + b->firstItem + i * m_itemSize);
        }
    }
}

// ---- GCLargeSpace -------------------------------------------------------------------------

GCLargeSpace::GCLargeSpace(GC* gc) : m_gc(gc), m_heap(gc->pageHeap()) {}

// Reads the next link before the pages that hold it are freed.
GCLargeSpace::~GCLargeSpace()
{
    while (m_head) {
        GCLargeHeader* h = header(m_head);
        m_head = h->next;
        m_gc->freePages(h, h->pageCount);
    }
}

GCLargeHeader* GCLargeSpace::header(uint32_t number) const { return static_cast<GCLargeHeader*>(m_heap->pageAt(number)); }

uint32_t GCLargeSpace::objectCount() const
{
    uint32_t count = 0;
    for (uint32_t n = m_head; n; n = header(n)->next)
        ++count;
    return count;
}

void* GCLargeSpace::alloc(size_t size, uint32_t flags)
{
    // Rounds the object plus its 16-byte header up to whole pages: 4080 bytes take one page, 4081
    // take two. The limit below keeps the count within the 24-bit pageCount field.
    const uint64_t pages = (uint64_t(size) + kGCLargeHeaderBytes + 4095) / 4096;
    if (pages >= (1u << 24))
        return nullptr;
    void* page = m_gc->allocBlock(static_cast<uint32_t>(pages), 3, (flags & kGCCleared) != 0);
    if (!page)
        return nullptr;
    auto* h = static_cast<GCLargeHeader*>(page);
    h->gc = m_gc;
    // Translates the caller's flags into header bits; the object starts unmarked.
    h->flags = ((flags & kGCContainsPointers) ? kGCLargeContainsPointers : 0) | ((flags & kGCFinalized) ? kGCHasFinalizer : 0);
    h->pageCount = static_cast<uint32_t>(pages);
    h->next = m_head;
    m_head = m_heap->pageNumber(page);
    return static_cast<char*>(page) + kGCLargeHeaderBytes;
}

void GCLargeSpace::free(void* object)
{
    GCLargeHeader* target = headerOf(object);
    const uint32_t number = m_heap->pageNumber(target);
    // link addresses either m_head or the next field of the header before, so unlinking is one
    // store. An object that is not in the list is left alone.
    uint32_t* link = &m_head;
    while (*link) {
        if (*link == number) {
            *link = target->next;
            m_gc->freePages(target, target->pageCount);
            return;
        }
        link = &header(*link)->next;
    }
}

void GCLargeSpace::finalize()
{
    for (uint32_t n = m_head; n;) {
        GCLargeHeader* h = header(n);
        // The next link is read before the destructor runs. Objects a finalizer allocates go in at
        // the head, so this walk does not reach them.
        n = h->next;
        if ((h->flags & (kGCMarked | kGCHasFinalizer)) == kGCHasFinalizer)
            finalizeObject(reinterpret_cast<char*>(h) + kGCLargeHeaderBytes);
    }
}

// Large objects are freed at once, with no owed sweep. link moves on only past survivors; after an
// unlink it already leads to the next object.
void GCLargeSpace::sweep()
{
    uint32_t* link = &m_head;
    while (*link) {
        GCLargeHeader* h = header(*link);
        if (h->flags & kGCMarked) {
            link = &h->next;
            continue;
        }
        *link = h->next;
        m_gc->freePages(h, h->pageCount);
    }
}

void GCLargeSpace::clearMarks()
{
    for (uint32_t n = m_head; n;) {
        GCLargeHeader* h = header(n);
        h->flags = h->flags & ~uint32_t(kGCMarked | kGCQueued);
        n = h->next;
    }
}

}  // namespace vx
