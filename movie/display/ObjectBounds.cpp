/*
 * Measures display objects from the rectangles their definitions and drawings hold.
 * characterBounds picks the rectangle for one object, and localBounds unites it with those of the
 * children, each brought through the child's matrix. strokedBounds instead starts from the
 * recorded edge and stroke boxes of a shape and hands them to expandForStrokes when the strokes
 * add a margin. Both routes blend morphs with morphBounds, so a ratio gives the same box in each.
 * An empty Rect means there is nothing to measure.
 */
#include "movie/display/ObjectBounds.h"

#include <algorithm>
#include <cstdlib>

#include "movie/display/BitmapCache.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/StageTimeline.h"
#include "movie/records/Character.h"

namespace vx::ObjectBounds {

namespace {

// An object without a stage timeline counts as version 8, so it can be measured without its
// strokes.
int32_t versionOf(const DisplayObject& o)
{
    return o.stageTimeline ? o.stageTimeline->version() : 8;
}

// One edge of the bounds at a ratio, rounded as the outline's own coordinates are when
// its edges are built, so the measured box is the drawn one to the twip.
int32_t between(int32_t from, int32_t to, uint16_t ratio)
{
    // The product needs 64 bits, and adding 32768 rounds to the nearest twip. From 0 to 100, ratio
    // 65535 gives (6553500 + 32768) >> 16 = 100, so the end is reached although the divisor is
    // 65536.
    return int32_t(from + ((int64_t(ratio) * (int64_t(to) - from) + 32768) >> 16));
}

// A morph's bounds at a ratio: each edge moved from the start's to the end's.
Rect morphBounds(const Rect& start, const Rect& end, uint16_t ratio)
{
    // An empty rectangle has no edges to blend, so the other end is used whole at every ratio; two
    // empty ends give an empty result.
    if (start.isEmpty() || end.isEmpty())
        return start.isEmpty() ? end : start;
    Rect r;
    r.xmin = between(start.xmin, end.xmin, ratio);
    r.xmax = between(start.xmax, end.xmax, ratio);
    r.ymin = between(start.ymin, end.ymin, ratio);
    r.ymax = between(start.ymax, end.ymax, ratio);
    return r;
}

bool rotatesOrSkews(const Matrix& m)
{
    return m.isFloat() ? (m.fb != 0 || m.fc != 0) : (m.b != 0 || m.c != 0);
}

int64_t clampToInt(int64_t v)
{
    return std::clamp<int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF);
}

}  // namespace

Rect characterBounds(const DisplayObject& o, bool withStrokes)
{
    const Character* ch = o.character;
    // A drawing replaces the character's bounds for clips and shapes only, and here withStrokes
    // applies whatever the version.
    if (const DrawingState* drawing = o.drawing(); drawing && (o.isClip() || (ch && ch->type == CharacterType::Shape)))
        return drawing->bounds(withStrokes);
    if (!ch || o.isClip())
        return Rect();
    if (ch->type == CharacterType::EditText) {
        Rect r;
        const TextFieldServices* text = textFieldServices();
        if (text && text->bounds && text->bounds(o, r))
            return r;
        // Without the service, or when it declines, the field is measured by its definition's
        // rectangle.
        return ch->bounds;
    }
    // Below version 8 the strokes count even if the caller asked for bounds without them.
    const bool strokes = withStrokes || versionOf(o) < 8;
    Rect r;
    if (ch->type == CharacterType::MorphShape)
        r = strokes ? morphBounds(ch->bounds, ch->endBounds, o.extras().ratio)
                    : morphBounds(ch->edgeBounds, ch->endEdgeBounds, o.extras().ratio);
    else
        r = strokes ? ch->bounds : ch->edgeBounds;
    // A definition without edge bounds is measured by its stroke bounds.
    return r.isEmpty() ? ch->bounds : r;
}

