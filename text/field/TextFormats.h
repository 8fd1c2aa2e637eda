#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// How a run of characters looks. Lengths are twips; the size is kept negated (-240 is 12
// points, -1 unset); the colour is 0xAARRGGBB.
struct RunFormat {
    std::string fontName;        // UTF-8 (from version 6) or system-code-page bytes
    int32_t size = -240;
    uint32_t color = 0xFF000000u;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool kerning = false;
    int32_t letterSpacing = 0;
    std::string url;
    std::string target;
    std::string imageTag;        // the rebuilt IMG tag of an inline image's character

    friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

enum ParagraphAlign : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2, kAlignJustify = 3 };

// How a paragraph is laid out; lengths in twips.
struct ParagraphFormat {
    uint8_t align = kAlignLeft;
    bool bullet = false;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t indent = 0;
    int32_t blockIndent = 0;
    int32_t leading = 0;
    std::vector<int32_t> tabStops;

    // No margins, indents, leading or tab stops (align and bullet do not count).
    bool isPlain() const
    {
        return leftMargin == 0 && rightMargin == 0 && indent == 0 && blockIndent == 0 && leading == 0 &&
               tabStops.empty();
    }

    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

// Sizes reaching a run are held to 1..127 points.
constexpr int32_t kMinRunSize = 20;
constexpr int32_t kMaxRunSize = 2540;

}  // namespace vx
