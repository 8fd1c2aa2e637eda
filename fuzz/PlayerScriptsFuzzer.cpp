// Arbitrary movie bytes played by the headless player: frame scripts run with
// clip objects, target paths, properties, frame calls and the bootstrap's `_global`.

#include <cstddef>
#include <cstdint>

#include "tools/headless/HeadlessPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    // Short limits keep runaway scripts from looking like hangs.
    host.setScriptLimits(64, 200);
    host.level0()->intake().setLengthLimit(16 << 20);
    if (!host.openRootMovieBytes(data, size, "file:///fuzz.qvm"))
        return 0;
    for (int i = 0; i < 4; ++i) {
        player.tick();
    }
    return 0;
}
