#pragma once
// The look-up of a character by the name a movie exports it under (attachSound and the
// other natives that take a library name): in the movie, then in the movies it imports
// from. Names are found without regard to the case of their letters.

namespace vx {

class MoviePlayer;
class Timeline;
struct Character;

// The character the movie exports under the name (placeholders followed), then, from
// version 6, one of the movies it imports from; null when none.
Character* findExportedCharacter(MoviePlayer& movie, const char* name);

// The character the timeline's movie exports under the name (placeholders followed),
// then that of the movies above it; null when none.
Character* findLinkedCharacter(const Timeline& timeline, const char* name);

}  // namespace vx
