#include "movie/player/KeyInput.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "movie/display/ClipActions.h"
#include "movie/display/StageEvents.h"
#include "movie/display/StageTimeline.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/ObjectBounds.h"
#include "movie/records/ButtonCharacter.h"
#include "movie/display/SpriteFirstFrame.h"
#include "movie/display/ButtonMachine.h"
#include "movie/records/Character.h"
#include "movie/player/HostInterface.h"
#include "movie/player/LevelNumbers.h"
#include "movie/player/PlayerServices.h"
#include "movie/records/Dictionary.h"
#include "movie/display/Display.h"
#include "movie/display/EditTextHooks.h"
#include "movie/player/MouseInput.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"

namespace vx {

// ---- Script key codes ---------------------------------------------------------------

int32_t KeyEvent::scriptKeyCode() const
{
    if (m_scriptKeyCode != -1)
        return m_scriptKeyCode;
    int32_t k = -1;
    if (special) {
        struct Command {
            int32_t command, key;
        };
        static constexpr Command commands[] = {
            {1, 37},  {2, 39},  {3, 36},  {4, 35},  {5, 45},  {6, 46},  {7, 12},  {8, 8},   {13, 13},
            {14, 38}, {15, 40}, {16, 33}, {17, 34}, {18, 9},  {19, 27}, {22, 19}, {23, 20}, {24, 144},
            {25, 145}, {32, 32}, {56, 91}, {57, 92}, {58, 93}, {101, 16}, {102, 17}, {104, 18},
        };
        if (code >= 41 && code <= 55)
            k = code + 71;
        for (const Command& c : commands)
            if (c.command == code)
                k = c.key;
    } else if (keypad) {
        k = code >= 48 ? code + 48 : code + 64;
    } else if (code >= 'a' && code <= 'z') {
        k = code - 32;
    } else if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == 19) {
        k = code;
    } else if (code >= 33 && code <= 126) {
        // The punctuation of a US keyboard: the key that types the character.
        static constexpr struct {
            char c;
            int16_t key;
        } punctuation[] = {
            {'!', 49},  {'"', 222}, {'#', 51},  {'$', 52},  {'%', 53},  {'&', 55},  {'\'', 222}, {'(', 57},
            {')', 48},  {'*', 56},  {'+', 187}, {',', 188}, {'-', 189}, {'.', 190}, {'/', 191},  {':', 186},
            {';', 186}, {'<', 188}, {'=', 187}, {'>', 190}, {'?', 191}, {'@', 50},  {'[', 219},  {'\\', 220},
            {']', 221}, {'^', 54},  {'_', 189}, {'`', 192}, {'{', 219}, {'|', 220}, {'}', 221},  {'~', 192},
        };
        for (const auto& p : punctuation)
            if (p.c == code)
                k = p.key;
    } else {
        k = code;
    }
    m_scriptKeyCode = k;
    return k;
}

// ---- Records --------------------------------------------------------------------------

void KeyInput::watch(DisplayObject* o)
{
    if (o)
        o->flags |= DisplayObject::kWatched;
}

void KeyInput::takeKeyContext()
{
    m_keyContext = nullptr;
    m_keyContextObject = nullptr;
    DisplayObject* field = m_focusObject;
    if (!field || !field->character || field->character->type != CharacterType::EditText || !field->timeline)
        return;
    MoviePlayer* movie = field->timeline->movie();
    if (!movie)
        return;
    m_keyContext = movie->securityContext();
    m_keyContextObject = field;
    watch(field);
}

void KeyInput::objectGone(DisplayObject* o)
{
    // The focus rectangle goes with the object it outlines.
    const bool outlined = o == m_keyboardFocus.object || o == m_focusObject;
    if (m_keyContextObject == o) {
        m_keyContextObject = nullptr;
        m_keyContext = nullptr;
    }
    if (m_focusObject == o)
        m_focusObject = nullptr;
    if (m_selectionFocus == o)
        m_selectionFocus = nullptr;
    if (m_savedFocus == o)
        m_savedFocus = nullptr;
    if (m_keyboardFocus.object == o)
        m_keyboardFocus = FocusRecord();
    if (m_lastKeyboardFocus.object == o)
        m_lastKeyboardFocus = FocusRecord();
    m_tabList.erase(std::remove(m_tabList.begin(), m_tabList.end(), o), m_tabList.end());
    if (outlined)
        setFocusRect(Rect());
}

