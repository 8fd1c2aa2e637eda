#pragma once

// XMLSocket (class 400: connect, send, close): a lasting TCP connection carrying texts that
// each end with a zero byte, both ways. Connecting to another host than the movie's own, or
// to a port below 1024, waits for the policy files' decision first.

#include "script/NativeRegistry.h"

namespace vx {

namespace XmlSocketNatives {

void dispatchNative(NativeCall& call);
// Serves class 400 (process-wide; installing it again changes nothing).
void install();

}  // namespace XmlSocketNatives

}  // namespace vx
