/*
 * Draws a bitmap into a surface through the edge rasteriser rather than by copying pixels. The
 * bitmap's four corners go through the matrix and form a closed outline, and a ColorSource whose
 * bitmap fill carries the same matrix supplies the colour inside it. Raster paints the outline
 * within the clip, using a layer stack only for special blend modes. False means that nothing was
 * painted.
 */
#include "render/bitmapdata/BitmapDraw.h"

#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"
#include "render/bitmap/Bitmap.h"
#include "render/bitmap/BitmapFill.h"

#include <algorithm>

namespace vx {

bool drawBitmap(Surface& target, Bitmap& bitmap, const BitmapDrawing& how)
{
    if (!target.valid() || !bitmap.hasPixels() || bitmap.width < 1 || bitmap.height < 1)
        return false;
    const Rect clip = clipRect(how.clip, target.bounds());
    if (!hasArea(clip))
        return false;
    // Any factor other than 2 or 4 falls back to 1.
    const int32_t factor = how.factor == 2 || how.factor == 4 ? how.factor : 1;
    Raster raster;
    raster.destValid = 1;
    raster.setTarget(target.rasterView(), &clip, factor, how.movieVersion);
    raster.bitmapQuality = how.quality;
    raster.reset();
    ColorSource source(&raster);
    source.setType(kSourceBitmap);
    if (!source.bitmapFill)
        return false;
    BitmapFill& fill = *source.bitmapFill;
    fill.bitmap = &bitmap;
    fill.flags = BitmapFill::kClipped | BitmapFill::kFromRenderBuild | (how.smoothing ? 0 : BitmapFill::kNotSmoothed);
    fill.transform = how.colorTransform;
    // Bitmap pixels (20 twips each) through the matrix, then to device pixels.
    const Matrix& m = how.matrix;
    // Scale and offset share the divisor: with a of 1, tx of 400 and factor 4, the fill gets 5 and
    // 100.
    const double toDevice = 20.0 / factor;
    fill.setMatrix(m.getA() * toDevice, m.getB() * toDevice, m.getC() * toDevice, m.getD() * toDevice,
                   double(m.tx) / factor, double(m.ty) / factor);
    source.colour = WidePixel{};
    source.mode = (bitmap.hasAlpha || how.colorTransform.reducesAlpha()) ? 1 : 0;
    EdgeAllocator edges;
    Edge* head = nullptr;
    {
        EdgeBuilder build(&edges, &head, how.movieVersion);
        build.source1 = &source;
        build.eventKind = kEdgeEvenOdd;
        const int32_t w = bitmap.width * 20, h = bitmap.height * 20;
        const Point corners[4] = {Matrix::transformPoint(m, Point{0, 0}), Matrix::transformPoint(m, Point{w, 0}),
                                  Matrix::transformPoint(m, Point{w, h}), Matrix::transformPoint(m, Point{0, h})};
        for (int i = 0; i < 4; ++i)
            build.addLine(corners[i], corners[(i + 1) % 4]);
    }
    // The builder's scope has closed before head is read. Without edges there is nothing to paint.
    if (!head)
        return false;
    ClipLayerStack layers;
    // Normal and out-of-range modes leave the stack empty, and paintEdges then gets null.
    if (how.blendMode > kBlendNormal && how.blendMode < kBlendModeCount) {
        layers.count = 1;
        layers.modes[0] = how.blendMode;
    }
    raster.paintEdges(head, &source, nullptr, layers.count ? &layers : nullptr);
    raster.flush();
    raster.reset();
    // The edges are given back only after the raster has been flushed and reset.
    edges.freeList(head);
    return true;
}

} // namespace vx
