#pragma once
// Static text in device fonts: the records of a static text whose font carries no glyph
// outlines (every glyph shape empty) and names an installed family are drawn with the
// system's font at the record's height, each glyph at the position the movie gives,
// into a picture that the render build paints as a fill. Text that is rotated or
// skewed, or whose fonts do not qualify, is left to the outline build.

namespace vx {

struct FontData;
struct TextFieldDrawRequest;
class DisplayObject;
struct ColorTransform;
struct Matrix;
namespace platform {
class PrintDocument;
}

class StaticTextDevice {
public:
    // Draws the request's static text object; false when it does not qualify (nothing
    // was drawn).
    static bool draw(const TextFieldDrawRequest& request);
    // Prints a static text object as device text onto the open page, `toDevice` mapping
    // its twips to the page's device pixels; false when it does not qualify (nothing was
    // printed).
    static bool print(const DisplayObject& object, const Matrix& toDevice, const ColorTransform& cx,
                      platform::PrintDocument& document);

    // A font serves device text: its glyph shapes are all empty, its font information
    // names a family, and that family (after the generic names) is installed. The
    // verdict is kept with the font.
    static bool fontQualifies(const FontData& font);

    // Makes the render build draw qualifying static text this way (once a process).
    static void install();
};

}  // namespace vx
