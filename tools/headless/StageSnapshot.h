#pragma once
// Renders a player's stage at the movie's frame size and quality into an RGB PNG.

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class StageContent;

// The largest side of a picture of the stage, in pixels.
constexpr int32_t kMaxStagePictureSide = 8000;

// Whether a picture of that size can be made.
inline bool stagePictureFits(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxStagePictureSide && height <= kMaxStagePictureSide;
}

// The size a picture of the stage takes: the host's view when it has one, else the movie's
// frame in pixels (which may be empty or larger than a picture can be).
void stagePictureSize(CorePlayer& player, int32_t& width, int32_t& height);

// The same into 0xFFRRGGBB words (frames up to 8000 pixels a side).
bool renderStagePixels(CorePlayer& player, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                       StageContent* content = nullptr);

// `content` draws the display tree (null: the player's own display list). Answers false when
// there is no movie or the file cannot be written.
bool renderStageToPng(CorePlayer& player, const std::string& path, StageContent* content = nullptr);

} // namespace vx
