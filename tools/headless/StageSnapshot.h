#pragma once
// Renders a player's stage at the movie's frame size and quality into an RGB PNG.

#include <string>

namespace vx {

class CorePlayer;
class StageContent;

// `content` draws the display tree (null: the player's own display list). Answers false when
// there is no movie or the file cannot be written.
bool renderStageToPng(CorePlayer& player, const std::string& path, StageContent* content = nullptr);

} // namespace vx
