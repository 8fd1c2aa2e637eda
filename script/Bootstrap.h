#pragma once

// The bootstrap movie that the player carries: the action blocks that declare every
// built-in class, and the steps around their run that make a security domain's `_global`.
//
//   prepareGlobal(...)      ZSnative, ZSconstructor, Object, Function, NaN and Infinity,
//                           which the movie cannot declare itself;
//   bootstrapActionBlocks() the movie's first-frame scripts, to be run in order as frame
//                           code of a version-8 movie (in the temporary bootstrap level);
//   finishGlobal(...)       afterwards the `_global` self-reference goes (when the movie
//                           ran) and every `_global` member becomes DontEnum.

#include "script/NativeRegistry.h"

#include <cstdint>
#include <vector>

namespace vx {

void prepareGlobal(ScriptHost* host, NativeServices* services, ScriptObject* global);
// The action bytes of the bootstrap movie's first frame, one entry per frame script; empty
// when the embedded movie cannot be read.
std::vector<std::vector<uint8_t>> bootstrapActionBlocks();
// The movie version the bootstrap's scripts run with.
constexpr int32_t kBootstrapVersion = 8;
void finishGlobal(ScriptHost* host, ScriptObject* global, bool bootstrapRan);

}  // namespace vx
