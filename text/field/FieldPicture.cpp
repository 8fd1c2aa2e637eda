/*
 * Draws an off-screen field picture into a render build's raster by wrapping its pixels in a
 * bitmap fill bounded by four edges. The pixels are copied into a bitmap, a colour source appended
 * to the request takes that bitmap over, and the rectangle's edges are built with that source and
 * painted. The source and the edge list are also recorded in the request. A missing raster, stage
 * or list, or an empty picture, draws nothing.
 */
#include "text/field/FieldPicture.h"

#include "movie/display/EditTextHooks.h"
#include "render/Blend.h"
#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"
#include "render/StageRenderer.h"
#include "render/bitmap/Bitmap.h"
#include "render/bitmap/BitmapFill.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vx {

void paintFieldPicture(const TextFieldDrawRequest& request, FieldPicture&& picture)
{
    Raster* raster = request.raster;
    if (!raster || !request.stage || !request.sources || !request.edgeLists || picture.width <= 0 ||
        picture.height <= 0)
        return;
    // The picture becomes a bitmap of its own, drawn 1:1 at its place as a clipped fill.
    auto bitmap = std::make_unique<Bitmap>();
    if (!bitmap->init(kBitmap32, picture.width, picture.height, nullptr, false))
        return;
    bitmap->hasAlpha = !picture.opaque;
    // Rows are copied one by one because the bitmap's rowBytes sets its own row spacing, while the
    // picture's rows follow each other without gaps.
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(bitmap->pixels + int64_t(y) * bitmap->rowBytes, picture.pixels.data() + size_t(y) * picture.width,
                    size_t(picture.width) * 4);
    const FieldPicture& p = picture;
    // The corners are multiplied by the raster's factor, while the fill matrix below takes the
    // unscaled place: with left 10, width 5 and factor 4 the edges run from x 40 to 60.
    const int32_t f = raster->factor;
    const Point a{p.left * f, p.top * f}, b{(p.left + p.width) * f, p.top * f};
    const Point c{(p.left + p.width) * f, (p.top + p.height) * f}, d{p.left * f, (p.top + p.height) * f};

    request.sources->push_back(std::make_unique<ColorSource>(raster));
    ColorSource* source = request.sources->back().get();
    source->setType(kSourceBitmap);
    BitmapFill* fill = source->bitmapFill;
    if (!fill)
        return;
    fill->flags = BitmapFill::kClipped | BitmapFill::kNotSmoothed | BitmapFill::kFromRenderBuild;
    // Ownership passes to the fill here; on the earlier returns the unique_ptr still frees the
    // bitmap.
    fill->bitmap = fill->ownedBitmap = bitmap.release();
    fill->transform = request.colorTransform;
    fill->setMatrix(1, 0, 0, 1, p.left, p.top);
    source->mode = 1;

    Edge* head = nullptr;
    EdgeBuilder edges(&request.stage->edgeAllocator(), &head, request.stage->movieVersion);
    edges.source1 = source;
    edges.eventKind = kEdgeEvenOdd;
    edges.addLine(a, b);
    edges.addLine(b, c);
    edges.addLine(c, d);
    edges.addLine(d, a);
    if (!head)
        return;
    request.edgeLists->push_back(head);
    raster->paintEdges(head, source, request.clipChain, request.layers);
}

EdgeAllocator* fieldEdgeAllocator(const TextFieldDrawRequest& request, int32_t& movieVersion)
{
    if (!request.stage)
        return nullptr;
    movieVersion = request.stage->movieVersion;
    return &request.stage->edgeAllocator();
}

}  // namespace vx
