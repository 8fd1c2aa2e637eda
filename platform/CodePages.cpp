/*
 * Converts text between numbered code pages and UTF-16 through iconv, and decides which code page
 * stands for the system's. Both conversions work alike: they take the shared lock, fetch a cached
 * converter and try the whole text in one call. Only when that meets a bad or unmappable character
 * do they start over, character by character, putting a substitute where one fails. They return
 * the count written, without a terminator, or -1 when the arguments, the code page or the capacity
 * do not serve; the output buffer may then hold part of the text.
 */
#include "platform/CodePages.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>

static_assert(std::endian::native == std::endian::little, "UTF-16 units are exchanged with iconv as UTF-16LE");

namespace vx::platform {

namespace {

// Relaxed order is enough for the loads and stores, since the number announces no other data.
std::atomic<uint32_t> g_systemCodePage{0};  // 0: not decided yet

uint32_t codePageFromLocale()
{
    // In the order POSIX gives them precedence; a variable set to an empty string counts as unset.
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = nullptr;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale)
        return 1252;
    // Only the start of the name counts, not its charset: "ja_JP.UTF-8" still gives 932.
    auto starts = [&](const char* prefix) { return std::strncmp(locale, prefix, std::strlen(prefix)) == 0; };
    if (starts("ja"))
        return 932;
    if (starts("ko"))
        return 949;
    // Must come before the plain "zh" test, which would match these names too and answer 936.
    if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO"))
        return 950;
    if (starts("zh"))
        return 936;
    return 1252;
}

// One converter per code page and direction, made on first use. iconv descriptors carry
// state, so each conversion holds the lock while it uses one.
struct Converters {
    std::mutex lock;
    std::map<uint32_t, iconv_t> toUtf16;
    std::map<uint32_t, iconv_t> fromUtf16;
};

Converters& converters()
{
    static Converters* instance = new Converters;  // never destroyed: used until exit
    return *instance;
}

// The caller holds the lock, since this may add to the map. The key is the code page alone, so
// `cache` must be the map that belongs to the direction in `toUtf16`.
iconv_t openConverter(std::map<uint32_t, iconv_t>& cache, uint32_t codePage, bool toUtf16)
{
    auto it = cache.find(codePage);
    if (it != cache.end())
        return it->second;
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    iconv_t cd = toUtf16 ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    // A failed open is stored as well, so an unknown code page is not tried again; callers
    // therefore check the result with valid().
    cache.emplace(codePage, cd);
    return cd;
}

bool valid(iconv_t cd)
{
    return cd != iconv_t(-1);
}

}  // namespace

uint32_t systemCodePage()
{
    uint32_t cp = g_systemCodePage.load(std::memory_order_relaxed);
    if (cp == 0) {
        cp = codePageFromLocale();
        g_systemCodePage.store(cp, std::memory_order_relaxed);
    }
    return cp;
}

void setSystemCodePage(uint32_t codePage)
{
    // Storing 0 acts like resetSystemCodePage(): the next systemCodePage() reads the locale again.
    g_systemCodePage.store(codePage, std::memory_order_relaxed);
}

void resetSystemCodePage()
{
    g_systemCodePage.store(0, std::memory_order_relaxed);
}

