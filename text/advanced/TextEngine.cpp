/*
 * Chooses how sharply and how heavily a glyph's edge is drawn, by turning font, size, text colour
 * and the text's own settings into an inside and an outside cutoff. A lookup runs from
 * settingsFor, which picks a font's table, through workingRow, which picks the colour type and the
 * neighbouring rows, to cutoffs, which interpolates and adjusts them. Built-in tables are loaded
 * once into a process-wide engine, while each movie carries its own tables and mode, which are
 * consulted alongside them. The engine also owns two glyph caches, and fontShapeHash gives fonts a
 * value that follows their outlines and zones.
 */
#include "text/advanced/TextEngine.h"

#include "movie/display/DisplayObject.h"
#include "movie/player/CoreServices.h"
#include "movie/player/HostInterface.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/PlayerServices.h"
#include "movie/records/Character.h"
#include "movie/records/FontDefinitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

// A built-in row: size in points, colour type, inside and outside cutoffs (pixels).
struct BuiltInRow {
    float points;
    int32_t colorType;
    float inside;
    float outside;
};

// These values are stored in CutoffRow::colorType, so movie tables passed to setTable must use the
// same numbers.
constexpr int32_t kLight = 1;
constexpr int32_t kDark = 0;

// "default": the same two rows twice for each colour type.
constexpr BuiltInRow kRowsDefault[] = {
    {16, kLight, 0.5f, -0.56f}, {32, kLight, 0.8f, -0.8f}, {16, kLight, 0.5f, -0.56f}, {32, kLight, 0.8f, -0.8f},
    {16, kDark, 0.5f, -0.56f},  {32, kDark, 0.8f, -0.8f},  {16, kDark, 0.5f, -0.56f},  {32, kDark, 0.8f, -0.8f},
};
// Faces of ordinary weight.
constexpr BuiltInRow kRowsRegular[] = {
    {6, kDark, 0.436f, -0.44f}, {8, kDark, 0.494f, -0.43f},  {9, kDark, 0.56f, -0.42f},
    {13, kDark, 0.56f, -0.42f}, {20, kDark, 0.61f, -0.47f},  {6, kLight, 0.075f, -0.675f},
    {9, kLight, 0.305f, -0.545f}, {12, kLight, 0.44f, -0.5f}, {20, kLight, 0.65f, -0.55f},
};
// Thin faces (fixed pitch and titling faces).
constexpr BuiltInRow kRowsThin[] = {
    {6, kDark, 0.25f, -0.53f},   {9, kDark, 0.2f, -0.44f},     {10, kDark, 0.238f, -0.438f},
    {20, kDark, 0.4f, -0.6f},    {6, kLight, 0.075f, -0.825f}, {9, kLight, 0.025f, -0.825f},
    {12, kLight, 0.12f, -0.82f}, {20, kLight, 0.34f, -0.86f},
};
// Heavy faces.
constexpr BuiltInRow kRowsHeavy[] = {
    {6, kDark, 0.77f, -0.29f},   {20, kDark, 0.77f, -0.29f},  {6, kLight, 0.075f, -0.675f},
    {9, kLight, 0.45f, -0.405f}, {12, kLight, 0.57f, -0.37f}, {20, kLight, 0.7f, -0.5f},
};

// Points at one of the constant row arrays above without owning it, so that tables of different
// lengths fit one entry type.
struct RowArray {
    const BuiltInRow* rows;
    size_t count;
};
template <size_t N>
constexpr RowArray rowsOf(const BuiltInRow (&rows)[N])
{
    return RowArray{rows, N};
}
constexpr RowArray kDefault = rowsOf(kRowsDefault);
constexpr RowArray kRegular = rowsOf(kRowsRegular);
constexpr RowArray kThin = rowsOf(kRowsThin);
constexpr RowArray kHeavy = rowsOf(kRowsHeavy);

// Name and style together form the key, so one name may appear twice with different styles, as
// "Arial" does with 0 and 2.
struct BuiltInEntry {
    const char* name;
    int32_t style;
    RowArray rows;
};

