#pragma once
// The advanced anti-aliasing road of text in embedded fonts: glyph outlines become
// distance fields, sampled into glyph images whose grey levels follow two distance
// cutoffs, and painted through glyph-run colour sources.
//
// The engine is shared by every player of the process: its cutoff tables, its two caches
// and its key builder are used only while its lock is held.
//
//   std::lock_guard lock(TextEngine::mutex());
//   TextEngine& engine = TextEngine::get();
//   const FontSettings* entry = engine.settingsFor(movie, font);

#include "movie/player/TextRenderState.h"
#include "text/advanced/GlyphCache.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace vx {

class MoviePlayer;
struct Character;
struct FontData;

// What a text's rendering settings tag asks for (a text without the tag asks for nothing
// and lets the engine choose the grid fitting).
struct TextRenderSettings {
    static constexpr int32_t kEngineChooses = 7;
    int32_t useAdvanced = 0;  // 0 no, 1 yes, 3 yes from version 8
    int32_t gridFit = kEngineChooses;  // 0 none, 1 pixel, 2 sub-pixel, 7 the engine's choice
    float thickness = 0;
    float sharpness = 0;

    // The settings of a text character (its tag's bytes read only where they are).
    static TextRenderSettings of(const Character& c);
    // Whether the text takes the road in a movie with this text mode and version.
    bool isAdvanced(int32_t textMode, int32_t movieVersion) const;
    // 0 none, 1 pixel, 2 sub-pixel: the engine's choice is pixel fitting.
    int32_t resolvedGridFit() const;
};

class TextEngine {
public:
    static constexpr uint32_t kFieldCacheBudget = 3145728;
    static constexpr uint32_t kImageCacheBudget = 10480000;
    static constexpr float kTolerance = 0.0002f;
    static constexpr float kMargin = 0.0f;

    // The lock of everything the engine holds (re-entered by callers that hold it).
    static std::recursive_mutex& mutex();
    // The process's engine, made on first use with its built-in tables.
    static TextEngine& get();

    // 1 when a movie's glyphs are drawn with three coverages per pixel: the system its
    // player shows on smooths text in red, green and blue stripes (asked at every
    // drawing, so a player follows its own desktop).
    static int32_t clearType(const MoviePlayer* movie);
    const FontSettingsList& builtIn() const { return m_fonts; }

    GlyphCache* fieldCache();
    GlyphCache* imageCache();
    KeyBuilder& keyBuilder() { return m_keys; }

    // Sets a movie's deepest distance-field level: 3, 4 or 7, others are ignored. A
    // change marks the movie's root dirty and empties both caches.
    void setMaxLevel(MoviePlayer& movie, int32_t level);
    void flushCaches();

    // The table entry chosen for a font of a movie: the movie's entry of its name and
    // style, the built-in one, the movie's and the built-in plain entries, then the
    // built-in plain entry the font's cutoff hint names. Null when none.
    const FontSettings* settingsFor(const MoviePlayer* movie, const FontData& font) const;
    // The rows of one colour type around a size (device pixels): `below` the largest
    // size not above it, `above` the smallest size above it.
    static void bracketRows(const FontSettings& entry, float size, int32_t colorType, const CutoffRow*& below,
                            const CutoffRow*& above);
    // The rows for a text: the movie's entry unless its text mode is not the default,
    // then the built-in entry of the name and style.
    void findRows(const FontSettings& entry, const MoviePlayer* movie, float size, int32_t colorType,
                  const CutoffRow*& below, const CutoffRow*& above) const;
    // The working row of a text colour (0x..RRGGBB) at a size: light text first tries the
    // light rows, then the dark ones; without any row the fallback row.
    CutoffRow workingRow(const FontSettings* entry, const MoviePlayer* movie, float size, uint32_t rgb,
                         float thickness, float sharpness) const;
    // The cutoffs at a size interpolated between two rows, then moved by thickness and
    // sharpness. One of the rows may be null, not both.
    static CutoffRow cutoffs(const CutoffRow* below, const CutoffRow* above, float size, float thickness,
                             float sharpness);

    // Sets a movie's table for a font from script rows ({fontSize, insideCutoff,
    // outsideCutoff} each; sizes in device pixels).
    static void setTable(MoviePlayer& movie, std::string_view name, int32_t style, int32_t colorType,
                         const std::vector<CutoffRow>& rows);

    TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

private:
    FontSettingsList m_fonts;
    std::unique_ptr<GlyphCache> m_fieldCache;
    std::unique_ptr<GlyphCache> m_imageCache;
    KeyBuilder m_keys;
};

// The key of a font's glyph shapes: fonts with the same glyph data share cache entries.
uint32_t fontShapeHash(const FontData& font);

}  // namespace vx
