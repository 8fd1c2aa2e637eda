// Arbitrary movie bytes played frame by frame by the headless player with the stage drawn
// after each frame: video stream definitions and frame tags, placements whose ratios jump
// back and forth through the stream, and the decoders fed whatever frames the tags hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/StageFuzzing.h"
#include "tools/headless/StageSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    if (!vx::fuzzing::openSmallMovie(player, data, size))
        return 0;
    for (int frame = 0; frame < 6; ++frame) {
        int64_t w = 0, h = 0;
        if (!vx::fuzzing::smallStage(player, 200 * 200, w, h))
            return 0;
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        vx::renderStagePixels(player.host, pixels, width, height);
        player.tick();
    }
    return 0;
}
