#include "runtime/ClipboardText.h"

#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "runtime/TextEncoding.h"

#include <vector>

namespace vx {

namespace {

std::string& cachedText()
{
    static std::string text;
    return text;
}

std::u16string utf16Of(const std::string& utf8)
{
    const int32_t n = int32_t(utf8.size());
    std::vector<char16_t> units(size_t(n) + 1);
    const int32_t count = utf8ToUtf16(utf8.data(), n, units.data(), n + 1);
    return std::u16string(units.data(), size_t(count > 0 ? count : 0));
}

// The desktop takes well-formed UTF-8.
std::string utf8Of(const std::u16string& units)
{
    return wellFormedUtf8(units.data(), units.size());
}

}  // namespace

std::string clipboardText(int32_t version)
{
    std::string utf8;
    if (!platform::clipboardHost().readText(utf8))
        return cachedText();
    std::string text;
    if (version >= 6) {
        text = std::move(utf8);
    } else {
        // The system code page's form; what it cannot hold becomes '?'.
        const std::u16string units = utf16Of(utf8);
        text.assign(units.size() * 2 + 1, '\0');
        const int32_t n = platform::utf16ToCodePage(platform::systemCodePage(), units.data(), int32_t(units.size()),
                                                    text.data(), int32_t(text.size()));
        text.resize(size_t(n > 0 ? n : 0));
    }
    // Line feeds alone end lines in fields. A carriage return is one byte in UTF-8 and
    // never a trail byte of the double-byte code pages.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out.push_back(c);
    cachedText() = out;
    return out;
}

bool setClipboardText(const std::string& text, int32_t version)
{
    if (text.empty())
        return false;
    std::string utf8;
    if (version >= 6) {
        // The player's text holds each surrogate as a three-byte sequence of its own.
        utf8 = utf8Of(utf16Of(text));
    } else {
        std::u16string units(text.size() + 1, u'\0');
        const int32_t n = platform::codePageToUtf16(platform::systemCodePage(), text.data(), int32_t(text.size()),
                                                    units.data(), int32_t(units.size()));
        if (n <= 0)
            return false;
        units.resize(size_t(n));
        utf8 = utf8Of(units);
    }
    if (utf8.empty())
        return false;
    return platform::clipboardHost().writeText(utf8);
}

bool clipboardHasText()
{
    return platform::clipboardHost().hasText();
}

}  // namespace vx
