#pragma once

// Script Sound objects: a library sound attached by its export name, started and stopped
// on the mixer, shaped by the volume and pan of the object's clip (or of the whole player),
// its position and duration, and onSoundComplete once a started sound has played out. The
// mixer tells a finished sound from any thread; the object hears it in the player's tick.

#include "script/NativeRegistry.h"

namespace vx {

class CorePlayer;
class StageScriptHost;

namespace SoundObjects {

// Class 500.
void dispatchNative(NativeCall& call);

// Calls onSoundComplete on the Sound objects of the engine whose sounds finished.
void dispatchSoundComplete(StageScriptHost& host, CorePlayer& core);

// The engine goes: its Sound objects hear nothing more.
void forget(StageScriptHost& host);

}  // namespace SoundObjects

}  // namespace vx
