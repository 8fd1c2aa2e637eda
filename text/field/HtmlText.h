#pragma once

#include "text/field/StyledText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// An image placed in a text field by an IMG tag.
struct InlineImage {
    size_t position = 0;  // the character the image stands on
    std::string src;
    bool fromFile = false;  // src names a file (else a library symbol)
    int32_t width = 0;
    int32_t height = 0;
    std::string alt;
    std::string id;
    bool alignRight = false;
    int32_t hspace = 8;  // pixels of room on each side unless the tag says otherwise
    int32_t vspace = 8;
    std::string linkUrl;
    std::string linkTarget;
    bool atTextStart = false;  // met before any text
};

// The styles of a style sheet, as the reader asks for them by key ("p", "a", "A:link",
// ".className", an unknown tag's name as written).
struct HtmlStyleLookup {
    virtual ~HtmlStyleLookup() = default;
    // Applies the style of key to the formats and gives its display (0 block, 1 inline,
    // 2 none); false when the sheet has no such style.
    virtual bool apply(const std::string& key, RunFormat& run, ParagraphFormat& paragraph, int32_t version,
                       int32_t& display) const = 0;
};

// What the reader needs to know of the field, and the formats it reads with and leaves.
struct HtmlReadState {
    int32_t version = 8;
    bool multiline = true;
    bool condenseWhite = false;
    RunFormat currentFormat;
    ParagraphFormat defaultParagraph;
    std::vector<InlineImage> images;
    const HtmlStyleLookup* styles = nullptr;  // the field's style sheet, when it has one
};

// Text as a program gives it, as UTF-16: below version 6 system-code-page bytes (a
// double-byte character one unit), from 6 UTF-8.
std::u16string decodeProgramText(std::string_view bytes, int32_t version);

// Reads HTML text into styled text, appending at its end. Nothing in the HTML is an
// error: unknown tags and unmatched end tags are ignored, bad attribute values leave the
// format as it was.
void readHtmlText(StyledText& text, std::string_view html, HtmlReadState& state);

// Writes characters from..to (not included) as HTML in the field's encoding (below
// version 6 one byte a character, two for a double-byte one; from 6 UTF-8). Attribute
// values are escaped, so that reading the result gives the same text and formats.
std::string writeHtmlText(const StyledText& text, size_t from, size_t to, int32_t version);

}  // namespace vx
