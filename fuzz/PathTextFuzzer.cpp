// Path texts and the old string actions' 8-bit text on arbitrary bytes, under a double-byte
// and a single-byte system code page and on both sides of version 6: no routine may read
// past a text's end, and slices stay inside their text.

#include "platform/CodePages.h"
#include "script/LegacyText.h"
#include "script/PathText.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    vx::platform::setSystemCodePage(mode & 1 ? 932 : 1252);
    const int32_t version = mode & 2 ? 6 : 5;
    const bool doubleByte = mode & 4;
    // Two zero-terminated texts: the bytes before and after the first zero byte.
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = bytes.find('\0');
    const std::string a = bytes.substr(0, split);
    const std::string b = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    const char* p = a.c_str();

    const int32_t length = vx::textLength(p, version, doubleByte);
    if (length < 0 || size_t(length) > a.size())
        __builtin_trap();
    vx::textCompare(p, b.c_str(), version);
    vx::textCompare(b.c_str(), p, version);
    for (int32_t n : {0, 1, 3, length, length + 2}) {
        const char* at = vx::textSkipChars(p, n, version);
        if (at < p || at > p + a.size())
            __builtin_trap();
        for (int32_t count : {-1, 0, 2, length})
            if (vx::textSubstring(p, n, count, version, doubleByte).size() > a.size())
                __builtin_trap();
    }
    vx::parseLevelName(p, false, false);
    vx::parseLevelName(p, true, true);
    std::u16string wide(a.begin(), a.end());
    vx::parseLevelNameWide(wide.c_str(), false, true);
    vx::isSlashPath(wide.c_str());
    vx::findLastOfWide(u'/', u':', wide.c_str());
    vx::splitVariablePath(p, mode & 8, mode & 16);
    vx::findLastOf('.', ':', p);
    vx::platform::resetSystemCodePage();
    return 0;
}
