#pragma once
// Script pictures and the stage: attachBitmap (MovieClip member 25), the picture of
// beginBitmapFill, and BitmapData.draw and loadBitmap.

#include "script/NativeRegistry.h"

#include <memory>

namespace vx {

struct Character;

namespace BitmapStageNatives {

// attachBitmap(bitmapData, depth, pixelSnapping, smoothing): the result stays undefined.
void attachBitmap(NativeCall& call);
// A character showing the BitmapData of `value` for a bitmap fill; none for other values.
std::shared_ptr<Character> fillPicture(NativeCall& call, ScriptValue value, bool smoothing);
// BitmapData members that need the stage (draw, loadBitmap) over the picture natives of
// class 1100; installed by the player assembly after BitmapEffectNatives::install.
void install();

} // namespace BitmapStageNatives
} // namespace vx