void KeyInput::reset()
{
    m_keyContext = nullptr;
    m_keyContextObject = nullptr;
    m_focusObject = nullptr;
    m_selectionFocus = nullptr;
    m_savedFocus = nullptr;
    m_focusSaved = false;
    m_keyboardFocus = FocusRecord();
    m_lastKeyboardFocus = FocusRecord();
    m_focusRect.setEmpty();
    m_tabList.clear();
    m_keyFlags = 0;
}

void KeyInput::handleKeyDown(const KeyEvent& event)
{
    if (m_core.obeyQuit())
        return;
    m_lastKeyEvent = event;
    takeKeyContext();
    m_keyIsDown = true;
    m_keyFlags = 1;
    dispatchClipEventToAll(m_core, ClipEvent::kKeyDown, true);
    m_keyFlags &= ~1;
    raiseInputEvent(m_core, 0, "Key", "onKeyDown");
}

void KeyInput::handleKeyUp(const KeyEvent& event)
{
    if (m_core.obeyQuit())
        return;
    m_lastKeyEvent = event;
    takeKeyContext();
    m_keyIsDown = false;
    raiseInputEvent(m_core, ClipEvent::kKeyUp, "Key", "onKeyUp");
}

namespace {

// Whether the clip actions of a clip take a key: a key-press record for its code.
bool clipTakesKey(const DisplayObject& o, int32_t code)
{
    const ClipActions* actions = o.stageTimeline ? o.stageTimeline->clipActions.get() : nullptr;
    if (!actions)
        return false;
    bool takes = false;
    for (const ClipActions::Block& block : actions->blocks()) {
        if (block.allEvents & ClipEvent::kKeyPress) {
            actions->walk(block, [&](const ClipActions::Record& r) {
                takes = takes || ((r.events & ClipEvent::kKeyPress) && r.keyCode == code);
            });
        }
    }
    return takes;
}

} // namespace

bool KeyInput::handleKeyEvent(const KeyEvent& event, int32_t* direction)
{
    if (direction)
        *direction = 0;
    if (m_core.obeyQuit())
        return false;
    m_tabList.clear();
    m_tabExplicit = false;
    walkTabOrder(m_core.display().root());

    // Second-form buttons whose condition names the key run those actions, focused or not.
    // A shortcut key works whatever the tab order says: buttons left out of it (tabEnabled
    // false, tabChildren false above them, or no tabIndex once others have one) still hear it.
    // A switched-off button ("enabled" false) does not hear its key, as it hears no pointer.
    // Reading "enabled" runs a getter a script may have given it, which may remove any
    // object: the list forgets what goes meanwhile.
    struct Listeners : DisplayObjectWatcher {
        std::vector<DisplayObject*> list;
        void objectGone(DisplayObject* o) override
        {
            std::replace(list.begin(), list.end(), o, static_cast<DisplayObject*>(nullptr));
        }
    } listeners;
    listeners.list = keyListeners(m_core.display().root());
    for (DisplayObject* o : listeners.list)
        watch(o);
    for (size_t i = 0; i < listeners.list.size(); ++i) {
        DisplayObject* o = listeners.list[i];
        if (!o)
            continue;
        // A clip acting as a button runs its key-press clip actions for the key at once.
        if (hasButtonHandlers(*o)) {
            if (clipTakesKey(*o, event.code) && ButtonMachine::readEnabled(o) && listeners.list[i] &&
                dispatchClipEvent(*o->timeline, ClipEvent::kKeyPress, event.code)) {
                m_core.runQueues();
                m_core.repaint();
                return true;
            }
            continue;
        }
        if (!o->character || o->character->type != CharacterType::Button || !isSecondFormButton(*o->character))
            continue;
        ButtonConditionReader conditions(*o->character);
        ButtonCondition cond;
        while (conditions.next(cond)) {
            if (cond.keyCode() == 0 || cond.keyCode() != event.code || cond.length <= 0)
                continue;
            if (!ButtonMachine::readEnabled(o) || !listeners.list[i])
                break;
            Timeline* target = o->parent ? o->parent->timeline : nullptr;
            if (!target)
                break;
            m_core.display().mainQueue().queue(cond.actions, cond.offset, target, -1, nullptr, cond.length);
            m_core.runQueues();
            m_core.repaint();
            return true;
        }
    }
    // A keyDown handler that moved the focus itself has used the key.
    if (m_keyFlags & 2) {
        m_keyFlags = 0;
        return true;
    }
    // Then the focused text field takes its keys (Tab moves on from it).
    if (const TextFieldServices* text = textFieldServices(); text && text->key && m_focusObject &&
        text->key(m_core.player(), *m_focusObject, event))
        return true;
    return handleNavigationKey(event, direction);
}

