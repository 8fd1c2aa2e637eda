#pragma once

#include "platform/DeviceFonts.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

// The pixels device text is drawn into: a surface of format 4 to 8 (16-, 24- and
// 32-bit); other formats draw nothing.
struct TextSurface {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;       // bytes a row
    uint8_t format = 7;       // PixelFormat code
    bool bottomUp = false;    // row 0 in memory is the bottom row
};

// Rectangle in surface pixels, right and bottom excluded.
struct TextClip {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// Colour as the text functions take it: red in bits 0-7, green 8-15, blue 16-23.
using ColorRef = uint32_t;

// Where device text goes instead of a surface (a printer, which draws the fonts itself):
// runs of glyphs of one font with the pen place of each, and filled rectangles.
class DeviceTextSink {
public:
    virtual ~DeviceTextSink() = default;
    // Glyphs on the baseline y, the i-th with its pen at x[i]. The font lives for the call.
    virtual void glyphs(DeviceFont& font, const char32_t* text, const int32_t* x, size_t count, int32_t y,
                        ColorRef colour) = 0;
    // Already inside the clip.
    virtual void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour) = 0;
    // What follows shows only inside the rectangle (the output's clip as it now stands).
    virtual void clip(const TextClip& clip) = 0;
};

// Text output over one surface for one drawing pass: the selected font, the character
// extra (pixels added after every glyph, the last one included), the clip, and the
// fonts linked in for characters the selected font lacks (at most 16, given back when
// the selected font changes or the output ends).
//
// Opaque targets get greyscale glyph coverage blended in the text colour. Premultiplied
// 32-bit targets get 1-bit glyphs, each set pixel written as the opaque colour, so that
// the text never leaves partly transparent pixels of a wrong colour behind.
class DeviceTextOutput {
public:
    DeviceTextOutput(const TextSurface& surface, const TextClip* clip);
    // Output that hands its glyphs and rectangles to a sink, inside `clip`.
    DeviceTextOutput(DeviceTextSink& sink, const TextClip& clip);
    ~DeviceTextOutput();

    // The font is borrowed and stays alive while it is selected.
    void selectFont(DeviceFont* font);
    DeviceFont* selectedFont() const { return m_font; }
    void setCharacterExtra(int32_t pixels) { m_characterExtra = pixels; }
    int32_t characterExtra() const { return m_characterExtra; }
    // Intersects the clip with a rectangle.
    void intersectClip(const TextClip& rect);
    const TextClip& clip() const { return m_clip; }

    // Width of UTF-16 text in pixels; the height (ascent plus descent of the tallest font
    // used) goes to height when asked for.
    int32_t measure(const char16_t* text, size_t count, int32_t* height = nullptr);
    // Draws UTF-16 text with its baseline origin at (x, y); returns its width.
    int32_t draw(int32_t x, int32_t y, const char16_t* text, size_t count, ColorRef colour);
    // Draws text with caller-given advances, one an UTF-16 unit.
    void drawWithAdvances(int32_t x, int32_t y, const char16_t* text, size_t count, const int32_t* advances,
                          ColorRef colour);
    // An opaque rectangle, right and bottom excluded.
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour);
    // A one-pixel solid line from the first point to the second (the last point is not set).
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColorRef colour);

    // Number of linked fonts held (for tests of the linking).
    size_t linkedFontCount() const { return m_linked.size(); }

private:
    struct LinkedFont {
        std::unique_ptr<DeviceFont> font;
        uint32_t codePages;
    };

    int32_t linkedText(int32_t x, int32_t y, const char16_t* text, size_t count, bool drawing, ColorRef colour,
                       int32_t* height);
    int32_t runText(DeviceFont* font, int32_t x, int32_t y, const char32_t* text, size_t count, bool drawing,
                    ColorRef colour);
    DeviceFont* mapLinkedFont(uint32_t codePages);
    void releaseLinkedFonts();
    void blendGlyph(int32_t x, int32_t y, const DeviceGlyphImage& glyph, ColorRef colour);
    void blendSpan(int32_t x, int32_t y, const uint8_t* coverage, int32_t count, ColorRef colour);
    uint8_t* rowAddress(int32_t y) const;

    TextSurface m_surface;
    DeviceTextSink* m_sink = nullptr;
    TextClip m_clip;
    DeviceFont* m_font = nullptr;
    int32_t m_characterExtra = 0;
    std::vector<LinkedFont> m_linked;
    uint32_t m_failedCodePages = 0;
};

}  // namespace vx
