#pragma once

#include <cstdint>
#include <cstdlib>

namespace vx::test {

// The text tests measure in twips, twenty to the pixel.
constexpr int32_t kTw = 20;

// Points the system's font configuration at the test fonts; call before the first font
// operation of the process.
inline void useTestFonts() { setenv("FONTCONFIG_FILE", VX_TEXT_TEST_FONTS_CONF, 1); }

}  // namespace vx::test
