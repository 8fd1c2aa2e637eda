// Arbitrary movie bytes played for a few frames by the headless player.

#include <cstddef>
#include <cstdint>

#include "tools/headless/HeadlessPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    // A header may announce up to 2 GB; keep the fuzzer's allocations small, and a
    // script that loops stopped well before the fuzzer's own timeout.
    host.level0()->intake().setLengthLimit(16 << 20);
    host.setScriptLimits(64, 200);
    if (!host.openRootMovieBytes(data, size, "file:///fuzz.qvm"))
        return 0;
    for (int i = 0; i < 6; ++i) {
        player.tick();
        if (i == 3 && host.level0())
            host.level0()->gotoFrame(0);
    }
    return 0;
}
