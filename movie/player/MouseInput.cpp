#include "movie/player/MouseInput.h"

#include <algorithm>
#include <vector>

#include "movie/display/ClipActions.h"
#include "movie/display/StageEvents.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/ButtonMachine.h"
#include "movie/records/Character.h"
#include "movie/player/HostInterface.h"
#include "movie/player/CoreServices.h"
#include "movie/player/PlayerServices.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayRender.h"
#include "movie/display/EditTextHooks.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/StageLayout.h"
#include "movie/display/ScriptRunner.h"
#include "movie/timeline/Timeline.h"
#include "render/StageRenderer.h"
#include "runtime/Numeric.h"

namespace vx {

namespace {

bool samePoint(Point a, Point b)
{
    return a.x == b.x && a.y == b.y;
}

} // namespace

void MouseInput::objectGone(DisplayObject* o)
{
    if (o == m_mouseTarget)
        m_mouseTarget = nullptr;
    if (o == m_dragObject) {
        m_dragObject = nullptr;
        m_dragPending = false;
    }
}

void MouseInput::reset()
{
    m_mouseTarget = nullptr;
    m_dragObject = nullptr;
    m_dragPending = false;
    m_cursorHidden = false;
}

bool MouseInput::canTakeInput()
{
    // A pending quit is obeyed first; while it is still pending nothing else happens.
    return !m_core.obeyQuit();
}

// ---- Stage view -------------------------------------------------------------------------

bool MouseInput::setUpStageView(StageRenderer& stage)
{
    MoviePlayer* movie = m_core.level0();
    if (!movie || !movie->intake().headerParsed())
        return false;
    const Rect frame = movie->intake().frameRect();
    if (frame.isEmpty() || frame.xmax <= frame.xmin || frame.ymax <= frame.ymin)
        return false;
    Rect view;
    m_core.host().getClientRect(view);
    if (view.isEmpty() || view.xmax <= view.xmin || view.ymax <= view.ymin) {
        // No view window: the movie at one pixel per pixel.
        view.set(0, 0, std::max((frame.xmax - frame.xmin) / 20, 1), std::max((frame.ymax - frame.ymin) / 20, 1));
    }
    stage.movieVersion = movie->movieVersion();
    const int32_t q = m_core.quality();
    // The same view the shell draws with: the whole movie shown in the view.
    stage.setView(m_core.stageLayout().mappedRect(frame), view, q < 0 ? 0 : q > 2 ? 2 : q, m_core.stageLayout().modeWord(), movie->usesFloatMatrices());
    return true;
}

bool MouseInput::stageToDevice(Matrix& stageMatrix, int32_t& factor)
{
    StageRenderer stage;
    if (!setUpStageView(stage))
        return false;
    stageMatrix = stage.stageMatrix();
    factor = stage.raster().factor;
    return true;
}

DisplayObject* MouseInput::findObjectUnderMouse(Point point)
{
    StageRenderer stage;
    if (!setUpStageView(stage))
        return nullptr;
    Rect view;
    m_core.host().getClientRect(view);
    if (!view.isEmpty() && !Rect::containsPoint(view, point))
        return nullptr;
    DisplayRender tree(m_core.display());
    return tree.findButtonUnder(stage, point);
}

const DisplayObject* MouseInput::hitTestPoint(Point point)
{
    StageRenderer stage;
    if (!setUpStageView(stage))
        return nullptr;
    DisplayRender tree(m_core.display());
    return tree.hitTestPoint(stage, point);
}

// ---- Entry points -----------------------------------------------------------------------

void MouseInput::handleMouseDown(int32_t x, int32_t y)
{
    if (!canTakeInput())
        return;
    m_buttonIsDown = true;
    if (m_core.playing()) {
        raiseInputEvent(m_core, ClipEvent::kMouseDown, "Mouse", "onMouseDown");
        updateTextLinkHover(Point{x, y});
        textPointer(Point{x, y}, 0);
        doMouseEvent(Point{x, y}, 1, true);
    }
    // A press that no button took, and that selects no text, drags a zoomed view about.
    const TextFieldServices* text = textFieldServices();
    const bool selecting = text && text->selecting && text->selecting(m_core.player());
    if (!m_core.display().buttons().trackedButton() && !selecting) {
        if (m_core.stageLayout().beginPan(Point{x, y}))
            m_core.host().captureMouse();
        else
            m_core.host().releaseMouse();
    }
}

void MouseInput::handleMouseUp(int32_t x, int32_t y)
{
    if (!canTakeInput())
        return;
    m_buttonIsDown = false;
    if (!m_core.playing())
        return;
    Point p{x, y};
    raiseInputEvent(m_core, ClipEvent::kMouseUp, "Mouse", "onMouseUp");
    updateTextLinkHover(p);
    // Below version 8 a drag that its rectangle holds back holds the pointer with it: the
    // release is seen where the dragged clip stopped.
    Point released = p;
    if (m_dragObject) {
        applyDrag(p);
        if (m_core.scriptVersion() < 8)
            released = p;
    }
    if (m_core.stageLayout().panning()) {
        m_core.stageLayout().endPan();
        m_core.host().releaseMouse();
        return;
    }
    textPointer(released, 2);
    doMouseEvent(released, 0, true);
    m_core.host().releaseMouse();
}

void MouseInput::handleMouseMove(int32_t x, int32_t y, bool force)
{
    if (!canTakeInput())
        return;
    const Point p{x, y};
    if (!force && samePoint(p, m_mousePoint))
        return;
    if (!m_core.playing())
        return;
    m_mousePoint = p;
    Rect client;
    m_core.host().getClientRect(client);
    const bool inside = client.isEmpty() || Rect::containsPoint(client, p);
    // Moves outside the view still reach the clips while a press lasts (from version 6).
    const bool moveEvent = inside || (m_core.scriptVersion() >= 6 && m_mouseState == 1);
    raiseInputEvent(m_core, moveEvent ? ClipEvent::kMouseMove : 0, "Mouse", "onMouseMove");
    updateTextLinkHover(p);
    // Below version 8 the buttons and text see the pointer where a drag held back by its
    // rectangle left it; from 8 they see where it is.
    Point moved = p;
    if (inside && m_dragObject) {
        Point q = p;
        applyDrag(q);
        if (m_core.scriptVersion() < 8)
            moved = q;
    }
    if (m_core.stageLayout().panning()) {
        m_core.stageLayout().panTo(p);
        return;
    }
    if (m_buttonIsDown)
        textPointer(moved, 1);
    doMouseEvent(moved, m_buttonIsDown ? 1 : 0, true);
}

bool MouseInput::handleMouseWheel(int32_t x, int32_t y, int32_t delta)
{
    if (!canTakeInput() || !m_core.playing())
        return false;
    // The nearest text field under the pointer (or around what is under it) that scrolls
    // with the wheel takes it.
    bool handled = false;
    const TextFieldServices* text = textFieldServices();
    for (DisplayObject* o = findObjectUnderMouse(Point{x, y}); o && text && text->wheel; o = o->parent) {
        if (o->characterType() == static_cast<int32_t>(CharacterType::EditText) && text->wheel(m_core.player(), *o, delta)) {
            handled = true;
            m_core.display().markChanged();
            m_core.repaint();
            break;
        }
    }
    // From version 6 the Mouse listeners hear the wheel with the clip under the pointer.
    if (m_core.scriptVersion() < 6)
        return handled;
    EventArgument arguments[2];
    arguments[0].kind = EventArgument::kNumber;
    arguments[0].number = delta;
    const DisplayObject* under = hitTestPoint(Point{x, y});
    for (; under; under = under->parent) {
        if (under->ownsTimeline && under->timeline) {
            arguments[1].kind = EventArgument::kClip;
            arguments[1].clip = under->timeline;
            break;
        }
    }
    return raiseInputEvent(m_core, 0, "Mouse", "onMouseWheel", arguments, 2) || handled;
}

void MouseInput::handleMouseLeave(bool left)
{
    if (!canTakeInput())
        return;
    m_core.stageLayout().endPan();
    if (left) {
        m_mouseState = -1;
        if (m_core.display().buttons().doButtonEvent(nullptr, false)) {
            m_core.hideFocusRect();
            m_core.runQueues();
            m_core.repaint();
        }
    } else {
        m_mouseState = 0;
    }
    updateCursor();
}

int32_t MouseInput::doMouseEvent(Point point, int32_t down, bool repaint)
{
    DisplayObject* o = findObjectUnderMouse(point);
    m_mouseTarget = o;
    if (o)
        o->flags |= DisplayObject::kWatched;
    // Text fields take the pointer on the text side, never as buttons; what the pointer is
    // over there chooses the cursor and the right-click menu.
    const bool overField = o && o->characterType() == static_cast<int32_t>(CharacterType::EditText);
    const int32_t pointerMode = overField ? fieldPointerMode(*o, point) : 0;
    if (overField)
        o = nullptr;
    const bool modeChanged = pointerMode != m_textPointerMode;
    m_textPointerMode = pointerMode;
    Display& display = m_core.display();
    if (display.buttons().doButtonEvent(o, down != 0)) {
        // The keyboard's focus rectangle gives way to the mouse.
        m_core.mouseTookOver();
        m_core.runQueues();
        if (repaint)
            m_core.repaint();
        updateCursor();
        if (display.buttons().trackedButton() && down)
            m_core.host().captureMouse();
        else
            m_core.host().releaseMouse();
    } else if (modeChanged) {
        updateCursor();
    }
    MoviePlayer* movie = m_core.level0();
    if (movie && movie->movieVersion() < 6) {
        // Old movies know the pointer only over the stage itself.
        Matrix m;
        int32_t factor = 1;
        if (stageToDevice(m, factor)) {
            Rect stage = Matrix::transformRect(m, movie->intake().frameRect());
            Point raster = point;
            raster.x *= factor;
            raster.y *= factor;
            if (!Rect::containsPoint(stage, raster)) {
                m_mouseState = -1;
                return 0;
            }
        }
    }
    m_mouseState = down;
    m_mousePoint = point;
    return down;
}

bool MouseInput::textPointer(Point point, int32_t kind)
{
    const TextFieldServices* text = textFieldServices();
    Matrix stageMatrix;
    int32_t factor = 1;
    if (!text || !text->pointer || !stageToDevice(stageMatrix, factor))
        return false;
    DisplayObject* under = kind == 1 ? nullptr : findObjectUnderMouse(point);
    if (!text->pointer(m_core.player(), under, stageMatrix, factor, point, kind))
        return false;
    m_core.repaint();
    return true;
}

int32_t MouseInput::fieldPointerMode(const DisplayObject& field, Point point)
{
    const TextFieldServices* text = textFieldServices();
    Matrix stageMatrix;
    int32_t factor = 1;
    if (!text || !text->pointerMode || !stageToDevice(stageMatrix, factor))
        return 0;
    return text->pointerMode(field, stageMatrix, factor, point);
}

bool MouseInput::textLinkAt(Point point, std::string& url, std::string& target, DisplayObject** field)
{
    url.clear();
    target.clear();
    if (field)
        *field = nullptr;
    const TextFieldServices* text = textFieldServices();
    Matrix stageMatrix;
    int32_t factor = 1;
    if (!text || !text->linkAt || !stageToDevice(stageMatrix, factor))
        return false;
    DisplayObject* under = findObjectUnderMouse(point);
    if (!under || under->characterType() != static_cast<int32_t>(CharacterType::EditText))
        return false;
    if (!text->linkAt(*under, stageMatrix, factor, point, url, target))
        return false;
    if (field)
        *field = under;
    return true;
}

void MouseInput::updateTextLinkHover(Point point)
{
    const TextFieldServices* text = textFieldServices();
    Matrix stageMatrix;
    int32_t factor = 1;
    if (!text || !text->linkHover || !stageToDevice(stageMatrix, factor))
        return;
    // Every field on the stage, in display order; an explicit stack, as clip trees made
    // by scripts may be deep.
    bool changed = false;
    std::vector<DisplayObject*> stack;
    for (DisplayObject* c = m_core.display().root()->firstChild; c; c = c->nextSibling)
        stack.push_back(c);
    while (!stack.empty()) {
        DisplayObject* o = stack.back();
        stack.pop_back();
        if (o->characterType() == static_cast<int32_t>(CharacterType::EditText))
            changed |= text->linkHover(*o, stageMatrix, factor, point, m_buttonIsDown);
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            stack.push_back(c);
    }
    if (changed)
        m_core.display().markChanged();
}

void MouseInput::afterFrames()
{
    if (m_dragPending && m_dragObject) {
        Point p = m_mousePoint;
        applyDrag(p);
        m_dragPending = false;
    }
    // A press that drags the zoomed view is no press on what the view brings under the
    // pointer: its release ends the pan without reaching the buttons.
    if (!m_core.display().buttons().trackedButton() && !m_core.stageLayout().panning() && m_mouseState >= 0)
        doMouseEvent(m_mousePoint, m_mouseState, false);
}

// ---- Cursor -----------------------------------------------------------------------------

int32_t MouseInput::readUseHandCursor()
{
    int32_t kind = m_cursorKind;
    const DisplayObject* tracked = m_core.display().buttons().trackedButton();
    // A hidden cursor shows again while the settings panel is up, to be worked.
    if (m_cursorHidden && !m_core.streamingServices().settingsShown())
        kind = kHidden;
    else if (!tracked)
        kind = m_core.stageLayout().zoomed() ? kGrabHand : kArrow;
    else if (ButtonMachine::isButtonLike(tracked))
        kind = readBoolProperty(*tracked, "useHandCursor", true) ? kHand : kArrow;
    // Over a field's link a hand, over its selectable text a text beam.
    if (m_textPointerMode == 1)
        kind = kHand;
    else if (m_textPointerMode == 2)
        kind = kTextBeam;
    m_cursorKind = kind;
    return kind;
}

void MouseInput::updateCursor()
{
    m_core.host().setCursor(readUseHandCursor());
}

bool MouseInput::showCursor(bool show)
{
    const bool wasVisible = !m_cursorHidden;
    m_cursorHidden = !show;
    updateCursor();
    return wasVisible;
}

// ---- Dragging ---------------------------------------------------------------------------

void MouseInput::startDrag(DisplayObject* clip, bool lockCenter, bool constrain, double left, double top,
                           double right, double bottom)
{
    if (!clip)
        return;
    m_dragObject = clip;
    clip->flags |= DisplayObject::kWatched;
    m_dragPending = true;
    m_dragLastMouse = m_mousePoint;
    m_dragLockCenter = lockCenter;
    if (constrain) {
        auto twips = [](double pixels) { return doubleToInt32(pixels * 20.0); };
        m_dragConstraint.set(twips(left), twips(top), twips(right), twips(bottom));
    } else {
        m_dragConstraint.setEmpty();
    }
}

void MouseInput::stopDrag()
{
    if (!m_dragObject)
        return;
    updateDropTarget();
    m_dragObject = nullptr;
    m_dragPending = false;
}

void MouseInput::applyDrag(Point& point)
{
    DisplayObject* o = m_dragObject;
    Matrix device;
    int32_t factor = 1;
    if (!o || !stageToDevice(device, factor))
        return;
    const bool useFloat = m_core.usesFloatMatrices();
    // P: the clip's parent space (its content, as a scroll rectangle moves it) to raster units.
    Matrix p = o->parent ? o->parent->matrixToStage(true, useFloat) : Matrix::identity(useFloat);
    p = Matrix::concat(p, device);
    const Matrix pi = Matrix::invert(p, useFloat);
    // Raster units wrap like every other coordinate sum: a pointer far outside the stage
    // must not overflow.
    auto toRaster = [factor](Point q) { return Point{wrapMul(q.x, factor), wrapMul(q.y, factor)}; };
    const Point raster = toRaster(point);
    Point at;
    if (m_dragLockCenter) {
        at = Matrix::transformPoint(pi, raster);
    } else {
        const Point last = toRaster(m_dragLastMouse);
        const Point delta = Matrix::transformVector(pi, Point{wrapSub(last.x, raster.x), wrapSub(last.y, raster.y)});
        at = Point{o->matrix.tx - delta.x, o->matrix.ty - delta.y};
    }
    if (!m_dragConstraint.isEmpty()) {
        const Point wanted = at;
        at.x = std::clamp(at.x, m_dragConstraint.xmin, m_dragConstraint.xmax);
        at.y = std::clamp(at.y, m_dragConstraint.ymin, m_dragConstraint.ymax);
        if (!samePoint(at, wanted)) {
            // Keep the pointer where the clip stopped, so later moves start from there.
            Point adjusted;
            if (m_dragLockCenter) {
                adjusted = Matrix::transformPoint(p, at);
            } else {
                const Point back = Matrix::transformVector(p, Point{o->matrix.tx - at.x, o->matrix.ty - at.y});
                const Point last = toRaster(m_dragLastMouse);
                adjusted = Point{last.x - back.x, last.y - back.y};
            }
            point = Point{adjusted.x / factor, adjusted.y / factor};
        }
    }
    o->matrix.tx = at.x;
    o->matrix.ty = at.y;
    o->markDirty();
    m_core.display().markChanged();
    m_dragLastMouse = point;
    updateDropTarget();
}

std::string MouseInput::slashPath(const DisplayObject* clip)
{
    std::string path;
    for (const DisplayObject* o = clip; o && o->parent; o = o->parent) {
        if (o->character && o->character->type == CharacterType::LevelRoot) {
            const int32_t level = o->timeline ? o->timeline->level() : 0;
            return (level == 0 ? std::string() : "_level" + std::to_string(level)) + (path.empty() ? "/" : path);
        }
        path = "/" + o->name + path;
    }
    return path;
}

void MouseInput::updateDropTarget()
{
    DisplayObject* o = m_dragObject;
    if (!o)
        return;
    // The dragged clip does not find itself.
    const uint32_t visible = o->flags & DisplayObject::kVisible;
    o->flags &= ~DisplayObject::kVisible;
    const DisplayObject* hit = hitTestPoint(m_mousePoint);
    o->flags |= visible;
    const DisplayObject* clip = hit && hit->timeline ? hit->timeline->object() : nullptr;
    if (clip)
        o->setDropTargetPath(slashPath(clip).c_str());
    else
        o->setDropTargetPath(nullptr);
}

} // namespace vx
