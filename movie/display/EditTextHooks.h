#pragma once
// What the movie core asks of the text-field engine, as a table of functions the engine
// installs (the core itself knows nothing of text layout). Without an installed table
// text fields are placed and drawn as nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ColorTransform.h"
#include "runtime/Geometry.h"

namespace vx {

class CorePlayer;
class DisplayObject;
class Raster;
class StageRenderer;
class Timeline;
struct ClipLayerStack;
struct ColorSource;
struct SavedTextFocus;
struct Edge;
struct KeyEvent;
namespace platform {
class PrintDocument;
}

// One text field drawn by the render build. The sources and edge lists made here are
// handed to the render build, which keeps them until the raster has flushed.
struct TextFieldDrawRequest {
    DisplayObject* object = nullptr;
    StageRenderer* stage = nullptr;
    Raster* raster = nullptr;
    Matrix matrix;               // field twips to raster units
    ColorTransform colorTransform;
    ColorSource* clipChain = nullptr;
    // The blend groups the field is drawn inside (its fills join them), or null.
    ClipLayerStack* layers = nullptr;
    std::vector<std::unique_ptr<ColorSource>>* sources = nullptr;
    std::vector<Edge*>* edgeLists = nullptr;
    // A picture of the object (a printed page, BitmapData.draw), not the stage: the field
    // keeps the layout the stage shows.
    bool offStage = false;
};

struct TextFieldServices {
    // A text field was placed: its engine is made and kept in the object's extras.
    void (*created)(DisplayObject& object) = nullptr;
    // The object goes: its engine goes with it.
    void (*destroyed)(DisplayObject& object) = nullptr;
    // Once a tick before the repaint: bound fields follow their variables.
    void (*tick)(CorePlayer& core) = nullptr;
    // Draws a placed field.
    void (*draw)(const TextFieldDrawRequest& request) = nullptr;

    // ---- Input (any may be null)
    // Whether a field takes the pointer at a raster point, `toRaster` being the field's
    // matrix to raster units.
    bool (*hitField)(const DisplayObject& object, const Matrix& toRaster, Point rasterPoint) = nullptr;
    // Whether a field takes part in the tab order.
    bool (*tabStop)(const DisplayObject& object) = nullptr;
    // A key event for the focused object; true when a field took it.
    bool (*key)(CorePlayer& core, DisplayObject& focus, const KeyEvent& event) = nullptr;
    // A pointer event at a view point (0 press, 1 move with the button down, 2 release),
    // `under` the field or button under it (may be null). The stage matrix maps stage
    // twips to raster units of a raster `factor` times the view. True when a field took it.
    bool (*pointer)(CorePlayer& core, DisplayObject* under, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                    int32_t kind) = nullptr;
    // Whether a press in the focused field is selecting its text as the pointer moves.
    bool (*selecting)(CorePlayer& core) = nullptr;
    // The selection of a focused field (begin, end and caret); false for other objects.
    bool (*selection)(const DisplayObject& object, int32_t& begin, int32_t& end, int32_t& caret) = nullptr;
    bool (*setSelection)(DisplayObject& object, int32_t begin, int32_t end) = nullptr;
    // The input method's composition (UTF-8; empty when it ended) for the focused object.
    void (*composition)(CorePlayer& core, DisplayObject& focus, const char* utf8) = nullptr;

    // ---- The pointer over a field and the field's menus (any may be null)
    // What the pointer is over in a field at a view point: 0 nothing the field takes, 1 a
    // link, 2 selectable text.
    int32_t (*pointerMode)(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor,
                           Point viewPoint) = nullptr;
    // The link under a view point (false: none) and its target (empty: none).
    bool (*linkAt)(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                   std::string& url, std::string& target) = nullptr;
    // The edit menu entries a field offers: 0x02 cut, 0x04 copy, 0x08 paste, 0x10 clear,
    // 0x20 select all.
    uint32_t (*menuFlags)(const DisplayObject& object) = nullptr;
    // The pointer moved or a button changed over the stage: link styles follow it (down:
    // the button is held). True when a field changed its look.
    bool (*linkHover)(DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                      bool down) = nullptr;
    // The focused field's variable, depth, selection, scrolling and drag, kept across a
    // seek (nothing for an unbound field or another object).
    void (*saveFocus)(const DisplayObject& focus, SavedTextFocus& out) = nullptr;
    // The field bound to the variable a name gives seen from a clip (null: none), and the
    // variable name a field is bound to (false: none); Selection's focus by variable.
    DisplayObject* (*fieldForVariable)(CorePlayer& core, Timeline* base, const char* name) = nullptr;
    bool (*variableOf)(const DisplayObject& object, std::string& name) = nullptr;
    // The wheel turned `lines` notches (up positive) over a field: true when it scrolled
    // (its mouse-wheel scrolling is on).
    bool (*wheel)(CorePlayer& core, DisplayObject& object, int32_t lines) = nullptr;
    // A seek begins (the focused field's state is kept) or ends (it is let go).
    void (*seekFocus)(CorePlayer& core, bool begins) = nullptr;
    // ---- Geometry (any may be null)
    // The field's rectangle in its own twips as it is now, after the field sized itself to
    // its text (fields made by scripts have no definition that holds it). False for other
    // objects.
    bool (*bounds)(const DisplayObject& object, Rect& out) = nullptr;
    // New bounds for the field (its text is laid out again); false for other objects.
    bool (*setFieldBounds)(DisplayObject& object, const Rect& bounds) = nullptr;

    // ---- Printing (may be null)
    // Prints a field shown in device fonts as text onto the open page, `toDevice` mapping
    // its twips to the page's device pixels, its colours through `cx`, without selection
    // or caret. False (nothing printed) for other objects and for fields that do not
    // stand upright.
    bool (*print)(DisplayObject& object, const Matrix& toDevice, const ColorTransform& cx,
                  platform::PrintDocument& document) = nullptr;

    // ---- The right button (may be null)
    // A right press at a view point over a field: a selectable field that has not the
    // focus takes it, with the caret at the character under the point (not over an inline
    // image); the focused field keeps its selection. False for other objects.
    bool (*focusAt)(CorePlayer& core, DisplayObject& object, const Matrix& stageMatrix, int32_t factor,
                    Point viewPoint) = nullptr;

    // ---- The input method (may be null)
    // The typing focus moved from one object to another (`to` null: to nothing).
    void (*focusMoved)(CorePlayer& core, DisplayObject* to) = nullptr;
};

// The table stays installed for the life of the process (null removes it).
void installTextFieldServices(const TextFieldServices* services);
const TextFieldServices* textFieldServices();

} // namespace vx
