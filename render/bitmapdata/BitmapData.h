#pragma once

// The pixels a script owns: a 32-bit picture (format 8, premultiplied, when transparent;
// format 7 when opaque) that scripts create, fill, copy, filter and draw into and that
// display objects show. The record is counted: the script object holds one reference,
// each display object or fill that shows it and each displacement filter that reads it
// one more. A disposed record keeps its references but has no pixels.
//
// Scripts speak straight 0xAARRGGBB colour; the picture stores premultiplied colour.
// Every operation clips the rectangles and points it is given to the pictures involved.

#include "render/surface/Surface.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class BitmapFilter;
struct ColorTransform;

// What shows a BitmapData and must hear of its changes (a display object).
class BitmapDataViewer {
public:
    // rect: the changed pixels (already grown and clipped by the caller).
    virtual void bitmapDataChanged(const Rect& rect) = 0;

protected:
    ~BitmapDataViewer() = default;
};

struct BitmapData {
    Surface surface;
    Surface scaledCopy; // the map of a displacement filter at render scale
    bool scaledCopyValid = false;
    // Counts the changes of the pixels, so that what is worked out from them can tell it
    // is stale.
    uint32_t changes = 0;
    std::vector<BitmapDataViewer*> viewers;
    int32_t references = 1;

    // A picture of width x height (each 1..2880), filled with the straight colour
    // `fillColor` (opaque pictures take it with alpha 0xFF). Null for a refused size or
    // when memory is out.
    static BitmapData* create(int32_t width, int32_t height, bool transparent, uint32_t fillColor);
    // A copy of a valid source's pixels; null otherwise.
    static BitmapData* clone(const BitmapData& source);

    bool isValid() const { return surface.valid(); }
    bool transparent() const { return surface.format == kFormat32Alpha; }
    int32_t width() const { return surface.width; }
    int32_t height() const { return surface.height; }

    // One more reference; a viewer (when given) also hears of changes from now on.
    void addViewer(BitmapDataViewer* viewer);
    // Drops a reference (and the viewer when given); the last one deletes the record.
    void release(BitmapDataViewer* viewer);
    // Frees the pixels; viewers hear of the whole picture first.
    void dispose();
    // The scaled copy is stale and the change counted; every viewer hears of rect grown by
    // one pixel, clipped.
    void notifyChanged(const Rect& rect);
    // The map at another size (nearest pixels), kept until the pixels change.
    const Surface* scaledTo(int32_t w, int32_t h);

    // ---- pixel operations (script colours are straight 0xAARRGGBB) ----
    uint32_t getPixel32(int32_t x, int32_t y) const;
    void setPixel(int32_t x, int32_t y, uint32_t color);   // keeps the pixel's alpha
    void setPixel32(int32_t x, int32_t y, uint32_t color);
    // The stored form of a straight colour in this picture.
    uint32_t storedColor(uint32_t color) const;
    void fillRect(const Rect& rect, uint32_t color);
    void copyPixels(const BitmapData& source, const Rect& sourceRect, Point destPoint, const BitmapData* alpha,
                    Point alphaPoint, bool mergeAlpha);
    void scroll(int32_t dx, int32_t dy);
    // Returns how many pixels passed the test.
    int32_t threshold(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t operation,
                      uint32_t thresholdValue, uint32_t color, uint32_t mask, bool copySource);
    bool floodFill(int32_t x, int32_t y, uint32_t color);
    Rect colorBoundsRect(uint32_t mask, uint32_t color, bool findColor) const;
    void colorTransform(const Rect& rect, const ColorTransform& transform);
    void paletteMap(const BitmapData& source, const Rect& sourceRect, Point destPoint, const uint32_t* red,
                    const uint32_t* green, const uint32_t* blue, const uint32_t* alpha);
    void merge(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t redMultiplier,
               int32_t greenMultiplier, int32_t blueMultiplier, int32_t alphaMultiplier);
    void copyChannel(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t sourceChannel,
                     int32_t destChannel);
    // Whether any pixel at or above the alpha threshold lies at the point.
    bool hitTestPoint(Point firstPoint, int32_t threshold, Point point) const;
    bool hitTestRect(Point firstPoint, int32_t threshold, const Rect& rect) const;
    bool hitTestBitmap(Point firstPoint, int32_t threshold, const BitmapData& other, Point secondPoint,
                       int32_t secondThreshold) const;

    // ---- noise ----
    void noise(int32_t seed, int32_t low, int32_t high, int32_t channels, bool grayScale);
    void perlinNoise(double baseX, double baseY, int32_t octaves, int32_t seed, bool stitch, bool fractal,
                     int32_t channels, bool grayScale, const std::vector<double>* offsets);
    // offsets: x and y of each octave in turn (missing values are 0).
    // Returns the next seed.
    int32_t pixelDissolve(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t seed,
                          int32_t count, uint32_t fillColor);

    // ---- filters ----
    // Runs filter over sourceRect of source into this picture at destPoint; false when the
    // filter fails.
    bool applyFilter(const BitmapData& source, const Rect& sourceRect, Point destPoint, BitmapFilter& filter);
    // The rectangle sourceRect covers once filtered.
    Rect generateFilterRect(const Rect& sourceRect, BitmapFilter& filter) const;

private:
    BitmapData() = default;
    ~BitmapData() = default;
};

} // namespace vx
