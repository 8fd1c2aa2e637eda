/*
 * Creates, counts and disposes of 32-bit pictures and runs the scripts' pixel operations on them.
 * A writing operation checks that the picture has pixels, works out the stored form of its result
 * and reports through notifyChanged, which keeps scaledCopy, the change count and the viewers in
 * step with surface. Operations that work on single channels mostly go through straight colour and
 * premultiply again on the way back. Those that combine two pictures pixel by pixel share clipPair
 * and SourceRows, so source and destination may be the same record. References decide how long the
 * record lives, while dispose can free its pixels earlier.
 */
#include "render/bitmapdata/BitmapData.h"

#include "render/ColorTransform.h"
#include "render/filter/BitmapFilter.h"

#include <algorithm>
#include <new>

namespace vx {

namespace {

// The source and destination rectangles of a two-picture operation, clipped together.
bool clipPair(const BitmapData& source, const Rect& sourceRect, Point destPoint, const BitmapData& dest,
              Rect& s, Rect& d)
{
    if (!source.isValid() || !dest.isValid() || sourceRect.isEmpty())
        return false;
    s = sourceRect;
    d = makeRect(destPoint.x, destPoint.y, rectWidth(sourceRect), rectHeight(sourceRect));
    // Both rectangles enter with the same size and are cut together, so callers can walk them with
    // one pair of row and column offsets.
    return clipBlitRects(source.surface, dest.surface, s, d);
}

// The area is left unclipped here, because notifyChanged cuts it to the picture.
Rect changedArea(const Rect& sourceRect, Point destPoint)
{
    return makeRect(destPoint.x, destPoint.y, rectWidth(sourceRect), rectHeight(sourceRect));
}

// The alpha byte of an opaque picture is not relied on: whatever is stored there, the pixel reads
// as alpha 0xFF.
uint32_t straight(const Surface& s, uint32_t p)
{
    return s.hasAlpha() ? unpremultiplyColor(p) : (p | 0xFF000000u);
}

uint32_t readStraight(const Surface& s, int32_t x, int32_t y)
{
    return straight(s, s.row32(y)[x]);
}

// The source part of a two-picture operation as stored, row by row. When the source is
// the destination picture itself, the part is copied before anything is written; another
// picture is read in place.
class SourceRows {
public:
    SourceRows(const Surface& s, const Rect& r, bool sameAsDestination)
        : m_surface(s), m_rect(r), m_width(size_t(rectWidth(r)))
    {
        // With one picture on both sides, rows already written could be read again as source where
        // the two parts overlap. Only that case pays for the copy.
        if (!sameAsDestination)
            return;
        m_copy.reserve(m_width * size_t(rectHeight(r)));
        for (int32_t y = r.ymin; y < r.ymax; ++y)
            m_copy.insert(m_copy.end(), s.row32(y) + r.xmin, s.row32(y) + r.xmax);
    }
    // Row y of the part (0 is its top row).
    const uint32_t* row(int32_t y) const
    {
        // An empty m_copy stands for reading in place. The pointer reaches into the surface or
        // into the copy, so it must not be kept longer than either of them.
        return m_copy.empty() ? m_surface.row32(m_rect.ymin + y) + m_rect.xmin : m_copy.data() + size_t(y) * m_width;
    }

private:
    const Surface& m_surface;
    Rect m_rect;
    size_t m_width;
    std::vector<uint32_t> m_copy;
};

} // namespace

// The size is checked before anything is allocated. The new record starts with one reference,
// which belongs to the caller and is given up through release, since the destructor is private.
BitmapData* BitmapData::create(int32_t width, int32_t height, bool transparent, uint32_t fillColor)
{
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return nullptr;
    auto* data = new (std::nothrow) BitmapData;
    if (!data)
        return nullptr;
    if (!data->surface.create(width, height, transparent ? kFormat32Alpha : kFormat32)) {
        delete data;
        return nullptr;
    }
    // storedColor looks at the surface's format, so the fill has to come after surface.create.
    vx::fillRect(data->surface, data->surface.bounds(), data->storedColor(fillColor));
    return data;
}

BitmapData* BitmapData::clone(const BitmapData& source)
{
    if (!source.isValid())
        return nullptr;
    auto* data = new (std::nothrow) BitmapData;
    if (!data)
        return nullptr;
    // The source's format is taken over, so stored pixels need no conversion. Viewers, references
    // and the change count are not: the copy starts with one reference, no viewers and a count of
    // its own.
    if (!data->surface.create(source.width(), source.height(), source.surface.format)) {
        delete data;
        return nullptr;
    }
    vx::copyPixels(source.surface, data->surface, source.surface.bounds(), {0, 0}, nullptr, {}, true);
    return data;
}

void BitmapData::addViewer(BitmapDataViewer* viewer)
{
    // The reference is counted even when the viewer is null or already listed, so each call needs
    // its own release. The list holds a viewer once, which keeps it from hearing one change twice.
    ++references;
    if (viewer && std::find(viewers.begin(), viewers.end(), viewer) == viewers.end())
        viewers.push_back(viewer);
}

void BitmapData::release(BitmapDataViewer* viewer)
{
    if (viewer) {
        auto it = std::find(viewers.begin(), viewers.end(), viewer);
        if (it != viewers.end())
            viewers.erase(it);
    }
    // The record may be gone after this line, so neither this method nor its caller may touch it
    // once the caller's reference is dropped.
    if (--references <= 0)
        delete this;
}

void BitmapData::dispose()
{
    if (!isValid())
        return;
    // Viewers are told while the surface still has its size, which notifyChanged needs for
    // clipping. A second dispose stops at the check above and tells nobody.
    notifyChanged(surface.bounds());
    surface.release();
    scaledCopy.release();
    scaledCopyValid = false;
}

void BitmapData::notifyChanged(const Rect& rect)
{
    // The cache and the count are dealt with before the early return, so they stay right for a
    // picture without viewers and for an empty rect.
    scaledCopyValid = false;
    ++changes;
    if (viewers.empty() || rect.isEmpty())
        return;
    Rect grown = rect;
    grown.xmin -= 1;
    grown.ymin -= 1;
    grown.xmax += 1;
    grown.ymax += 1;
    // A change of pixel (0, 0) is the rectangle 0..1, grows to -1..2 and is clipped to 0..2 on
    // both axes. When nothing is left after clipping, viewers get the grown rectangle instead of
    // an empty one.
    const Rect clipped = clipRect(grown, makeRect(0, 0, std::max(width(), 0), std::max(height(), 0)));
    // A viewer may stop viewing while it hears the change.
    const std::vector<BitmapDataViewer*> copy = viewers;
    for (BitmapDataViewer* v : copy)
        v->bitmapDataChanged(clipped.isEmpty() ? grown : clipped);
}

const Surface* BitmapData::scaledTo(int32_t w, int32_t h)
{
    if (!isValid() || w < 1 || h < 1)
        return nullptr;
    // One size is kept at a time. Asking for another overwrites the copy, so a pointer returned
    // earlier then shows the new size.
    if (scaledCopyValid && scaledCopy.width == w && scaledCopy.height == h)
        return &scaledCopy;
    if (!scaledCopy.create(w, h, surface.format))
        return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        // Nearest row, rounded down: from height 100 to h 40, row 10 reads row 25. As y stays
        // below h, the result stays below height(), and the 64-bit product cannot overflow.
        const uint32_t* in = surface.row32(int32_t(int64_t(y) * height() / h));
        uint32_t* out = scaledCopy.row32(y);
        for (int32_t x = 0; x < w; ++x)
            out[x] = in[int64_t(x) * width() / w];
    }
    scaledCopyValid = true;
    return &scaledCopy;
}

