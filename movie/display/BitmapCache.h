#pragma once
// The bitmap-cache record of a display object: what the placement and scripts ask of
// the object's cached rendering (cacheAsBitmap, filters, an opaque background, a scroll
// rectangle) and its filter list. The object owns it once any of these was asked for;
// the renderer reads the request bits to decide whether the object draws through a
// cached bitmap.

#include <cstdint>

#include "movie/records/FilterRecords.h"

namespace vx {

struct BitmapCache {
    // Bits of `requested`.
    enum Request : uint32_t {
        kCacheAsBitmap = 0x2,
        kOpaqueBackground = 0x4,
        kScrollRect = 0x8,
        kFilters = 0x10,
        kMaskChanged = 0x20,
    };
    // Bits of `state`.
    enum State : uint32_t {
        kFilterListChanged = 0x8,
    };

    uint32_t requested = 0;
    uint32_t state = 0;
    FilterRecords filters;
};

} // namespace vx
