#pragma once
// What the fuzz targets that play movies on the stage share: the movie opened with its
// allocations kept small, and the stage size it claims checked before pixels are made.

#include <cstddef>
#include <cstdint>

#include "movie/player/MoviePlayer.h"
#include "tools/headless/HeadlessPlayer.h"

namespace vx::fuzzing {

// Opens the bytes as the root movie; false when they are no movie.
inline bool openSmallMovie(HeadlessPlayer<>& player, const uint8_t* data, size_t size)
{
    // A header may announce up to 2 GB; keep the fuzzer's allocations small, and a
    // script that loops stopped well before the fuzzer's own timeout.
    player.host.level0()->intake().setLengthLimit(16 << 20);
    player.host.setScriptLimits(64, 200);
    return player.host.openRootMovieBytes(data, size, "file:///fuzz.qvm");
}

// The stage's size in pixels when it is at most maxPixels (the frame size is the movie's
// own claim); false otherwise or without a movie.
inline bool smallStage(HeadlessPlayer<>& player, int64_t maxPixels, int64_t& width, int64_t& height)
{
    MoviePlayer* movie = player.host.level0();
    if (!movie)
        return false;
    const Rect frame = movie->intake().frameRect();
    width = (int64_t(frame.xmax) - frame.xmin) / 20;
    height = (int64_t(frame.ymax) - frame.ymin) / 20;
    return width > 0 && height > 0 && width * height <= maxPixels;
}

} // namespace vx::fuzzing
