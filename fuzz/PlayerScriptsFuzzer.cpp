// Arbitrary movie bytes played with the script engine installed: frame scripts run with
// clip objects, target paths, properties, frame calls and the bootstrap's `_global`.

#include <cstddef>
#include <cstdint>

#include "script/PlayerScriptRunner.h"
#include "tools/headless/NullHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::PlayerScriptRunner runner;
    vx::NullHost host;
    host.setScriptRunner(&runner);
    // Short limits keep runaway scripts from looking like hangs.
    host.setScriptLimits(64, 200);
    host.level0()->intake().setLengthLimit(16 << 20);
    if (!host.openRootMovieBytes(data, size, "file:///fuzz.qvm"))
        return 0;
    for (int i = 0; i < 4; ++i) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
    }
    return 0;
}
