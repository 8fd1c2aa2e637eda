#include "text/field/FieldPicture.h"

#include "movie/EditTextHooks.h"
#include "render/Blend.h"
#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"
#include "render/StageRenderer.h"

#include <algorithm>
#include <memory>

namespace vx {

namespace {

struct PictureFill {
    FieldPicture picture;
    ColorTransform colorTransform;
};

WidePixel picturePixel(const PictureFill& fill, int32_t x, int32_t y)
{
    const FieldPicture& p = fill.picture;
    x -= p.left;
    y -= p.top;
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return WidePixel{};
    const uint32_t argb = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
    const uint32_t a = argb >> 24;
    if (a == 0)
        return WidePixel{};
    if (fill.colorTransform.isIdentity())
        return widePixelFromArgb(argb);
    // The transform works on straight colours: unpremultiply, transform, premultiply.
    auto straight = [a](uint32_t v) { return a == 255 ? v : std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    const uint32_t colour = straight((argb >> 16) & 0xFF) | straight((argb >> 8) & 0xFF) << 8 |
                            straight(argb & 0xFF) << 16 | a << 24;
    const uint32_t t = fill.colorTransform.apply(colour);
    const uint32_t ta = t >> 24;
    auto pre = [ta](uint32_t v) { return uint16_t((v * ta + 127) / 255); };
    return WidePixel{pre((t >> 16) & 0xFF), pre((t >> 8) & 0xFF), pre(t & 0xFF), uint16_t(ta)};
}

void pictureComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    const auto& fill = *static_cast<const PictureFill*>(s.data);
    const int32_t y = s.raster->rowY;
    for (int32_t x = x0; x < x1; ++x)
        sourceOverPixel(picturePixel(fill, x, y), buffer[x - x0]);
}

void picturePaint(ColorSource& s, int32_t x0, int32_t x1)
{
    WidePixel buffer[kSpanChunk];
    Raster& r = *s.raster;
    while (x0 < x1) {
        const int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        r.readSpan(r, x0, x0 + n, buffer);
        pictureComposite(s, x0, x0 + n, buffer);
        r.writeSpan(r, x0, x0 + n, buffer);
        x0 += n;
    }
}

void picturePixelRoutine(ColorSource& s, int32_t x, WidePixel& colour)
{
    colour = picturePixel(*static_cast<const PictureFill*>(s.data), x, s.raster->rowY);
}

void pictureBuild(ColorSource& s)
{
    s.paintSpan = picturePaint;
    s.compositeSpan = pictureComposite;
    s.built = 1;
}

void pictureRelease(ColorSource& s)
{
    delete static_cast<PictureFill*>(s.data);
}

const ColorSourceTypeOps kPictureOps{pictureBuild, nullptr, pictureRelease, picturePixelRoutine};

}  // namespace

void registerFieldPictureFill()
{
    // Pictures are painted as bitmap fills of their own kind until the renderer has
    // general bitmap fills.
    if (!pixelRoutineFor(kSourceBitmap))
        registerColorSourceType(kSourceBitmap, &kPictureOps);
}

void paintFieldPicture(const TextFieldDrawRequest& request, FieldPicture&& picture)
{
    Raster* raster = request.raster;
    if (!raster || !request.stage || !request.sources || !request.edgeLists || picture.width <= 0 ||
        picture.height <= 0)
        return;
    auto fill = std::make_unique<PictureFill>();
    fill->colorTransform = request.colorTransform;
    fill->picture = std::move(picture);
    const FieldPicture& p = fill->picture;
    const int32_t f = raster->factor;
    const Point a{p.left * f, p.top * f}, b{(p.left + p.width) * f, p.top * f};
    const Point c{(p.left + p.width) * f, (p.top + p.height) * f}, d{p.left * f, (p.top + p.height) * f};

    request.sources->push_back(std::make_unique<ColorSource>(raster));
    ColorSource* source = request.sources->back().get();
    source->setType(kSourceBitmap);
    source->data = fill.release();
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
    raster->paintEdges(head, source, request.clipChain, nullptr);
}

EdgeAllocator* fieldEdgeAllocator(const TextFieldDrawRequest& request, int32_t& movieVersion)
{
    if (!request.stage)
        return nullptr;
    movieVersion = request.stage->movieVersion;
    return &request.stage->edgeAllocator();
}

}  // namespace vx
