#include "movie/display/Display.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "movie/display/StageVideo.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/BitmapCache.h"
#include "movie/records/Character.h"
#include "movie/records/MovieContext.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/ScriptRunner.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"

namespace vx {

namespace {

int32_t characterVersion(const Character* c)
{
    return c && c->movie ? c->movie->movieVersion() : 8;
}

bool isSpriteType(const DisplayObject* o)
{
    return o->character && (o->character->type == CharacterType::Sprite ||
                            o->character->type == CharacterType::PlayerSprite);
}

// Objects whose character decides what they are: a timeline-owning clip or a button
// keeps its character unless the new one is of the same type.
bool fixedKind(CharacterType t)
{
    return t == CharacterType::Sprite || t == CharacterType::PlayerSprite || t == CharacterType::LevelRoot ||
           t == CharacterType::Button;
}

bool matricesEqual(const Matrix& a, const Matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty &&
           a.form == b.form;
}

} // namespace

Display::Display(StageServices* services) : m_services(services)
{
    m_root.matrix = Matrix::identity(false);
    ColorTransform identity;
    identity.setIdentity();
    m_root.setColorTransform(identity);
    m_root.flags = DisplayObject::kVisible;
}

Display::~Display()
{
    clear();
    while (topRunner())
        delete popRunner();
}

void Display::clear()
{
    m_mergeTarget = nullptr;
    m_mergeList = nullptr;
    ++m_destroyed;
    m_root.destroyChildren();
    m_root.lastChildHint = nullptr;
}

// ---- Display list ---------------------------------------------------------------------

DisplayObject* Display::findChild(DisplayObject* parent, int32_t depth)
{
    for (DisplayObject* c = parent->firstChild; c && c->depth <= depth; c = c->nextSibling) {
        if (c->depth == depth)
            return c;
    }
    return nullptr;
}

bool Display::masks(const DisplayObject* mask, const DisplayObject* object)
{
    uint16_t clipDepth = mask->extras().clipDepth;
    return clipDepth != 0 && mask != object && mask->parent == object->parent &&
           object->depth > mask->depth && object->depth <= clipDepth;
}

DisplayObject* Display::placeObject(DisplayObject* parent, const PlaceRecord& record)
{
    if (!parent)
        return nullptr;
    // Insertion link: after every child of a lower depth. Placing above the top child is
    // the common case and goes straight to the end.
    DisplayObject** link = &parent->firstChild;
    DisplayObject* last = parent->lastChildHint;
    if (last && last->parent == parent && !last->nextSibling && last->depth < record.depth)
        link = &last->nextSibling;
    while (*link && (*link)->depth < record.depth)
        link = &(*link)->nextSibling;
    if (*link && (*link)->depth == record.depth && characterVersion((*link)->character) >= 6)
        return nullptr;
    if (!record.character) {
        m_services->requestQuit();
        return nullptr;
    }

    auto* o = new (std::nothrow) DisplayObject;
    if (!o)
        return nullptr;
    const bool atEnd = *link == nullptr;
    o->parent = parent;
    o->nextSibling = (*link && *link == parent->extras().lingeringHead) ? nullptr : *link;
    *link = o;
    if (atEnd)
        parent->lastChildHint = o;

    Character* c = record.character;
    c->addUse();
    o->character = c;
    o->matrix = record.matrix;
    o->depth = record.depth;
    o->setRatio(record.ratio);
    o->flags = DisplayObject::kVisible;
    if (record.flags & PlaceRecord::kCreatedByScript)
        o->flags |= DisplayObject::kCreatedByScript;
    if (record.scriptMatrix)
        o->flags |= DisplayObject::kScriptMatrix;
    if (record.lockRoot)
        o->flags |= DisplayObject::kLockRoot;
    o->setBlendMode(record.blendMode);
    o->setColorTransform(record.colorTransform);

    const int32_t version = characterVersion(c);
    const bool clipLike = c->type == CharacterType::Sprite || c->type == CharacterType::PlayerSprite ||
                          c->type == CharacterType::Button ||
                          (c->type == CharacterType::EditText && version >= 6);
    if (clipLike && record.name.empty()) {
        ++m_instanceCounter;
        o->name = "instance" + std::to_string(m_instanceCounter);
        o->flags |= DisplayObject::kAutoName;
    } else {
        o->name = record.name;
    }
    o->setTimeline(parent->stageTimeline);
    o->updateScaleCache(m_services && m_services->usesFloatMatrices());
    applyCacheRequests(o, record);
    if (record.flags & PlaceRecord::kHasClipDepth)
        o->setClipDepth(record.clipDepth);
    if (!c->scalingGrid.isEmpty())
        o->setScalingGrid(c->scalingGrid);
    o->markDirty();
    m_changed = true;

    switch (c->type) {
    case CharacterType::Sprite: {
        // A sprite that shows itself somewhere inside its own frames would nest without
        // end: the inner placement stays an empty clip. Scripts place clips one call at a
        // time, so their placements may repeat a character up the tree (every
        // createEmptyMovieClip shares one empty character, and attachMovie may put a symbol
        // inside itself); no placement nests deeper than kMaxClipNesting.
        bool nested = false;
        const bool byScript = (record.flags & PlaceRecord::kCreatedByScript) != 0;
        int32_t levels = 0;
        for (const DisplayObject* p = parent; p && !nested; p = p->parent)
            nested = (!byScript && p->character == c) || ++levels > kMaxClipNesting;
        if (nested)
            break;
        StageTimeline* t = m_services ? m_services->newTimeline(c->movie) : nullptr;
        if (!t)
            break;  // the object stays placed without a timeline
        o->setTimeline(t);
        o->ownsTimeline = true;
        t->bindSprite(this, o, c->data, c->dataLength, c->frameCount, record.depth);
        clipPlaced(*o, record.clipActionData, record.clipActionLength, record.clipActionPosition, record.version);
        if (!m_mergeTarget)
            constructClips(o);
        // The clip shows its first frame now. It advances from the next frame on: the frame
        // advance does not reach clips placed while it walks (CorePlayer::advanceTimelines).
        t->seekFrame(0, false);
        break;
    }
    case CharacterType::Button:
        // From version 6 a button has a script object of its own, whose home is a timeline
        // without frames that never advances.
        if (version >= 6) {
            if (StageTimeline* t = m_services ? m_services->newTimeline(c->movie) : nullptr) {
                o->setTimeline(t);
                o->ownsTimeline = true;
                t->bindSprite(this, o, nullptr, 0, 0, record.depth);
                t->setFlags(t->flags() | StageTimeline::kFrozen);
                if (!m_mergeTarget)
                    constructClips(o);
            }
        }
        m_buttons.buttonPlaced(o);
        break;
    case CharacterType::VideoStream:
        StageVideo::attach(*o);
        // From version 6 a video has a timeline without frames: the home of its script object.
        if (version >= 6) {
            if (StageTimeline* t = m_services ? m_services->newTimeline(c->movie) : nullptr) {
                o->setTimeline(t);
                o->ownsTimeline = true;
                t->bindSprite(this, o, nullptr, 0, 0, record.depth);
                if (!m_mergeTarget)
                    constructClips(o);
            }
        }
        break;
    case CharacterType::EditText:
        // From version 6 a text field is a script object, found by name as clips are; its
        // home is a timeline without frames, as a button's.
        if (version >= 6) {
            if (StageTimeline* t = m_services ? m_services->newTimeline(c->movie) : nullptr) {
                o->setTimeline(t);
                o->ownsTimeline = true;
                t->bindSprite(this, o, nullptr, 0, 0, record.depth);
                t->setFlags(t->flags() | StageTimeline::kFrozen);
            }
        }
        if (const TextFieldServices* text = textFieldServices(); text && text->created)
            text->created(*o);
        if (m_mergeTarget)
            break;
        if (o->ownsTimeline)
            constructClips(o);
        m_textFieldExists = true;
        break;
    default:
        break;
    }
    return o;
}

DisplayObject* Display::moveObject(DisplayObject* parent, const PlaceRecord& record)
{
    DisplayObject* o = parent ? findChild(parent, record.depth) : nullptr;
    if (!o || (o->flags & DisplayObject::kScriptMatrix))
        return nullptr;
    o->markDirty();
    m_changed = true;
    Character* c = record.character;
    if ((record.flags & PlaceRecord::kHasCharacter) && c && c != o->character) {
        const bool sameType = o->character && o->character->type == c->type;
        if (sameType || ((!o->character || !fixedKind(o->character->type)) && !fixedKind(c->type))) {
            // A button shows its faces as children placed from its records: the old
            // button's go, and the new one's show in the state the button is in.
            const bool button = c->type == CharacterType::Button;
            const int32_t state = button ? ButtonMachine::visualState(o) : 0;
            if (button)
                m_buttons.setButtonVisualState(o, 0);
            c->addUse();
            Character::dropUse(o->character);
            o->character = c;
            if (button)
                m_buttons.setButtonVisualState(o, state);
            // A video stream shown where a shape was gets the state that decodes it.
            if (c->type == CharacterType::VideoStream)
                StageVideo::attach(*o);
        }
    }
    if (record.flags & PlaceRecord::kHasMatrix) {
        o->matrix = record.matrix;
        o->updateScaleCache(m_services && m_services->usesFloatMatrices());
    }
    if (record.flags & PlaceRecord::kHasColorTransform)
        o->setColorTransform(record.colorTransform);
    if (record.flags & PlaceRecord::kHasRatio)
        o->setRatio(record.ratio);
    if (record.flags & PlaceRecord::kHasClipDepth)
        o->setClipDepth(record.clipDepth);
    if ((record.flags & PlaceRecord::kHasName) && !record.name.empty()) {
        o->name = record.name;
        o->flags &= ~DisplayObject::kAutoName;
    }
    if (record.flags & PlaceRecord::kHasBlendMode)
        o->setBlendMode(record.blendMode);
    applyCacheRequests(o, record);
    return o;
}

void Display::applyCacheRequests(DisplayObject* o, const PlaceRecord& record)
{
    if (record.flags & PlaceRecord::kHasCacheAsBitmap) {
        m_bitmapEffects = true;
        if (BitmapCache* cache = o->ensureBitmapCache()) {
            if (record.cacheAsBitmap)
                cache->requested |= BitmapCache::kCacheAsBitmap;
            else
                cache->requested &= ~uint32_t(BitmapCache::kCacheAsBitmap);
        }
    }
    if (record.flags & PlaceRecord::kHasFilters) {
        m_bitmapEffects = true;
        if (BitmapCache* cache = o->ensureBitmapCache()) {
            FilterRecords list;
            list.read(record.filterData, record.filterLength);
            if (list.empty()) {
                cache->requested &= ~uint32_t(BitmapCache::kFilters);
                cache->filters.clear();
            } else {
                cache->requested |= BitmapCache::kFilters;
                cache->filters.assign(list);
            }
            cache->state |= BitmapCache::kFilterListChanged | BitmapCache::kRecordsChanged;
        }
    }
}

void Display::takeCacheRequests(DisplayObject* s, const DisplayObject* f)
{
    const BitmapCache* from = f->bitmapCache();
    const BitmapCache* to = s->bitmapCache();
    if (!from && !to)
        return;
    // The placement speaks for cacheAsBitmap (when it carries cache settings) and for the
    // filters; what scripts asked for besides (scroll rectangle, opaque background) stays.
    static const FilterRecords kNoFilters;
    const FilterRecords& filters = from ? from->filters : kNoFilters;
    uint32_t requested = to ? to->requested : 0;
    if (from)
        requested = (requested & ~uint32_t(BitmapCache::kCacheAsBitmap)) | (from->requested & BitmapCache::kCacheAsBitmap);
    const bool filtersDiffer = !(to ? to->filters : kNoFilters).equals(filters);
    if (filtersDiffer)
        requested = (requested & ~uint32_t(BitmapCache::kFilters)) | (from ? from->requested & BitmapCache::kFilters : 0u);
    if (to && to->requested == requested && !filtersDiffer)
        return;
    BitmapCache* cache = s->ensureBitmapCache();
    if (!cache)
        return;
    cache->requested = requested;
    if (filtersDiffer) {
        cache->filters.assign(filters);
        cache->state |= BitmapCache::kFilterListChanged | BitmapCache::kRecordsChanged;
    }
    s->markDirty();
}

void Display::swapDepths(DisplayObject* parent, int32_t depth, DisplayObject* parent2, int32_t newDepth)
{
    if (!parent || !parent2 || depth == newDepth)
        return;
    DisplayObject** link = &parent->firstChild;
    while (*link && (*link)->depth < depth)
        link = &(*link)->nextSibling;
    DisplayObject* o = *link;
    if (!o || o->depth != depth)
        return;
    DisplayObject** link2 = &parent2->firstChild;
    while (*link2 && (*link2)->depth < newDepth)
        link2 = &(*link2)->nextSibling;
    DisplayObject* other = (*link2 && (*link2)->depth == newDepth) ? *link2 : nullptr;
    constexpr uint32_t kTakenOver = DisplayObject::kScriptMatrix | DisplayObject::kLayeringChanged;
    m_changed = true;
    if (other) {
        // The two list slots exchange their objects; everything else stays linked.
        o->markDirty();
        other->markDirty();
        o->flags |= kTakenOver;
        other->flags |= kTakenOver;
        std::swap(o->depth, other->depth);
        std::swap(o->parent, other->parent);
        *link = other;
        *link2 = o;
        // (Adjacent objects come out right too: the first store wrote into one of the
        // two links that the exchange swaps.)
        std::swap(o->nextSibling, other->nextSibling);
        for (DisplayObject* p : {parent, parent2})
            p->lastChildHint = nullptr;
        if (o->ownsTimeline && o->stageTimeline)
            o->stageTimeline->setDepthMirror(o->depth);
        if (other->ownsTimeline && other->stageTimeline)
            other->stageTimeline->setDepthMirror(other->depth);
        return;
    }
    o->markDirty();
    o->flags |= kTakenOver;
    *link = o->nextSibling;
    parent->lastChildHint = nullptr;
    parent2->lastChildHint = nullptr;
    o->depth = newDepth;
    if (o->ownsTimeline && o->stageTimeline)
        o->stageTimeline->setDepthMirror(newDepth);
    o->parent = parent2;
    DisplayObject** at = &parent2->firstChild;
    while (*at && (*at)->depth < newDepth)
        at = &(*at)->nextSibling;
    o->nextSibling = *at;
    *at = o;
    o->markDirty();  // again, for the ancestors of its new place
}

void Display::moveToUnloadDepth(DisplayObject* parent, DisplayObject* object)
{
    if (!parent || !object)
        return;
    // The complement of a depth below zero (a script may make clips there) would be an
    // ordinary depth again, where the clip would stay; such a clip waits at the lowest.
    object->depth = object->depth < 0 ? INT32_MIN : ~object->depth;
    DisplayObject** at = &parent->firstChild;
    while (*at && (*at)->depth < object->depth)
        at = &(*at)->nextSibling;
    object->parent = parent;
    object->nextSibling = *at;
    *at = object;
    parent->lastChildHint = nullptr;
}

bool Display::removeObject(DisplayObject* parent, int32_t depth)
{
    if (!parent)
        return false;
    DisplayObject** link = &parent->firstChild;
    while (*link && (*link)->depth < depth)
        link = &(*link)->nextSibling;
    DisplayObject* o = *link;
    if (!o || o->depth != depth || (o->flags & DisplayObject::kRemoving))
        return false;
    o->flags |= DisplayObject::kRemoving;
    unlinkAndDestroy(link);
    return true;
}

void Display::removeObjectNow(DisplayObject* parent, int32_t depth)
{
    const bool before = m_removingNow;
    m_removingNow = true;
    removeObject(parent, depth);
    m_removingNow = before;
}

void Display::unlinkAndDestroy(DisplayObject** link)
{
    DisplayObject* o = *link;
    DisplayObject* parent = o->parent;
    // A clip with queued unload work lingers at its unload depth until the work has run.
    if (!m_mergeTarget && !m_removingNow && parent && lingersForUnload(o)) {
        *link = o->nextSibling;
        moveToUnloadDepth(parent, o);
        return;
    }
    *link = o->nextSibling;
    if (parent) {
        if (parent->lastChildHint == o)
            parent->lastChildHint = nullptr;
        if (parent->extras().lingeringHead == o)
            parent->setLingeringHead(o->nextSibling);
        parent->markDirty();
    }
    m_changed = true;
    destroyObject(o);
}

bool Display::lingersForUnload(DisplayObject* o)
{
    std::vector<const DisplayObject*> withWork;
    if (!clipUnloading(*o, withWork))
        return false;
    pruneForLingering(*o, withWork);
    o->flags &= ~DisplayObject::kRemoving;
    mainQueue().cancelEntriesOf(o->stageTimeline, true);
    pendingQueue().cancelEntriesOf(o->stageTimeline, true);
    m_lingeringClips = true;
    m_changed = true;
    return true;
}

// A lingering clip keeps only the children its unload work may still reach: in list order,
// from the first child with unload work (its own or below it) on, the clips stay; the
// children before it and every child that is no clip go now. The first child that stays
// becomes the clip's lingering head.
void Display::pruneForLingering(DisplayObject& top, const std::vector<const DisplayObject*>& withWork)
{
    std::vector<DisplayObject*> stack{&top};
    while (!stack.empty()) {
        DisplayObject* o = stack.back();
        stack.pop_back();
        std::vector<DisplayObject*> going;
        bool keeping = false;
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
            keeping = keeping || std::find(withWork.begin(), withWork.end(), c) != withWork.end();
            if (keeping && isSpriteType(c))
                stack.push_back(c);
            else
                going.push_back(c);
        }
        for (DisplayObject* c : going)
            removeLingering(c);
        // The children that stay are reached from the clip's lingering head; a placement
        // just before it ends the child list there (Display::placeObject).
        if (!going.empty())
            o->setLingeringHead(o->firstChild);
    }
}

