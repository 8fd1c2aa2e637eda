#pragma once
// The movie dump: the header and, frame by frame, each tag's code, name and length as
// the player's own intake and reader see them; action tags are disassembled.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vx {

// Writes the dump; returns 0, or 1 after writing an error line to `errors` for a movie
// the player would not accept (bad signature, bad length, damaged compressed data, a
// malformed tag header, a tag running past the data).
int dumpMovie(const std::vector<uint8_t>& file, std::ostream& out, std::ostream& errors);

// Disassembles one action block (stops at BlockEnd or the end of the bytes).
void dumpActions(const uint8_t* bytes, size_t n, std::ostream& out, const std::string& indent);

} // namespace vx
