/*
 * Turns the font name stored with a text into a request for a system font. A single name is first
 * swapped for a real face if it is a generic one, while a comma-separated list is walked until the
 * system has an entry. Movie version and font language then settle the character set and the face
 * to use when nothing was found, and the last step adds height, weight and slant. One
 * FontExistenceCache is passed through all of this, so a face tried at several points costs a
 * single system query.
 */
#include "text/device/DeviceFontNames.h"

#include "platform/DeviceFonts.h"
#include "runtime/CString.h"
#include "text/field/TextFormats.h"

#include <cstdlib>

#include <utility>

namespace vx {

namespace {

// Face names in UTF-8.
constexpr const char* kFaceUiGothic = "MS UI Gothic";
constexpr const char* kFacePGothicWide = "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf";
constexpr const char* kFaceGothicWide = "\xef\xbc\xad\xef\xbc\xb3 \xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf";
constexpr const char* kFacePMinchoWide = "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe6\x98\x8e\xe6\x9c\x9d";
constexpr const char* kFacePGothicNarrow = "MS P\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf";

enum class Generic : uint8_t { None, Sans, Serif, Typewriter, Gothic, Monospace, Mincho };

struct GenericName {
    const char* spelling;
    Generic kind;
};
// The Japanese names stand here once per encoding because they are compared as raw bytes, without
// converting the movie's text first.
constexpr GenericName kGenericNames[] = {
    {"_sans", Generic::Sans},
    {"_serif", Generic::Serif},
    {"_typewriter", Generic::Typewriter},
    {"\x5f\x83\x53\x83\x56\x83\x62\x83\x4e", Generic::Gothic},                   // Shift-JIS
    {"_\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", Generic::Gothic},      // UTF-8
    {"\x5f\x93\x99\x95\x9d", Generic::Monospace},
    {"_\xe7\xad\x89\xe5\xb9\x85", Generic::Monospace},
    {"\x5f\x96\xbe\x92\xa9", Generic::Mincho},
    {"_\xe6\x98\x8e\xe6\x9c\x9d", Generic::Mincho},
};

std::string limited(std::string_view text) { return std::string(text.substr(0, std::min(text.size(), kDeviceFaceLimit))); }

std::string gothicFace(FontExistenceCache& fonts)
{
    return fonts.exists(kFaceUiGothic) ? kFaceUiGothic : kFacePGothicNarrow;
}

}  // namespace

FontExistenceCache::FontExistenceCache(Query query) : m_query(std::move(query))
{
    // Calling an empty std::function throws, so the default goes in here and exists() can call
    // m_query without a test.
    if (!m_query)
        m_query = [](std::string_view face) { return deviceFontFamilyExists(face); };
}

bool FontExistenceCache::exists(std::string_view face)
{
    std::string key(face);
    auto found = m_answers.find(key);
    if (found != m_answers.end())
        return found->second;
    // A "no" is kept as well as a "yes", so a family installed later stays unknown to this cache
    // object.
    ++m_queries;
    bool answer = m_query(face);
    m_answers.emplace(std::move(key), answer);
    return answer;
}

std::string mapGenericFontName(std::string_view name, FontExistenceCache& fonts)
{
    Generic kind = Generic::None;
    const std::string text(name);
    for (const GenericName& entry : kGenericNames)
        if (equalsNoCase(entry.spelling, text.c_str()))
            kind = entry.kind;
    switch (kind) {
    case Generic::Sans: return "Arial";
    case Generic::Serif: return "Times New Roman";
    case Generic::Typewriter: return "Courier New";
    // Of the generic kinds, Gothic alone depends on what the system has; the others return a fixed
    // face without a query.
    case Generic::Gothic: return fonts.exists(kFaceUiGothic) ? kFaceUiGothic : kFacePGothicWide;
    case Generic::Monospace: return kFaceGothicWide;
    case Generic::Mincho: return kFacePMinchoWide;
    case Generic::None: break;
    }
    return limited(name);
}

DeviceFace chooseDeviceFace(std::string_view names, int32_t version, uint8_t language, bool doubleByteFont,
                            FontExistenceCache& fonts)
{
    // The whole name goes through the generic names first; a list (which no generic name
    // is) stays whole so that each of its entries is cut on its own.
    std::string mapped = names.find(',') != std::string_view::npos ? std::string(names)
                                                                    : mapGenericFontName(names, fonts);
    // The views cut from the list point into mapped, which therefore has to live until the loop
    // ends.
    std::string_view list = mapped;
    std::string lastTried;
    DeviceFace chosen;
    bool found = false;
    while (!list.empty() && !found) {
        size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        // "A,,B" tries "A", skips the empty entry and tries "B". Without another comma the rest
        // becomes empty, which ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty())
            continue;
        // Kept outside the loop because the fallback for an unlisted language hands back the last
        // name tried, even though the system lacks it. It stays empty when there was no entry at
        // all.
        lastTried = limited(entry);
        if (fonts.exists(lastTried)) {
            chosen.face = lastTried;
            found = true;
        }
    }

    DeviceFace fallback;
    if (version < 6) {
        if (doubleByteFont) {
            fallback = {gothicFace(fonts), 128};
        } else {
            fallback = {"Times New Roman", 1};
        }
        // Below version 6 a listed face takes character set 1 even when the format is double-byte;
        // the flag matters only to the fallback.
        if (found)
            return {chosen.face, 1};
        return fallback;
    }
    switch (language) {
    case kLanguageLatin: fallback = {"Times New Roman", 1}; break;
    case kLanguageJapanese: fallback = {gothicFace(fonts), 128}; break;
    case kLanguageKorean: fallback = {"Batang", 129}; break;
    case kLanguageSimplifiedChinese: fallback = {kFaceUiGothic, 134}; break;
    case kLanguageTraditionalChinese: fallback = {kFaceUiGothic, 136}; break;
    default: fallback = {lastTried, 1}; break;
    }
    // From version 6 the language's character set holds even for a listed face.
    if (found)
        return {chosen.face, fallback.charSet};
    return fallback;
}

DeviceFontRequest deviceFontRequestFor(const RunFormat& format, int32_t version, uint8_t language,
                                       bool doubleByteFont, FontExistenceCache& fonts,
                                       int32_t (*scaleLength)(int32_t, void*), void* scaleContext)
{
    DeviceFace face = chooseDeviceFace(format.fontName, version, language, doubleByteFont, fonts);
    DeviceFontRequest request;
    request.face = face.face;
    request.charSet = face.charSet;
    request.bold = format.bold;
    request.italic = format.italic;
    // Only a negative size yields a height: -240 becomes 240 twips, then 96 * 240 / 1440 = 16
    // pixels, requested as -16.
    int32_t sizeTwips = format.size < 0 ? -format.size : 0;
    if (sizeTwips > 0) {
        // Points are 20 twips, an inch 72 points and 96 pixels.
        int32_t pixels = int32_t(int64_t(96) * sizeTwips / 1440);
        request.height = -std::abs(pixels);
        // The callback receives the height as a positive length, and its result is negated again
        // to remain an em height.
        if (scaleLength)
            request.height = -scaleLength(std::abs(request.height), scaleContext);
    }
    // The division truncates, so 14 twips (1344 / 1440) come out as 0 pixels while 15 give exactly
    // 1.
    if (version >= 8 && request.height == 0)
        request.height = -1;
    return request;
}

}  // namespace vx
