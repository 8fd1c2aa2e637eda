/*
 * Wraps a script's pixel data as a character payload that can be displayed or used as a fill. The
 * view is registered with the data for its whole life and passes change notices to one callback.
 * The renderer's bitmap is refreshed on request, and a placement can be moved onto whole pixels.
 */
#include "movie/display/BitmapView.h"

#include "render/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace vx {

BitmapView::BitmapView(BitmapData& data, uint8_t snapping, bool smoothing)
    : m_data(&data), m_snapping(snapping), m_smoothing(smoothing)
{
    m_data->addViewer(this);
}

BitmapView::~BitmapView()
{
    m_data->release(this);
}

Character* BitmapView::makeCharacter(MovieContext* movie, BitmapData& data, uint8_t snapping, bool smoothing)
{
    Character* c = Character::create();
    if (!c)
        return nullptr;
    c->init(movie, kBitmapDataOwnerId, CharacterType::BitmapDataOwner, kPlayerMadeTagCode);
    c->payload = new (std::nothrow) BitmapView(data, snapping, smoothing);
    if (!c->payload) {
        Character::destroy(c);
        return nullptr;
    }
    // At 20 twips a pixel, a 100 by 50 picture measures 2000 by 1000.
    c->bounds.set(0, 0, data.width() * 20, data.height() * 20);
    c->edgeBounds = c->bounds;
    return c;
}

BitmapView* BitmapView::of(const Character* c)
{
    return c && c->type == CharacterType::BitmapDataOwner ? dynamic_cast<BitmapView*>(c->payload) : nullptr;
}

Bitmap* BitmapView::bitmap()
{
    if (!m_data->isValid())
        return nullptr;
    if (!m_bitmap) {
        try {
            m_bitmap = std::make_shared<Bitmap>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // Each call sets up the same Bitmap object again, so shares handed out earlier see the
    // refreshed one.
    const RasterSurface view = m_data->surface.rasterView();
    m_bitmap->initFromSurface(&view, m_data->width(), m_data->height());
    return m_bitmap->hasPixels() ? m_bitmap.get() : nullptr;
}

Matrix BitmapView::placed(const Matrix& matrix, int32_t factor) const
{
    if (factor <= 1 || m_snapping == kNever)
        return matrix;
    if (m_snapping == kAuto) {
        // One picture pixel on one pixel: no rotation or skew, no scale beyond a hair.
        const double one = factor * 0.05, hair = 10.0 / 65536;
        // With factor 4, 20 twips span 4 units, so both scales must be close to 0.2.
        const double a = matrix.getA(), b = matrix.getB(), c = matrix.getC(), d = matrix.getD();
        if (std::fabs(b) > 1.0 / 4096 || std::fabs(c) > 1.0 / 4096 || a <= 0 || d <= 0 || std::fabs(a - one) > hair ||
            std::fabs(d - one) > hair)
            return matrix;
    }
    // Rounds to the nearest multiple of factor, halves upward: with factor 4, 5 becomes 4, 6
    // becomes 8 and -6 becomes -4. Negative values go apart because integer division truncates
    // toward zero; 64 bits keep the sums from overflowing.
    auto nearestPixel = [factor](int32_t v) {
        const int64_t f = factor;
        const int64_t half = int64_t(v) + f / 2;
        const int64_t snapped = (half >= 0 ? half / f : -((-half + f - 1) / f)) * f;
        return int32_t(std::clamp<int64_t>(snapped, INT32_MIN, INT32_MAX));
    };
    Matrix out = matrix;
    out.tx = nearestPixel(matrix.tx);
    out.ty = nearestPixel(matrix.ty);
    return out;
}

void BitmapView::bitmapDataChanged(const Rect&)
{
    if (m_onChange)
        m_onChange();
}

} // namespace vx
