#pragma once
// The core's side of the keyboard: key-down and key-up records, key presses that reach
// second-form buttons with a key condition, and the keyboard focus: Tab and Shift+Tab
// move a focus rectangle through the tab order, the arrows move it to the nearest object
// in their direction, Enter and Space press the focused button.

#include <cstdint>
#include <string>
#include <vector>

#include "movie/display/DisplayObject.h"
#include "movie/records/KeyEvent.h"
#include "runtime/Geometry.h"

namespace vx {

class PlayerServices;
struct SecurityContext;

// The focused text field's state kept across a seek, which may rebuild the field: a field
// bound to the same variable at the same depth takes it back when it next reads its
// variable.
struct SavedTextFocus {
    std::string variablePath;  // empty: nothing saved
    int32_t depth = 0;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    int32_t hscroll = 0;
    int32_t scroll = 0;
    bool mouseSelecting = false;
};

class KeyInput : public DisplayObjectWatcher {
public:
    // An object and its bounds in stage twips.
    struct FocusRecord {
        DisplayObject* object = nullptr;
        Rect bounds;
    };

    explicit KeyInput(PlayerServices& core) : m_core(core) {}
    ~KeyInput() override = default;

    // Whether a key going down also goes on as a key event (handleKeyEvent): the keys that
    // move in and between text fields and between buttons. Characters go on as they are
    // typed.
    static bool movesFocus(const KeyEvent& event)
    {
        const int32_t c = event.code;
        return event.special && ((c >= 1 && c <= 6) || c == 8 || (c >= 13 && c <= 19));
    }

    void handleKeyDown(const KeyEvent& event);
    void handleKeyUp(const KeyEvent& event);
    // Buttons listening for the key, then the keyboard navigation. `direction` (may be
    // null) is set to 1 or -1 when Tab ran off the end of the tab order, for the host to
    // move the window focus on. Answers whether the key was taken.
    bool handleKeyEvent(const KeyEvent& event, int32_t* direction = nullptr);
    // The view gained or lost the window focus.
    void handleFocusChange(bool gained);

    // ---- Focus
    bool handleNavigationKey(const KeyEvent& event, int32_t* direction);
    void tabFocus(bool backwards, int32_t* direction);
    void arrowFocus(int32_t direction);  // 0 up, 1 down, 2 right, 3 left
    void setKeyboardFocus(DisplayObject* object);
    // A text field pressed with the mouse takes the typing focus as it stands: its text is
    // not selected (the press puts the caret where it lands, and the field does not scroll
    // to a selection's end first) and no button focus shows.
    void focusTextField(DisplayObject* field);
    // A press off the fields: the focused text field loses its selection and the focus,
    // and the keyboard focus record is cleared (the button machine is left to the press).
    void dropTextFocus();
    void showButtonFocus(DisplayObject* object, bool down, bool repaint);
    void clearButtonFocus();
    void pressFocusedButton();
    // A press or move through the mouse changed a button: the focus rectangle goes and
    // the focus is kept for the next Tab.
    void mouseTookOver();
    void hideFocusRect() { setFocusRect(Rect()); }
    // Shows the focus rectangle at stage bounds (empty: hidden); a change repaints.
    void setFocusRect(const Rect& stageBounds);

    // The objects that take part in the tab order, in display-list order, and their
    // records sorted by key (the explicit tab index's rank, or xmin / 3 + ymin * 2).
    void walkTabOrder(DisplayObject* object);
    // The buttons and clips acting as buttons that may listen for a key, in the walk's order.
    std::vector<DisplayObject*> keyListeners(DisplayObject* root) const;
    std::vector<FocusRecord> buildTabOrder(std::vector<int64_t>* keys = nullptr);
    // The tab order key of an object with the tab index (-1 for none) and stage bounds:
    // the index, or xmin / 3 + ymin * 2 in twips (beyond 32 bits for far-off objects).
    static int64_t tabKey(int32_t tabIndex, const Rect& bounds);
    // The preferred of two candidates for a move from `from` in a direction.
    static DisplayObject* pickNextFocus(const Rect& from, int32_t direction, DisplayObject* a, const Rect& ra,
                                        DisplayObject* b, const Rect& rb);
    // An object's bounds on the stage in twips (a button: its hit area).
    static Rect stageBounds(const DisplayObject* object);

    // ---- State
    const FocusRecord& keyboardFocus() const { return m_keyboardFocus; }
    const Rect& focusRect() const { return m_focusRect; }
    // The stage's `_focusrect` switch: whether objects that say nothing of their own show
    // the focus rectangle.
    bool focusRectSwitch() const { return m_focusRectSwitch; }
    void setFocusRectSwitch(bool on);
    // Whether the object shows a focus rectangle: its own setting, else the switch.
    bool focusRectEnabled(const DisplayObject* object) const;
    // The focus setting of the object (null: the switch) changed: a shown rectangle of the
    // focus object, when it is the object or lies inside it, follows it.
    void refreshFocusRect(const DisplayObject* object);
    DisplayObject* focusObject() const { return m_focusObject; }
    const KeyEvent& lastKeyEvent() const { return m_lastKeyEvent; }
    // The security context of the text field's movie that had the focus when the last key
    // went down (null when none had it): only code that may touch it reads the key.
    SecurityContext* keyContext() const { return m_keyContext; }
    bool keyIsDown() const { return m_keyIsDown; }
    // The focused text field's state around a seek: captured before (cleared when no
    // field has the focus) and cleared after.
    void captureTextFocus();
    void clearSavedTextFocus() { m_savedTextFocus = SavedTextFocus(); }
    const SavedTextFocus& savedTextFocus() const { return m_savedTextFocus; }
    // A script moved the focus: when a keyDown clip event's handler did, the key that went
    // down is used up (its navigation and typing are skipped once).
    void setFocusMovedByHandler()
    {
        if (m_keyFlags & 1)
            m_keyFlags |= 2;
    }
    void reset();

    // A dialog of the player's own takes the keys: the focus is kept aside and cleared,
    // and given back when the dialog goes (unless its object went meanwhile).
    void saveAndClearFocus();
    void restoreSavedFocus();

    void objectGone(DisplayObject* o) override;

private:
    bool readTabEnabled(const DisplayObject* o, int32_t& tabIndex) const;
    void watch(DisplayObject* o);
    // The key event's security context from the focused text field.
    void takeKeyContext();
    // The focus record, the focus object and the redraw and events of a focus move.
    void moveFocus(DisplayObject* object);
    // A text field's selection emptied (nothing for other objects).
    void clearFieldSelection(DisplayObject* field);

    PlayerServices& m_core;
    KeyEvent m_lastKeyEvent;
    SecurityContext* m_keyContext = nullptr;
    DisplayObject* m_keyContextObject = nullptr;  // the text field it came from
    bool m_keyIsDown = true;
    uint8_t m_keyFlags = 0;
    DisplayObject* m_focusObject = nullptr;
    uint32_t m_focusMoves = 0;  // counts the moves of m_focusObject
    DisplayObject* m_selectionFocus = nullptr;
    DisplayObject* m_savedFocus = nullptr;
    bool m_focusSaved = false;
    FocusRecord m_keyboardFocus;
    FocusRecord m_lastKeyboardFocus;
    bool m_focusRectSwitch = true;
    Rect m_focusRect;   // the display's yellow focus rectangle, empty when hidden
    std::vector<DisplayObject*> m_tabList;
    bool m_tabExplicit = false;
    SavedTextFocus m_savedTextFocus;
};

} // namespace vx