uint32_t BitmapData::storedColor(uint32_t color) const
{
    // The alpha travels as the second argument, so the colour itself is passed as opaque. An
    // opaque picture drops the given alpha and stores 0xFF.
    return transparent() ? premultiplyColor(color | 0xFF000000u, color >> 24) : (color | 0xFF000000u);
}

uint32_t BitmapData::getPixel32(int32_t x, int32_t y) const
{
    // A point off the picture and a disposed picture both read as 0, which a script cannot tell
    // from a fully transparent pixel.
    if (!isValid() || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    const uint32_t p = surface.row32(y)[x];
    return transparent() ? unpremultiplyColor(p) : p;
}

void BitmapData::setPixel32(int32_t x, int32_t y, uint32_t color)
{
    if (!isValid() || x < 0 || y < 0 || x >= width() || y >= height())
        return;
    surface.row32(y)[x] = storedColor(color);
    notifyChanged(makeRect(x, y, 1, 1));
}

void BitmapData::setPixel(int32_t x, int32_t y, uint32_t color)
{
    if (!isValid() || x < 0 || y < 0 || x >= width() || y >= height())
        return;
    uint32_t& p = surface.row32(y)[x];
    // The alpha comes from the pixel already there and that of the given colour is ignored. A
    // pixel with alpha 0 therefore stays invisible whatever colour is set.
    p = transparent() ? premultiplyColor(color | 0xFF000000u, p >> 24) : (color | 0xFF000000u);
    notifyChanged(makeRect(x, y, 1, 1));
}

void BitmapData::fillRect(const Rect& rect, uint32_t color)
{
    if (!isValid())
        return;
    vx::fillRect(surface, rect, storedColor(color));
    notifyChanged(rect);
}

void BitmapData::copyPixels(const BitmapData& source, const Rect& sourceRect, Point destPoint,
                            const BitmapData* alpha, Point alphaPoint, bool mergeAlpha)
{
    if (!isValid() || !source.isValid())
        return;
    // An alpha picture that is disposed or opaque is treated as if none had been given, so the
    // copy still takes place.
    const Surface* alphaSurface = alpha && alpha->isValid() && alpha->transparent() ? &alpha->surface : nullptr;
    Rect changed;
    // Overlap within one picture is taken care of by the blit itself.
    if (vx::copyPixels(source.surface, surface, sourceRect, destPoint, alphaSurface, alphaPoint, !mergeAlpha, &changed))
        notifyChanged(changed);
}

void BitmapData::scroll(int32_t dx, int32_t dy)
{
    if (isValid() && scrollPixels(surface, dx, dy))
        notifyChanged(surface.bounds());
}

int32_t BitmapData::threshold(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t operation,
                              uint32_t thresholdValue, uint32_t color, uint32_t mask, bool copySource)
{
    Rect s, d;
    if (!clipPair(source, sourceRect, destPoint, *this, s, d))
        return 0;
    // The mask is applied to both sides, so bits outside it play no part. With mask 0x00FF0000,
    // threshold 0x00800000 and operation 5, a pixel passes when its stored red is 0x80 or more.
    const uint32_t t = thresholdValue & mask;
    auto passes = [&](uint32_t v) {
        switch (operation) {
        case 1: return v > t;
        case 2: return v == t;
        case 3: return v != t;
        case 4: return v <= t;
        case 5: return v >= t;
        // Operation 0 and any unknown number both mean "less than".
        default: return v < t;
        }
    };
    const SourceRows in(source.surface, s, &source == this);
    const size_t w = size_t(rectWidth(s));
    // The colour is stored as every other colour of the picture is (premultiplied when
    // transparent): a straight colour with alpha below its channels is no pixel the
    // picture can show.
    const uint32_t stored = storedColor(color);
    int32_t count = 0;
    for (int32_t y = 0; y < rectHeight(s); ++y) {
        uint32_t* out = surface.row32(d.ymin + y) + d.xmin;
        for (size_t x = 0; x < w; ++x) {
            // The value tested is the stored one, so for a transparent source the channels
            // compared are premultiplied.
            const uint32_t u = in.row(y)[x];
            if (passes(u & mask)) {
                out[x] = stored;
                ++count;
            } else if (copySource) {
                // Pixels that fail keep their old destination value unless copySource is set. An
                // opaque destination gets alpha 0xFF forced in, so the source's alpha does not
                // reach it.
                out[x] = transparent() ? u : (u | 0xFF000000u);
            }
        }
    }
    notifyChanged(changedArea(sourceRect, destPoint));
    return count;
}

bool BitmapData::floodFill(int32_t x, int32_t y, uint32_t color)
{
    if (!isValid() || x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    const uint32_t fill = storedColor(color);
    const uint32_t target = surface.row32(y)[x];
    // A filled pixel is recognised only by no longer being equal to target. If fill and target
    // were equal, filled pixels would go on matching and could be walked again and again.
    if (target == fill)
        return false;
    const int32_t w = width(), h = height();
    auto fillable = [&](int32_t px, int32_t py) {
        return px >= 0 && px < w && py >= 0 && py < h && surface.row32(py)[px] == target;
    };
    // A segment is a filled span xl..xr, both ends included, in row y. The row still to be
    // searched is y + dy, where dy is 1 or -1.
    struct Segment {
        int32_t y, xl, xr, dy;
    };
    constexpr size_t kMaxPending = 15999;
    std::vector<Segment> stack;
    Rect changed;
    bool refused = false;
    auto push = [&](int32_t row, int32_t l, int32_t r, int32_t dy) {
        if (row + dy < 0 || row + dy >= h)
            return;
        // A full stack ends the whole fill, not just this branch: the outer loop stops on refused.
        // Pixels filled up to then stay filled and are still reported.
        if (stack.size() >= kMaxPending) {
            refused = true;
            return;
        }
        stack.push_back({row, l, r, dy});
    };
    auto mark = [&](int32_t px, int32_t py) {
        surface.row32(py)[px] = fill;
        // The empty starting rectangle is replaced rather than united, so that it cannot pull the
        // area towards its own corner.
        changed = changed.isEmpty() ? makeRect(px, py, 1, 1) : Rect::unite(changed, makeRect(px, py, 1, 1));
    };
    // The seed row is filled once, then each segment walks the row it points at.
    {
        int32_t l = x;
        while (fillable(l - 1, y))
            --l;
        int32_t r = x;
        while (fillable(r + 1, y))
            ++r;
        for (int32_t px = l; px <= r; ++px)
            mark(px, y);
        push(y, l, r, 1);
        push(y, l, r, -1);
    }
    while (!stack.empty() && !refused) {
        const Segment seg = stack.back();
        stack.pop_back();
        const int32_t row = seg.y + seg.dy;
        int32_t px = seg.xl;
        while (px <= seg.xr) {
            // Only columns under the parent span are tried as starting points, but a run found
            // there is followed past both ends of the span.
            if (!fillable(px, row)) {
                ++px;
                continue;
            }
            int32_t left = px;
            while (fillable(left - 1, row))
                mark(--left, row);
            // The right-hand scan starts at px itself, which the left-hand scan has not marked.
            // Afterwards end is one past the run.
            int32_t end = px;
            while (fillable(end, row))
                mark(end++, row);
            push(row, left, end - 1, seg.dy);
            // A run reaching past its parent may open onto unfilled pixels in the parent's row, so
            // the overhang is searched backwards. The pixel right beside the parent span is known
            // not to match and is left out: for parent 10..20 and run 5..25 the overhangs are 5..8
            // and 22..25.
            if (left < seg.xl - 1)
                push(row, left, seg.xl - 2, -seg.dy);
            if (end > seg.xr + 1)
                push(row, seg.xr + 2, end - 1, -seg.dy);
            // The pixel at end has just failed the test, so the search goes on one further.
            px = end + 1;
        }
    }
    if (!changed.isEmpty())
        notifyChanged(changed);
    return !changed.isEmpty();
}

Rect BitmapData::colorBoundsRect(uint32_t mask, uint32_t color, bool findColor) const
{
    Rect none = makeRect(0, 0, 0, 0);
    if (!isValid())
        return none;
    // Opaque pictures compare with alpha 0xFF on both sides, so the alpha a script passes in
    // cannot spoil the match.
    if (!transparent()) {
        mask |= 0xFF000000u;
        color |= 0xFF000000u;
    }
    // Stored pixels are compared, and only the pixel is masked. A colour with bits outside the
    // mask therefore equals no pixel, and with findColor false every pixel matches.
    auto matches = [&](int32_t x, int32_t y) { return ((surface.row32(y)[x] & mask) == color) == findColor; };
    // -1 means not found yet for top, bottom and right, and width() does so for left. Matches at
    // (3, 2) and (7, 5) give top 2, bottom 5, left 3 and right 7, so the result starts at (3, 2)
    // and is 5 wide and 4 high.
    int32_t top = -1, bottom = -1, left = width(), right = -1;
    for (int32_t y = 0; y < height() && top < 0; ++y)
        for (int32_t x = 0; x < width(); ++x)
            if (matches(x, y)) {
                top = y;
                break;
            }
    if (top < 0)
        return none;
    for (int32_t y = height() - 1; y >= top && bottom < 0; --y)
        for (int32_t x = 0; x < width(); ++x)
            if (matches(x, y)) {
                bottom = y;
                break;
            }
    // Each row is searched only outside the columns found so far, so left can only fall and right
    // can only rise.
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = 0; x < left; ++x)
            if (matches(x, y)) {
                left = x;
                break;
            }
        for (int32_t x = width() - 1; x > right; --x)
            if (matches(x, y)) {
                right = x;
                break;
            }
    }
    return makeRect(left, top, right - left + 1, bottom - top + 1);
}

