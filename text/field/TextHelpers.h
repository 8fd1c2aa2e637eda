#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Tab, line feed, carriage return and space (not the no-break space).
inline bool isTextSpace(char16_t ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 32; }
inline bool isLineEnd(char16_t ch) { return ch == 10 || ch == 13; }

// Whether code is one of the n entries of a table sorted in ascending order.
bool wideTableContains(const char16_t* table, char16_t code, int32_t n);

// Whether a double-byte code (lead byte high, trail byte low) is in a byte-coded table:
// 1 lead sets the current lead byte; 2 lo hi is a range of trail bytes; any other
// non-zero byte is a single trail byte; 0 ends the table.
bool multibyteTableContains(const uint8_t* table, char16_t code);

// What shortening a label needs of the dialog's text drawing.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int32_t averageCharWidth() = 0;
    virtual int32_t textWidth(std::string_view utf8) = 0;
};

enum class EllipsisMode : uint8_t {
    CutMiddle = 0,  // keep the start up to a separator and the last separator's tail (paths)
    CutStart = 1,   // keep whole pieces of the end (host names)
};

// Shortens UTF-8 text to fit maxWidth - 5 pixels, marking the cut with "...". Text that
// fits comes back unchanged. Cuts fall on whole characters; when nothing of the text
// fits, "..." alone is the result.
std::string fitTextWithEllipsis(TextMeasurer& measurer, std::string_view text, char separator, int32_t maxWidth,
                                EllipsisMode mode);

}  // namespace vx
