// HTML text of text fields: any bytes are read as HTML at a version and field kind taken
// from the first byte, written back, and the written HTML read again: the characters keep
// their formats, and the writer's own output must be stable (what the writer produces, the
// reader takes back unchanged), except for inline images, whose character is written after
// the tag that makes one.

#include "text/field/HtmlText.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    if (size < 1 || size > 64 * 1024)
        return 0;
    const int32_t versions[] = {5, 6, 7, 8};
    HtmlReadState state;
    state.version = versions[data[0] & 3];
    state.multiline = (data[0] & 4) != 0;
    state.condenseWhite = (data[0] & 8) != 0;
    std::string html(reinterpret_cast<const char*>(data + 1), size - 1);

    StyledText text;
    readHtmlText(text, html, state);
    std::string written = writeHtmlText(text, 0, text.size(), state.version);

    HtmlReadState again;
    again.version = state.version;
    again.multiline = true;
    StyledText reread;
    readHtmlText(reread, written, again);
    // Read back as it was first read, the text keeps every character's format (line ends
    // aside, which the writer turns into paragraphs); the comparison stops where the texts
    // part.
    if (state.multiline && !state.condenseWhite && state.images.empty()) {
        auto lineEnd = [](char16_t c) { return c == '\r' || c == '\n'; };
        const auto& before = text.chars();
        const auto& after = reread.chars();
        for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (lineEnd(before[i].code) || lineEnd(after[i].code)) {
                if (lineEnd(before[i].code) != lineEnd(after[i].code))
                    break;
                continue;
            }
            if (before[i].code != after[i].code)
                break;
            // What the writer carries: texts up to a NUL, font names without case, and a
            // link target only with a link.
            auto carried = [](RunFormat f) {
                for (std::string* text : {&f.fontName, &f.url, &f.target})
                    text->resize(std::strlen(text->c_str()));
                for (char& c : f.fontName)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                if (f.url.empty())
                    f.target.clear();
                return f;
            };
            if (!(carried(text.runFormat(before[i].run)) == carried(reread.runFormat(after[i].run))))
                std::abort();
        }
    }
    std::string rewritten = writeHtmlText(reread, 0, reread.size(), state.version);

    HtmlReadState third;
    third.version = state.version;
    third.multiline = true;
    StyledText settled;
    readHtmlText(settled, rewritten, third);
    // From the second writing on, reading and writing change nothing.
    if (third.images.empty() && writeHtmlText(settled, 0, settled.size(), state.version) != rewritten)
        std::abort();
    return 0;
}