// In table order. Faces whose own rows are not known take the rows of their weight.
const BuiltInEntry kBuiltIn[] = {
    {"default", 0, kDefault},
    {"Andale Mono IPA", 0, kRegular},
    {"Arial", 0, kRegular},
    {"Arial Italic", 0, kRegular},
    {"Arial", 2, kRegular},
    {"Arial Black", 0, kHeavy},
    {"Bell MT", 0, kRegular},
    {"Bernard MT Condensed", 0, kHeavy},
    {"Bodoni MT", 0, kRegular},
    {"Bookman OS", 0, kRegular},
    {"Calisto MT", 0, kRegular},
    {"Castellar", 0, kThin},
    {"Centaur", 0, kRegular},
    {"Century Gothic", 0, kRegular},
    {"Century Schoolbook", 0, kRegular},
    {"Colona MT", 0, kRegular},
    {"Comic Sans MS", 0, kRegular},
    {"Courier New", 0, kThin},
    {"Curlz MT", 0, kRegular},
    {"Engravers MT", 0, kRegular},
    {"Felix Titling", 0, kRegular},
    {"Footlight MT Light", 0, kRegular},
    {"Forte", 0, kHeavy},
    {"Garamond", 0, kRegular},
    {"Georgia", 0, kRegular},
    {"Georgia", 2, kRegular},
    {"Gill Sans MT", 0, kRegular},
    {"Helvetica", 0, kRegular},
    {"Impact", 0, kHeavy},
    {"Imprint MT Shadow", 0, kRegular},
    {"Lucida Console", 0, kRegular},
    {"Lucida Sans Regular", 0, kRegular},
    {"Matura MT Script Capitals", 0, kHeavy},
    {"OCR A Extended", 0, kRegular},
    {"Old English Text MT", 0, kRegular},
    {"Onyx", 0, kRegular},
    {"Palace Script MT", 0, kRegular},
    {"Perpetua", 0, kRegular},
    {"Perpetua Titling MT Light", 0, kThin},
    {"Rockwell", 0, kRegular},
    {"Script MT Bold", 0, kHeavy},
    {"Tahoma", 0, kRegular},
    {"Times New Roman", 0, kRegular},
    {"Times New Roman", 2, kRegular},
    {"Trebuchet MS", 0, kRegular},
    {"Tw Cen MT", 0, kRegular},
    {"Verdana", 0, kRegular},
    {"Webdings", 0, kHeavy},
    {"Windgdings", 0, kHeavy},
};
static_assert(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]) == 49, "49 built-in tables");

constexpr float kPointsToPixels = 1.3333334f;

// Assembles the bytes lowest first whatever the host's byte order, so 00 00 80 3F reads as 1.0.
// Infinities and NaN become 0, which keeps them out of the cutoff arithmetic.
float readFloat(const uint8_t* p)
{
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

void markRootDirty(MoviePlayer& movie)
{
    if (DisplayObject* root = movie.object())
        root->markDirty();
}

}  // namespace

// ---- Text rendering settings ----------------------------------------------------------

TextRenderSettings TextRenderSettings::of(const Character& c)
{
    // Falls back to the default settings unless the whole record lies within the bytes the intake
    // reports as present; reading before that would run past the loaded data.
    TextRenderSettings s;
    if (!c.textSettings || !c.movie || c.settingsSize < 1)
        return s;
    const MovieIntake& intake = c.movie->intake();
    const uint8_t* data = intake.data();
    const uint8_t* p = c.textSettings;
    const int64_t present = std::max(0, intake.present());
    if (!data || p < data || p + c.settingsSize > data + present)
        return s;
    // The first byte packs two choices: the top two bits and the three bits below them. For
    // example 0x48 gives useAdvanced 1 and gridFit 1.
    s.useAdvanced = p[0] >> 6;
    s.gridFit = (p[0] >> 3) & 7;
    // Two four-byte floats follow the flag byte, so both need a record of at least nine bytes; a
    // shorter one keeps the default thickness and sharpness.
    if (c.settingsSize >= 9) {
        s.thickness = readFloat(p + 1);
        s.sharpness = readFloat(p + 5);
    }
    return s;
}