void BitmapData::colorTransform(const Rect& rect, const ColorTransform& t)
{
    if (!isValid() || t.flags == 0)
        return;
    const Rect r = clipRect(rect, surface.bounds());
    if (r.isEmpty())
        return;
    // When nothing but alpha is scaled, all four premultiplied channels shrink by the same factor,
    // so no pixel has to be unpremultiplied.
    if (t.redMul == 256 && t.greenMul == 256 && t.blueMul == 256 && t.alphaAdd == 0 && t.redAdd == 0 &&
        t.greenAdd == 0 && t.blueAdd == 0) {
        // The clamp keeps each product within its byte: 255 * 256 >> 8 is still 255. A k of 128
        // turns 255 into 127.
        const uint32_t k = uint32_t(std::clamp<int32_t>(t.alphaMul, 0, 256));
        for (int32_t y = r.ymin; y < r.ymax; ++y) {
            uint32_t* p = surface.row32(y);
            for (int32_t x = r.xmin; x < r.xmax; ++x) {
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    out |= ((((p[x] >> shift) & 0xFF) * k) >> 8) << shift;
                p[x] = out;
            }
        }
        notifyChanged(rect);
        return;
    }
    // The order follows the bytes of a pixel from the lowest up, so index c goes with shift 8 * c.
    // Multiplier 128 and offset 10 take 200 to (2560 + 25600) >> 8 = 110, and results outside
    // 0..255 are clamped.
    uint8_t tables[4][256]; // blue, green, red, alpha
    const int32_t mul[4] = {t.blueMul, t.greenMul, t.redMul, t.alphaMul};
    const int32_t add[4] = {t.blueAdd, t.greenAdd, t.redAdd, t.alphaAdd};
    for (int c = 0; c < 4; ++c)
        for (int32_t i = 0; i < 256; ++i)
            tables[c][i] = uint8_t(std::clamp((add[c] * 256 + i * mul[c]) >> 8, 0, 255));
    // Without premultiplied pixels and without a lowered alpha, the tables can be applied directly
    // to the stored bytes.
    const bool premultipliedPath = t.alphaMul < 256 || t.alphaAdd < 0 || transparent();
    for (int32_t y = r.ymin; y < r.ymax; ++y) {
        uint32_t* p = surface.row32(y);
        for (int32_t x = r.xmin; x < r.xmax; ++x) {
            const uint32_t v = p[x];
            if (!premultipliedPath) {
                p[x] = uint32_t(tables[3][v >> 24]) << 24 | uint32_t(tables[2][(v >> 16) & 0xFF]) << 16 |
                       uint32_t(tables[1][(v >> 8) & 0xFF]) << 8 | tables[0][v & 0xFF];
                continue;
            }
            const uint32_t a = v >> 24, n = tables[3][a];
            // A pixel whose new alpha is 0 is stored as plain 0, keeping colour from lingering
            // under it.
            if (n == 0) {
                p[x] = 0;
                continue;
            }
            uint32_t out = n << 24;
            for (int c = 0; c < 3; ++c) {
                uint32_t ch = (v >> (8 * c)) & 0xFF;
                // The channel is made straight before the table is applied: 64 at alpha 128
                // becomes 64 * 510 >> 8 = 127. Alpha 0 skips the division and looks up entry 0, so
                // an alpha offset can lift such a pixel and show just the colour offsets.
                // Premultiplying by n + 1 lets 255 stay 255 at full alpha.
                if (a < 255)
                    ch = a ? ((ch * (65280 / a)) >> 8) & 0xFF : 0;
                out |= ((uint32_t(tables[c][ch]) * (n + 1)) >> 8) << (8 * c);
            }
            p[x] = out;
        }
    }
    notifyChanged(rect);
}

