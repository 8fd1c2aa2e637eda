#include "render/StageView.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/Numeric.h"

namespace vx {

namespace {

// The largest view coordinate, in raster units, that leaves edges room for the anti-alias
// margin and strokes along the view's sides within their 16-bit range.
constexpr int64_t kMaxViewUnits = 16000;

// Translation of one axis: the view anchor minus the movie anchor scaled, snapped down to
// a multiple of the factor so the origin falls on a device pixel.
int32_t axisOffset(int32_t viewAnchor, int32_t movieAnchor, int32_t fixedScale, float floatScale, bool useFloat,
                   int32_t factor)
{
    int32_t product;
    if (useFloat)
        product = doubleToInt32(static_cast<double>(static_cast<float>(movieAnchor) * floatScale));
    else
        product = fixmul(movieAnchor, fixedScale);
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(viewAnchor) - static_cast<uint32_t>(product));
    return t & -factor;
}

int32_t anchorOf(uint32_t flags, uint32_t low, uint32_t high, int32_t mn, int32_t mx)
{
    if (flags & low)
        return mn;
    if (flags & high)
        return mx;
    return static_cast<int32_t>((static_cast<int64_t>(mn) + mx) >> 1);
}

} // namespace

StageView computeStageView(const Rect& movieRect, const Rect& viewRect, int qualityShift, uint32_t scaleFlags,
                           bool useFloat)
{
    StageView out;
    Rect view = viewRect;
    if (view.isEmpty() || view.xmax == view.xmin || view.ymax == view.ymin) {
        view.xmin = movieRect.xmin / 20;
        view.xmax = movieRect.xmax / 20;
        view.ymin = movieRect.ymin / 20;
        view.ymax = movieRect.ymax / 20;
    }
    // Edges hold raster units in 16 bits: a view too large for them at the quality's factor
    // takes a smaller factor rather than losing what lies beyond (a window over 4000 pixels
    // wide or high supersamples twice, one over 8000 not at all).
    int32_t f = 1 << std::clamp(qualityShift, 0, 2);
    const int64_t extent = std::max({std::abs(int64_t(view.xmin)), std::abs(int64_t(view.xmax)),
                                     std::abs(int64_t(view.ymin)), std::abs(int64_t(view.ymax))});
    while (f > 1 && extent * f > kMaxViewUnits)
        f >>= 1;
    out.factor = f;
    const int32_t vx0 = view.xmin * f, vx1 = view.xmax * f, vy0 = view.ymin * f, vy1 = view.ymax * f;
    const int32_t vw = std::max(vx1 - vx0, 16), vh = std::max(vy1 - vy0, 16);
    const int32_t mw = std::max(movieRect.xmax - movieRect.xmin, 16);
    const int32_t mh = std::max(movieRect.ymax - movieRect.ymin, 16);

    int32_t sx = fixedDiv(vw, mw), sy = fixedDiv(vh, mh);
    float fsx = static_cast<float>(vw) / static_cast<float>(mw);
    float fsy = static_cast<float>(vh) / static_cast<float>(mh);
    switch (scaleFlags & kScaleModeMask) {
    case kScaleShowAll:
        sx = sy = std::min(sx, sy);
        fsx = fsy = std::min(fsx, fsy);
        break;
    case kScaleNoBorder:
        sx = sy = std::max(sx, sy);
        fsx = fsy = std::max(fsx, fsy);
        break;
    case kScaleNoScale:
        sx = sy = (f << 16) / 20;
        fsx = fsy = static_cast<float>(f) * 0.05f;
        break;
    default: // exact fit keeps both
        break;
    }

    const int32_t ax = anchorOf(scaleFlags, kAlignLeft, kAlignRight, vx0, vx1);
    const int32_t mx = anchorOf(scaleFlags, kAlignLeft, kAlignRight, movieRect.xmin, movieRect.xmax);
    const int32_t ay = anchorOf(scaleFlags, kAlignTop, kAlignBottom, vy0, vy1);
    const int32_t my = anchorOf(scaleFlags, kAlignTop, kAlignBottom, movieRect.ymin, movieRect.ymax);

    out.matrix.setIdentity(useFloat);
    if (useFloat) {
        out.matrix.fa = fsx;
        out.matrix.fd = fsy;
    } else {
        out.matrix.a = sx;
        out.matrix.d = sy;
    }
    out.matrix.tx = axisOffset(ax, mx, sx, fsx, useFloat, f);
    out.matrix.ty = axisOffset(ay, my, sy, fsy, useFloat, f);
    return out;
}

} // namespace vx
