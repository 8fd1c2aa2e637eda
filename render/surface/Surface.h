#pragma once

// An offscreen picture of the player's own: the pixels of a BitmapData, of a display
// object's bitmap cache, and the scratch pictures of the filters. A surface owns its rows
// (or borrows a raster target's) in one of the pixel formats 3 to 8; pictures made by the
// player are 32-bit, format 7 (opaque, 0xFFRRGGBB) or 8 (premultiplied 0xAARRGGBB).
//
// The blits here move rectangles between surfaces of possibly different formats, with or
// without compositing and through an optional alpha mask. Every rectangle a caller passes
// is clipped against both surfaces first, so no rectangle or offset can reach outside
// either picture.

#include "render/PixelFormat.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <vector>

namespace vx {

struct RasterSurface;

// The largest side of a picture the player makes for scripts and caches.
constexpr int32_t kMaxSurfaceSide = 2880;

struct Surface {
    uint8_t* bits = nullptr; // row 0
    int32_t stride = 0;      // bytes from one row to the next (negative: bottom-up memory)
    int32_t width = 0;
    int32_t height = 0;
    uint8_t format = kFormat32Alpha;
    std::vector<uint8_t> storage; // owned rows; empty when borrowed

    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Surface(Surface&&) = default;
    Surface& operator=(Surface&&) = default;

    // Allocates cleared rows. Sizes are checked in 64 bits: false (and no pixels) for a
    // side below 1 or above maxSide, or when memory is out.
    bool create(int32_t w, int32_t h, uint8_t pixelFormat, int32_t maxSide = kMaxSurfaceSide);
    // Borrows a raster target's rows (a bottom-up target is addressed top row first).
    void borrow(const RasterSurface& target);
    // The raster view of this surface, for drawing into it.
    RasterSurface rasterView() const;
    void release();

    bool valid() const { return bits != nullptr && width > 0 && height > 0; }
    bool hasAlpha() const { return format == kFormat32Alpha; }
    bool is32() const { return format == kFormat32 || format == kFormat32Alpha; }
    Rect bounds() const;
    int32_t bytesPerPixel() const;

    uint8_t* pixelAddress(int32_t x, int32_t y) const
    {
        return bits + int64_t(y) * stride + int64_t(x) * bytesPerPixel();
    }
    uint32_t* row32(int32_t y) const { return reinterpret_cast<uint32_t*>(bits + int64_t(y) * stride); }
    // The stored word at (x, y) of a 32-bit surface; 0 outside.
    uint32_t pixel32(int32_t x, int32_t y) const;
};

// Pixel rectangles have exclusive right and bottom edges. A rectangle has area when it is
// not empty and both sides are positive.
inline bool hasArea(const Rect& r) { return !r.isEmpty() && r.xmax > r.xmin && r.ymax > r.ymin; }
inline int32_t rectWidth(const Rect& r) { return r.isEmpty() ? 0 : r.xmax - r.xmin; }
inline int32_t rectHeight(const Rect& r) { return r.isEmpty() ? 0 : r.ymax - r.ymin; }
Rect makeRect(int32_t x, int32_t y, int32_t w, int32_t h);
// The intersection; empty (not merely zero-sized) when the two share no pixel.
Rect clipRect(const Rect& r, const Rect& s);
// Moves `inner` by how far `from` was cut to become `to`, so that two equally sized
// rectangles keep matching pixel for pixel (the proportional map between them).
Rect mapBetween(const Rect& inner, const Rect& from, const Rect& to);
// The parts of `from` outside `cut`, at most four, in the order left, right, top, bottom.
int32_t subtractRect(const Rect& cut, const Rect& from, Rect out[4]);

// Colour conventions of 32-bit pictures: scripts see straight colour, pictures store it
// premultiplied. premultiplyColor scales every byte of v (alpha included) by a / 255,
// rounded to nearest. unpremultiplyColor restores straight colour; each channel is capped
// at 255 so that invalid data (colour above alpha) cannot carry into its neighbour.
uint32_t premultiplyColor(uint32_t v, uint32_t a);
uint32_t unpremultiplyColor(uint32_t s);
// dst = src + dst * (256 - weight) / 256 on both channel pairs, no saturation.
uint32_t blendOverValue(uint32_t dst, uint32_t src, uint32_t weight);

// Clips the source rectangle to the source surface and the destination rectangle (same
// size) to the destination surface, each cut mirrored into the other. False when nothing
// remains.
bool clipBlitRects(const Surface& src, const Surface& dst, Rect& srcRect, Rect& dstRect);

// Copies srcRect of src to dstPoint of dst through the format kernel of the two formats.
// An ARGB source composites over the destination unless copyMode is set and both are
// ARGB; an opaque destination always composites. With an alpha surface, each source pixel
// is first scaled by the alpha byte at the same place of alphaSource from alphaPoint on
// (the copy then composites, or copies in copy mode). Overlapping rectangles of one
// surface are copied as if through a temporary picture. False when the pair of formats
// has no kernel or nothing overlaps; `changed` receives the written rectangle.
bool copyPixels(const Surface& src, Surface& dst, Rect srcRect, Point dstPoint, const Surface* alphaSource = nullptr,
                Point alphaPoint = {}, bool copyMode = true, Rect* changed = nullptr);
// Fills the part of rect inside a 32-bit surface with the stored value.
void fillRect(Surface& surface, const Rect& rect, uint32_t value);
// Moves the pixels of a surface by (dx, dy); the pixels nothing moves onto keep their old
// values. False when nothing moves (no distance, or one as large as the surface).
bool scrollPixels(Surface& surface, int32_t dx, int32_t dy);

} // namespace vx