void BitmapData::paletteMap(const BitmapData& source, const Rect& sourceRect, Point destPoint, const uint32_t* red,
                            const uint32_t* green, const uint32_t* blue, const uint32_t* alpha)
{
    Rect s, d;
    if (!clipPair(source, sourceRect, destPoint, *this, s, d))
        return;
    const SourceRows in(source.surface, s, &source == this);
    std::vector<uint32_t> row(size_t(rectWidth(s)));
    for (int32_t y = 0; y < rectHeight(s); ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = straight(source.surface, in.row(y)[x]);
        for (int32_t x = 0; x < rectWidth(s); ++x) {
            const uint32_t t = row[size_t(x)];
            // Table entries are whole 32-bit values and are added, so a table may feed any
            // channel: red[0x12] = 0x12 moves red into blue. Sums that overflow a channel carry
            // into the next one. A null table passes its channel through unchanged.
            const uint32_t v = (red ? red[(t >> 16) & 0xFF] : t & 0xFF0000u) + (green ? green[(t >> 8) & 0xFF] : t & 0xFF00u) +
                               (blue ? blue[t & 0xFF] : t & 0xFFu) + (alpha ? alpha[t >> 24] : t & 0xFF000000u);
            surface.row32(d.ymin + y)[d.xmin + x] =
                transparent() ? premultiplyColor(v | 0xFF000000u, v >> 24) : (v | 0xFF000000u);
        }
    }
    notifyChanged(changedArea(sourceRect, destPoint));
}

