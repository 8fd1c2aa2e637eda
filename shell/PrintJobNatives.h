#pragma once

// PrintJob (class 111: start, addPage, send and the read-only paperWidth, paperHeight,
// pageWidth, pageHeight and orientation): a script's print job. `start` asks the user for a
// printer through the print dialog, `addPage` prints one frame of a clip on a new page, and
// `send` ends the document. A player has one job at a time; it belongs to the object that
// made it, and other PrintJob objects do nothing until it ends.

#include "script/NativeRegistry.h"

namespace vx {

namespace PrintJobNatives {

void dispatchNative(NativeCall& call);
// Serves class 111 (process-wide; installing it again changes nothing).
void install();

}  // namespace PrintJobNatives

}  // namespace vx