void KeyInput::handleFocusChange(bool gained)
{
    if (!gained)
        setKeyboardFocus(nullptr);
}

// ---- Navigation -----------------------------------------------------------------------

bool KeyInput::handleNavigationKey(const KeyEvent& event, int32_t* direction)
{
    // Space comes typed, as a character; the other navigation keys as key commands.
    if (!event.special && event.code != KeyEvent::kSpace)
        return m_keyboardFocus.object != nullptr;
    if (event.code == KeyEvent::kTab) {
        if (!m_keyboardFocus.object)
            m_keyboardFocus = m_lastKeyboardFocus;
        m_lastKeyboardFocus = m_keyboardFocus;
        tabFocus(event.shift != 0, direction);
        return m_keyboardFocus.object != nullptr;
    }
    if (!m_keyboardFocus.object || m_focusRect.isEmpty())
        return false;
    m_lastKeyboardFocus = m_keyboardFocus;
    switch (event.code) {
    case KeyEvent::kLeft: arrowFocus(3); break;
    case KeyEvent::kRight: arrowFocus(2); break;
    case KeyEvent::kUp: arrowFocus(0); break;
    case KeyEvent::kDown: arrowFocus(1); break;
    case KeyEvent::kEnter:
    case KeyEvent::kSpace:
        pressFocusedButton();
        // The press may have removed the focused object: the focus moves on.
        if (!m_keyboardFocus.object)
            tabFocus(false, nullptr);
        break;
    default:
        break;
    }
    return m_keyboardFocus.object != nullptr;
}

bool KeyInput::readTabEnabled(const DisplayObject* o, int32_t& tabIndex) const
{
    tabIndex = o->parent ? o->extras().tabIndex : -1;
    if (o->characterType() == static_cast<int32_t>(CharacterType::EditText)) {
        const TextFieldServices* text = textFieldServices();
        return text && text->tabStop && text->tabStop(*o) && readBoolProperty(*o, "tabEnabled", true);
    }
    // Buttons and clips acting as buttons take part unless "tabEnabled" says no; other
    // clips only with a tab index or when "tabEnabled" says yes.
    if (ButtonMachine::isButtonLike(o))
        return readBoolProperty(*o, "tabEnabled", true);
    return (o->characterType() == static_cast<int32_t>(CharacterType::Sprite) ||
            o->characterType() == static_cast<int32_t>(CharacterType::PlayerSprite)) &&
           (tabIndex != -1 || (o->ownsTimeline && readBoolProperty(*o, "tabEnabled", false)));
}

