// Arbitrary movie bytes played for a few frames on the null host.

#include <cstddef>
#include <cstdint>

#include "tools/headless/NullHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::NullHost host;
    // A header may announce up to 2 GB; keep the fuzzer's allocations small.
    host.level0()->intake().setLengthLimit(16 << 20);
    if (!host.openRootMovieBytes(data, size, "file:///fuzz.qvm"))
        return 0;
    for (int i = 0; i < 6; ++i) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
        if (i == 3 && host.level0())
            host.level0()->gotoFrame(0);
    }
    return 0;
}