// A text mode set away from the default overrides the text's own choice. Otherwise a stored value
// of 3 leaves it to the movie's version: 8 and later get advanced text, 7 and earlier do not.
bool TextRenderSettings::isAdvanced(int32_t textMode, int32_t movieVersion) const
{
    if (textMode != TextRenderState::kModeDefault)
        return textMode == 1;
    if (useAdvanced == 3)
        return movieVersion > 7;
    return useAdvanced == 1;
}

// The three stored bits can hold 0 to 7, but only 0, 1 and 2 have a meaning, so 3 to 7 are treated
// as 1.
int32_t TextRenderSettings::resolvedGridFit() const
{
    return gridFit == 0 || gridFit == 2 ? gridFit : 1;
}

// ---- The engine -----------------------------------------------------------------------

std::recursive_mutex& TextEngine::mutex()
{
    // Recursive because get() and flushCaches() take this lock themselves, and a caller already
    // holding it must be able to call them.
    static std::recursive_mutex lock;
    return lock;
}

TextEngine& TextEngine::get()
{
    std::lock_guard lock(mutex());
    static TextEngine engine;
    return engine;
}

TextEngine::TextEngine()
{
    for (const BuiltInEntry& e : kBuiltIn) {
        auto entry = std::make_unique<FontSettings>();
        entry->name = e.name;
        entry->style = e.style;
        for (size_t i = 0; i < e.rows.count; ++i) {
            const BuiltInRow& r = e.rows.rows[i];
            CutoffRow row;
            // Tables are written in points but looked up in pixels: a 12-point row is stored as a
            // size of about 16.
            row.fontSize = r.points * kPointsToPixels;
            row.colorType = r.colorType;
            row.insideCutoff = r.inside;
            row.outsideCutoff = r.outside;
            entry->rows.push_back(row);
        }
        m_fonts.entries.push_back(std::move(entry));
    }
}

int32_t TextEngine::clearType(const MoviePlayer* movie)
{
    // The stripes are the screen's: a printed page has none, so it gets the grey form.
    PlayerServices* player = movie ? movie->player() : nullptr;
    return player && !player->shellServices().printing() && player->host().systemUsesClearType() ? 1 : 0;
}

// Created on first use and owned by the engine; flushing empties the cache but keeps the object,
// so the pointer stays good. No lock is taken here, so callers on several threads must hold
// mutex().
GlyphCache* TextEngine::fieldCache()
{
    if (!m_fieldCache)
        m_fieldCache = std::make_unique<GlyphCache>(kFieldCacheBudget, 16777216);
    return m_fieldCache.get();
}

GlyphCache* TextEngine::imageCache()
{
    if (!m_imageCache)
        m_imageCache = std::make_unique<GlyphCache>(kImageCacheBudget, 16777216);
    return m_imageCache.get();
}

void TextEngine::flushCaches()
{
    std::lock_guard lock(mutex());
    if (m_fieldCache)
        m_fieldCache->flush();
    if (m_imageCache)
        m_imageCache->flush();
}

void TextEngine::setMaxLevel(MoviePlayer& movie, int32_t level)
{
    // Levels other than 3, 4 and 7 are ignored, and setting the current level again returns early,
    // which spares a redraw and a flush. The caches belong to the engine, so a real change empties
    // them for every movie.
    if (level == movie.textRender.maxLevel || (level != 3 && level != 4 && level != 7))
        return;
    movie.textRender.maxLevel = level;
    markRootDirty(movie);
    flushCaches();
}

