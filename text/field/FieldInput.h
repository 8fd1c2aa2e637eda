#pragma once
// The keyboard and the pointer as they reach text fields from the movie core: keys of the
// focused field, presses that focus a field and drag a selection, links under the
// pointer, and the selection Selection reads.

#include "runtime/Geometry.h"

#include <cstdint>
#include <string>

namespace vx {

class CorePlayer;
class DisplayObject;
class Timeline;
struct KeyEvent;
struct SavedTextFocus;

bool fieldHit(const DisplayObject& object, const Matrix& toRaster, Point rasterPoint);
bool fieldTabStop(const DisplayObject& object);
bool fieldKey(CorePlayer& core, DisplayObject& focus, const KeyEvent& event);
bool fieldPointer(CorePlayer& core, DisplayObject* under, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                  int32_t kind);
bool fieldSelection(const DisplayObject& object, int32_t& begin, int32_t& end, int32_t& caret);
bool setFieldSelection(DisplayObject& object, int32_t begin, int32_t end);
void fieldComposition(CorePlayer& core, DisplayObject& focus, const char* utf8);
bool fieldSelecting(CorePlayer& core);
bool fieldFocusAt(CorePlayer& core, DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint);
int32_t fieldPointerMode(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint);
bool fieldLinkAt(const DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint,
                 std::string& url, std::string& target);
uint32_t fieldMenuFlags(const DisplayObject& object);
void saveFieldFocus(const DisplayObject& focus, SavedTextFocus& out);
void seekFieldFocus(CorePlayer& core, bool begins);
bool fieldWheel(CorePlayer& core, DisplayObject& object, int32_t lines);
DisplayObject* fieldForVariable(CorePlayer& core, Timeline* base, const char* name);
bool fieldVariable(const DisplayObject& object, std::string& name);
bool fieldLinkHover(DisplayObject& object, const Matrix& stageMatrix, int32_t factor, Point viewPoint, bool down);
// Whether a field draws its caret now: it has the focus, is selectable, the caret blink
// is in its visible phase and the view has the keyboard.
bool fieldShowsCaret(CorePlayer* core, const DisplayObject& object);

}  // namespace vx
