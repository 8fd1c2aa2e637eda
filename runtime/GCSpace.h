#pragma once

// The spaces of a collector's heap: 40 size classes of small objects in 4096-byte blocks
// with side bitmaps (4 bits per item: marked, queued, has finalizer, has weak handles),
// and large objects in page runs with a 16-byte header.

#include "runtime/SystemHeapObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx {

class GC;
class PageHeap;

// Nibble bits of a small item; the same bits in a large object's flags.
inline constexpr uint8_t kGCMarked = 1;
inline constexpr uint8_t kGCQueued = 2;
inline constexpr uint8_t kGCHasFinalizer = 4;
inline constexpr uint8_t kGCHasWeakHandles = 8;  // a weak handle was aimed at the object
// Large object flags only.
inline constexpr uint8_t kGCLargeContainsPointers = 8;
inline constexpr uint8_t kGCLargeHasWeakHandles = 16;

// Header at the start of a small-object block. Every class keeps 4052 / size items per
// block; since sizes are multiples of 8 the items take at most 4048 bytes, so the first
// item starts at least 48 bytes into the page and the header must fit in 48. Offsets are
// within the page (0 = none); free-block links are arena page numbers (0 = none); the
// bitmap is an offset into the page heap's arena.
struct GCBlockHeader {
    GC* gc;                  // every object page begins with its collector
    uint16_t itemSize;
    uint16_t firstItem;
    uint16_t bump;           // next never-used item, 0 when every item was used once
    uint16_t freeHead;       // free items link through their first word (an in-page offset)
    uint32_t slot;           // index of the block's entry in its space's block list
    uint32_t reserved0;
    uint32_t prevFree;       // blocks with free items
    uint32_t nextFree;
    uint32_t bitmap;
    uint8_t spaceIndex;      // 0..39 scanned spaces, 40..79 plain spaces
    uint8_t reserved1;
    uint8_t indexShift;
    uint8_t containsPointers;
    uint16_t indexMultiplier;
    uint16_t reserved;
};

// A space's list of its blocks, kept beside them: clearing marks, sweeping and finalizing
// walk this array and read the bitmaps, and touch a block's page only when it has work
// there, instead of following a chain through every block header.
// A released block leaves a hole (page 0) in the list, linked to the next hole through
// its bitmap field (index + 1, 0 at the end); new blocks fill holes first.
struct GCBlockEntry {
    uint32_t page;           // arena page number of the block; 0 in a hole
    uint32_t bitmap;         // arena offset of its bitmap
    uint8_t needsSweep;      // marks of the last cycle still to be swept from it
    uint8_t full;            // no free item (not in the free-block list)
    uint16_t reserved;
};
static_assert(sizeof(GCBlockHeader) <= 48, "block header must fit before the first item");

// Header of a large object: the object starts 16 bytes into its first page.
struct GCLargeHeader {
    GC* gc;
    uint32_t next;           // arena page number of the next large object, 0 at the end
    uint32_t flags : 8;
    uint32_t pageCount : 24;
};
static_assert(sizeof(GCLargeHeader) == 16, "large object header must stay 16 bytes");

class GCSmallSpace : public SystemHeapObject {
public:
    GCSmallSpace(GC* gc, uint32_t itemSize, bool containsPointers, int spaceIndex);
    ~GCSmallSpace() override;  // returns its blocks and bitmap pages

    // An item of the current block when that block needs no sweep (its free list first,
    // then its never-used items); null when there is none, and alloc() takes over.
    void* allocFast(uint32_t flags)
    {
        GCBlockHeader* b = m_ready;
        if (!b)
            return nullptr;
        char* page = reinterpret_cast<char*>(b);
        uint32_t offset = b->freeHead;
        bool full;
        if (offset) {
            uint64_t next;
            std::memcpy(&next, page + offset, sizeof next);
            const uint16_t nextFree = static_cast<uint16_t>(next);
            b->freeHead = nextFree;
            const uint64_t zero = 0;
            std::memcpy(page + offset, &zero, sizeof zero);  // free items are clear but for their link
            full = nextFree == 0 && b->bump == 0;
        } else {
            offset = b->bump;
            const uint32_t next = offset + m_itemSize;
            const uint16_t bump = next + m_itemSize > 4096 ? 0 : static_cast<uint16_t>(next);
            b->bump = bump;
            full = bump == 0;
        }
        // The item's nibble: neither marked nor queued, the finalizer bit as asked.
        const uint32_t index = ((offset - b->firstItem) * m_multiplier) >> m_shift;
        uint8_t* nibbles = m_readyBitmap + (index >> 1);
        const uint32_t shift = (index & 1) * 4;
        const uint32_t finalized = flags & 4;  // kGCFinalized
        *nibbles = static_cast<uint8_t>((*nibbles & ~(0xFu << shift)) | (finalized << shift));
        if (finalized)
            ++m_finalizable;
        if (full)
            retireReady();
        return page + offset;
    }
    void* alloc(uint32_t flags);
    void free(void* item);
    void finalize();
    void sweep(bool final);
    void clearMarks();

