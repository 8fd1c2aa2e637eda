#pragma once
// The keyboard and the pointer as they reach text fields from the movie core: keys of the
// focused field, presses that focus a field and drag a selection, links under the
// pointer, and the selection Selection reads.

#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

class CorePlayer;
class DisplayObject;
struct KeyEvent;

bool fieldHit(const DisplayObject& object, const Matrix& toRaster, Point rasterPoint);
bool fieldTabStop(const DisplayObject& object);
bool fieldKey(CorePlayer& core, DisplayObject& focus, const KeyEvent& event);
bool fieldPointer(CorePlayer& core, DisplayObject* under, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                  int32_t kind);
bool fieldSelection(const DisplayObject& object, int32_t& begin, int32_t& end, int32_t& caret);
bool setFieldSelection(DisplayObject& object, int32_t begin, int32_t end);
void fieldComposition(CorePlayer& core, DisplayObject& focus, const char* utf8);
// Whether a field draws its caret now: it has the focus, is selectable, the caret blink
// is in its visible phase and the view has the keyboard.
bool fieldShowsCaret(CorePlayer* core, const DisplayObject& object);

}  // namespace vx