void Display::removeLingering(DisplayObject* object)
{
    DisplayObject* parent = object ? object->parent : nullptr;
    if (!parent)
        return;
    for (DisplayObject** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
        if (*link == object) {
            *link = object->nextSibling;
            parent->lastChildHint = nullptr;
            if (parent->extras().lingeringHead == object)
                parent->setLingeringHead(object->nextSibling);
            parent->markDirty();
            m_changed = true;
            destroyObject(object);
            return;
        }
    }
}

void Display::destroyObject(DisplayObject* o)
{
    // What the subtree last drew must be painted over at the next repaint, on the stage
    // and in the pictures of the cached objects it lay in.
    ++m_destroyed;
    DisplayObject* const holder = o->parent;
    std::vector<const DisplayObject*> work{o};
    while (!work.empty()) {
        const DisplayObject* d = work.back();
        work.pop_back();
        if (d->flags & DisplayObject::kDrawnBoundsValid) {
            m_vacated.add(d->drawnBounds);
            BitmapCache::vacatedInside(holder, d->drawnBounds);
        }
        // A cached object's picture reaches as far as its filters spread it.
        if (const Rect shown = BitmapCache::shownArea(d); !shown.isEmpty()) {
            m_vacated.add(shown);
            BitmapCache::vacatedInside(holder, shown);
        }
        for (const DisplayObject* c = d->firstChild; c; c = c->nextSibling)
            work.push_back(c);
        // Children a placement cut off the list after the lingering head drew too.
        for (const DisplayObject* c = d->extras().lingeringHead; c; c = c->nextSibling)
            if (std::find(work.begin(), work.end(), c) == work.end())
                work.push_back(c);
    }
    o->parent = nullptr;
    o->nextSibling = nullptr;
    delete o;
}

