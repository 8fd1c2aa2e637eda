/*
 * Draws the player's current stage into a block of opaque 32-bit pixels and, when asked, passes
 * them on to the PNG writer. The size is settled first, from the host's view or the movie's frame,
 * and refused before any memory is taken for it. A StageRenderer set up from the player's quality,
 * background and layout then draws either the given content or the display list.
 */
#include "tools/headless/StageSnapshot.h"

#include <vector>

#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/StageRepaint.h"
#include "render/StageRenderer.h"
#include "tools/headless/PngWriter.h"

namespace vx {

void stagePictureSize(CorePlayer& player, int32_t& width, int32_t& height)
{
    width = height = 0;
    MoviePlayer* movie = player.level0();
    if (!movie)
        return;
    const Rect frame = movie->intake().frameRect();
    // The host's view when it has one (a window size given to the headless player), else
    // the movie at its own size.
    Rect client;
    player.host().getClientRect(client);
    if (!client.isEmpty() && client.xmax > client.xmin && client.ymax > client.ymin) {
        width = client.xmax - client.xmin;
        height = client.ymax - client.ymin;
    } else {
        // Frame edges are in twips, 20 to a pixel: a width of 11000 gives 550. The subtraction is
        // done in 64 bits so far-apart edges cannot overflow.
        width = static_cast<int32_t>((int64_t(frame.xmax) - frame.xmin) / 20);
        height = static_cast<int32_t>((int64_t(frame.ymax) - frame.ymin) / 20);
    }
}

bool renderStagePixels(CorePlayer& player, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                       StageContent* content)
{
    MoviePlayer* movie = player.level0();
    if (!movie)
        return false;
    const Rect frame = movie->intake().frameRect();
    stagePictureSize(player, width, height);
    if (!stagePictureFits(width, height))
        return false;

    // The surface below points into this vector, so it must not be resized until drawing is over.
    pixels.assign(size_t(width) * size_t(height), 0xff000000u);
    RasterSurface surface = RasterSurface::words(pixels.data(), width, height);

    StageRenderer stage;
    stage.movieVersion = movie->movieVersion();
    applyStageQuality(player, stage);
    // The display keeps "no colour set" as -1, which the stage paints white.
    const int32_t background = player.display().backgroundColor();
    if (background != -1)
        stage.setBackgroundColor(static_cast<int32_t>(static_cast<uint32_t>(background) | 0xff000000u), 1);
    Rect view;
    view.set(0, 0, width, height);
    stage.setRenderTarget(&surface);
    // Quality is held to 0..2 here, so a negative value draws as 0 and a higher one as 2.
    stage.setView(player.stageLayout().mappedRect(frame), view, player.quality() < 0 ? 0 : player.quality() > 2 ? 2 : player.quality(), player.stageLayout().modeWord(),
                  movie->usesFloatMatrices());
    DisplayRender tree(player.display());
    stage.renderDirtyToTarget(content ? content : &tree);
    // Drawing may leave other alpha values behind; callers are promised 0xFFRRGGBB.
    for (uint32_t& p : pixels)
        p |= 0xff000000u;
    return true;
}

bool renderStageToPng(CorePlayer& player, const std::string& path, StageContent* content)
{
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    return renderStagePixels(player, pixels, width, height, content) &&
           writePngFile(path, pixels.data(), width, height, false);
}

} // namespace vx