bool isDoubleByteCodePage(uint32_t codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// On 932 the bytes 0xA0 to 0xDF stand alone, so 0xB1 starts a pair on 949 but not on 932.
bool isCodePageLeadByte(uint32_t codePage, uint8_t byte)
{
    switch (codePage) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

// Answers by opening the converter to UTF-16, which stays cached for codePageToUtf16(); the other
// direction is not tried.
bool isKnownCodePage(uint32_t codePage)
{
    Converters& c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    return valid(openConverter(c.toUtf16, codePage, true));
}

int32_t codePageToUtf16(uint32_t codePage, const char* bytes, int32_t byteCount, char16_t* out,
                        int32_t capacity)
{
    // Null pointers pass only with a byte count of 0.
    if (byteCount < 0 || capacity < 0 || (byteCount > 0 && (!bytes || !out)))
        return -1;
    Converters& c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    iconv_t cd = openConverter(c.toUtf16, codePage, true);
    if (!valid(cd))
        return -1;

    // The whole text at once; valid text needs nothing more.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size_t(byteCount);
    char* outBytes = reinterpret_cast<char*>(out);
    // iconv counts bytes, while the capacity and the result count 16-bit units.
    size_t outLeft = size_t(capacity) * 2;
    // iconv's return value is not a length, so the length comes from how far the output pointer
    // moved.
    if (iconv(cd, &in, &inLeft, &outBytes, &outLeft) != size_t(-1))
        return int32_t((outBytes - reinterpret_cast<char*>(out)) / 2);
    if (errno == E2BIG)
        return -1;

    // Otherwise character by character: converters differ in how far they consume a bad
    // sequence before they report it, so each character (a lead byte with its trail byte, or
    // one byte) is converted on its own, and one that fails becomes U+FFFD (on a single-byte
    // code page, the unit of the byte's value).
    bool doubleByte = isDoubleByteCodePage(codePage);
    // The failed attempt may have written the text's beginning; starting at the front again
    // overwrites it.
    outBytes = reinterpret_cast<char*>(out);
    outLeft = size_t(capacity) * 2;
    for (int32_t i = 0; i < byteCount;) {
        uint8_t first = uint8_t(bytes[i]);
        int32_t length = 1;
        // A lead byte at the end of the text or before a zero byte is taken alone, so the zero
        // survives: 0x81 0x00 on 932 gives U+FFFD, then U+0000.
        if (doubleByte && isCodePageLeadByte(codePage, first) && i + 1 < byteCount && bytes[i + 1] != 0)
            length = 2;
        // Clears any state the previous character left, so that a bad one cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* charIn = const_cast<char*>(bytes + i);
        size_t charLeft = size_t(length);
        char* mark = outBytes;
        size_t markLeft = outLeft;
        size_t r = iconv(cd, &charIn, &charLeft, &outBytes, &outLeft);
        if (r == size_t(-1) || charLeft != 0) {
            if (r == size_t(-1) && errno == E2BIG)
                return -1;
            // Drops whatever the failed call wrote, so that exactly one unit stands for the
            // character.
            outBytes = mark;
            outLeft = markLeft;
            // On 1252, a byte 0x81 that iconv refuses becomes U+0081.
            char16_t unit = doubleByte ? char16_t(0xFFFD) : char16_t(first);
            if (outLeft < 2)
                return -1;
            std::memcpy(outBytes, &unit, 2);
            outBytes += 2;
            outLeft -= 2;
        }
        i += length;
    }
    return int32_t((outBytes - reinterpret_cast<char*>(out)) / 2);
}

int32_t utf16ToCodePage(uint32_t codePage, const char16_t* units, int32_t count, char* out,
                        int32_t capacity)
{
    if (count < 0 || capacity < 0 || (count > 0 && (!units || !out)))
        return -1;
    Converters& c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    iconv_t cd = openConverter(c.fromUtf16, codePage, false);
    if (!valid(cd))
        return -1;

    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
    size_t inLeft = size_t(count) * 2;
    char* outPos = out;
    size_t outLeft = size_t(capacity);
    // Success also covers characters iconv replaced by its own approximations, which it reports as
    // a count, not as an error.
    if (iconv(cd, &in, &inLeft, &outPos, &outLeft) != size_t(-1))
        return int32_t(outPos - out);
    if (errno == E2BIG)
        return -1;

    // Character by character (a unit, or a surrogate pair); a character the code page cannot
    // hold, or a lone surrogate, becomes one '?'.
    outPos = out;
    outLeft = size_t(capacity);
    for (int32_t i = 0; i < count;) {
        int32_t length = 1;
        // A pair stays together so that it costs one '?' and not two: 0xD83D 0xDE00 on 1252 gives
        // a single '?'.
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            length = 2;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* charIn = reinterpret_cast<char*>(const_cast<char16_t*>(units + i));
        size_t charLeft = size_t(length) * 2;
        char* mark = outPos;
        size_t markLeft = outLeft;
        size_t r = iconv(cd, &charIn, &charLeft, &outPos, &outLeft);
        if (r == size_t(-1) || charLeft != 0) {
            // Lack of room ends the conversion; it must not be mistaken for a character the code
            // page lacks.
            if (r == size_t(-1) && errno == E2BIG)
                return -1;
            outPos = mark;
            outLeft = markLeft;
            if (outLeft < 1)
                return -1;
            *outPos++ = '?';
            --outLeft;
        }
        i += length;
    }
    return int32_t(outPos - out);
}

}  // namespace vx::platform
