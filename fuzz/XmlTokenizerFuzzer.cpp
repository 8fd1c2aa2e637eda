// XML text comes from any server or file a movie loads, and from text fields' HTML: the
// token reader must take any bytes, in both text forms, every version and option, without
// reading outside them or looping. The first byte picks the options.

#include "net/XmlTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const int32_t version = 5 + options % 4;
    const bool codePage = options & 0x10, ignoreWhite = options & 0x20;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    size_t tokens = 0;
    vx::XmlTokenizer reader(text, length, version, codePage, ignoreWhite);
    reader.condenseWhite = options & 0x40;
    vx::XmlToken token;
    while (reader.next(token) == vx::kXmlToken && ++tokens < length + 2)
        (void)token.attribute("href");
    std::u16string wide(length / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(uint8_t(text[2 * i]) | uint8_t(text[2 * i + 1]) << 8);
    vx::WideXmlTokenizer wideReader(wide.data(), wide.size(), version, codePage, ignoreWhite);
    vx::WideXmlToken wideToken;
    while (wideReader.next(wideToken) == vx::kXmlToken && ++tokens < 2 * length + 4)
        (void)vx::escapeXmlText(wideToken.text.data(), wideToken.text.size());
    return 0;
}
