#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Character sets a device font can be asked for.
enum DeviceCharSet : uint8_t {
    kCharSetDefault = 1,
    kCharSetShiftJis = 128,
    kCharSetHangul = 129,
    kCharSetGb2312 = 134,
    kCharSetBig5 = 136,
};

// Code-page mask bits of a font (the same bits as a font's OS/2 code-page range).
enum DeviceCodePage : uint32_t {
    kCodePageLatin1 = 0x1,
    kCodePageJapanese = 0x20000,
    kCodePageSimplifiedChinese = 0x40000,
    kCodePageKorean = 0x80000,
    kCodePageTraditionalChinese = 0x100000,
};

// A logical font: what text fields and static text ask the system for.
struct DeviceFontRequest {
    std::string face;         // family name; only its first 31 bytes are used
    int32_t height = 0;       // negative: em height in pixels; positive: cell height; 0: 12 px em
    int32_t width = 0;        // 0: natural width; else the wanted average character width
    bool bold = false;        // weight 700 (synthesised when the family has no bold face)
    bool italic = false;      // synthesised as an oblique when the family has no italic face
    uint8_t charSet = kCharSetDefault;
};

// Line metrics in pixels: ascent and descent from the font's Windows metrics (rounded
// up), the average character width from its OS/2 table.
struct DeviceFontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t averageWidth = 0;
};

// One rendered glyph: coverage (0..255 a byte, or 1 bit a pixel leftmost in the top bit
// when mono) placed relative to the pen on the baseline, y growing downwards.
struct DeviceGlyphImage {
    int32_t left = 0;    // pixels from the pen to the first column
    int32_t top = 0;     // pixels from the baseline up to the first row
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;   // bytes from one row to the next
    bool mono = false;
    const uint8_t* pixels = nullptr;  // valid while the font lives
};

// A system font at one size. Advances are the font's own hinted integer advances: no
// kerning and no shaping.
class DeviceFont {
public:
    // The font the system matches to the request (by family, weight, slant and
    // character set); null when the system has no usable font at all.
    static std::unique_ptr<DeviceFont> create(const DeviceFontRequest& request);
    ~DeviceFont();
    DeviceFont(const DeviceFont&) = delete;
    DeviceFont& operator=(const DeviceFont&) = delete;

    const DeviceFontMetrics& metrics() const;
    // The family of the font file actually used.
    const std::string& familyName() const;
    // The code pages the font covers.
    uint32_t codePages() const;
    bool hasGlyph(char32_t ch) const;
    // Advance of a character in pixels (the missing-glyph advance when absent).
    int32_t advance(char32_t ch);
    // Renders a character; false when nothing can be rendered (an empty glyph such as a
    // space is rendered with width 0 and returns true).
    bool renderGlyph(char32_t ch, bool mono, DeviceGlyphImage& out);

    // A font like this one for characters of the given code pages that it lacks (font
    // linking); null when no installed font covers them.
    std::unique_ptr<DeviceFont> linkedFont(uint32_t codePages) const;

    // What a print document draws the font's own outlines with (platform/ only): the
    // rasterizer's face, the em size in pixels across and down, and the styles made up.
    struct Face {
        void* handle = nullptr;
        double emX = 0, emY = 0;
        bool embolden = false;
        bool slant = false;
    };
    Face face() const;

    struct Impl;

private:
    explicit DeviceFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Whether the system has a family of this name (compared without case), or one of the
// metric-compatible substitutes of a common Windows family name.
bool deviceFontFamilyExists(std::string_view family);

// Every scalable family of the system, one entry a family, in the system's order.
std::vector<std::string> deviceFontFamilies();

// The code pages able to represent a character (used to split text for font linking).
uint32_t codePagesOfCharacter(char32_t ch);

}  // namespace vx
