#pragma once
// The names under which a movie exports its characters (the AssetExport tag), and the
// look-up of a character by such a name (attachSound and the other natives that take
// a library name). Names are found without regard to the case of their letters.

#include <cstdint>

namespace vx {

class MovieContext;
class MoviePlayer;
class Timeline;
struct Character;

// Reads an AssetExport body: a count, then per entry a character id and a zero-terminated
// name. A name that runs past the body ends the reading; an id that names no character
// is passed over. The names point into the movie's bytes.
void readAssetExports(MovieContext& movie, const uint8_t* body, int32_t length);

// The character the timeline's movie exports under the name (placeholders followed),
// then that of the movies above it; null when none.
Character* findLinkedCharacter(const Timeline& timeline, const char* name);

}  // namespace vx
