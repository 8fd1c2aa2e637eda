// Arbitrary movie bytes played with every script safe point checked: whatever the scripts do,
// reaping must never free an object that a live record still holds without counting it. A
// found hold stops the run (the checked safe point reports it on stderr).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/PlayerScriptRunner.h"
#include "tools/headless/HeadlessPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    vx::PlayerScriptRunner& runner = player.scripts();
    runner.sandbox().safePointState().setChecked(true);
    host.setScriptLimits(64, 200);
    host.level0()->intake().setLengthLimit(16 << 20);
    if (host.openRootMovieBytes(data, size, "file:///fuzz.qvm")) {
        for (int frame = 0; frame < 6; ++frame)
            player.tick();
    }
    if (runner.sandbox().safePointState().uncountedHolds() != 0)
        std::abort();
    return 0;
}