    // Items that carry the finalizer bit (dead ones not yet swept included): a space
    // without any is passed over when finalizers run.
    uint32_t finalizableCount() const { return m_finalizable; }
    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    uint32_t itemCapacity() const { return m_itemCapacity; }
    uint32_t bitmapSize() const { return m_bitmapSize; }
    bool containsPointers() const { return m_containsPointers; }
    uint16_t indexMultiplier() const { return m_multiplier; }
    uint8_t indexShift() const { return m_shift; }
    GCBlockHeader* currentBlock() const;
    uint32_t blockCount() const;

    // Item index within a block, and the nibble helpers shared with the collector.
    static uint32_t itemIndex(const GCBlockHeader* b, uintptr_t address)
    {
        return static_cast<uint32_t>(((address - (reinterpret_cast<uintptr_t>(b) + b->firstItem)) * b->indexMultiplier) >> b->indexShift);
    }

private:
    friend class GC;
    GCBlockHeader* block(uint32_t number) const;
    uint8_t* bitmapOf(const GCBlockHeader* b) const;
    uint8_t* bitmapAt(uint32_t offset) const;
    GCBlockEntry& entryOf(const GCBlockHeader* b) const { return m_blocks[b->slot]; }
    void retireReady();   // the ready block just gave its last item
    void refreshReady();  // after the current block changed or may need a sweep
    bool sweepBlock(GCBlockHeader* b);  // true when the block was released
    bool anyMarked(const uint8_t* bitmap) const;
    bool allMarked(const uint8_t* bitmap) const;
    GCBlockHeader* newBlock();
    bool reserveEntry();  // room for one more block in the list
    uint32_t takeBitmap();
    void releaseBlock(GCBlockHeader* b);
    void releaseEntry(uint32_t slot);  // a block that is not in the free-block list
    void unlinkFree(GCBlockHeader* b);
    void pushFrontFree(GCBlockHeader* b);
    bool isFull(const GCBlockHeader* b) const { return b->freeHead == 0 && b->bump == 0; }
    uint32_t liveLimit(const GCBlockHeader* b) const;  // items below the bump pointer

    // The fast path's state first: the current block while it needs no sweep (else null)
    // and its bitmap.
    GCBlockHeader* m_ready = nullptr;
    uint8_t* m_readyBitmap = nullptr;
    uint32_t m_itemSize;
    uint32_t m_finalizable = 0;
    uint16_t m_multiplier;
    uint8_t m_shift;
    GC* m_gc;
    PageHeap* m_heap;
    GCBlockEntry* m_blocks = nullptr;  // every block of the space, and holes (memAlloc)
    uint32_t m_entryCount = 0;         // entries in use or holes
    uint32_t m_blockCapacity = 0;
    uint32_t m_liveBlocks = 0;
    uint32_t m_freeEntry = 0;          // first hole + 1, 0 when none
    uint32_t m_current = 0;
    uint32_t m_itemsPerBlock;
    uint32_t m_bitmapSize;
    uintptr_t m_bitmapBump = 0;    // address of the next bitmap to carve; 0 when none
    uint32_t m_spareBitmaps = 0;   // arena offsets, linked through each bitmap's first word
    uint32_t m_bitmapPages = 0;    // arena page numbers, linked through the page's first word
    uint32_t m_itemCapacity = 0;
    bool m_containsPointers;
    int m_spaceIndex;
};

class GCLargeSpace : public SystemHeapObject {
    friend class GC;

public:
    explicit GCLargeSpace(GC* gc);
    ~GCLargeSpace() override;

    void* alloc(size_t size, uint32_t flags);
    void free(void* object);
    void finalize();
    void sweep();
    void clearMarks();
    uint32_t objectCount() const;

    static GCLargeHeader* headerOf(const void* object)
    {
        return reinterpret_cast<GCLargeHeader*>(reinterpret_cast<uintptr_t>(object) & ~uintptr_t(4095));
    }

private:
    GCLargeHeader* header(uint32_t number) const;
    GC* m_gc;
    PageHeap* m_heap;
    uint32_t m_head = 0;
};

}  // namespace vx
