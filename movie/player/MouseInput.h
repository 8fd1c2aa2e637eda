#pragma once
// The core's side of the mouse: the host's move, press, release, wheel and leave calls
// find the button under the pointer (in the display's order, topmost wins), feed the
// stage's button state machine, run the actions that queued, repaint and choose the
// cursor; the mouse is captured while a pressed button is tracked. It also moves a clip
// dragged by a script and keeps the clip's drop target.
//
// Points are in the view's device pixels. A host without a view (the headless player,
// tests) sees the movie at one pixel per pixel.

#include <cstdint>
#include <string>

#include "movie/display/DisplayObject.h"
#include "runtime/Geometry.h"

namespace vx {

class PlayerServices;
class StageRenderer;

class MouseInput : public DisplayObjectWatcher {
public:
    // Cursor kinds of the host's cursor operation.
    enum Cursor : int32_t { kHidden = 0, kArrow = 1, kHand = 2, kGrabHand = 3, kTextBeam = 4 };

    explicit MouseInput(PlayerServices& core) : m_core(core) {}
    ~MouseInput() override = default;

    void handleMouseMove(int32_t x, int32_t y, bool force);
    void handleMouseDown(int32_t x, int32_t y);
    void handleMouseUp(int32_t x, int32_t y);
    // True when something took the wheel (the host then scrolls nothing else).
    bool handleMouseWheel(int32_t x, int32_t y, int32_t delta);
    // left: the pointer left the view (true) or came back (false).
    void handleMouseLeave(bool left);
    // One mouse event through the button machine; answers the button state kept.
    int32_t doMouseEvent(Point point, int32_t down, bool repaint);
    // After the frames of a tick: a pending drag moves, and a still pointer is sent
    // again so that buttons moving under it react.
    void afterFrames();

    // ---- Cursor
    // Hides or shows the cursor; answers whether it was visible before.
    bool showCursor(bool show);
    // The cursor kind for the pointer's situation (also kept as the last kind).
    int32_t readUseHandCursor();
    void updateCursor();

    // ---- Dragging (rectangle in pixels of the clip's parent)
    void startDrag(DisplayObject* clip, bool lockCenter, bool constrain, double left, double top, double right,
                   double bottom);
    void stopDrag();
    // Moves the dragged clip for a pointer point; the point may be adjusted by the
    // constraint.
    void applyDrag(Point& point);
    void updateDropTarget();
    DisplayObject* dragObject() const { return m_dragObject; }

    // ---- Hit testing (device pixels)
    // The topmost button under the point; null outside the view.
    DisplayObject* findObjectUnderMouse(Point point);
    // The topmost visible object of any kind under the point.
    const DisplayObject* hitTestPoint(Point point);
    // The stage view for the host's view (or the movie at 1:1); false without a movie.
    bool setUpStageView(StageRenderer& stage);

    // ---- Text under the pointer
    // What the last mouse event found in a text field: 0 nothing, 1 a link, 2 selectable
    // text.
    int32_t textPointerMode() const { return m_textPointerMode; }
    // The link of the text field under a point (false: none), with its target and the
    // field's object.
    bool textLinkAt(Point point, std::string& url, std::string& target, DisplayObject** field);

    // ---- State
    Point mousePoint() const { return m_mousePoint; }
    int32_t mouseState() const { return m_mouseState; }
    bool buttonIsDown() const { return m_buttonIsDown; }
    DisplayObject* mouseTarget() const { return m_mouseTarget; }
    int32_t cursorKind() const { return m_cursorKind; }
    bool cursorHidden() const { return m_cursorHidden; }
    void setMouseState(int32_t state) { m_mouseState = state; }
    // Stores a pointer position without an event (the host's view tracking).
    void setMousePoint(Point p) { m_mousePoint = p; }
    // Everything unloaded: no target, no drag, the cursor shown.
    void reset();

    void objectGone(DisplayObject* o) override;

    // The clip's target path in slash form: "/" for the root of level 0, "_levelN" for
    // other levels, then "/name" per clip below.
    static std::string slashPath(const DisplayObject* clip);

    // The stage's mapping from twips to raster units now, and the raster's supersampling
    // factor; false without a root movie.
    bool stageToDevice(Matrix& stageMatrix, int32_t& factor);

private:
    bool canTakeInput();
    // Gives a press (0), a move with the button down (1) or a release (2) to the text
    // fields; true when one took it.
    bool textPointer(Point point, int32_t kind);
    int32_t fieldPointerMode(const DisplayObject& field, Point point);
    // Link styles of every field follow the pointer.
    void updateTextLinkHover(Point point);

    PlayerServices& m_core;
    Point m_mousePoint{0x7fffffff, 0x7fffffff};
    int32_t m_mouseState = -1;   // -1 unknown or outside, 0 up, 1 down
    bool m_buttonIsDown = false;
    DisplayObject* m_mouseTarget = nullptr;
    int32_t m_cursorKind = kGrabHand;
    int32_t m_textPointerMode = 0;
    bool m_cursorHidden = false;
    DisplayObject* m_dragObject = nullptr;
    bool m_dragPending = false;
    bool m_dragLockCenter = false;
    Point m_dragLastMouse;
    Rect m_dragConstraint;
};

} // namespace vx
