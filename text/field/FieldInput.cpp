#include "text/field/FieldInput.h"

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/KeyInput.h"
#include "movie/records/KeyEvent.h"
#include "text/field/BoundFields.h"
#include "text/field/EditText.h"
#include "text/field/HtmlText.h"

#include <algorithm>

namespace vx {

namespace {

// The desktop's usual double-click time.
constexpr int32_t kDoubleClickMs = 500;
// The script key code of Shift.
constexpr int32_t kShiftKey = 16;

// A view point in the field's layout units: through the raster, the field's own twips
// (where it is drawn, as the scroll rectangles of the clips around it move it) and its
// layout matrix.
Point layoutPoint(const EditText& field, const Matrix& stageMatrix, int32_t factor, Point viewPoint)
{
    Matrix toRaster = field.treeMatrix(&stageMatrix);
    if (const DisplayObject* o = field.displayObject()) {
        Matrix toStage = o->matrixToStage(true, stageMatrix.isFloat());
        Matrix stage = stageMatrix;
        toRaster = Matrix::concat(toStage, stage);
    }
    const Matrix fromRaster = Matrix::invert(toRaster, toRaster.isFloat());
    const Point raster{viewPoint.x * factor, viewPoint.y * factor};
    const Point twips = Matrix::transformPoint(fromRaster, raster);
    return Matrix::transformPoint(field.layoutMatrix(), twips);
}

// The engine the object's extras keep (the services' table lives above this file).
EditText* editTextOf(const DisplayObject& object)
{
    return static_cast<EditText*>(object.extras().editText);
}

void changed(CorePlayer& core, DisplayObject& object)
{
    object.markDirty();
    if (EditText* field = editTextOf(object))
        field->checkScrollChanged();
    core.display().markChanged();
}

}  // namespace

bool fieldHit(const DisplayObject& object, const Matrix& toRaster, Point rasterPoint)
{
    EditText* field = editTextOf(object);
    if (!field || (!field->isSelectable() && !field->hasFlag(EditTextRecord::kHtml)))
        return false;
    return Matrix::mappedRectContains(toRaster, field->bounds(), rasterPoint);
}

bool fieldTabStop(const DisplayObject& object)
{
    const EditText* field = editTextOf(object);
    return field && field->isEditable() && field->isSelectable();
}

bool fieldKey(CorePlayer& core, DisplayObject& focus, const KeyEvent& event)
{
    EditText* field = editTextOf(focus);
    if (!field)
        return false;
    // Tab and Escape move on from the field.
    if (event.special && (event.code == KeyEvent::kTab || event.code == KeyEvent::kEscape))
        return false;
    // A composition standing in the field is not yet its text: its commit is the change.
    const std::u16string before = field->committedText();
    if (field->doEditCommand(event) && field->committedText() != before && !field->notifyChanged())
        return true;
    changed(core, focus);
    return true;
}

bool fieldPointer(CorePlayer& core, DisplayObject* under, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                  int32_t kind)
{
    KeyInput& keys = core.keyInput();
    DisplayObject* focus = keys.focusObject();
    EditText* focused = focus ? editTextOf(*focus) : nullptr;
    EditText* target = nullptr;
    DisplayObject* object = nullptr;
    if (kind == 0) {
        target = under ? editTextOf(*under) : nullptr;
        object = under;
        if (!target) {
            // A press off the fields takes the typing focus from the field that has it
            // (unless the pointer is selecting in it): what is typed next goes nowhere.
            if (focused && !focused->editState().mouseSelecting) {
                // Its onKillFocus runs now and may take it away.
                const DisplayObjectLifeline left(*focus);
                keys.dropTextFocus();
                if (left.alive())
                    changed(core, *focus);
            }
            return false;
        }
        if (target->isSelectable() && focus != under) {
            // Its onSetFocus runs now and may take it away: the press is spent.
            const DisplayObjectLifeline pressed(*under);
            keys.focusTextField(under);
            if (!pressed.alive())
                return true;
        }
    } else if (focused && focused->editState().mouseSelecting) {
        target = focused;
        object = focus;
    } else if (kind == 2 && under && editTextOf(*under)) {
        target = editTextOf(*under);  // a link let go over a field that was never focused
        object = under;
    } else {
        return false;
    }
    const Point p = layoutPoint(*target, stageMatrix, factor, viewPoint);
    target->onMouseEvent(p.x, p.y, kind, core.host().isKeyDown(kShiftKey), int32_t(core.clockMs() & 0x7fffffffu),
                         kDoubleClickMs);
    changed(core, *object);
    return true;
}

bool fieldFocusAt(CorePlayer& core, DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint)
{
    EditText* field = editTextOf(object);
    if (!field || !field->isSelectable())
        return false;
    KeyInput& keys = core.keyInput();
    // The field that has the focus keeps its selection: the menu works on it.
    if (keys.focusObject() == &object)
        return true;
    // Its onSetFocus runs now and may take the focus away, or the field itself.
    const DisplayObjectLifeline pressed(object);
    keys.focusTextField(&object);
    if (!pressed.alive() || keys.focusObject() != &object)
        return true;
    const Point p = layoutPoint(*field, stageMatrix, factor, viewPoint);
    if (!field->inlineImageAtPoint(p.x, p.y)) {
        int32_t line = 0, offset = 0;
        field->lineAndOffsetAtPoint(p.x, p.y, line, offset, true);
        const int32_t caret = field->lineOffsetToPosition(line, offset);
        field->setSelection(caret, caret);
    }
    changed(core, object);
    return true;
}

bool fieldSelection(const DisplayObject& object, int32_t& begin, int32_t& end, int32_t& caret)
{
    const EditText* field = editTextOf(object);
    if (!field)
        return false;
    field->getOrderedSelection(begin, end);
    caret = field->selectionEnd();
    return true;
}

bool setFieldSelection(DisplayObject& object, int32_t begin, int32_t end)
{
    EditText* field = editTextOf(object);
    if (!field)
        return false;
    field->setSelection(begin, end);
    object.markDirty();
    return true;
}

void fieldComposition(CorePlayer& core, DisplayObject& focus, const char* utf8)
{
    EditText* field = editTextOf(focus);
    if (!field || !utf8 || (!*utf8 && field->editState().compositionLength == 0))
        return;
    field->setComposition(decodeProgramText(utf8, 8));
    changed(core, focus);
}

bool fieldSelecting(CorePlayer& core)
{
    DisplayObject* focus = core.keyInput().focusObject();
    const EditText* field = focus ? editTextOf(*focus) : nullptr;
    return field && field->editState().mouseSelecting;
}

int32_t fieldPointerMode(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint)
{
    EditText* field = editTextOf(object);
    if (!field)
        return 0;
    const Point p = layoutPoint(*field, stageMatrix, factor, viewPoint);
    if (!field->linkAtPoint(p.x, p.y, nullptr).empty())
        return 1;
    // Over an inline image the pointer is no text beam.
    if (field->inlineImageAtPoint(p.x, p.y))
        return 0;
    return field->isSelectable() ? 2 : 0;
}

bool fieldLinkAt(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                 std::string& url, std::string& target)
{
    EditText* field = editTextOf(object);
    url.clear();
    target.clear();
    if (!field)
        return false;
    const Point p = layoutPoint(*field, stageMatrix, factor, viewPoint);
    url = field->linkAtPoint(p.x, p.y, &target);
    return !url.empty();
}

bool fieldLinkHover(DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint, bool down)
{
    EditText* field = editTextOf(object);
    if (!field || !field->styleSheet())
        return false;
    const Point p = layoutPoint(*field, stageMatrix, factor, viewPoint);
    if (!field->updateLinkHover(p.x, p.y, down))
        return false;
    object.markDirty();
    return true;
}

void saveFieldFocus(const DisplayObject& focus, SavedTextFocus& out)
{
    const EditText* field = editTextOf(focus);
    if (!field || field->variablePath().empty() || !field->player())
        return;
    // The path as it resolves now, as the rebuilt field's will.
    out.variablePath = boundVariablePath(field->player(), &focus, field->variableName());
    out.depth = focus.depth;
    out.selectionStart = field->selectionStart();
    out.selectionEnd = field->selectionEnd();
    out.hscroll = field->hscroll();
    out.scroll = field->scroll();
    out.mouseSelecting = field->editState().mouseSelecting;
}

DisplayObject* fieldForVariable(CorePlayer& core, Timeline* base, const char* name)
{
    EditText* field = name && *name ? boundFieldOf(core, base, name) : nullptr;
    return field ? field->displayObject() : nullptr;
}

bool fieldVariable(const DisplayObject& object, std::string& name)
{
    const EditText* field = editTextOf(object);
    if (!field || field->variableName().empty())
        return false;
    name = field->variableName();
    return true;
}

bool fieldWheel(CorePlayer& core, DisplayObject& object, int32_t lines)
{
    EditText* field = editTextOf(object);
    if (!field || !field->mouseWheelEnabled())
        return false;
    // A bound field shows its variable before it scrolls. Reading the variable runs script,
    // which may remove the field: the turn of the wheel is spent then.
    if (!field->variablePath().empty()) {
        const DisplayObjectLifeline alive(object);
        field->updateFromVariable();
        if (!alive.alive())
            return true;
    }
    field = editTextOf(object);
    if (!field)
        return false;
    const int64_t wanted = int64_t(field->scroll()) - lines;
    field->setScroll(int32_t(std::clamp<int64_t>(wanted, 0, field->maxScroll())));
    changed(core, object);
    return true;
}

void seekFieldFocus(CorePlayer& core, bool begins)
{
    KeyInput& keys = core.keyInput();
    if (begins) {
        keys.captureTextFocus();
        return;
    }
    // The focused field went when the rebuilt frame took the place of the old one: the new
    // field in its place takes the focus back (its handlers may remove fields: one try).
    const std::string path = keys.savedTextFocus().variablePath;
    if (!path.empty() && !keys.focusObject())
        for (EditText* field : boundFieldsAt(core, path))
            if (field->takeBackSavedFocus())
                break;
    keys.clearSavedTextFocus();
}

uint32_t fieldMenuFlags(const DisplayObject& object)
{
    EditText* field = editTextOf(object);
    return field ? field->contextMenuFlags() : 0;
}

bool fieldShowsCaret(CorePlayer* core, const DisplayObject& object)
{
    const EditText* field = editTextOf(object);
    return core && field && field->isSelectable() && core->keyInput().focusObject() == &object &&
           core->caretVisible() && core->host().hasFocus();
}

}  // namespace vx
