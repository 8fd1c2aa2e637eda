// Arbitrary movie bytes played for two frames by the headless player, then the stage drawn
// (shapes, strokes, gradients, masks) and hit-tested.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/DisplayRender.h"
#include "movie/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    // A header may announce up to 2 GB; keep the fuzzer's allocations small.
    host.level0()->intake().setLengthLimit(16 << 20);
    if (!host.openRootMovieBytes(data, size, "file:///fuzz.qvm"))
        return 0;
    player.tick();
    vx::MoviePlayer* movie = host.level0();
    if (!movie)
        return 0;
    // Keep the surface small: the frame size is the movie's own claim.
    const vx::Rect frame = movie->intake().frameRect();
    const int64_t w = (int64_t(frame.xmax) - frame.xmin) / 20;
    const int64_t h = (int64_t(frame.ymax) - frame.ymin) / 20;
    if (w <= 0 || h <= 0 || w * h > 300 * 300)
        return 0;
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
