#include "movie/display/ButtonMachine.h"

#include "movie/display/ActionQueue.h"
#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/records/ButtonCharacter.h"
#include "movie/records/Character.h"
#include "movie/records/MovieContext.h"
#include "movie/records/Dictionary.h"
#include "movie/display/PlaceRecord.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"

namespace vx {

namespace {

// The sound entry of each transition's ButtonSoundsDef (-1: none).
constexpr int kTransitionSound[9] = {1, 0, 2, 3, -1, -1, 0, 1, 0};

// Button record bits shown in each visual state 0..4.
constexpr uint8_t kStateRecords[5] = {0, ButtonRecord::kUp, ButtonRecord::kOver, ButtonRecord::kDown,
                                      ButtonRecord::kOver};

constexpr int kStateShift = 13;

// The clip event each transition raises on a clip acting as a button.
constexpr uint32_t kTransitionEvent[9] = {ClipEvent::kRollOver, ClipEvent::kRollOut,        ClipEvent::kPress,
                                          ClipEvent::kRelease,  ClipEvent::kDragOut,        ClipEvent::kDragOver,
                                          ClipEvent::kReleaseOutside, ClipEvent::kDragOver, ClipEvent::kDragOut};

bool isButtonCharacter(const DisplayObject* o)
{
    return o && o->character && o->character->type == CharacterType::Button;
}

bool isClipButton(const DisplayObject* o)
{
    return o && o->character && o->ownsTimeline && o->timeline &&
           (o->character->type == CharacterType::Sprite || o->character->type == CharacterType::PlayerSprite);
}

StageTimeline* parentTimeline(const DisplayObject* o)
{
    return o->parent ? o->parent->stageTimeline : nullptr;
}

} // namespace

int32_t ButtonMachine::visualState(const DisplayObject* button)
{
    return static_cast<int32_t>((button->flags & DisplayObject::kButtonStateMask) >> kStateShift);
}

bool ButtonMachine::isButtonLike(const DisplayObject* o)
{
    // Clips act as buttons once their clip actions or handlers take button events.
    return isButtonCharacter(o) || (o && hasButtonHandlers(*o));
}

bool ButtonMachine::readEnabled(const DisplayObject* o)
{
    return !o || readBoolProperty(*o, "enabled", true);
}

bool ButtonMachine::readTrackAsMenu(const DisplayObject* o)
{
    return o && readBoolProperty(*o, "trackAsMenu", isButtonCharacter(o) && o->character->shapeFlags != 0);
}

void ButtonMachine::watch(DisplayObject* o)
{
    if (o)
        o->flags |= DisplayObject::kWatched;
}

void ButtonMachine::objectGone(DisplayObject* o)
{
    if (o == m_tracked)
        m_tracked = nullptr;
    if (o == m_current)
        m_current = nullptr;
}

void ButtonMachine::reset()
{
    m_tracked = nullptr;
    m_current = nullptr;
    m_state = kIdle;
    m_identity = Identity();
}

bool ButtonMachine::doButtonEvent(DisplayObject* object, bool down)
{
    bool changed = false;
    // Leaving one button and entering another is one call: after the first button went
    // idle the machine runs again for the new object. Three rounds suffice (a release
    // off the pressed button drags out, releases outside and enters what is under the
    // pointer); the bound keeps a damaged state from looping.
    for (int round = 0; round < 3; ++round) {
        if (!m_tracked) {
            m_state = kIdle;
            m_identity = Identity();
        }
        m_current = object;
        watch(object);

        bool taken = true;
        switch (m_state) {
        case kIdle:
            // "trackAsMenu" and "enabled" may be getters of a script's, which may remove
            // any object: the watched slots tell what is left afterwards.
            if (!object)
                taken = false;
            else if (!down)
                take(kIdleToOverUp, object, kOver);
            else if (!readTrackAsMenu(object) || !m_current)
                taken = false;
            else
                take(kIdleToOverDown, object, kDown);
            break;
        case kOver:
            if (object != m_tracked)
                take(kOverUpToIdle, m_tracked, kIdle);
            else if (down)
                take(kOverUpToOverDown, m_tracked, kDown);
            else
                taken = false;
            break;
        case kDown:
            if (object == m_tracked && down)
                taken = false;
            else if (object == m_tracked)
                take(kOverDownToOverUp, m_tracked, kOver);
            else if (!readTrackAsMenu(m_tracked))
                take(kOverDownToOutDown, m_tracked, kOutDown);
            else
                take(kOverDownToIdle, m_tracked, kIdle);
            break;
        case kOutDown:
            if (object == m_tracked)
                take(kOutDownToOverDown, m_tracked, kDown);
            else if (!down)
                take(kOutDownToIdle, m_tracked, kIdle);
            else
                taken = false;
            break;
        }
        if (!taken)
            return changed;
        changed = true;
        storeIdentity();
        // The transition's work may have removed the object under the pointer.
        if (m_current && !readEnabled(m_current))
            object = nullptr;
        if (!m_current)
            object = nullptr;
        // A release off the pressed button (it moved away from a still pointer, or the
        // pointer jumped off it) drags out and is then a release outside at once: a
        // button left pressed under a released mouse would run its release actions as
        // the pointer merely passed over it again.
        if (m_state == kOutDown && !down && m_tracked)
            continue;
        if (m_tracked || !object)
            return changed;
    }
    return changed;
}

void ButtonMachine::take(int32_t transition, DisplayObject* object, State next)
{
    m_state = next;
    m_tracked = next == kIdle ? nullptr : object;
    watch(m_tracked);
    if (!object)
        return;
    DisplayObjectLifeline alive(*object);
    if (!readEnabled(object)) {
        m_state = kIdle;
        m_tracked = nullptr;
        if (alive.alive())
            setButtonVisualState(object, 1);
        return;
    }
    // The getter took the object away (the tracked slot forgot it): nothing is left to show.
    if (!alive.alive())
        return;
    setButtonVisualState(object, static_cast<int32_t>(next));
    // Showing the state may have removed nothing but the button's own children; the
    // button itself is still there unless a watcher cleared it.
    raiseButtonTransition(object, transition);
}

void ButtonMachine::storeIdentity()
{
    if (m_state == kIdle || !m_tracked) {
        m_identity = Identity();
        return;
    }
    m_identity.parent = m_tracked->parent;
    m_identity.character = m_tracked->character;
    m_identity.depth = static_cast<uint16_t>(m_tracked->depth);
    m_identity.ratio = m_tracked->extras().ratio;
    m_identity.set = true;
}

void ButtonMachine::buttonPlaced(DisplayObject* button)
{
    if (!m_tracked && m_identity.set && m_state != kIdle && button->parent == m_identity.parent &&
        button->character == m_identity.character && static_cast<uint16_t>(button->depth) == m_identity.depth &&
        button->extras().ratio == m_identity.ratio) {
        m_tracked = button;
        watch(button);
        setButtonVisualState(button, m_state);
        return;
    }
    setButtonVisualState(button, 1);
}

// ---- Transition work ------------------------------------------------------------------

void ButtonMachine::raiseButtonTransition(DisplayObject* object, int32_t transition)
{
    if (!object || transition < 0 || transition > 8)
        return;
    if (isClipButton(object)) {
        dispatchClipEvent(*object->stageTimeline, kTransitionEvent[transition], 0, transition >= kIdleToOverDown);
        return;
    }
    if (!isButtonCharacter(object))
        return;
    queueActions(object, transition);
    // A button's own script object hears the transition through its handler.
    if (object->ownsTimeline && object->stageTimeline)
        queueButtonHandler(*object->stageTimeline, kTransitionEvent[transition]);
    startSound(object, transition);
}

void ButtonMachine::queueActions(DisplayObject* button, int32_t transition)
{
    const Character& c = *button->character;
    StageTimeline* target = parentTimeline(button);
    if (!target)
        return;
    ActionList& queue = m_mainQueue;
    if (isSecondFormButton(c)) {
        const uint16_t bit = static_cast<uint16_t>(1u << transition);
        ButtonConditionReader conditions(c);
        ButtonCondition cond;
        while (conditions.next(cond)) {
            // Each record's actions are read only up to the next record.
            if ((cond.condition & bit) && cond.length > 0)
                queue.queue(cond.actions, cond.offset, target, -1, nullptr, cond.length);
        }
        return;
    }
    if (transition != kOverDownToOverUp)
        return;
    int32_t offset = 0;
    int32_t length = 0;
    if (const uint8_t* actions = firstFormActions(c, offset, length))
        queue.queue(actions, offset, target, -1, nullptr, length);
}

void ButtonMachine::startSound(DisplayObject* button, int32_t transition)
{
    const int entry = kTransitionSound[transition];
    const Character& c = *button->character;
    if (entry < 0 || !c.buttonSounds || !c.movie)
        return;
    uint16_t id = 0;
    SoundInfo info;
    if (!buttonSoundEntry(c, entry, id, info) || id == 0)
        return;
    Character* sound = c.movie->dictionary().findCharacter(id);
    if (!sound || sound->type != CharacterType::Sound)
        return;
    // The sound belongs to the button's movie, not to the clip it lives in: it plays on
    // when the button goes, or the dialog that a close button takes away with it.
    StageTimeline* owner = parentTimeline(button);
    for (DisplayObject* o = button->parent; o; o = o->parent) {
        if (o->stageTimeline && o->stageTimeline->isMainTimeline()) {
            owner = o->stageTimeline;
            break;
        }
    }
    if (owner)
        m_stage.services()->startSound(*owner->self(), sound, info);
}

// ---- Visual states --------------------------------------------------------------------

void ButtonMachine::setButtonVisualState(DisplayObject* button, int32_t state, bool force)
{
    if (!isButtonCharacter(button) || state < 0 || state > 4)
        return;
    const int32_t old = visualState(button);
    if (old == state && !force)
        return;
    const uint8_t before = kStateRecords[old <= 4 ? old : 0];
    const uint8_t after = kStateRecords[state];
    const Character& c = *button->character;
    const bool useFloat = c.movie && c.movie->usesFloatMatrices();
    // A button that shows itself somewhere inside its own records places nothing more:
    // the nesting would never end.
    bool nested = false;
    for (const DisplayObject* p = button->parent; p && !nested; p = p->parent)
        nested = p->character == &c;
    for (int pass = 0; pass < 2; ++pass) {
        ButtonRecordReader records(c);
        ButtonRecord r;
        while (records.next(r)) {
            const bool wasShown = (r.flags & before) != 0;
            const bool shown = (r.flags & after) != 0;
            const int32_t depth = static_cast<int32_t>(r.depth) + button->depth;
            if (pass == 0 && wasShown && !shown) {
                m_stage.removeObject(button, depth);
            } else if (pass == 1 && shown && !wasShown && !nested) {
                Character* child = c.movie ? c.movie->dictionary().findCharacter(r.characterId) : nullptr;
                if (!child || child == &c)
                    continue;
                PlaceRecord place;
                place.initTransforms(useFloat);
                place.character = child;
                place.depth = depth;
                place.matrix = r.matrix;
                place.colorTransform = r.colorTransform;
                place.blendMode = r.blendMode;
                place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
                if (r.filterData) {
                    place.flags |= PlaceRecord::kHasFilters;
                    place.filterData = r.filterData;
                    place.filterLength = r.filterLength;
                }
                place.version = c.movie ? c.movie->movieVersion() : 8;
                m_stage.placeObject(button, place);
            }
        }
    }
    button->flags = (button->flags & ~DisplayObject::kButtonStateMask) |
                    (static_cast<uint32_t>(state) << kStateShift & DisplayObject::kButtonStateMask);
    button->markDirty();
}

} // namespace vx