void BitmapData::merge(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t mr, int32_t mg,
                       int32_t mb, int32_t ma)
{
    Rect s, d;
    if (!clipPair(source, sourceRect, destPoint, *this, s, d))
        return;
    // Multipliers are held to 0..256 and ordered blue, green, red, alpha to match the shifts. 0
    // keeps the destination and 256 takes the source.
    const uint32_t m[4] = {uint32_t(std::clamp(mb, 0, 256)), uint32_t(std::clamp(mg, 0, 256)),
                           uint32_t(std::clamp(mr, 0, 256)), uint32_t(std::clamp(ma, 0, 256))};
    const SourceRows in(source.surface, s, &source == this);
    std::vector<uint32_t> row(size_t(rectWidth(s)));
    for (int32_t y = 0; y < rectHeight(s); ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = straight(source.surface, in.row(y)[x]);
        for (int32_t x = 0; x < rectWidth(s); ++x) {
            const uint32_t sp = row[size_t(x)], dp = readStraight(surface, d.xmin + x, d.ymin + y);
            uint32_t out = 0xFF000000u;
            // With multiplier 64, source 200 and destination 100 this gives (12800 + 19200) >> 8 =
            // 125. Both sides are straight colour, so alpha does not weight the mix.
            for (int c = 0; c < 3; ++c)
                out |= ((m[c] * ((sp >> (8 * c)) & 0xFF) + (256 - m[c]) * ((dp >> (8 * c)) & 0xFF)) >> 8) << (8 * c);
            uint32_t& p = surface.row32(d.ymin + y)[d.xmin + x];
            // The mixed alpha is used only when this picture is transparent; an opaque one ignores
            // ma.
            p = transparent() ? premultiplyColor(out, (m[3] * (sp >> 24) + (256 - m[3]) * (dp >> 24)) >> 8) : out;
        }
    }
    notifyChanged(changedArea(sourceRect, destPoint));
}