void Display::constructClips(DisplayObject* object)
{
    std::vector<DisplayObject*> work{object};
    while (!work.empty()) {
        DisplayObject* o = work.back();
        work.pop_back();
        if (characterVersion(o->character) >= 6 && o->ownsTimeline && o->timeline &&
            !(o->flags & DisplayObject::kConstructed)) {
            o->flags |= DisplayObject::kConstructed;
            constructQueue().queue(nullptr, 0, o->stageTimeline, -1, nullptr);
        }
        if (m_mergeTarget) {
            for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
                work.push_back(c);
        }
    }
}

// ---- Backward seek --------------------------------------------------------------------

void Display::beginRebuild(DisplayObject* target)
{
    m_mergeList = target->firstChild;
    target->firstChild = nullptr;
    target->lastChildHint = nullptr;
    m_mergeTarget = target;
}

bool Display::sameTransforms(const DisplayObject* a, const DisplayObject* b) const
{
    return matricesEqual(a->matrix, b->matrix) && a->extras().colorTransform == b->extras().colorTransform;
}

void Display::mergeRebuilt()
{
    DisplayObject* target = m_mergeTarget;
    if (!target)
        return;
    DisplayObject* s = m_mergeList;
    m_mergeList = nullptr;
    DisplayObject** fLink = &target->firstChild;
    // Saved objects the rebuilt frame no longer shows; they leave once the list is whole.
    std::vector<DisplayObject*> gone;
    while (s) {
        DisplayObject* sNext = s->nextSibling;
        DisplayObject* f = *fLink;
        if (f && s->depth > f->depth) {
            constructClips(f);
            fLink = &f->nextSibling;
            continue;
        }
        if (f && s->depth == f->depth) {
            const bool sameScript = (s->flags & DisplayObject::kCreatedByScript) == (f->flags & DisplayObject::kCreatedByScript);
            const bool sameRatio = s->extras().ratio == f->extras().ratio;
            const bool match = s->character == f->character && sameRatio && sameScript &&
                               s->extras().clipDepth == f->extras().clipDepth;
            const bool bothSprites = isSpriteType(s) && isSpriteType(f);
            bool survives;
            if (!match)
                survives = sameRatio && sameScript && bothSprites;
            else if (sameTransforms(s, f))
                survives = true;
            else
                survives = (s->character && s->character->type == CharacterType::Sprite) ||
                           (characterVersion(s->character) >= 6 && s->character &&
                            (s->character->type == CharacterType::Button ||
                             s->character->type == CharacterType::EditText ||
                             s->character->type == CharacterType::VideoStream));
            if (!survives) {
                constructClips(f);
                fLink = &f->nextSibling;
                gone.push_back(s);
                s = sNext;
                continue;
            }
            if (!(s->flags & DisplayObject::kScriptMatrix)) {
                s->matrix = f->matrix;
                s->setColorTransform(f->extras().colorTransform);
            }
            s->setBlendMode(f->extras().blendMode);
            takeCacheRequests(s, f);
            s->nextSibling = f->nextSibling;
            *fLink = s;
            s->markDirty();
            destroyObject(f);
            fLink = &s->nextSibling;
            s = sNext;
            continue;
        }
        // No fresh object at this depth: the timeline's own depths go, script depths stay.
        if (s->depth >= 0 && s->depth < kTimelineDepthEnd) {
            gone.push_back(s);
        } else {
            s->nextSibling = *fLink;
            *fLink = s;
            fLink = &s->nextSibling;
        }
        s = sNext;
    }
    for (DisplayObject* f = *fLink; f; f = f->nextSibling)
        constructClips(f);
    // A clip removed by the rebuild hears Unload as one a removal tag takes away.
    for (DisplayObject* o : gone) {
        o->nextSibling = nullptr;
        if (lingersForUnload(o))
            moveToUnloadDepth(target, o);
        else
            destroyObject(o);
    }
    target->lastChildHint = nullptr;
    target->markDirty();
    m_changed = true;
    m_mergeTarget = nullptr;
}