void KeyInput::walkTabOrder(DisplayObject* root)
{
    // Depth first in list order, without recursion. Reading "tabEnabled" and
    // "tabChildren" runs the getters a script gave them, which may remove any object: the
    // walk forgets what goes meanwhile.
    struct Walk : DisplayObjectWatcher {
        std::vector<DisplayObject*> stack;
        DisplayObject* current = nullptr;
        void push(DisplayObject* o)
        {
            o->flags |= DisplayObject::kWatched;
            stack.push_back(o);
        }
        void objectGone(DisplayObject* o) override
        {
            std::replace(stack.begin(), stack.end(), o, static_cast<DisplayObject*>(nullptr));
            if (current == o)
                current = nullptr;
        }
    } walk;
    auto pushChildren = [&walk](DisplayObject* parent) {
        const size_t at = walk.stack.size();
        for (DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
            walk.push(c);
        std::reverse(walk.stack.begin() + static_cast<std::ptrdiff_t>(at), walk.stack.end());
    };
    pushChildren(root);
    while (!walk.stack.empty()) {
        DisplayObject* o = walk.stack.back();
        walk.stack.pop_back();
        if (!o)
            continue;
        walk.current = o;
        const int32_t index = o->extras().tabIndex;
        if (index != -1 && !m_tabExplicit) {
            // From the first explicit index on, objects without one leave the order.
            m_tabExplicit = true;
            m_tabList.clear();
        }
        if (!(o->flags & DisplayObject::kVisible))
            continue;
        // While the settings dialog is up only its own level takes part.
        if (m_focusSaved && o->parent == root && o->depth != kReservedLevel)
            continue;
        int32_t tabIndex = -1;
        const bool enabled = readTabEnabled(o, tabIndex);
        if (!walk.current)
            continue;
        if (enabled && (!m_tabExplicit || index != -1)) {
            m_tabList.push_back(o);
            watch(o);
        }
        if (o->characterType() == static_cast<int32_t>(CharacterType::Button))
            continue;
        if (o->ownsTimeline && (o->characterType() == static_cast<int32_t>(CharacterType::Sprite) ||
                                o->characterType() == static_cast<int32_t>(CharacterType::PlayerSprite)) &&
            !readBoolProperty(*o, "tabChildren", true))
            continue;
        if (walk.current)
            pushChildren(o);
    }
}

std::vector<DisplayObject*> KeyInput::keyListeners(DisplayObject* root) const
{
    // Depth first in list order, as the tab order walks, over what shows; nothing runs here.
    std::vector<DisplayObject*> out, stack;
    auto pushChildren = [&stack](DisplayObject* parent) {
        const size_t at = stack.size();
        for (DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
            stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
    };
    pushChildren(root);
    while (!stack.empty()) {
        DisplayObject* o = stack.back();
        stack.pop_back();
        if (!(o->flags & DisplayObject::kVisible))
            continue;
        // While the settings dialog is up only its own level takes part.
        if (m_focusSaved && o->parent == root && o->depth != kReservedLevel)
            continue;
        if (o->characterType() == static_cast<int32_t>(CharacterType::Button)) {
            out.push_back(o);
            continue;
        }
        if (hasButtonHandlers(*o))
            out.push_back(o);
        pushChildren(o);
    }
    return out;
}

int64_t KeyInput::tabKey(int32_t tabIndex, const Rect& bounds)
{
    if (tabIndex != -1)
        return tabIndex;
    return bounds.isEmpty() ? 0 : int64_t(bounds.xmin) / 3 + int64_t(bounds.ymin) * 2;
}

std::vector<KeyInput::FocusRecord> KeyInput::buildTabOrder(std::vector<int64_t>* keysOut)
{
    m_tabList.clear();
    m_tabExplicit = false;
    walkTabOrder(m_core.display().root());
    struct Entry {
        FocusRecord record;
        int64_t key;
        size_t order;
    };
    std::vector<Entry> entries;
    for (DisplayObject* o : m_tabList) {
        Entry e;
        e.record.object = o;
        e.record.bounds = stageBounds(o);
        e.key = tabKey(o->extras().tabIndex, e.record.bounds);
        e.order = entries.size();
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<FocusRecord> records;
    if (keysOut)
        keysOut->clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        records.push_back(entries[i].record);
        if (keysOut)
            keysOut->push_back(m_tabExplicit ? static_cast<int64_t>(i) : entries[i].key);
    }
    return records;
}

void KeyInput::tabFocus(bool backwards, int32_t* direction)
{
    DisplayObject* current = m_keyboardFocus.object;
    int64_t k = -1;
    const int32_t currentIndex = current ? current->extras().tabIndex : -1;
    if (current)
        k = tabKey(currentIndex, m_keyboardFocus.bounds);
    // The roll-out of the object left and the getters the walk runs may remove it: the
    // move starts from where it was.
    std::optional<DisplayObjectLifeline> currentAlive;
    if (current)
        currentAlive.emplace(*current);
    clearButtonFocus();
    std::vector<int64_t> keys;
    const std::vector<FocusRecord> order = buildTabOrder(&keys);
    if (currentAlive && !currentAlive->alive())
        current = nullptr;
    if (order.empty()) {
        setKeyboardFocus(nullptr);
        if (direction)
            *direction = backwards ? -1 : 1;
        return;
    }
    const int n = static_cast<int>(order.size());
    if (current && currentIndex != -1) {
        for (int i = 0; i < n; ++i)
            if (order[i].object == current)
                k = keys[i];
    }
    int chosen = -1;
    if (!backwards) {
        for (int i = 0; i < n && chosen < 0; ++i)
            if (keys[i] > k)
                chosen = i;
        if (chosen >= 0 && order[chosen].object == current)
            chosen = chosen + 1 < n ? chosen + 1 : -1;
        if (chosen < 0) {
            if (direction) {
                *direction = 1;
                return;
            }
            chosen = 0;
        }
    } else {
        if (k != -1) {
            for (int i = n - 1; i >= 0 && chosen < 0; --i)
                if (keys[i] < k)
                    chosen = i;
            if (chosen >= 0 && order[chosen].object == current)
                chosen = chosen - 1;
        }
        if (chosen < 0) {
            if (direction) {
                *direction = -1;
                return;
            }
            chosen = n - 1;
        }
    }
    setKeyboardFocus(order[chosen].object);
}

DisplayObject* KeyInput::pickNextFocus(const Rect& r, int32_t d, DisplayObject* a, const Rect& ra, DisplayObject* b,
                                       const Rect& rb)
{
    if (!a)
        return b;
    if (!b)
        return a;
    auto overlaps = [&](const Rect& c) {
        if (d == 0 || d == 1)
            return c.xmin <= r.xmax && r.xmin <= c.xmax;
        return c.ymin <= r.ymax && r.ymin <= c.ymax;
    };
    const bool oa = overlaps(ra), ob = overlaps(rb);
    if (oa != ob)
        return oa ? a : b;
    if (!oa && d == 1) {
        const bool belowA = r.ymax < ra.ymin, belowB = r.ymax < rb.ymin;
        if (belowA != belowB)
            return belowA ? b : a;
    }
    auto distance = [&](const Rect& c) {
        const double gx = c.xmax < r.xmin ? double(r.xmin) - c.xmax : r.xmax < c.xmin ? double(c.xmin) - r.xmax : 0.0;
        const double gy = c.ymax < r.ymin ? double(r.ymin) - c.ymax : r.ymax < c.ymin ? double(c.ymin) - r.ymax : 0.0;
        return std::sqrt(gx * gx + gy * gy);
    };
    return distance(ra) < distance(rb) ? a : b;
}

void KeyInput::arrowFocus(int32_t d)
{
    FocusRecord kept = m_keyboardFocus;
    std::optional<DisplayObjectLifeline> keptAlive;
    if (kept.object)
        keptAlive.emplace(*kept.object);
    clearButtonFocus();
    // The roll-out of the focused button may have removed it: the move starts from where
    // it was.
    if (keptAlive && !keptAlive->alive())
        kept.object = nullptr;
    FocusRecord best[4];
    const Rect& r = kept.bounds;
    const std::vector<FocusRecord> order = buildTabOrder();
    if (keptAlive && !keptAlive->alive())
        kept.object = nullptr;
    for (const FocusRecord& c : order) {
        if (c.object == kept.object || c.bounds.isEmpty() || r.isEmpty())
            continue;
        const bool fits[4] = {c.bounds.ymax < r.ymax, r.ymax < c.bounds.ymax, r.xmax < c.bounds.xmax,
                              c.bounds.xmin < r.xmin};
        for (int k = 0; k < 4; ++k) {
            if (!fits[k])
                continue;
            DisplayObject* won = pickNextFocus(r, k, c.object, c.bounds, best[k].object, best[k].bounds);
            if (won == c.object)
                best[k] = c;
        }
    }
    if (d >= 0 && d < 4 && best[d].object)
        setKeyboardFocus(best[d].object);
    else if (kept.object)
        setKeyboardFocus(kept.object);
}

void KeyInput::saveAndClearFocus()
{
    m_savedFocus = m_focusObject;
    m_focusSaved = true;
    watch(m_savedFocus);
    if (m_focusObject)
        setKeyboardFocus(nullptr);
}

void KeyInput::restoreSavedFocus()
{
    if (!m_focusSaved)
        return;
    DisplayObject* saved = m_savedFocus;
    m_savedFocus = nullptr;
    m_focusSaved = false;
    if (saved && saved != m_focusObject)
        setKeyboardFocus(saved);
}

void KeyInput::captureTextFocus()
{
    m_savedTextFocus = SavedTextFocus();
    const TextFieldServices* text = textFieldServices();
    if (m_focusObject && text && text->saveFocus)
        text->saveFocus(*m_focusObject, m_savedTextFocus);
}

void KeyInput::clearFieldSelection(DisplayObject* field)
{
    const TextFieldServices* text = textFieldServices();
    // What the input method was composing in it is not its text: the composition goes on
    // for the object that has the focus next.
    if (field && text && text->composition)
        text->composition(m_core.player(), *field, "");
    // Collapsed onto its caret, so a field left behind shows no highlight.
    int32_t begin = 0, end = 0, caret = 0;
    if (field && text && text->selection && text->setSelection && text->selection(*field, begin, end, caret) &&
        begin != end)
        text->setSelection(*field, caret, caret);
}

void KeyInput::setKeyboardFocus(DisplayObject* object)
{
    // The button handlers run on the way (the roll-out of the button left, the roll-over
    // of this one) may remove the object: the focus then goes to nothing.
    std::optional<DisplayObjectLifeline> target;
    if (object)
        target.emplace(*object);
    clearButtonFocus();
    if (target && !target->alive())
        object = nullptr;
    if (object != m_focusObject)
        clearFieldSelection(m_focusObject);
    m_selectionFocus = object;
    watch(object);
    if (object) {
        showButtonFocus(object, false, true);
        if (!target->alive())
            object = nullptr;
    }
    moveFocus(object);
}

void KeyInput::focusTextField(DisplayObject* field)
{
    if (field == m_focusObject)
        return;
    clearFieldSelection(m_focusObject);
    m_selectionFocus = field;
    watch(field);
    moveFocus(field);
}

void KeyInput::dropTextFocus()
{
    DisplayObject* field = m_focusObject;
    if (!field || field->characterType() != static_cast<int32_t>(CharacterType::EditText))
        return;
    clearFieldSelection(field);
    m_selectionFocus = nullptr;
    moveFocus(nullptr);
}

void KeyInput::moveFocus(DisplayObject* object)
{
    m_keyboardFocus.object = object;
    m_keyboardFocus.bounds = object ? stageBounds(object) : Rect();
    DisplayObject* old = m_focusObject;
    m_focusObject = object;
    // The field left takes its caret away and the field reached shows its own.
    if (old != object) {
        if (old)
            old->markDirty();
        if (object)
            object->markDirty();
        const TextFieldServices* text = textFieldServices();
        if (text && text->focusMoved)
            text->focusMoved(m_core.player(), object);
    }
    m_core.mouseInput().setMouseState(-1);
    // A focus handler may move the focus again (a field that keeps it until its text is
    // right): the later move wins and tells its own events.
    const uint32_t move = old != object ? ++m_focusMoves : m_focusMoves;
    focusMoved(m_core, old, object, [this, move] { return m_focusMoves != move; });
}

void KeyInput::showButtonFocus(DisplayObject* object, bool down, bool repaint)
{
    if (!object)
        return;
    const int32_t type = object->characterType();
    if (type == static_cast<int32_t>(CharacterType::EditText)) {
        // A field reached by Tab or by script takes the typing focus with its whole text
        // selected, so what is typed next replaces it; the field it leaves shows no selection.
        if (object != m_focusObject) {
            clearFieldSelection(m_focusObject);
            const TextFieldServices* text = textFieldServices();
            if (text && text->setSelection)
                text->setSelection(*object, 0, INT32_MAX);
            if (repaint)
                m_core.repaint();
        }
        return;
    }
    if (type == static_cast<int32_t>(CharacterType::Button) || type == static_cast<int32_t>(CharacterType::Sprite) ||
        type == static_cast<int32_t>(CharacterType::PlayerSprite)) {
        // The getters the machine reads ("enabled", "trackAsMenu") may remove the object.
        DisplayObjectLifeline alive(*object);
        if (m_core.display().buttons().doButtonEvent(object, down)) {
            // The rectangle shows unless the object (or, when it says nothing, the
            // stage's switch) turns it off.
            setFocusRect(alive.alive() && focusRectEnabled(object) ? stageBounds(object) : Rect());
            m_core.runQueues();
            if (repaint)
                m_core.repaint();
            m_core.mouseInput().updateCursor();
        }
    }
    m_core.mouseInput().setMouseState(down ? 1 : 0);
}

bool KeyInput::focusRectEnabled(const DisplayObject* object) const
{
    const uint8_t own = object ? object->extras().focusRect : 255;
    return own == 255 ? m_focusRectSwitch : own != 0;
}

void KeyInput::setFocusRectSwitch(bool on)
{
    m_focusRectSwitch = on;
    refreshFocusRect(nullptr);
}

void KeyInput::refreshFocusRect(const DisplayObject* object)
{
    DisplayObject* focus = m_focusObject;
    if (!focus || m_focusRect.isEmpty())
        return;
    if (object) {
        const DisplayObject* o = focus;
        while (o && o != object)
            o = o->parent;
        if (!o)
            return;
    }
    setFocusRect(focusRectEnabled(focus) ? stageBounds(focus) : Rect());
}

void KeyInput::setFocusRect(const Rect& r)
{
    if (r.isEmpty() && m_focusRect.isEmpty())
        return;
    if (!r.isEmpty() && !m_focusRect.isEmpty() && r.xmin == m_focusRect.xmin && r.xmax == m_focusRect.xmax &&
        r.ymin == m_focusRect.ymin && r.ymax == m_focusRect.ymax)
        return;
    m_focusRect = r;
    // The rectangle is drawn over the whole stage: the next repaint draws it all.
    m_core.display().root()->markDirty();
    m_core.display().markChanged();
}

void KeyInput::clearButtonFocus()
{
    if (m_core.display().buttons().doButtonEvent(nullptr, false)) {
        setFocusRect(Rect());
        m_core.runQueues();
        m_core.repaint();
        m_core.mouseInput().updateCursor();
    }
    m_core.mouseInput().setMouseState(0);
}

void KeyInput::pressFocusedButton()
{
    DisplayObject* o = m_keyboardFocus.object;
    if (o && ButtonMachine::isButtonLike(o)) {
        showButtonFocus(o, true, true);
        // The press's actions may remove the button.
        if (m_keyboardFocus.object == o)
            showButtonFocus(o, false, true);
    }
    m_core.mouseInput().setMouseState(-1);
}

void KeyInput::mouseTookOver()
{
    if (m_keyboardFocus.object) {
        m_lastKeyboardFocus = m_keyboardFocus;
        m_keyboardFocus = FocusRecord();
    }
    setFocusRect(Rect());
}

// ---- Bounds ---------------------------------------------------------------------------

Rect KeyInput::stageBounds(const DisplayObject* object)
{
    Matrix toStage = object->matrixToStage(false);
    Rect out;
    const Character* c = object->character;
    if (c && c->type == CharacterType::Button && c->movie) {
        ButtonRecordReader records(*c);
        ButtonRecord r;
        while (records.next(r)) {
            if (!(r.flags & ButtonRecord::kHitArea))
                continue;
            const Character* shape = c->movie->dictionary().findCharacter(r.characterId);
            if (!shape)
                continue;
            Matrix m = r.matrix;
            Matrix outer = toStage;
            // A sprite covers what its first frame shows (the same as it is hit over).
            if (shape->type == CharacterType::Sprite)
                out = Rect::unite(out, spriteFirstFrameBounds(*shape, Matrix::concat(m, outer)));
            else if (!shape->bounds.isEmpty())
                out = Rect::unite(out, Matrix::transformRect(Matrix::concat(m, outer), shape->bounds));
        }
        return out;
    }
    // A clip seen through a scroll rectangle shows its window.
    if (Point origin; object->scrollOrigin(origin))
        return Matrix::transformRect(toStage, ObjectBounds::localBounds(*object, true));
    // What the object draws itself (a clip's drawing, a field's rectangle as it sized
    // itself), then, for clips, their children's content.
    if (const Rect own = ObjectBounds::characterBounds(*object, true); !own.isEmpty())
        out = Matrix::transformRect(toStage, own);
    std::vector<const DisplayObject*> work;
    for (const DisplayObject* ch = object->firstChild; ch; ch = ch->nextSibling)
        work.push_back(ch);
    while (!work.empty()) {
        const DisplayObject* o = work.back();
        work.pop_back();
        const Rect own = o->character && o->character->type != CharacterType::Button
                             ? ObjectBounds::characterBounds(*o, true)
                             : Rect();
        if (!own.isEmpty())
            out = Rect::unite(out, Matrix::transformRect(o->matrixToStage(false), own));
        for (const DisplayObject* ch = o->firstChild; ch; ch = ch->nextSibling)
            work.push_back(ch);
    }
    return out;
}

} // namespace vx