void BitmapData::copyChannel(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t sourceChannel,
                             int32_t destChannel)
{
    Rect s, d;
    if (!clipPair(source, sourceRect, destPoint, *this, s, d))
        return;
    // Channels are single bits: 1 is red, 2 green, 4 blue and 8 alpha. A combination or unknown
    // number gives -1, which reads as 0 for the source and changes no channel for the destination.
    auto shiftOf = [](int32_t channel) {
        switch (channel) {
        case 1: return 16;
        case 2: return 8;
        case 4: return 0;
        case 8: return 24;
        default: return -1;
        }
    };
    const int32_t from = shiftOf(sourceChannel), to = shiftOf(destChannel);
    const SourceRows in(source.surface, s, &source == this);
    std::vector<uint32_t> row(size_t(rectWidth(s)));
    for (int32_t y = 0; y < rectHeight(s); ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = straight(source.surface, in.row(y)[x]);
        for (int32_t x = 0; x < rectWidth(s); ++x) {
            const uint32_t v = from < 0 ? 0 : (row[size_t(x)] >> from) & 0xFF;
            uint32_t dp = readStraight(surface, d.xmin + x, d.ymin + y);
            if (to >= 0)
                dp = (dp & ~(0xFFu << to)) | v << to;
            // The channel was replaced in straight colour, so the pixel is premultiplied again
            // with its possibly new alpha. Copying into the alpha of an opaque picture has no
            // effect, as 0xFF is forced in.
            surface.row32(d.ymin + y)[d.xmin + x] = transparent() ? premultiplyColor(dp | 0xFF000000u, dp >> 24)
                                                                   : (dp | 0xFF000000u);
        }
    }
    notifyChanged(changedArea(sourceRect, destPoint));
}

