#pragma once

// A movie file opened as a user opens one (the window's File menu, a dropped file, the
// command line of the player and of the tools): the file is read whole, and its bytes are
// judged before they replace the movie playing, so a file that cannot play leaves that
// movie alone and every refusal says why.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Files above this size are refused.
constexpr uint64_t kMaxMovieFileBytes = uint64_t(1) << 31;

// The path a movie location names: a file: URL becomes its path (with or without "//"
// and a host; without its query; percent escapes decoded); any other text is a path as
// given.
std::string moviePathOf(const std::string& location);

// The absolute form of a path (against the current folder), as the recent-movie list
// keeps it; URLs other than file: URLs, and a file: URL of an absolute path with a query,
// stay as they are.
std::string absoluteMovieLocation(const std::string& location);

// Reads the whole file at path. False with why it could not: the system's reason for a
// file that cannot be opened or read, "it is a folder, not a movie file", or that it is
// too large.
bool readMovieFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

// Whether the bytes begin as a movie does ("MVQ" or "CVQ"; fewer bytes: as far as they go).
bool startsLikeMovie(const uint8_t* bytes, size_t n);

// Why these bytes cannot be played as a movie; empty when they can. A movie whose data
// ends before its header's length still plays when at least one frame is complete (the
// player then says it is truncated).
std::string whyNotPlayable(const uint8_t* bytes, size_t n);

}  // namespace vx
