#pragma once

// Level names and the texts of target and variable paths, as the script engine reads them.

#include <cstdint>
#include <string>

namespace vx {

// Appends "_global" for the bootstrap level (`_global`'s pseudo-level), else "_level" and the number in decimal.
void appendLevelName(std::string& out, int32_t level);

// The level a name gives, or -1. The name begins with "_vexil" or "_level" (letters in any
// case unless caseSensitive). Unless lenient the rest must be an optional '-', digits with
// at most one '.', and at most one '/' after them, and nothing more. The number is the
// decimal value of the rest's optional '-' and digits, computed in 32 bits.
int32_t parseLevelName(const char* name, bool lenient, bool caseSensitive);
int32_t parseLevelNameWide(const char16_t* name, bool lenient, bool caseSensitive);

// The last position of the text holding a or b; null when none (and for an empty text).
const char* findLastOf(char a, char b, const char* text);
const char16_t* findLastOfWide(char16_t a, char16_t b, const char16_t* text);

// The separator between a variable path's target and its variable name, or null: the last
// ':' or '.'; in legacy code (movies below version 5) the last ':', unless the path ends in
// ".scroll" or ".maxscroll" (by the case rule), whose dot separates.
const char* splitVariablePath(const char* path, bool legacy, bool caseSensitive);

// Whether a text is a slash path: it holds a '/' and neither '.' nor ':'.
bool isSlashPath(const char16_t* text);

}  // namespace vx