bool BitmapData::hitTestPoint(Point first, int32_t threshold, Point point) const
{
    if (!isValid())
        return false;
    // The subtraction is done in 64 bits because two points far apart could overflow 32 bits.
    const int64_t x = int64_t(point.x) - first.x, y = int64_t(point.y) - first.y;
    if (x < 0 || y < 0 || x > width() || y > height())
        return false;
    if (!transparent())
        return true;
    return uint32_t(std::clamp(threshold, 0, 255)) << 24 < getPixel32(int32_t(x), int32_t(y));
}

bool BitmapData::hitTestRect(Point first, int32_t threshold, const Rect& rect) const
{
    if (!isValid())
        return false;
    Rect placed = makeRect(first.x, first.y, width(), height());
    const Rect r = clipRect(placed, rect);
    if (r.isEmpty())
        return false;
    if (!transparent())
        return true;
    // With the threshold in the top byte and zeros below, comparing whole pixels is the same as
    // comparing alpha: 128 becomes 0x80000000, which any pixel with alpha 0x80 or more reaches.
    // Premultiplying leaves alpha alone, so the stored value will do. A threshold of 0 accepts
    // every pixel.
    const uint32_t limit = uint32_t(std::clamp(threshold, 0, 255)) << 24;
    for (int32_t y = r.ymin; y < r.ymax; ++y)
        for (int32_t x = r.xmin; x < r.xmax; ++x)
            if (surface.row32(y - first.y)[x - first.x] >= limit)
                return true;
    return false;
}

