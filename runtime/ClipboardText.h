#pragma once
// Clipboard text in the form a movie of a given version reads and writes: UTF-8 from
// version 6, bytes of the system code page below. The player writes plain text only.

#include <cstdint>
#include <string>

namespace vx {

// The clipboard's text without carriage returns; empty when it holds no text. When the
// clipboard cannot be read the text of the last read is given again.
std::string clipboardText(int32_t version);
// False for an empty text or when the clipboard did not take it.
bool setClipboardText(const std::string& text, int32_t version);
bool clipboardHasText();

}  // namespace vx
