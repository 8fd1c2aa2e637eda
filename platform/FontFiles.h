#pragma once

#include <cstdint>
#include <string>

namespace vx {

// The process-wide font rasterizer and the font files it has opened. A face is opened
// once per file and index and shared by every device font made from it; sizes are set
// by the user right before it loads glyphs. Only the device-font stand-in uses it, and
// only from the UI thread.
struct FontFace;  // opaque outside platform/

// The face of a file, opened on first use; null when the file cannot be read as a font.
FontFace* openFontFace(const std::string& path, int32_t index);

// The face's rasterizer handle (an FT_Face) for the device-font code of platform/.
void* fontFaceHandle(FontFace* face);

}  // namespace vx
