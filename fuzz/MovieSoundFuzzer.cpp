// Arbitrary tags (sound definitions, starts, stream heads and blocks among them) in a
// well-formed movie, played for a few frames with the mixer capturing their sound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/headless/NullHost.h"
#include "tools/headless/SoundCapture.h"
#include "tools/writer/MovieWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    vx::MovieWriter movie;
    movie.rawBytes(std::vector<uint8_t>(data, data + size));
    const std::vector<uint8_t> bytes = movie.finish();

    vx::SoundCapture sound;
    vx::NullHost host;
    host.setSoundServices(&sound.services());
    if (!host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///fuzz.qvm"))
        return 0;
    for (int i = 1; i < 8; ++i) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        sound.playUntil(uint64_t(i) * uint32_t(host.frameInterval()));
        host.doPlay();
        if (i == 4 && host.level0())
            host.level0()->gotoFrame(0);
    }
    sound.playUntil(uint64_t(8) * uint32_t(host.frameInterval()) + 100);
    return 0;
}
