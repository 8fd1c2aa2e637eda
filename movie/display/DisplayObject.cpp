/*
 * Builds up and tears down placed objects, and keeps the state that drawing and hit tests read
 * from them. Every object reads its rare fields through the shared default record, and each setter
 * compares first, so a private record appears only once a value really differs. Mask links are
 * kept on both partners and are undone from either end, in the destructor too. Changes travel
 * upward as flags through markDirty, while destruction travels downward through a work list.
 * Destruction also tells registered watchers about objects that carry the watched flag.
 */
#include "movie/display/DisplayObject.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "movie/display/BitmapCache.h"
#include "movie/records/Character.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/StageTimeline.h"
#include "runtime/Numeric.h"

namespace vx {

// Keeps both views of one timeline in step; null clears both. Ownership is not touched:
// ownsTimeline stays as it was, and the earlier timeline is not deleted.
void DisplayObject::setTimeline(StageTimeline* t)
{
    stageTimeline = t;
    timeline = t ? t->self() : nullptr;
}

const DisplayExtras& DisplayExtras::sharedDefault()
{
    static const DisplayExtras shared;
    return shared;
}

namespace {
// Made on first use, so a watcher with static storage can register from any source file whatever
// the order of initialisation. The list is complete before that watcher's constructor ends, and
// therefore outlives it at exit.
std::vector<DisplayObjectWatcher*>& watchers()
{
    static std::vector<DisplayObjectWatcher*> list;
    return list;
}
} // namespace

DisplayObjectWatcher::DisplayObjectWatcher()
{
    watchers().push_back(this);
}

DisplayObjectWatcher::~DisplayObjectWatcher()
{
    auto& list = watchers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

DisplayObjectLifeline::DisplayObjectLifeline(DisplayObject& o) : m_object(&o)
{
    // Without this flag the destructor skips the watchers and alive() would stay true. The flag is
    // not taken back when the lifeline ends, since other watchers may depend on it.
    o.flags |= DisplayObject::kWatched;
}

void DisplayObjectWatcher::notifyGone(DisplayObject* o)
{
    // A watcher may stop watching other objects meanwhile, never add or remove watchers.
    for (DisplayObjectWatcher* w : watchers())
        w->objectGone(o);
}

// The parent's child list is not updated here, so an object must be unlinked before it is deleted.
DisplayObject::~DisplayObject()
{
    // A mask link goes with either end: the other object shows (or draws unmasked) again.
    if (DisplayObject* partner = extras().maskPartner) {
        // The link is undone only when the partner still points back, so a partner since linked to
        // another object keeps that link.
        if (partner->extras().maskPartner == this) {
            partner->setMaskLink(nullptr);
            partner->flags &= ~kIsMask;
            partner->markDirty();
        }
    }
    if (flags & kWatched)
        DisplayObjectWatcher::notifyGone(this);
    if (extras().editText) {
        if (const TextFieldServices* text = textFieldServices(); text && text->destroyed)
            text->destroyed(*this);
    }
    // Must run before the extras are freed, because it finds the lingering children through them.
    destroyChildren();
    if (ownsTimeline)
        delete stageTimeline;
    if (character)
        Character::dropUse(character);
    if (m_extras) {
        deleteStageVideo(static_cast<StageVideo*>(m_extras->videoStream));
        deleteDrawing(static_cast<DrawingState*>(m_extras->drawing));
        delete m_extras->bitmapCache;
        std::free(m_extras->dropTargetPath);
        delete m_extras;
    }
}

// A new record starts with the same defaults the shared one holds, so the fields not being written
// read the same before and after. It then stays private until the object dies.
DisplayExtras& DisplayObject::writableExtras()
{
    if (!m_extras)
        m_extras = new DisplayExtras();
    return *m_extras;
}

void DisplayObject::setColorTransform(const ColorTransform& c)
{
    // The flags are compared on their own so that a transform differing only there is still
    // stored.
    if (extras().colorTransform == c && extras().colorTransform.flags == c.flags)
        return;
    writableExtras().colorTransform = c;
}

void DisplayObject::setClipDepth(uint16_t d)
{
    if (extras().clipDepth != d)
        writableExtras().clipDepth = d;
}

void DisplayObject::setRatio(uint16_t r)
{
    if (extras().ratio != r)
        writableExtras().ratio = r;
}

void DisplayObject::setBlendMode(uint8_t mode)
{
    if (extras().blendMode != mode)
        writableExtras().blendMode = mode;
}

void DisplayObject::setTabIndex(int32_t index)
{
    if (extras().tabIndex != index)
        writableExtras().tabIndex = index;
}

void DisplayObject::setFocusRect(uint8_t value)
{
    if (extras().focusRect != value)
        writableExtras().focusRect = value;
}

void DisplayObject::setScalingGrid(const Rect& r)
{
    if (!(extras().scalingGrid == r))
        writableExtras().scalingGrid = r;
}

void DisplayObject::setLingeringHead(DisplayObject* o)
{
    if (extras().lingeringHead != o)
        writableExtras().lingeringHead = o;
}

void DisplayObject::setMaskLink(DisplayObject* o)
{
    if (extras().maskPartner != o)
        writableExtras().maskPartner = o;
}

void DisplayObject::unlinkMask()
{
    if (DisplayObject* partner = extras().maskPartner) {
        partner->setMaskLink(nullptr);
        partner->flags &= ~kIsMask;
        partner->markDirty();
    }
    setMaskLink(nullptr);
    flags &= ~kIsMask;
    markDirty();
}

void DisplayObject::linkMask(DisplayObject* mask)
{
    if (!mask || mask == this)
        return;
    // Both sides drop their earlier links first. If B masked A and now masks C, A must lose its
    // link and B its flag before the new pair is joined; unlinking later would clear the flag just
    // set.
    mask->unlinkMask();
    unlinkMask();
    // A mask placed by the timeline stops masking its siblings: they show whole again.
    for (DisplayObject* o : {mask, this})
        if (o->extras().clipDepth != 0 && o->parent)
            o->parent->markDirty();
    // The clip depths are cleared only from here on, because the loop above reads them to decide
    // which parents to mark changed.
    mask->setMaskLink(this);
    mask->flags |= kIsMask;
    mask->setClipDepth(0);
    setMaskLink(mask);
    setClipDepth(0);
}

void DisplayObject::setDropTargetPath(const char* path)
{
    const char* old = extras().dropTargetPath;
    if ((!old && !path) || (old && path && std::strcmp(old, path) == 0))
        return;
    DisplayExtras& x = writableExtras();
    std::free(x.dropTargetPath);
    x.dropTargetPath = path ? strdup(path) : nullptr;
}

void DisplayObject::setEditText(void* engine)
{
    // The pointer is stored without ownership: the destructor does not delete it but hands the
    // object to the text services.
    if (extras().editText != engine)
        writableExtras().editText = engine;
}

void DisplayObject::setVideo(StageVideo* video)
{
    // Setting the same pointer again must stop here, or the state being stored would be deleted
    // first.
    if (extras().videoStream == video)
        return;
    DisplayExtras& x = writableExtras();
    deleteStageVideo(static_cast<StageVideo*>(x.videoStream));
    x.videoStream = video;
}

void DisplayObject::setDrawing(DrawingState* d)
{
    if (extras().drawing == d)
        return;
    DisplayExtras& x = writableExtras();
    deleteDrawing(static_cast<DrawingState*>(x.drawing));
    x.drawing = d;
    markDirty();
}

BitmapCache* DisplayObject::ensureBitmapCache()
{
    if (BitmapCache* cache = extras().bitmapCache)
        return cache;
    auto* cache = new (std::nothrow) BitmapCache;
    if (cache)
        writableExtras().bitmapCache = cache;
    return cache;
}

bool DisplayObject::scrollOrigin(Point& out) const
{
    // As drawn: a mask, or an object whose cache is not wanted, shows no window.
    const BitmapCache* cache = bitmapCache();
    if (!cache || !(cache->requested & BitmapCache::kScrollRect) || !cache->wanted(extras().clipDepth) ||
        (flags & kIsMask))
        return false;
    out = Point{cache->scroll.xmin, cache->scroll.ymin};
    return true;
}

Matrix DisplayObject::matrixToStage(bool ownScroll, bool useFloat) const
{
    Matrix m = Matrix::identity(useFloat);
    // An object without a parent ends the walk, so the root's own matrix is left out and a
    // detached object yields the identity.
    for (const DisplayObject* p = this; p && p->parent; p = p->parent) {
        Matrix own = p->matrix;
        Point origin;
        if ((p != this || ownScroll) && p->scrollOrigin(origin)) {
            // The origin goes through the object's own matrix before it is subtracted. With scale
            // 2, tx 100 and origin x 30, the shift is 60 and tx becomes 40, so content x 30 lands
            // at 30 * 2 + 40 = 100, where x 0 was before.
            const Point shift = Matrix::transformVector(own, origin);
            own.tx = wrapSub(own.tx, shift.x);
            own.ty = wrapSub(own.ty, shift.y);
        }
        m = Matrix::concat(m, own);
    }
    return m;
}

void DisplayObject::updateScaleCache(bool useFloat)
{
    int32_t xLength = 0, yLength = 0;
    Point xAxis, yAxis;
    // Taken on a copy in the wanted form: the drawn matrix keeps its own form.
    Matrix m = matrix;
    if (useFloat) {
        m.toFloat();
        const double a = m.fa, b = m.fb, c = m.fc, d = m.fd;
        // Scales are axis lengths and so lose the sign: a = -1, b = 0 still gives 100, and the
        // mirroring shows only in the angle.
        xScale = std::sqrt(a * a + b * b) * 100.0;
        yScale = std::sqrt(c * c + d * d) * 100.0;
        // The angles are taken on the components at their nearest 16.16 values.
        auto fixed = [](double v) { return doubleToInt32(std::nearbyint(v * 65536.0)); };
        xAxis = {fixed(a), fixed(b)};
        yAxis = {fixed(d), fixed(-c)};
    } else {
        m.toFixed();
        xAxis = {m.a, m.b};
        // The y axis is taken as (d, -c), a quarter turn back, so a pure rotation gives both axes
        // the same angle. The negation is unsigned because negating the lowest int32 value would
        // overflow.
        yAxis = {m.d, static_cast<int32_t>(0u - static_cast<uint32_t>(m.c))};
        xLength = Point::length({m.a, m.b});
        yLength = Point::length({m.c, m.d});
        xScale = xLength * 100.0 / 65536.0;
        yScale = yLength * 100.0 / 65536.0;
    }
    xAxisAngle = fixedAtan2(xAxis.y, xAxis.x, 16, 16);
    yAxisAngle = fixedAtan2(yAxis.y, yAxis.x, 16, 16);
    rotation = xAxisAngle / 65536.0;
}

void DisplayObject::markDirty()
{
    flags |= kChanged;
    contentBounds.version = -1;  // what it draws may have changed
    // Stops at the first ancestor already flagged, which relies on a flagged object having all its
    // ancestors flagged too. Code that clears the flag on an ancestor but leaves it on a
    // descendant would cut later marks short.
    for (DisplayObject* p = parent; p && !(p->flags & kChildChanged); p = p->parent)
        p->flags |= kChildChanged;
    if (BitmapCache::liveRecords > 0)
        BitmapCache::contentChangedAt(this);
}

int32_t DisplayObject::characterType() const
{
    return character ? static_cast<int32_t>(character->type) : -1;
}

uint16_t DisplayObject::characterId() const
{
    return character ? character->id : 0;
}

bool DisplayObject::isClip() const
{
    if (!character)
        return false;
    switch (character->type) {
    case CharacterType::Sprite:
    case CharacterType::PlayerSprite:
    case CharacterType::LevelRoot:
        return true;
    default:
        return false;
    }
}

void DisplayObject::destroyChildren()
{
    // Detach the whole subtree into a work list first, so destroying never recurses
    // deeper than one level however deep the tree is.
    std::vector<DisplayObject*> work;
    for (DisplayObject* c = firstChild; c; c = c->nextSibling)
        work.push_back(c);
    if (m_extras && m_extras->lingeringHead) {
        // The lingering chain runs through the same sibling links and may overlap the child list;
        // an object listed twice would be deleted twice.
        for (DisplayObject* c = m_extras->lingeringHead; c; c = c->nextSibling) {
            bool listed = false;
            for (DisplayObject* w : work)
                listed = listed || w == c;
            if (!listed)
                work.push_back(c);
        }
        m_extras->lingeringHead = nullptr;
    }
    firstChild = nullptr;
    // The last entry goes first, and a parent before its children: for A holding a and B holding b
    // the order is B, b, A, a. Below the first level, a destructor therefore cannot count on its
    // parent or on a timeline that parent owned.
    while (!work.empty()) {
        DisplayObject* o = work.back();
        work.pop_back();
        // Objects waiting in the list no longer name a parent that may be gone by the time
        // they are destroyed (a mask partner marked changed walks its ancestors).
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
            c->parent = nullptr;
            work.push_back(c);
        }
        // With both heads cleared, the destroyChildren call in this object's destructor finds
        // nothing, so it neither recurses nor deletes children already in the list.
        o->firstChild = nullptr;
        if (o->m_extras)
            o->m_extras->lingeringHead = nullptr;
        o->parent = nullptr;
        o->nextSibling = nullptr;
        delete o;
    }
}

} // namespace vx