// ---- Background -----------------------------------------------------------------------

void Display::offerBackgroundColor(int32_t color, int32_t priority)
{
    if (priority <= m_backgroundPriority)
        return;
    if (color != m_backgroundColor)
        m_changed = true;
    m_backgroundColor = color;
    m_backgroundPriority = priority;
}

void Display::resetBackgroundColor()
{
    if (m_backgroundPriority > 1)
        return;
    m_backgroundColor = -1;
    m_backgroundPriority = 0;
    m_changed = true;
}

// ---- Timelines ------------------------------------------------------------------------

void Display::addTimeline(StageTimeline* t)
{
    if (t->listIndex >= 0)
        return;
    // No compaction here: a walk of the list (the frame advance, an event sent to every
    // clip) may be placing this timeline, and moving the entries would make it pass some.
    t->listIndex = static_cast<int32_t>(m_timelines.size());
    m_timelines.push_back(t);
}

void Display::compactTimelines()
{
    size_t out = 0;
    for (StageTimeline* t : m_timelines) {
        if (!t)
            continue;
        t->listIndex = static_cast<int32_t>(out);
        m_timelines[out++] = t;
    }
    m_timelines.resize(out);
}

void Display::forgetTimeline(StageTimeline* t)
{
    initQueue().cancelEntriesOf(t, false);
    constructQueue().cancelEntriesOf(t, false);
    mainQueue().cancelEntriesOf(t, false);
    pendingQueue().cancelEntriesOf(t, false);
    const Timeline* whole = t->self();
    for (ActionRunner* r = topRunner(); r; r = r->m_next) {
        if (r->m_target == whole) {
            r->m_target = nullptr;
            r->m_targetValid = false;
        }
        if (r->m_thisClip == whole)
            r->m_thisClip = nullptr;
        if (r->m_ownsQueue && r->m_queue)
            r->m_queue->cancelEntriesOf(t, false);
    }
    if (t->listIndex >= 0 && t->listIndex < static_cast<int32_t>(m_timelines.size()) &&
        m_timelines[t->listIndex] == t) {
        m_timelines[t->listIndex] = nullptr;
    }
    t->listIndex = -1;
}

// ---- Queues ---------------------------------------------------------------------------

void Display::endScriptThread()
{
    ActionRunner* r = popRunner();
    if (!r)
        return;
    delete r;
    if (runnerCount() == 0 && m_services)
        if (ScriptRunner* runner = m_services->scriptRunner())
            runner->safePoint();
}

} // namespace vx
