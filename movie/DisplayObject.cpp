/*
 * Manages the life and the rarely set properties of display list objects. Such properties live in
 * a DisplayExtras block that writableExtras allocates on the first real change; the setters
 * compare through extras() first, so storing an equal value allocates nothing. Destruction tells
 * the watchers, then the text services, and then tears down the subtree with a work list instead
 * of recursion. Of the setters, setDrawing alone calls markDirty; after the others, flagging the
 * change is up to the caller.
 */
#include "movie/DisplayObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "movie/Character.h"
#include "movie/DrawingShape.h"
#include "movie/EditTextHooks.h"
#include "movie/Timeline.h"

namespace vx {

// Built on the first call and const: a change goes through writableExtras, which gives the object
// a block of its own.
const DisplayExtras& DisplayExtras::sharedDefault()
{
    static const DisplayExtras shared;
    return shared;
}

namespace {
// A function-local list is complete before a watcher's constructor ends, so it also outlives
// watchers with static storage, whose destructors still use it.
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

void DisplayObjectWatcher::notifyGone(DisplayObject* o)
{
    // A watcher may stop watching other objects meanwhile, never add or remove watchers.
    for (DisplayObjectWatcher* w : watchers())
        w->objectGone(o);
}

// The order matters: watchers and text services are told while children, timeline and extras still
// exist, and destroyChildren reads m_extras, so the extras go last.
DisplayObject::~DisplayObject()
{
    if (flags & kWatched)
        DisplayObjectWatcher::notifyGone(this);
    if (extras().editText) {
        if (const TextFieldServices* text = textFieldServices(); text && text->destroyed)
            text->destroyed(*this);
    }
    destroyChildren();
    if (ownsTimeline)
        delete timeline;
    if (character)
        Character::dropUse(character);
    if (m_extras) {
        // The field is untyped, so the cast is needed for the DrawingState destructor to run. The
        // path comes from strdup and is released with free.
        delete static_cast<DrawingState*>(m_extras->drawing);
        std::free(m_extras->dropTargetPath);
        delete m_extras;
    }
}

DisplayExtras& DisplayObject::writableExtras()
{
    if (!m_extras)
        m_extras = new DisplayExtras();
    return *m_extras;
}

void DisplayObject::setColorTransform(const ColorTransform& c)
{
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

// Keeps a copy of its own, so the caller's string may go afterwards. Null clears the path, and
// equal text keeps the old copy and its address.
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
    if (extras().editText != engine)
        writableExtras().editText = engine;
}

// Takes ownership of d and deletes the drawing it replaces; passing the current one again changes
// nothing.
void DisplayObject::setDrawing(DrawingState* d)
{
    if (extras().drawing == d)
        return;
    DisplayExtras& x = writableExtras();
    delete static_cast<DrawingState*>(x.drawing);
    x.drawing = d;
    markDirty();
}

void DisplayObject::markDirty()
{
    flags |= kChanged;
    // The climb stops at the first ancestor already flagged, trusting that everything above it is
    // flagged too. Code that clears kChildChanged must keep that true, or later changes will not
    // reach the root.
    for (DisplayObject* p = parent; p && !(p->flags & kChildChanged); p = p->parent)
        p->flags |= kChildChanged;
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
        // The lingering list runs through the same nextSibling links and can overlap the child
        // list, so objects already listed are skipped; otherwise they would be deleted twice.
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
    while (!work.empty()) {
        DisplayObject* o = work.back();
        work.pop_back();
        // Children are queued before o is unlinked and deleted; with firstChild null, its
        // destructor finds no children to recurse into. For children A and B, where B holds C, the
        // order is B, C, A.
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            work.push_back(c);
        o->firstChild = nullptr;
        if (o->m_extras)
            o->m_extras->lingeringHead = nullptr;
        o->parent = nullptr;
        o->nextSibling = nullptr;
        delete o;
    }
}

} // namespace vx
