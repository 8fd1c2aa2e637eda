#pragma once

// A text format as scripts see it: character and paragraph attributes in points and
// pixels, each either set or unset. Scripts read and write it through TextFormat objects;
// fields take it over ranges of their text, for new text, and from style sheets.

#include "text/field/TextFormats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class EditText;

struct TextFormat {
    // Which attributes are set.
    enum Flags : uint32_t {
        kFont = 0x1,
        kSize = 0x2,
        kColor = 0x4,
        kBold = 0x8,
        kItalic = 0x10,
        kUnderline = 0x20,
        kUrl = 0x40,
        kTarget = 0x80,
        kAlign = 0x100,
        kLeftMargin = 0x200,
        kRightMargin = 0x400,
        kIndent = 0x800,
        kLeading = 0x1000,
        kBlockIndent = 0x2000,
        kTabStops = 0x4000,
        kBullet = 0x8000,
        kKerning = 0x20000,
        kLetterSpacing = 0x40000,
        kRunFlags = 0x600FF,
        kParagraphFlags = 0xFF00,
    };
    enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2 };

    std::vector<int32_t> tabStops;  // pixels
    std::string font;               // the program's encoding (UTF-8 from version 6)
    int32_t size = 0;               // points
    uint32_t color = 0;             // 0xRRGGBB
    std::string url;
    std::string target;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int32_t align = kAlignLeft;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t indent = 0;
    int32_t blockIndent = 0;
    int32_t leading = 0;
    bool bullet = false;
    uint32_t flags = 0;
    int32_t display = kBlock;       // always defined
    bool kerning = false;
    double letterSpacing = 0;       // pixels

    bool has(uint32_t flag) const { return (flags & flag) != 0; }

    // "left", "center", "right" or "justify", compared without case; other texts change
    // nothing.
    void setAlignByName(const char* name);
    static const char* alignName(int32_t align);

    // The set attributes written into a field's formats (run lengths in twips, the size
    // negated and held to 1..127 points).
    void applyToRun(RunFormat& run, int32_t version) const;
    void applyToParagraph(ParagraphFormat& paragraph) const;
    // Every attribute of the formats, set.
    void readRun(const RunFormat& run, int32_t version);
    void readParagraph(const ParagraphFormat& paragraph);

    // Format operations of a field. applyToRange clamps the range and does nothing when
    // it is empty; readRange leaves attributes that vary across the range unset.
    void applyToRange(EditText& field, int32_t from, int32_t to) const;
    void applyToNewText(EditText& field) const;
    void readRange(EditText& field, int32_t from, int32_t to);
    void readNewText(const EditText& field);
};

}  // namespace vx
