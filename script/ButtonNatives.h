#pragma once

// The natives of placed buttons' script objects (class 105): the object kind, `tabIndex`
// and getDepth. The display effects of buttons (filters, caching, blend modes, scaling
// grids) are the display subsystem's members.

#include "script/NativeRegistry.h"

namespace vx {

namespace ButtonNatives {

void dispatchNative(NativeCall& call);  // class 105

// Makes a new script object a button's: its kind, and the `tabIndex` accessor on its
// prototype the first time.
void prepare(ScriptHost* host, NativeServices* services, ScriptObject* object, int32_t version);

}  // namespace ButtonNatives

}  // namespace vx