// An exact style match beats a plain one, and at each step the movie's table beats the built-in
// one. A built-in "Arial" of style 2 is therefore preferred to a movie's "Arial" of style 0 when
// the font has style 2. Fonts unknown by name take a built-in table chosen by cutoffHint. The
// result points into the movie's or the engine's list and is not owned by the caller.
const FontSettings* TextEngine::settingsFor(const MoviePlayer* movie, const FontData& font) const
{
    const int32_t style = font.style & (FontData::kBold | FontData::kItalic);
    const std::string& name = font.name;
    const FontSettingsList* own = movie ? &movie->textRender.fonts : nullptr;
    if (own)
        if (const FontSettings* e = own->findEntry(name, style))
            return e;
    if (const FontSettings* e = m_fonts.findEntry(name, style))
        return e;
    if (own)
        if (const FontSettings* e = own->findEntry(name, 0))
            return e;
    if (const FontSettings* e = m_fonts.findEntry(name, 0))
        return e;
    const char* fallback = font.cutoffHint == 0 ? "Courier New"
                           : font.cutoffHint == 1 ? "Arial"
                           : font.cutoffHint == 2 ? "Arial Black"
                                                  : "default";
    return m_fonts.findEntry(fallback, 0);
}

// Finds the nearest rows of one colour type around the size, in any row order. A row of exactly
// the wanted size counts as below, so above is always strictly larger. The pointers lead into
// entry.rows and go stale once those rows change.
void TextEngine::bracketRows(const FontSettings& entry, float size, int32_t colorType, const CutoffRow*& below,
                             const CutoffRow*& above)
{
    below = above = nullptr;
    for (const CutoffRow& r : entry.rows) {
        if (r.colorType != colorType)
            continue;
        if (r.fontSize <= size) {
            // Among rows of equal size the last one wins here, while the first one wins for above.
            if (!below || r.fontSize >= below->fontSize)
                below = &r;
        } else if (!above || r.fontSize < above->fontSize) {
            above = &r;
        }
    }
}

void TextEngine::findRows(const FontSettings& entry, const MoviePlayer* movie, float size, int32_t colorType,
                          const CutoffRow*& below, const CutoffRow*& above) const
{
    auto global = [&] {
        below = above = nullptr;
        if (const FontSettings* e = m_fonts.findEntry(entry.name, entry.style))
            bracketRows(*e, size, colorType, below, above);
    };
    // Any mode other than the default bypasses the movie's rows and uses the built-in ones under
    // the same name and style; both pointers stay null if there is no such entry.
    if (movie && movie->textRender.textMode != TextRenderState::kModeDefault) {
        global();
        return;
    }
    bracketRows(entry, size, colorType, below, above);
    // A movie table with rows for just one colour type can still get built-in rows for the other.
    if (!below && !above && movie)
        global();
}

// At least one of the two rows must be given. With only one, its cutoffs are used unchanged at any
// size, without extrapolation.
CutoffRow TextEngine::cutoffs(const CutoffRow* below, const CutoffRow* above, float size, float thickness,
                              float sharpness)
{
    CutoffRow row = below ? *below : *above;
    if (below && above) {
        // The divisor is positive because below is at most size and above is greater. In the dark
        // default rows, size 32 lies halfway between 21.33 and 42.67, so f is 0.5 and the cutoffs
        // become 0.65 and -0.68.
        const float f = (size - below->fontSize) / (above->fontSize - below->fontSize);
        row.insideCutoff = below->insideCutoff + f * (above->insideCutoff - below->insideCutoff);
        row.outsideCutoff = below->outsideCutoff + f * (above->outsideCutoff - below->outsideCutoff);
    }
    // Both adjustments are fractions of the size, so their effect in pixels grows with it.
    // Sharpness reaches its limit at 400 either way and thickness at 200.
    const float t = std::clamp(sharpness * 0.0001f, -0.04f, 0.04f);
    const float k = std::clamp(thickness * 0.0001f, -0.02f, 0.02f);
    // Sharpness narrows the ramp around its middle by up to its whole width: at large
    // sizes it would otherwise turn the ramp inside out and eat into the glyph.
    float narrowing = size * t;
    // Cutoffs 0.61 and -0.47 leave a ramp of 1.08. At size 100 and full sharpness the narrowing
    // would be 4, so it is held to 1.08 and both ends meet at 0.07. Negative sharpness gives a
    // negative narrowing, which widens the ramp instead.
    const float ramp = row.insideCutoff - row.outsideCutoff;
    if (ramp >= 0 && narrowing > ramp)
        narrowing = ramp;
    // Thickness shifts both ends the same way and leaves the ramp's width alone; a positive value
    // lowers them, moving the edge outward.
    row.insideFinal = row.insideCutoff - narrowing / 2 - size * k;
    row.outsideFinal = row.outsideCutoff + narrowing / 2 - size * k;
    return row;
}

