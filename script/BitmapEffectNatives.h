#pragma once

// The natives of script pictures and filters: BitmapData (class 1100) and the filter
// classes (1101 to 1112). The player assembly installs them once.

#include "runtime/Geometry.h"
#include "script/NativeRegistry.h"

#include <cstdint>

namespace vx {

struct BitmapData;
class BitmapFilter;

namespace BitmapEffectNatives {

// Object kinds of script objects holding a picture or a filter.
constexpr uint8_t kKindBitmapData = 27;
constexpr uint8_t kKindFirstFilter = 28;
constexpr uint8_t kKindLastFilter = 36;

void install();
void dispatchBitmapData(NativeCall& call);
void dispatchFilter(NativeCall& call);

// The picture of a BitmapData object; null for other values.
BitmapData* bitmapDataOf(ScriptValue value);
// The filter of a filter object; null for other values.
BitmapFilter* filterOf(ScriptValue value);

// Argument readers: members of script objects read as numbers and truncated.
bool readPoint(NativeCall& call, ScriptValue value, Point& out);
bool readRect(NativeCall& call, ScriptValue value, Rect& out);
bool toBoolean(NativeCall& call, ScriptValue value);
// A new object of a class under _global.vexil (path like "geom.Rectangle") built with the
// arguments; null when the class is missing.
ScriptObject* construct(NativeCall& call, const char* path, const ScriptValue* args, uint32_t count);
ScriptValue member(NativeCall& call, ScriptObject* object, const char* name);

} // namespace BitmapEffectNatives
} // namespace vx
