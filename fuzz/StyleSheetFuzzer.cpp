// Style sheets: any bytes are read as CSS at a version taken from the first byte; a text
// that parses gives selectors without blanks, braces or commas, and its styles then style
// HTML read with the remaining bytes. Font-family lists and colours are read from the same
// bytes.

#include "text/field/HtmlText.h"
#include "text/field/StyleSheet.h"
#include "text/field/TextFormat.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vx;

// Styles as text fields use them: a TextFormat from each style's declarations.
class Styles : public HtmlStyleLookup {
public:
    explicit Styles(const std::vector<StyleSheet::Style>& styles)
    {
        for (const StyleSheet::Style& style : styles) {
            TextFormat& f = m_formats[style.selector];
            for (const auto& [name, value] : style.declarations) {
                if (name == "fontSize") {
                    f.size = std::atoi(value.c_str());
                    f.flags |= TextFormat::kSize;
                } else if (name == "color") {
                    const int32_t colour = StyleSheet::parseColor(value);
                    if (colour >= 0) {
                        f.color = uint32_t(colour);
                        f.flags |= TextFormat::kColor;
                    }
                } else if (name == "fontFamily") {
                    f.font = StyleSheet::parseFontFamily(value);
                    f.flags |= TextFormat::kFont;
                } else if (name == "display") {
                    f.display = value == "inline" ? 1 : value == "none" ? 2 : 0;
                } else if (name == "textAlign") {
                    f.setAlignByName(value.c_str());
                }
            }
        }
    }

    bool apply(const std::string& key, RunFormat& run, ParagraphFormat& paragraph, int32_t version,
               int32_t& display) const override
    {
        auto found = m_formats.find(key);
        if (found == m_formats.end())
            return false;
        found->second.applyToRun(run, version);
        found->second.applyToParagraph(paragraph);
        display = found->second.display;
        return true;
    }

private:
    std::map<std::string, TextFormat> m_formats;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const int32_t version = (data[0] & 1) ? 8 : 7;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The CSS runs to the first NUL; HTML follows it.
    const size_t nul = text.find('\0');
    const std::string css = text.substr(0, nul);
    const std::string html = nul == std::string::npos ? std::string() : text.substr(nul + 1);

    std::vector<StyleSheet::Style> styles;
    if (StyleSheet::parseCss(css, version, styles)) {
        for (const StyleSheet::Style& style : styles)
            for (char c : style.selector)
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == ',')
                    std::abort();
    } else if (!styles.empty()) {
        std::abort();  // a failed parse leaves nothing behind
    }
    (void)StyleSheet::parseFontFamily(css);
    const int32_t colour = StyleSheet::parseColor(css);
    if (colour > 0xFFFFFF)
        std::abort();

    Styles lookup(styles);
    HtmlReadState state;
    state.version = version;
    state.styles = &lookup;
    StyledText styled;
    readHtmlText(styled, html, state);
    return 0;
}
