// The UTF-8 and code-page decoders on arbitrary bytes. The first byte picks the code page;
// the rest is the text. Checked: no unit count exceeds what the bytes allow, the sizing pass
// agrees with the decoding pass, UTF-8 decoding is stable after one round trip through the
// encoder, double-byte joining round-trips exactly, and a code-page round trip is stable
// after its first pass.

#include "platform/CodePages.h"
#include "runtime/CString.h"
#include "runtime/String8.h"
#include "runtime/TextEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vx;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::u16string decodeUtf8(const std::string& bytes)
{
    std::vector<char16_t> out(bytes.size() + 1);
    int32_t count = utf8ToUtf16(bytes.data(), int32_t(bytes.size()), out.data(), int32_t(out.size()));
    check(count >= 0 && size_t(count) <= bytes.size());
    return std::u16string(out.data(), size_t(count));
}

std::string encodeUtf8(const std::u16string& units)
{
    int32_t needed = utf16ToUtf8(units.data(), int32_t(units.size()), nullptr, 0);
    std::string out(size_t(needed), '\0');
    int32_t written = utf16ToUtf8(units.data(), int32_t(units.size()), out.data(), needed);
    check(written == needed);
    return out;
}

std::u16string toUnits(uint32_t codePage, const std::string& bytes)
{
    std::vector<char16_t> out(bytes.size() + 1);
    int32_t n = platform::codePageToUtf16(codePage, bytes.data(), int32_t(bytes.size()), out.data(),
                                          int32_t(out.size()));
    check(n >= 0 && size_t(n) <= bytes.size());
    return std::u16string(out.data(), size_t(n));
}

std::string toBytes(uint32_t codePage, const std::u16string& units)
{
    std::string out(units.size() * 2 + 1, '\0');
    int32_t n = platform::utf16ToCodePage(codePage, units.data(), int32_t(units.size()), out.data(),
                                          int32_t(out.size()));
    check(n >= 0);
    out.resize(size_t(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    static const uint32_t kCodePages[] = {1252, 932, 936, 949, 950, 1251};
    uint32_t codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // UTF-8.
    std::u16string units = decodeUtf8(bytes);
    int32_t sized = utf8ToUtf16(bytes.data(), int32_t(bytes.size()), nullptr, 0);
    size_t walked = 0;
    while (walked < bytes.size())
        walked += size_t(utf8SequenceLength(uint8_t(bytes[walked])));
    bool truncated = walked != bytes.size();
    check(truncated ? sized == 0 && units.back() == 0 : size_t(sized) == units.size());
    std::u16string again = decodeUtf8(encodeUtf8(units));
    check(again == units);

    std::string text(bytes.c_str());  // up to the first zero byte
    char16_t* wide = newUtf16FromText(text.c_str());
    check(wide != nullptr);
    std::u16string expected = decodeUtf8(text);
    check(std::u16string(wide) == expected.substr(0, expected.find(u'\0')));
    char* back = newTextFromUtf16(wide, false);
    check(back != nullptr);
    textFree(back);
    textFree(wide);

    // Code pages.
    platform::setSystemCodePage(codePage);
    std::u16string cpUnits = toUnits(codePage, bytes);
    std::string firstPass = toBytes(codePage, cpUnits);
    check(toBytes(codePage, toUnits(codePage, firstPass)) == firstPass);

    char16_t* joined = multiByteToWide(bytes.data(), 0, int32_t(bytes.size()));
    check(joined != nullptr);
    int32_t joinedCount = 0;
    // Units may be zero, so count them by walking the bytes the same way.
    for (size_t i = 0; i < bytes.size(); ++i, ++joinedCount) {
        if (platform::isCodePageLeadByte(codePage, uint8_t(bytes[i]))) {
            if (i + 1 == bytes.size())
                break;
            ++i;
        }
    }
    char* split = wideToMultiByte(joined, 0, joinedCount);
    check(split != nullptr);
    size_t consumed = 0;
    for (int32_t k = 0; k < joinedCount; ++k)
        consumed += joined[k] >= 256 ? 2 : 1;
    // Everything but a last lead byte without its trail byte comes back.
    check(consumed == bytes.size() || consumed + 1 == bytes.size());
    check(std::memcmp(split, bytes.data(), consumed) == 0 && split[consumed] == 0);
    textFree(split);
    textFree(joined);

    std::string wideTerminated = bytes + std::string(2, '\0');
    for (int32_t type = 0; type <= 7; ++type) {
        textFree(convertTextN(bytes.data(), int32_t(bytes.size()), type));
        textFree(convertText(wideTerminated.data(), type));
    }
    textFree(utf8ToAnsi(text.c_str()));
    textFree(convertUrlVariableText(text.c_str(), 6, true));

    String8 s(text.c_str());
    textFree(s.percentEncode(true));
    String8 url;
    url.appendUrlEncoded(text.c_str(), 6, true, true);
    s.queryHasSeparator(5);
    s.queryHasSeparator(6);
    platform::resetSystemCodePage();
    return 0;
}
