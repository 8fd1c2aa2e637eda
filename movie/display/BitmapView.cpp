#include "movie/display/BitmapView.h"

#include "render/Raster.h"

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
    const RasterSurface view = m_data->surface.rasterView();
    m_bitmap.initFromSurface(&view, m_data->width(), m_data->height());
    return m_bitmap.hasPixels() ? &m_bitmap : nullptr;
}

void BitmapView::bitmapDataChanged(const Rect&)
{
    if (m_onChange)
        m_onChange();
}

} // namespace vx
