// Arbitrary movie bytes played for two frames by the headless player, then the stage drawn
// (shapes, strokes, gradients, masks) and hit-tested.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/StageFuzzing.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tools/headless/StageSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    if (!vx::fuzzing::openSmallMovie(player, data, size))
        return 0;
    player.tick();
    int64_t w = 0, h = 0;
    if (!vx::fuzzing::smallStage(player, 300 * 300, w, h))
        return 0;
    vx::NullHost& host = player.host;
    vx::MoviePlayer* movie = host.level0();
    const vx::Rect frame = movie->intake().frameRect();
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    vx::renderStagePixels(host, pixels, width, height);

    vx::StageRenderer stage;
    vx::Rect view;
    view.set(0, 0, int32_t(w), int32_t(h));
    stage.setView(frame, view, 2, vx::kScaleShowAll, movie->usesFloatMatrices());
    vx::DisplayRender tree(host.display());
    tree.hitTestPoint(stage, vx::Point{int32_t(w / 2), int32_t(h / 2)}, true);
    return 0;
}
