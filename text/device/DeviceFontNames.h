#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vx {

// A face name handed to the system holds at most this many bytes.
constexpr size_t kDeviceFaceLimit = 31;

// Answers whether the system has a font family, asking the system once per name.
class FontExistenceCache {
public:
    using Query = std::function<bool(std::string_view)>;
    // Without a query the system's font list is asked.
    explicit FontExistenceCache(Query query = {});

    bool exists(std::string_view face);
    // How many times the system was asked (a cached answer asks nothing).
    uint32_t queries() const { return m_queries; }

private:
    Query m_query;
    std::unordered_map<std::string, bool> m_answers;
    uint32_t m_queries = 0;
};

// The face a generic or Japanese generic font name stands for ("_sans" is "Arial", and
// so on, compared without the case of A to Z); any other name unchanged. Japanese names
// are recognised in Shift-JIS and in UTF-8; faces come back in UTF-8, the encoding of
// the system's font names. The result holds at most kDeviceFaceLimit bytes.
std::string mapGenericFontName(std::string_view name, FontExistenceCache& fonts);

// What a text field's font resolves to: the face and the character set to ask for.
struct DeviceFace {
    std::string face;
    uint8_t charSet = 1;  // DeviceCharSet
};

// Font languages of text fields.
enum FontLanguage : uint8_t {
    kLanguageLatin = 1,
    kLanguageJapanese = 2,
    kLanguageKorean = 3,
    kLanguageSimplifiedChinese = 4,
    kLanguageTraditionalChinese = 5,
};

// Chooses the face of a comma-separated list of names: the first entry the system has,
// else a fallback by movie version and font language. doubleByteFont is the format's
// double-byte flag (only consulted below version 6).
DeviceFace chooseDeviceFace(std::string_view names, int32_t version, uint8_t language, bool doubleByteFont,
                            FontExistenceCache& fonts);

struct DeviceFontRequest;
struct RunFormat;

// The logical font of a run format: the face and character set chosen from its font name
// (the UTF-8 name from version 6, else the 8-bit one), the pixel height of its size (96
// pixels an inch, negated: an em height), passed through scaleLength (the field's twips
// to layout units; identity when null), weight and slant. From version 8 a height that
// comes out 0 asks for 1 pixel.
DeviceFontRequest deviceFontRequestFor(const RunFormat& format, int32_t version, uint8_t language,
                                       bool doubleByteFont, FontExistenceCache& fonts,
                                       int32_t (*scaleLength)(int32_t, void*) = nullptr, void* scaleContext = nullptr);

}  // namespace vx
