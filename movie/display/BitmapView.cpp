#include "movie/display/BitmapView.h"

#include "render/Raster.h"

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
