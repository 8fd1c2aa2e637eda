#pragma once

#include "runtime/Geometry.h"
#include "text/field/EditText.h"

#include <memory>
#include <vector>

namespace vx {

class CorePlayer;
class MoviePlayer;
class Raster;
class EdgeAllocator;
struct ColorSource;
struct Edge;
struct FontData;

// A text field's renderer for the movie's own fonts: every run's font found among the
// movie's embedded fonts, measured from the glyph advances in the field's twips and
// drawn as glyph outlines into the stage raster under the field's matrix.
class EmbeddedFieldRenderer : public FieldTextRenderer {
public:
    EmbeddedFieldRenderer(const EditText& field, CorePlayer* player, MoviePlayer* movie);
    ~EmbeddedFieldRenderer() override;

    // True when the field asks for embedded fonts and the font of its definition is there.
    static bool serves(const EditText& field, CorePlayer* player, MoviePlayer* movie);

    Metrics metrics(const FieldRun& run) override;
    int32_t measure(const FieldRun& run, const char16_t* text, size_t count) override;
    void drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text, size_t count,
                  uint32_t argb) override;
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb) override;
    void clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

    // A drawing pass: outlines go to `edges` through `matrix` (field twips to raster
    // units), filled by solid sources kept in `sources`.
    struct Pass {
        EdgeAllocator* allocator = nullptr;
        int32_t movieVersion = 8;
        Raster* raster = nullptr;
        Matrix matrix;
        uint32_t (*transformColour)(const void* context, uint32_t argb) = nullptr;
        const void* context = nullptr;
        std::vector<std::unique_ptr<ColorSource>>* sources = nullptr;
    };
    void beginDraw(const Pass& pass);
    // Ends the pass; the outlines and the chain of their sources (null when nothing).
    Edge* endDraw(ColorSource*& chain);

private:
    const FontData* fontFor(const FieldRun& run);
    ColorSource* sourceFor(uint32_t argb);

    const EditText& m_field;
    CorePlayer* m_player = nullptr;
    MoviePlayer* m_movie = nullptr;
    Pass m_pass;
    bool m_drawing = false;
    Edge* m_edges = nullptr;
    ColorSource* m_chain = nullptr;
    std::vector<std::pair<uint32_t, ColorSource*>> m_colours;
    uint16_t m_order = 0;
};

}  // namespace vx
