#pragma once
// The movie assembler: turns the line-oriented text format of FORMAT.md into a movie
// file through MovieWriter.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class AssemblyError : public std::runtime_error {
public:
    AssemblyError(int line, const std::string& message)
        : std::runtime_error(message), m_line(line) {}
    int line() const { return m_line; }

private:
    int m_line;
};

// The movie file for the source text. Throws AssemblyError (with the line) for bad input.
std::vector<uint8_t> assembleMovie(std::string_view source);

} // namespace vx