bool BitmapData::hitTestBitmap(Point first, int32_t threshold, const BitmapData& other, Point second,
                               int32_t secondThreshold) const
{
    if (!isValid() || !other.isValid())
        return false;
    const Rect mine = makeRect(first.x, first.y, width(), height());
    const Rect theirs = makeRect(second.x, second.y, other.width(), other.height());
    // Pixels are compared pairwise only when both pictures have alpha. An opaque picture counts as
    // a solid rectangle, so the transparent one is tested against it with its own threshold, and
    // two opaque ones need only overlap.
    if (transparent() && other.transparent()) {
        const Rect r = clipRect(mine, theirs);
        if (r.isEmpty())
            return false;
        const uint32_t l1 = uint32_t(std::clamp(threshold, 0, 255)) << 24;
        const uint32_t l2 = uint32_t(std::clamp(secondThreshold, 0, 255)) << 24;
        for (int32_t y = r.ymin; y < r.ymax; ++y)
            for (int32_t x = r.xmin; x < r.xmax; ++x)
                if (surface.row32(y - first.y)[x - first.x] >= l1 &&
                    other.surface.row32(y - second.y)[x - second.x] >= l2)
                    return true;
        return false;
    }
    if (transparent())
        return hitTestRect(first, threshold, theirs);
    if (other.transparent())
        return other.hitTestRect(second, secondThreshold, mine);
    const Rect r = Rect::intersect(mine, theirs);
    return !r.isEmpty();
}

bool BitmapData::applyFilter(const BitmapData& source, const Rect& sourceRect, Point destPoint, BitmapFilter& filter)
{
    if (!isValid() || !source.isValid())
        return false;
    const Rect bounds = source.surface.bounds();
    const Rect grown = filter.growBounds(bounds, sourceRect, 1, FilterScale{});
    int32_t gl = 0, gt = 0;
    filter.placementGrowth(gl, gt);
    // When the filter reports an empty area, the source rectangle itself is used and both reaches
    // are 0.
    const Rect area = grown.isEmpty() ? sourceRect : grown;
    // How far the filtered area reaches left of and above the source rectangle: the
    // filter's own growth, or less where an inner effect or a displacement map keeps to
    // the source picture.
    const int64_t reachX = int64_t(sourceRect.xmin) - area.xmin, reachY = int64_t(sourceRect.ymin) - area.ymin;
    // A point at the edge of the 32-bit plane less the growth stays in it (the picture lies
    // far from there either way).
    auto corner = [](int32_t at, int64_t growth) {
        return int32_t(std::clamp<int64_t>(int64_t(at) - growth, INT32_MIN, INT32_MAX));
    };
    // The filtered area goes where it lies around the source rectangle once that rectangle's
    // corner is at destPoint. A filter writes its output one growth right of and below the
    // rectangle it is given, so that rectangle starts one growth before the output.
    const Rect output =
        makeRect(corner(destPoint.x, reachX), corner(destPoint.y, reachY), rectWidth(area), rectHeight(area));
    // With destPoint.x 50, sourceRect.xmin 10, area.xmin 6 and gl 4, the reach is 4: output starts
    // at 46 and this rectangle at 42.
    const Rect dstRect = makeRect(corner(destPoint.x, reachX + gl), corner(destPoint.y, reachY + gt), rectWidth(area),
                                  rectHeight(area));
    // A destination beside the picture takes nothing (and keeps the filters' rectangle
    // arithmetic away from the edges of the 32-bit plane). The source may be this picture:
    // filters read a copy then.
    const bool ok = clipRect(output, surface.bounds()).isEmpty() ||
                    filter.apply(source.surface, sourceRect, surface, dstRect, bounds, FilterScale{});
    // The whole picture is reported whether or not the filter succeeded.
    notifyChanged(surface.bounds());
    return ok;
}

Rect BitmapData::generateFilterRect(const Rect& sourceRect, BitmapFilter& filter) const
{
    // Only the part of the rectangle on the picture is filtered.
    const Rect bounds = isValid() ? surface.bounds() : sourceRect;
    return filter.growBounds(bounds, clipRect(sourceRect, bounds), 1, FilterScale{});
}

} // namespace vx
