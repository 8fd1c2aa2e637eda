#pragma once
// The bitmap-cache record of a display object: what the placement and scripts ask of
// the object's cached rendering (cacheAsBitmap, filters, an opaque background, a scroll
// rectangle) and its filter list. The object owns it once any of these was asked for;
// the renderer reads the request bits to decide whether the object draws through a
// cached bitmap.

#include <cstdint>
#include <memory>

#include "movie/display/FilterList.h"
#include "movie/records/FilterRecords.h"
#include "runtime/Geometry.h"

namespace vx {

struct CachePixels;

struct BitmapCache {
    // Bits of `requested`.
    enum Request : uint32_t {
        kCacheAsBitmap = 0x2,
        kOpaqueBackground = 0x4,
        kScrollRect = 0x8,
        kFilters = 0x10,
        kMaskChanged = 0x20,
        kCachingBits = 0x1e,
    };
    // Bits of `state`.
    enum State : uint32_t {
        kAllocationFailed = 0x2,    // for good: the object is drawn directly from then on
        kFilterListChanged = 0x8,
        kRecordsChanged = 0x100,    // the live list is to be rebuilt from the records
    };

    BitmapCache();
    ~BitmapCache();
    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;

    uint32_t requested = 0;
    uint32_t state = 0;
    // The placement's filter records (compared when placements merge); empty once a
    // script set the filters.
    FilterRecords filters;
    // Red, green and blue of the opaque background in the three low bytes (red lowest).
    uint32_t background = 0xFFFFFFFFu;
    // The scroll rectangle in twips: its origin and its far corner.
    Rect scroll;

    // The filters that run: built from the records when they change, or set by scripts.
    FilterList filterList;
    // The pixels and placement of the cached rendering (movie/display/CachedRender). Shared
    // with the renderer, whose colour sources read the picture until they are released.
    std::shared_ptr<CachePixels> pixels;
    // Moves on whenever the object or anything inside it is marked changed: cached
    // pixels rendered at another version are stale.
    uint32_t contentVersion = 0;

    // Records alive in the process: while there are none, marking objects changed
    // skips looking for caches above them.
    static int32_t liveRecords;
    // The caches of an object and of its ancestors hear that their content changed.
    static void contentChangedAt(class DisplayObject* o);
    // Something inside an object and its ancestors went from an area (raster units of the
    // update pass): their pictures are redrawn there.
    static void vacatedInside(class DisplayObject* o, const Rect& area);
    // Where the object's picture showed at the last update pass; empty without one.
    static Rect shownArea(const class DisplayObject* o);

    // Whether an object with this record draws through it (masks never do).
    bool wanted(uint16_t clipDepth) const { return (requested & kCachingBits) != 0 && clipDepth == 0; }
    // Brings the live filters up to the records after a placement changed them.
    void syncFilters();
};

} // namespace vx
