#pragma once
// The natives of the player's own view that scripts reach: Stage (its scale mode,
// alignment, size and menu switch) and System.capabilities (what the player and the
// machine offer).

namespace vx {

struct NativeCall;

namespace StageObjectNatives {
// Class 666: the Stage accessor pairs.
void dispatchNative(NativeCall& call);
}  // namespace StageObjectNatives

namespace CapabilityNatives {
// Class 11: System.capabilities.Query.
void dispatchNative(NativeCall& call);
}  // namespace CapabilityNatives

// Installs both dispatchers (process-wide; installing again changes nothing).
void installStageObjectNatives();

}  // namespace vx
