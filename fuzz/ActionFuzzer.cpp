// Runs arbitrary action bytes as a frame script of a stage-less engine, under the engine's
// limits: the first byte picks the movie version (4 to 8), the rest is the block. A low
// recursion limit and a short time limit keep runaway scripts short.

#include "script/ScriptSandbox.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    vx::ScriptSandbox sandbox;
    sandbox.interpreter().setRecursionLimit(32);
    sandbox.interpreter().setTimeLimit(200);
    int32_t version = 4 + data[0] % 5;
    sandbox.run(data + 1, size - 1, version);
    return 0;
}
