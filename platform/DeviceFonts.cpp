/*
 * Picks an installed font for a Windows-style request through fontconfig, and measures and renders
 * its glyphs with FreeType. The requested family is cut, replaced by an installed substitute where
 * needed and matched; the matched file is opened and its size and metrics are worked out once.
 * Glyph calls then load from that face and keep their results in the font. Faces are shared
 * between fonts, so size and slant are set again before each load, under the one lock that also
 * guards fontconfig. For characters a font lacks, a mask of code pages leads to another installed
 * font.
 */
#include "platform/DeviceFonts.h"

#include "platform/FontFiles.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vx {

namespace {

constexpr size_t kFaceLimit = 31;

// Metric-compatible substitutes the system may have for the Windows families movies
// name most often. The system's own aliases do not make these names exist, so the
// existence test and the match both consult this table.
struct FamilySubstitute {
    const char* name;
    const char* substitutes[3];
};
constexpr FamilySubstitute kSubstitutes[] = {
    {"Arial", {"Liberation Sans", "Arimo", nullptr}},
    {"Helvetica", {"Liberation Sans", "Arimo", nullptr}},
    {"Times New Roman", {"Liberation Serif", "Tinos", nullptr}},
    {"Times", {"Liberation Serif", "Tinos", nullptr}},
    {"Courier New", {"Liberation Mono", "Cousine", nullptr}},
    {"Courier", {"Liberation Mono", "Cousine", nullptr}},
    {"MS UI Gothic", {"IPAPGothic", "VL PGothic", "Noto Sans CJK JP"}},
    {"\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf",
     {"IPAPGothic", "VL PGothic", "Noto Sans CJK JP"}},
    {"MS PGothic", {"IPAPGothic", "VL PGothic", "Noto Sans CJK JP"}},
    {"\xef\xbc\xad\xef\xbc\xb3 \xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr}},
    {"\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe6\x98\x8e\xe6\x9c\x9d", {"IPAPMincho", "Noto Serif CJK JP", nullptr}},
    {"Batang", {"UnBatang", "Noto Serif CJK KR", nullptr}},
};

// Folds ASCII letters only, so "ARIAL" equals "arial"; bytes of 0x80 and above in UTF-8 names must
// match exactly.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

const FamilySubstitute* substitutesOf(std::string_view family)
{
    for (const FamilySubstitute& entry : kSubstitutes)
        if (equalNoCase(entry.name, family))
            return &entry;
    return nullptr;
}

// fontconfig's configuration, loaded once (FONTCONFIG_FILE chooses another file).
std::mutex g_configLock;
// The static initializer runs once, so a failed load stays null and create then returns nothing.
// Callers hold g_configLock.
FcConfig* config()
{
    static FcConfig* loaded = FcInitLoadConfigAndFonts();
    return loaded;
}

std::string limitFace(std::string_view face)
{
    std::string_view cut = face.substr(0, std::min(face.size(), kFaceLimit));
    // A cut must not leave a NUL inside the name.
    size_t nul = cut.find('\0');
    if (nul != std::string_view::npos)
        cut = cut.substr(0, nul);
    return std::string(cut);
}

// Lists fonts instead of matching, because a match falls back to some other font and would make
// every name seem installed.
bool familyListed(const std::string& family)
{
    FcConfig* cfg = config();
    if (!cfg || family.empty())
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(cfg, pattern, objects);
    bool found = set && set->nfont > 0;
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The installed family that stands for `family`: itself, or its first installed substitute.
std::string installedFamily(const std::string& family)
{
    if (familyListed(family))
        return family;
    if (const FamilySubstitute* entry = substitutesOf(family))
        for (const char* substitute : entry->substitutes)
            if (substitute && familyListed(substitute))
                return substitute;
    return {};
}

const char* languageOf(uint8_t charSet)
{
    switch (charSet) {
    case kCharSetShiftJis: return "ja";
    case kCharSetHangul: return "ko";
    case kCharSetGb2312: return "zh-cn";
    case kCharSetBig5: return "zh-tw";
    default: return nullptr;
    }
}

// The first bit found wins: a mask with both the Japanese and Korean bits gives "ja".
const char* languageOfCodePages(uint32_t codePages)
{
    if (codePages & kCodePageJapanese)
        return "ja";
    if (codePages & kCodePageKorean)
        return "ko";
    if (codePages & kCodePageSimplifiedChinese)
        return "zh-cn";
    if (codePages & kCodePageTraditionalChinese)
        return "zh-tw";
    return nullptr;
}

FcPattern* basePattern(const std::string& family, bool bold, bool italic, const char* language)
{
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (language)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // The configuration's rules have to run before the defaults fill in what is still unset, the
    // order fontconfig asks for before a match. The caller destroys the pattern.
    FcConfigSubstitute(config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// Derives the code pages of a face without an OS/2 code-page range from its cmap.
uint32_t codePagesFromCoverage(FT_Face face)
{
    // One sample character stands for each page; glyph index 0 means the cmap lacks it.
    uint32_t pages = 0;
    if (FT_Get_Char_Index(face, 0x00E9))
        pages |= kCodePageLatin1;
    if (FT_Get_Char_Index(face, 0x3042))
        pages |= kCodePageJapanese;
    if (FT_Get_Char_Index(face, 0xAC00))
        pages |= kCodePageKorean;
    if (FT_Get_Char_Index(face, 0x4E2A))
        pages |= kCodePageSimplifiedChinese;
    if (FT_Get_Char_Index(face, 0x500B))
        pages |= kCodePageTraditionalChinese;
    return pages;
}

}  // namespace

// State of one sized font. Several of them can share one FT_Face, so the size and the simulated
// styles live here and not in the face.
struct DeviceFont::Impl {
    FontFace* file = nullptr;
    FT_Face face = nullptr;
    DeviceFontRequest request;
    std::string family;
    DeviceFontMetrics metrics;
    uint32_t codePages = 0;
    FT_UInt emX = 0;
    FT_UInt emY = 0;
    bool emboldenGlyphs = false;
    bool slantGlyphs = false;
    // Advances and rendered glyphs of this size, kept while the font lives.
    struct CachedGlyph {
        DeviceGlyphImage image;
        std::vector<uint8_t> pixels;
    };
    std::unordered_map<char32_t, int32_t> advances;
    std::unordered_map<uint64_t, CachedGlyph> glyphs;

    // Sizes are per face and shared: set ours before every glyph operation.
    void applySize()
    {
        FT_Set_Pixel_Sizes(face, emX, emY);
        if (slantGlyphs) {
            // In 16.16 fixed point 0x366A is about 0.2126, the tangent of 12 degrees, so a point
            // 10 pixels above the baseline moves about 2 pixels right.
            FT_Matrix shear{0x10000, 0x366A, 0, 0x10000};
            FT_Set_Transform(face, &shear, nullptr);
        } else {
            // Clears a slant that another font on the same face may have left behind.
            FT_Set_Transform(face, nullptr, nullptr);
        }
    }

    // Leaves the glyph in the face's slot, where the next load overwrites it, so callers take what
    // they need under the lock. A character the font lacks has index 0 and loads the missing-glyph
    // shape, which still counts as success; hasGlyph tells them apart.
    bool loadGlyph(char32_t ch, FT_Int32 flags)
    {
        applySize();
        FT_UInt index = FT_Get_Char_Index(face, ch);
        if (FT_Load_Glyph(face, index, flags) != 0)
            return false;
        // The strength is 1/24 em in 26.6 units, at least one pixel: emY 48 gives 128, or 2
        // pixels, and emY 12 gives 32, raised to 64. Embedded bitmaps have no outline and stay as
        // they are.
        if (emboldenGlyphs && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, std::max<FT_Pos>(64, FT_Pos(emY) * 64 / 24));
        return true;
    }
};

DeviceFont::DeviceFont(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DeviceFont::~DeviceFont() = default;

const DeviceFontMetrics& DeviceFont::metrics() const { return m_impl->metrics; }
const std::string& DeviceFont::familyName() const { return m_impl->family; }
uint32_t DeviceFont::codePages() const { return m_impl->codePages; }

DeviceFont::Face DeviceFont::face() const
{
    return Face{m_impl->face, double(m_impl->emX), double(m_impl->emY), m_impl->emboldenGlyphs, m_impl->slantGlyphs};
}

bool DeviceFont::hasGlyph(char32_t ch) const { return FT_Get_Char_Index(m_impl->face, ch) != 0; }

int32_t DeviceFont::advance(char32_t ch)
{
    auto cached = m_impl->advances.find(ch);
    if (cached != m_impl->advances.end())
        return cached->second;
    std::lock_guard<std::mutex> hold(g_configLock);
    if (!m_impl->loadGlyph(ch, FT_LOAD_DEFAULT))
        return 0;
    // Rounds 26.6 units to the nearest pixel: 545 (about 8.5) plus 32, shifted right by 6, gives
    // 9.
    int32_t pixels = int32_t((m_impl->face->glyph->advance.x + 32) >> 6);
    if (m_impl->emboldenGlyphs)
        pixels += 1;  // a simulated bold is one pixel wider, as the system's is
    m_impl->advances.emplace(ch, pixels);
    return pixels;
}

bool DeviceFont::renderGlyph(char32_t ch, bool mono, DeviceGlyphImage& out)
{
    // The low bit keeps the two renderings apart: 'A' (0x41) has key 0x82 in grey and 0x83 in
    // mono.
    uint64_t key = (uint64_t(ch) << 1) | (mono ? 1 : 0);
    auto cached = m_impl->glyphs.find(key);
    if (cached != m_impl->glyphs.end()) {
        out = cached->second.image;
        return true;
    }
    std::lock_guard<std::mutex> hold(g_configLock);
    out = DeviceGlyphImage{};
    out.mono = mono;
    if (!m_impl->loadGlyph(ch, FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)))
        return false;
    FT_GlyphSlot slot = m_impl->face->glyph;
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The entry is made only after rendering succeeded, so a failure is not cached. References to
    // unordered_map elements survive later insertions, so the pixel pointer handed out stays valid
    // as long as the font.
    Impl::CachedGlyph& entry = m_impl->glyphs[key];
    DeviceGlyphImage& image = entry.image;
    image.mono = mono;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.width = int32_t(bitmap.width);
    image.height = int32_t(bitmap.rows);
    // Rows are packed without FreeType's padding: a mono glyph 9 pixels wide takes 2 bytes a row,
    // a grey one 9.
    int32_t rowBytes = mono ? (image.width + 7) / 8 : image.width;
    image.pitch = rowBytes;
    entry.pixels.assign(size_t(rowBytes) * size_t(image.height), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        // A negative pitch means the bottom row comes first in memory. With 3 rows, y = 0 reads
        // the third row there, so the stored image runs top to bottom.
        if (bitmap.pitch < 0)
            source = bitmap.buffer + ptrdiff_t(image.height - 1 - y) * -bitmap.pitch;
        std::memcpy(entry.pixels.data() + size_t(y) * size_t(rowBytes), source, size_t(rowBytes));
    }
    image.pixels = entry.pixels.empty() ? nullptr : entry.pixels.data();
    out = image;
    return true;
}

namespace {

// The strings belong to the match, which the caller destroys later, so the family is copied. The
// em sizes are still 0 on return: computeMetrics must run before any glyph is loaded, and after
// matchFont has set the simulated styles, since bold widens the average.
std::unique_ptr<DeviceFont::Impl> openMatch(FcPattern* match, const DeviceFontRequest& request)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
        return nullptr;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FontFace* fontFace = openFontFace(reinterpret_cast<const char*>(file), index);
    if (!fontFace)
        return nullptr;
    auto impl = std::make_unique<DeviceFont::Impl>();
    impl->file = fontFace;
    impl->face = static_cast<FT_Face>(fontFaceHandle(fontFace));
    impl->request = request;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
        impl->family = reinterpret_cast<const char*>(family);
    return impl;
}

void computeMetrics(DeviceFont::Impl& impl)
{
    FT_Face face = impl.face;
    double unitsPerEm = face->units_per_EM ? double(face->units_per_EM) : 2048.0;
    double ascentUnits = face->ascender, descentUnits = -face->descender, averageUnits = 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. Version 0 has no code-page range,
    // so those faces are judged by their cmap below.
    if (os2 && os2->version != 0xFFFF) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
        averageUnits = os2->xAvgCharWidth;
        impl.codePages = os2->version >= 1 ? uint32_t(os2->ulCodePageRange1) : 0;
    }
    if (impl.codePages == 0)
        impl.codePages = codePagesFromCoverage(face);
    if (ascentUnits + descentUnits <= 0)
        ascentUnits = unitsPerEm;

    // A positive height asks for the cell height (ascent plus descent).
    int32_t height = impl.request.height;
    // A height of -16 is an em of 16. A height of 20 with 2048 units per em, ascent 1854 and
    // descent 434 gives 20 * 2048 / 2288 = 17.9, rounded to 18. Zero takes 12 pixels.
    double em;
    if (height < 0)
        em = -double(height);
    else if (height > 0)
        em = double(height) * unitsPerEm / (ascentUnits + descentUnits);
    else
        em = 12.0;
    em = std::clamp(em, 1.0, 16384.0);
    impl.emY = FT_UInt(std::lround(em));
    impl.emX = impl.emY;

    double scale = double(impl.emY) / unitsPerEm;
    if (averageUnits <= 0) {
        // Without an average in the tables the advance of 'x' is measured at the new size and
        // turned back from 26.6 pixels into font units.
        impl.applySize();
        averageUnits = 0;
        if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0)
            averageUnits = double(face->glyph->advance.x) / 64.0 / scale;
    }
    if (impl.request.width > 0 && averageUnits > 0) {
        double natural = averageUnits * scale;
        // Stretches only the horizontal em: with emY 16, a natural average of 8 pixels and a
        // requested width of 10, emX becomes 20.
        impl.emX = FT_UInt(std::clamp(std::lround(double(impl.emY) * impl.request.width / natural), 1L, 16384L));
    }
    double scaleX = double(impl.emX) / unitsPerEm;
    // Rounded up so that the cell is not cut short; the small subtraction keeps a product such as
    // 12.0000000001 at 12 instead of 13.
    impl.metrics.ascent = int32_t(std::ceil(ascentUnits * scale - 1e-9));
    impl.metrics.descent = int32_t(std::ceil(descentUnits * scale - 1e-9));
    impl.metrics.averageWidth = int32_t(std::lround(averageUnits * scaleX));
    if (impl.emboldenGlyphs)
        impl.metrics.averageWidth += 1;
}

std::unique_ptr<DeviceFont::Impl> matchFont(const std::string& family, const DeviceFontRequest& request,
                                            const char* language)
{
    FcPattern* pattern = basePattern(family, request.bold, request.italic, language);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config(), pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    auto impl = openMatch(match, request);
    if (impl) {
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        // Bold is simulated only when the match is lighter than demibold, and slant only when it
        // is upright; an oblique match is used as it is.
        impl->emboldenGlyphs = request.bold && weight < FC_WEIGHT_DEMIBOLD;
        impl->slantGlyphs = request.italic && slant == FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return impl;
}

}  // namespace

std::unique_ptr<DeviceFont> DeviceFont::create(const DeviceFontRequest& request)
{
    std::lock_guard<std::mutex> hold(g_configLock);
    if (!config())
        return nullptr;
    DeviceFontRequest limited = request;
    limited.face = limitFace(request.face);
    // An unknown family goes on under its own name and fontconfig picks its nearest font, so
    // create can still succeed where deviceFontFamilyExists says false.
    std::string family = installedFamily(limited.face);
    if (family.empty())
        family = limited.face;
    auto impl = matchFont(family, limited, languageOf(limited.charSet));
    if (!impl)
        return nullptr;
    computeMetrics(*impl);
    return std::unique_ptr<DeviceFont>(new DeviceFont(std::move(impl)));
}

// The search starts from the family that was matched, not the one requested. Null when the mask is
// 0 or no candidate claims all its code pages.
std::unique_ptr<DeviceFont> DeviceFont::linkedFont(uint32_t codePages) const
{
    std::lock_guard<std::mutex> hold(g_configLock);
    if (!config() || codePages == 0)
        return nullptr;
    FcPattern* pattern = basePattern(m_impl->family, m_impl->request.bold, m_impl->request.italic,
                                     languageOfCodePages(codePages));
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config(), pattern, FcTrue, nullptr, &result);
    std::unique_ptr<DeviceFont> linked;
    for (int i = 0; sorted && i < sorted->nfont && !linked; ++i) {
        // Each candidate as the request asks for it.
        FcPattern* candidate = FcFontRenderPrepare(config(), pattern, sorted->fonts[i]);
        if (!candidate)
            continue;
        auto impl = openMatch(candidate, m_impl->request);
        FcPatternDestroy(candidate);
        // The same face handle means this very font, which is no help for characters it lacks.
        if (!impl || impl->face == m_impl->face)
            continue;
        computeMetrics(*impl);
        // Every bit asked for must be there: a font with only the Japanese bit fails a mask of
        // Japanese and Korean.
        if ((impl->codePages & codePages) == codePages)
            linked.reset(new DeviceFont(std::move(impl)));
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return linked;
}

bool deviceFontFamilyExists(std::string_view family)
{
    std::lock_guard<std::mutex> hold(g_configLock);
    return !installedFamily(limitFace(family)).empty();
}

std::vector<std::string> deviceFontFamilies()
{
    std::lock_guard<std::mutex> hold(g_configLock);
    std::vector<std::string> families;
    FcConfig* cfg = config();
    if (!cfg)
        return families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(cfg, pattern, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        // The first family name of a font is its English one.
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family)
            continue;
        std::string name(reinterpret_cast<const char*>(family));
        if (name.empty() || name[0] == '@')
            continue;  // vertical-writing families are not offered
        // Fonts with the same first name can differ in their further names and so come up more
        // than once.
        if (std::find(families.begin(), families.end(), name) == families.end())
            families.push_back(std::move(name));
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return families;
}

// The bits follow the OS/2 code-page range that computeMetrics reads, so the mask can be given to
// linkedFont, where 0 yields null. The first tests run upward and rely on the ones before: 0xE9 is
// past ASCII and below 0x100, so it gives Latin 1.
uint32_t codePagesOfCharacter(char32_t ch)
{
    constexpr uint32_t kCjk = kCodePageJapanese | kCodePageSimplifiedChinese | kCodePageKorean |
                              kCodePageTraditionalChinese;
    if (ch < 0x80)
        return 0xFFFFFFFFu;  // every code page holds ASCII
    if (ch < 0x100)
        return kCodePageLatin1;
    if (ch < 0x250)
        return 0x2 | 0x10 | 0x80 | 0x100;  // central European, Turkish, Baltic, Vietnamese
    if (ch >= 0x370 && ch < 0x400)
        return 0x8;  // Greek
    if (ch >= 0x400 && ch < 0x530)
        return 0x4;  // Cyrillic
    if (ch >= 0x590 && ch < 0x600)
        return 0x20;  // Hebrew
    if (ch >= 0x600 && ch < 0x700)
        return 0x40;  // Arabic
    if (ch >= 0xE00 && ch < 0xE80)
        return 0x10000;  // Thai
    if ((ch >= 0x3040 && ch < 0x3100) || (ch >= 0xFF61 && ch < 0xFFA0))
        return kCodePageJapanese;
    if ((ch >= 0x1100 && ch < 0x1200) || (ch >= 0xAC00 && ch < 0xD7A4) || (ch >= 0x3130 && ch < 0x3190))
        return kCodePageKorean;
    if ((ch >= 0x4E00 && ch < 0xA000) || (ch >= 0x3000 && ch < 0x3040) || (ch >= 0xFF00 && ch < 0xFF61))
        return kCjk;
    return 0;
}

}  // namespace vx
