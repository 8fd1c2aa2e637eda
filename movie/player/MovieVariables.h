#pragma once
// The variables a root movie starts with: the name=value pairs of its URL's query and the
// parameters its host gives it, written into the movie's clip object once its header has
// arrived. Decoding the text is the loader's work; the player assembly installs it.

#include <cstdint>

namespace vx {

class CorePlayer;
class MoviePlayer;

// Decodes URL-encoded pairs of text into the movie's clip object; flag: the host's choice
// of decoding (the code page instead of UTF-8).
using UrlVariablesDecoder = void (*)(CorePlayer& core, MoviePlayer& movie, const char* text, bool flag);

// Process-wide; without one no variables are decoded.
void setUrlVariablesDecoder(UrlVariablesDecoder decoder);

}  // namespace vx
