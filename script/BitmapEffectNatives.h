#pragma once

// The natives of script pictures and filters: BitmapData (class 1100) and the filter
// classes (1101 to 1112). The player assembly installs them once.

#include "runtime/Geometry.h"
#include "script/NativeRegistry.h"

#include <cstdint>

namespace vx {

struct BitmapData;
class BitmapFilter;
class FilterList;
struct ColorTransform;

namespace BitmapEffectNatives {

// Object kinds of script objects holding a picture or a filter.
constexpr uint8_t kKindBitmapData = 27;
constexpr uint8_t kKindFirstFilter = 28;
constexpr uint8_t kKindLastFilter = 36;

void install();
void dispatchBitmapData(NativeCall& call);

// The picture of a BitmapData object; null for other values.
BitmapData* bitmapDataOf(ScriptValue value);
// The filter of a filter object; null for other values.
BitmapFilter* filterOf(ScriptValue value);

// A display object's filters for a script: a new array of new filter objects, each
// holding a clone of its filter (changing them changes nothing until assigned back).
ScriptValue filterArray(NativeCall& call, const FilterList& list);
// The filters of a script array: clones of the elements that are filter objects, in
// index order (the length is read again before each element); a value that is not an
// object gives an empty list.
void readFilterArray(NativeCall& call, ScriptValue value, FilterList& out);

// A new BitmapData object holding `data` (taking over its reference); undefined (and
// the reference dropped) when the object cannot be made.
ScriptValue bitmapDataValue(NativeCall& call, BitmapData* data);
// The eight members of a ColorTransform object; false when one is missing.
bool colorTransformOf(NativeCall& call, ScriptValue value, ColorTransform& out);

// Argument readers: members of script objects read as numbers and truncated.
bool readPoint(NativeCall& call, ScriptValue value, Point& out);
bool readRect(NativeCall& call, ScriptValue value, Rect& out);
// The same with the right and bottom edges the width and height added to the corner made
// whole first (x 10.5 and width 20.7 give the edges 10 and 30), as the scroll window reads it.
bool readRectFromWholeCorner(NativeCall& call, ScriptValue value, Rect& out);
bool toBoolean(NativeCall& call, ScriptValue value);
// A new object of a class under _global.vexil (path like "geom.Rectangle") built with the
// arguments; null when the class is missing.
ScriptObject* construct(NativeCall& call, const char* path, const ScriptValue* args, uint32_t count);
ScriptValue member(NativeCall& call, ScriptObject* object, const char* name);

} // namespace BitmapEffectNatives
} // namespace vx
