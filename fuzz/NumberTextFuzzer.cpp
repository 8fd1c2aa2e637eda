// Number parsing on arbitrary text: every parser and the formatter round trip must finish
// without reading past the text.

#include "script/NumberText.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(size, '\0');  // zero-terminated copy
    if (size)
        std::memcpy(text.data(), data, size);
    const char* p = text.c_str();
    int32_t integer = 0;
    for (int radix : {2, 8, 10, 16, 36}) {
        vx::parseInteger(p, integer, radix, true);
        vx::parseInteger(p, integer, radix, false);
        vx::parseIntText(p, radix);
    }
    vx::isHexPrefix(p);
    vx::isOctalText(p);
    double value = 0;
    if (vx::parseNumber(p, value, false)) {
        char buffer[vx::kNumberTextCapacity];
        size_t length = vx::formatNumber(value, buffer);
        if (length >= vx::kNumberTextCapacity || std::strlen(buffer) != length)
            __builtin_trap();
        double again = 0;
        if (!vx::parseNumber(buffer, again, true) && value == value && value - value == 0)
            __builtin_trap();  // every finite formatted number parses back
    }
    std::u16string wide(size / 2, u'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * 2);
    vx::parseIntegerWide(wide.c_str(), integer, 10, false);
    vx::skipBlanksWide(wide.c_str());
    return 0;
}