Rect expandForStrokes(const Rect& edges, const Rect& strokes, const Matrix& matrix, uint8_t lineKinds,
                      int32_t rasterFactor)
{
    Rect out = Matrix::transformRect(matrix, edges);
    if (out.isEmpty() || strokes.isEmpty())
        return out;
    // The 0 keeps a stroke box that lies inside the edge box from shrinking the result.
    int64_t b = std::max({int64_t(edges.xmin) - strokes.xmin, int64_t(strokes.xmax) - edges.xmax,
                          int64_t(edges.ymin) - strokes.ymin, int64_t(strokes.ymax) - edges.ymax, int64_t(0)});
    // A corner of the margin lies about 1.42 times b from the edge once turned, so b = 20 becomes
    // 28.
    if (rotatesOrSkews(matrix))
        b = b * 142 / 100;
    // The margin is transformed at double size and halved rounding up, so half units are not lost:
    // a transformed distance of 5 gives 3.
    const int32_t twice = int32_t(clampToInt(2 * b));
    const bool scaling = (lineKinds & kScalingLines) || !(lineKinds & kNonScalingLines);
    int64_t d = 0;
    if (scaling)
        d = (int64_t(Matrix::transformDistance(matrix, twice)) + 1) / 2;
    if (lineKinds & kNonScalingLines) {
        const Point v = Matrix::transformVector(matrix, Point{twice, twice});
        const int64_t larger = std::max(std::llabs(int64_t(v.x)), std::llabs(int64_t(v.y)));
        // A pixel is 20 twips, so b = 20 with a rasterFactor of 4 gives 4 raster units. Taking the
        // maximum also keeps the scaling margin when a shape has both kinds of line.
        d = std::max({d, (larger + 1) / 2, b * std::max(1, rasterFactor) / 20});
    }
    out.expand(int32_t(clampToInt(d)));
    return out;
}

bool strokedBounds(const DisplayObject& o, const Matrix& matrix, int32_t rasterFactor, bool underGrid, Rect& out)
{
    const Character* ch = o.character;
    if (!ch || (ch->type != CharacterType::Shape && ch->type != CharacterType::MorphShape))
        return false;
    Rect edges = ch->edgeBounds, strokes = ch->bounds;
    if (ch->type == CharacterType::MorphShape) {
        edges = morphBounds(ch->edgeBounds, ch->endEdgeBounds, o.extras().ratio);
        strokes = morphBounds(ch->bounds, ch->endBounds, o.extras().ratio);
    }
    // Returning false leaves out untouched.
    if (strokes.isEmpty())
        return false;
    if (edges.isEmpty())
        edges = strokes;
    const Rect plain = Matrix::transformRect(matrix, edges);
    // When the stroke box adds nothing under this matrix, there is no margin to grow by.
    if (edges == strokes || plain == Matrix::transformRect(matrix, strokes)) {
        out = plain;
        return true;
    }
    out = expandForStrokes(edges, strokes, matrix, underGrid ? kNonScalingLines : ch->shapeFlags & 0x3,
                           rasterFactor);
    return true;
}

Rect localBounds(const DisplayObject& o, bool withStrokes, int depth)
{
    if (const BitmapCache* cache = o.bitmapCache(); cache && (cache->requested & BitmapCache::kScrollRect) &&
        cache->wanted(o.extras().clipDepth) && !(o.flags & DisplayObject::kIsMask)) {
        Rect area;
        // The area keeps the scroll rectangle's size but starts at the origin: x from 100 to 300
        // becomes 0 to 200.
        area.set(0, 0, cache->scroll.xmax - cache->scroll.xmin, cache->scroll.ymax - cache->scroll.ymin);
        return area;
    }
    Rect r = characterBounds(o, withStrokes);
    // The object at the depth limit still counts itself; only its children are left out.
    if (depth >= 256)
        return r;
    for (const DisplayObject* c = o.firstChild; c; c = c->nextSibling) {
        const Rect child = localBounds(*c, withStrokes, depth + 1);
        if (!child.isEmpty())
            r = Rect::unite(r, Matrix::transformRect(c->matrix, child));
    }
    return r;
}

}  // namespace vx::ObjectBounds
