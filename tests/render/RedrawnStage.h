#pragma once
// A played movie on a stage of its own that keeps its picture from frame to frame and
// redraws only what changed, as the window does; each redraw is compared with a whole
// render of the same frame.

#include <gtest/gtest.h>

#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <memory>
#include <string>
#include <vector>

namespace vx::test {

// A 400 x 300 pixel stage.
struct RedrawnStage {
    test::ScriptedPlayer<> scripted;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(400 * 300);
    RasterSurface surface;
    StageRenderer stage;
    std::unique_ptr<DisplayRender> tree;

    explicit RedrawnStage(const std::string& movie)
    {
        EXPECT_TRUE(scripted.open(assembleMovie(movie), "file:///redrawn.qvm"));
        surface = RasterSurface::words(pixels.data(), 400, 300);
        MoviePlayer* m = scripted.player.host.level0();
        stage.movieVersion = m->movieVersion();
        Rect view;
        view.set(0, 0, 400, 300);
        stage.setRenderTarget(&surface);
        stage.setView(m->intake().frameRect(), view, 2, 0, m->usesFloatMatrices());
        tree = std::make_unique<DisplayRender>(scripted.player.host.display(), true);
        stage.invalidateAll();
        stage.renderDirtyToTarget(tree.get());
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 400 + size_t(x)] & 0xFFFFFFu; }
    // The next frame, redrawn where it changed; the picture must equal a whole render.
    void next()
    {
        scripted.tick();
        check();
    }
    void check()
    {
        stage.renderDirtyToTarget(tree.get());
        std::vector<uint32_t> whole;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(scripted.player.host, whole, w, h));
        ASSERT_EQ(w, 400);
        size_t differ = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            differ += (whole[i] & 0xFFFFFFu) != (pixels[i] & 0xFFFFFFu);
        EXPECT_EQ(differ, 0u) << "the redrawn stage differs from a whole render";
    }
};

}  // namespace vx::test
