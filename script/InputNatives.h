#pragma once

// The natives of the input singletons: Mouse (show, hide), Key (the last key event and the
// keys held down), Selection (the keyboard focus), updateAfterEvent and Accessibility.
// They reach the player through the stage's script host; without a player they answer
// as an idle stage would.

#include "script/NativeRegistry.h"

namespace vx {

namespace InputNatives {

void dispatchMouse(NativeCall& call);             // class 5
void dispatchUpdateAfterEvent(NativeCall& call);  // class 9
void dispatchSelection(NativeCall& call);         // class 600
void dispatchKey(NativeCall& call);               // class 800
void dispatchAccessibility(NativeCall& call);     // class 1999

// Installs the dispatchers above (and those of the Sound and Button classes) in place of the registry's
// stand-ins; once per process is enough, more calls change nothing.
void install();

}  // namespace InputNatives

}  // namespace vx
