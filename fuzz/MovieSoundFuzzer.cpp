// Arbitrary tags (sound definitions, starts, stream heads and blocks among them) in a
// well-formed movie, played for a few frames by the headless player, whose mixer captures
// their sound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    vx::MovieWriter movie;
    movie.rawBytes(std::vector<uint8_t>(data, data + size));
    const std::vector<uint8_t> bytes = movie.finish();

    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    if (!host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///fuzz.qvm"))
        return 0;
    for (int i = 1; i < 8; ++i) {
        player.tick();
        if (i == 4 && host.level0())
            host.level0()->gotoFrame(0);
    }
    player.capture.playUntil(player.elapsedMs() + 100);
    return 0;
}
