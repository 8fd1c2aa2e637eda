#pragma once
// What a display object made by attachBitmap, or a bitmap fill drawn by script, shows: a
// script's BitmapData, held by one reference for as long as the character lives. Whoever
// shows it hears of every change of the pixels; a disposed picture shows nothing.

#include "movie/records/Character.h"
#include "render/bitmap/Bitmap.h"
#include "render/bitmapdata/BitmapData.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vx {

class BitmapView : public CharacterPayload, public BitmapDataViewer {
public:
    enum PixelSnapping : uint8_t { kNever = 0, kAlways = 1, kAuto = 2 };

    BitmapView(BitmapData& data, uint8_t snapping, bool smoothing);
    ~BitmapView() override;
    BitmapView(const BitmapView&) = delete;
    BitmapView& operator=(const BitmapView&) = delete;

    // A character of `movie` (none for a fill) showing the picture, owned by nobody yet;
    // null when memory is out.
    static Character* makeCharacter(MovieContext* movie, BitmapData& data, uint8_t snapping, bool smoothing);
    // The view of a character made for attachBitmap (null for any other character).
    static BitmapView* of(const Character* c);

    BitmapData& data() const { return *m_data; }
    uint8_t snapping() const { return m_snapping; }
    bool smoothing() const { return m_smoothing; }
    // Told whenever the pixels change (the object that shows them redraws).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    // The picture as a bitmap the renderer fills with; null while it has no pixels.
    Bitmap* bitmap();
    // The bitmap that bitmap() answers, as a share that keeps it alive.
    std::shared_ptr<Bitmap> sharedBitmap() const { return m_bitmap; }
    // Where the picture is drawn: `matrix` (twips to raster units at `factor` raster units
    // a pixel) with its translation moved onto whole pixels when the snapping mode asks
    // for it ("always", or "auto" for a picture shown one to one).
    Matrix placed(const Matrix& matrix, int32_t factor) const;

    void bitmapDataChanged(const Rect& rect) override;

private:
    BitmapData* m_data;
    std::shared_ptr<Bitmap> m_bitmap;
    std::function<void()> m_onChange;
    uint8_t m_snapping;
    bool m_smoothing;
};

} // namespace vx
