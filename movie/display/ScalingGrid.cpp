#include "movie/display/ScalingGrid.h"

#include "movie/records/Character.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ObjectBounds.h"
#include "runtime/Numeric.h"

namespace vx {

namespace {

bool isText(const Character* c)
{
    return c->type == CharacterType::StaticText || c->type == CharacterType::EditText;
}

// The content the grid divides: the owner's own character and its direct children's
// characters, each in its own space (a button's state children placed by their
// matrices, as the button shows them). A clip acting as a button divides everything it
// shows, in its own space.
Rect contentBounds(const DisplayObject& owner)
{
    Rect b;
    const bool button = owner.character && owner.character->type == CharacterType::Button;
    if (!button && hasButtonHandlers(owner))
        return ObjectBounds::localBounds(owner, true);
    if (owner.character && !button && !isText(owner.character))
        b = owner.character->bounds;
    // What scripts drew into a clip is part of its own content.
    if (owner.isClip())
        b = Rect::unite(b, ObjectBounds::characterBounds(owner, true));
    for (const DisplayObject* c = owner.firstChild; c; c = c->nextSibling) {
        if (!c->character || isText(c->character) || c->character->bounds.isEmpty())
            continue;
        // A morph covers what it shows at its ratio.
        const Rect own = c->character->type == CharacterType::MorphShape ? ObjectBounds::characterBounds(*c, true)
                                                                         : c->character->bounds;
        b = Rect::unite(b, button ? Matrix::transformRect(c->matrix, own) : own);
    }
    return b;
}

// Destination edges of one axis: the borders keep their size unless the scaled
// content cannot hold both, when they shrink in proportion.
void splitAxis(int32_t start, int32_t end, int32_t before, int32_t after, int32_t out[4])
{
    out[0] = start;
    out[3] = end;
    out[1] = wrapAdd(start, before);
    out[2] = wrapSub(end, after);
    if (int64_t(out[2]) < int64_t(out[1]) + 1) {
        const int32_t w = fixedDiv(wrapSub(end, start), before + after + 1);
        out[1] = wrapAdd(start, fixmul(before, w));
        out[2] = wrapSub(end, fixmul(after, w));
    }
}

} // namespace

void Scale9::init(bool useFloat, const Matrix& outerMatrix)
{
    grid.setEmpty();
    for (Matrix& m : regions)
        m = Matrix::identity(useFloat);
    outer = outerMatrix;
    inner = Matrix::identity(useFloat);
}

int Scale9::regionOf(Point p) const
{
    const int column = p.x <= grid.xmin ? 0 : p.x >= grid.xmax ? 2 : 1;
    const int row = p.y <= grid.ymin ? 0 : p.y >= grid.ymax ? 2 : 1;
    return row * 3 + column;
}

Point Scale9::mapPoint(Point p) const
{
    const Point owner = Matrix::transformPoint(inner, p);
    const Point parent = Matrix::transformPoint(regions[regionOf(owner)], owner);
    return Matrix::transformPoint(outer, parent);
}

Matrix Scale9::plainMatrix() const
{
    Matrix first = inner;
    Matrix second = outer;
    return Matrix::concat(first, second);
}

bool Scale9::compute(const DisplayObject& owner, const Rect& ownerGrid, bool useFloat)
{
    grid = ownerGrid;
    if (grid.isEmpty() || int64_t(grid.xmax) < int64_t(grid.xmin) + 1 || int64_t(grid.ymax) < int64_t(grid.ymin) + 1)
        return false;
    if (!owner.matrix.isScaleOnly())
        return false;
    const Rect b = contentBounds(owner);
    if (b.isEmpty())
        return false;
    Matrix m = owner.matrix;
    if (m.isFloat())
        m.fb = m.fc = 0;
    else
        m.b = m.c = 0;
    const int64_t left = int64_t(grid.xmin) - b.xmin, right = int64_t(b.xmax) - grid.xmax;
    const int64_t top = int64_t(grid.ymin) - b.ymin, bottom = int64_t(b.ymax) - grid.ymax;
    // Borders beyond half the coordinate range are damage, not design.
    constexpr int64_t kLimit = 0x3FFFFFFF;
    if (left <= 0 || right <= 0 || top <= 0 || bottom <= 0 || left + right > kLimit || top + bottom > kLimit)
        return false;
    const Point p0 = Matrix::transformPoint(m, Point{b.xmin, b.ymin});
    const Point p3 = Matrix::transformPoint(m, Point{b.xmax, b.ymax});
    int32_t xs[4], ys[4];
    splitAxis(p0.x, p3.x, int32_t(left), int32_t(right), xs);
    splitAxis(p0.y, p3.y, int32_t(top), int32_t(bottom), ys);
    const int32_t sx[4] = {b.xmin, grid.xmin, grid.xmax, b.xmax};
    const int32_t sy[4] = {b.ymin, grid.ymin, grid.ymax, b.ymax};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const Rect from{sx[column], sx[column + 1], sy[row], sy[row + 1]};
            const Rect to{xs[column], xs[column + 1], ys[row], ys[row + 1]};
            regions[row * 3 + column] = Matrix::mapRect(from, to, useFloat);
        }
    }
    return true;
}

const Scale9* Scale9::setUpFor(const DisplayObject& object, const Matrix& outerMatrix, Scale9& record,
                               const Scale9* inherited, bool useFloat)
{
    if (inherited && object.character && object.character->type != CharacterType::Shape &&
        object.character->type != CharacterType::MorphShape)
        inherited = nullptr;
    const Rect& own = object.extras().scalingGrid;
    if (!own.isEmpty()) {
        record.init(useFloat, outerMatrix);
        if (record.compute(object, own, useFloat))
            return &record;
        return inherited;
    }
    if (!inherited)
        return nullptr;
    record = *inherited;
    Matrix first = object.matrix;
    record.inner = Matrix::concat(first, record.inner);
    return &record;
}

} // namespace vx
