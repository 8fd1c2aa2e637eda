#pragma once
// A surface the stage (or a cached bitmap) renders into, with the raster that draws
// there and the dirty rectangles (raster units) waiting to be redrawn.

#include <cstdint>

#include "render/DirtyRegion.h"
#include "render/PixelFormat.h"
#include "render/Raster.h"
#include "runtime/Geometry.h"

namespace vx {

class RenderTarget {
public:
    RenderTarget();
    virtual ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    Raster raster;
    bool surfaceBorrowed = false;
    bool enabled = true;
    bool hasSurface = false;
    RasterSurface surface;
    int32_t surfaceFormat = kFormatNone;
    Rect clip;       // raster units
    Rect dirtyUnion; // everything invalidated since the last render
    DirtyRegion dirty;
    bool changed = true;
    bool suspended = false;

    // Borrows a surface (null detaches); the clip follows it.
    void setSurface(const RasterSurface* s);
    // (0, width * factor, 0, height * factor), or 2000 pixels square without pixels.
    void resetClip();
    // Adds a raster-unit rectangle, grown by the anti-alias margin of two device pixels
    // when asked; answers whether a merge happened.
    bool invalidateRect(Rect r, bool grow);
    void invalidateAll() { invalidateRect(clip, true); }
    bool mergeBest(bool always) { return dirty.mergeBest(always); }
    void clearDirty();
};

} // namespace vx