CutoffRow TextEngine::workingRow(const FontSettings* entry, const MoviePlayer* movie, float size, uint32_t rgb,
                                 float thickness, float sharpness) const
{
    // Weighted brightness from 0 to 255: yellow reaches about 227 and counts as light, pure green
    // only about 150 and counts as dark.
    const double luminance = 0.3 * double(rgb >> 16 & 0xff) + 0.59 * double(rgb >> 8 & 0xff) + 0.11 * double(rgb & 0xff);
    int32_t type = luminance > 200 ? kLight : kDark;
    const CutoffRow *below = nullptr, *above = nullptr;
    if (entry) {
        findRows(*entry, movie, size, type, below, above);
        // Light text borrows dark rows when no light ones exist; dark text does not borrow light
        // rows.
        if (!below && !above && type == kLight)
            findRows(*entry, movie, size, kDark, below, above);
    }
    // A default row stands in when no table offers anything, so cutoffs gets the row it requires.
    // It may be local because cutoffs returns a copy.
    const CutoffRow fallback;
    if (!below && !above)
        below = &fallback;
    // Clamping would let a NaN through, so non-finite adjustments are replaced by 0 first.
    return cutoffs(below, above, size, std::isfinite(thickness) ? thickness : 0,
                   std::isfinite(sharpness) ? sharpness : 0);
}

void TextEngine::setTable(MoviePlayer& movie, std::string_view name, int32_t style, int32_t colorType,
                          const std::vector<CutoffRow>& rows)
{
    FontSettingsList& list = movie.textRender.fonts;
    FontSettings* entry = list.findEntry(name, style);
    if (entry) {
        entry->rows.clear();
    } else {
        // Entries are held by pointer, so growing the list does not move the FontSettings that
        // settingsFor has handed out.
        auto made = std::make_unique<FontSettings>();
        made->name = std::string(name);
        made->style = style;
        entry = made.get();
        list.entries.push_back(std::move(made));
    }
    for (CutoffRow row : rows) {
        row.colorType = colorType;
        row.exponent = 1.0f;
        entry->rows.push_back(row);
        markRootDirty(movie);
    }
}

uint32_t fontShapeHash(const FontData& font)
{
    // Zero marks a hash not yet computed, which is why a result of zero is stored as 1 below. The
    // value is kept after the first call, so later changes to the outlines or zones would not show
    // in it.
    if (font.shapeHash)
        return font.shapeHash;
    const EmbeddedFont& f = font.font;
    uint32_t hash = 0;
    // The offset table needs one entry more than there are glyphs, since the last one marks where
    // the final glyph ends. Outlines that are absent or fall outside the body add nothing to the
    // hash.
    if (font.outlines && f.glyphOffsets.size() == size_t(f.glyphCount) + 1 && font.body) {
        const size_t begin = f.offsetTableStart + (f.glyphCount ? f.glyphOffsets[0] : 0);
        const size_t end = f.offsetTableStart + f.glyphOffsets[f.glyphCount];
        if (begin <= end && end <= font.bodySize)
            hash = hashWords(font.body + begin, end - begin);
    }
    // Version-3 definitions keep their shapes at twenty times the scale, and fonts fitted
    // by other alignment zones make other fields.
    hash ^= f.emSquare() == 1024 ? 0u : 0x9e3779b9u;
    // The added 17 makes zones count even when their own bytes hash to 0.
    if (!font.zones.empty())
        hash ^= hashWords(reinterpret_cast<const uint8_t*>(font.zones.data()),
                          font.zones.size() * sizeof(font.zones[0])) * 31u + 17u;
    font.shapeHash = hash ? hash : 1;
    return font.shapeHash;
}

}  // namespace vx
