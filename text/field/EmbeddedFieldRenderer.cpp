#include "text/field/EmbeddedFieldRenderer.h"

#include "movie/EmbeddedGlyphRun.h"
#include "movie/FontDefinitions.h"
#include "movie/GlyphOutline.h"
#include "render/ColorSource.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"

namespace vx {

namespace {

uint8_t styleOf(const RunFormat& f)
{
    return uint8_t((f.bold ? FontData::kBold : 0) | (f.italic ? FontData::kItalic : 0));
}

GlyphRunStyle runStyle(const FieldRun& run, int32_t version)
{
    GlyphRunStyle s;
    s.size = run.format.size;
    s.letterSpacing = version >= 8 ? run.format.letterSpacing : 0;
    s.kerning = version >= 8 && run.format.kerning;
    s.version = version;
    return s;
}

}  // namespace

EmbeddedFieldRenderer::EmbeddedFieldRenderer(const EditText& field, CorePlayer* player, MoviePlayer* movie)
    : m_field(field), m_player(player), m_movie(movie)
{
}

EmbeddedFieldRenderer::~EmbeddedFieldRenderer() = default;

bool EmbeddedFieldRenderer::serves(const EditText& field, CorePlayer* player, MoviePlayer* movie)
{
    if (!field.hasFlag(EditTextRecord::kEmbedFonts))
        return false;
    const RunFormat& f = field.currentFormat().format;
    return findEmbeddedFont(player, movie, f.fontName, styleOf(f)) != nullptr;
}

const FontData* EmbeddedFieldRenderer::fontFor(const FieldRun& run)
{
    return fontData(findEmbeddedFont(m_player, m_movie, run.format.fontName, styleOf(run.format)));
}

FieldTextRenderer::Metrics EmbeddedFieldRenderer::metrics(const FieldRun& run)
{
    Metrics m;
    if (const FontData* font = fontFor(run))
        EmbeddedGlyphRun::metrics(*font, run.format.size, m.ascent, m.descent, m.average);
    return m;
}

int32_t EmbeddedFieldRenderer::measure(const FieldRun& run, const char16_t* text, size_t count)
{
    const FontData* font = fontFor(run);
    if (!font || count == 0)
        return 0;
    return EmbeddedGlyphRun::measure(*font, text, count, -1, runStyle(run, m_field.version()));
}

void EmbeddedFieldRenderer::beginDraw(const Pass& pass)
{
    m_pass = pass;
    m_drawing = pass.allocator && pass.raster && pass.sources;
    m_edges = nullptr;
    m_chain = nullptr;
    m_colours.clear();
    m_order = 0;
}

Edge* EmbeddedFieldRenderer::endDraw(ColorSource*& chain)
{
    chain = m_edges ? m_chain : nullptr;
    Edge* edges = m_edges;
    m_drawing = false;
    m_edges = nullptr;
    m_chain = nullptr;
    m_colours.clear();
    return edges;
}

ColorSource* EmbeddedFieldRenderer::sourceFor(uint32_t argb)
{
    if (m_pass.transformColour)
        argb = m_pass.transformColour(m_pass.context, argb);
    for (const auto& [colour, source] : m_colours)
        if (colour == argb)
            return source;
    auto source = std::make_unique<ColorSource>(m_pass.raster);
    source->setType(kSourceSolid);
    WidePixel colour{uint16_t(argb & 0xff), uint16_t(argb >> 8 & 0xff), uint16_t(argb >> 16 & 0xff),
                     uint16_t(argb >> 24)};
    source->mode = premultiplyWideColor(colour) ? 1 : 0;
    source->colour = colour;
    source->depth = m_order++;
    source->next = m_chain;
    m_chain = source.get();
    m_colours.emplace_back(argb, source.get());
    m_pass.sources->push_back(std::move(source));
    return m_chain;
}

void EmbeddedFieldRenderer::drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text,
                                     size_t count, uint32_t argb)
{
    const FontData* font = fontFor(run);
    if (!m_drawing || !font || count == 0)
        return;
    GlyphRunTarget target{m_pass.allocator, &m_edges, m_pass.raster->factor};
    EmbeddedGlyphRun::draw(target, *font, x, baseline, text, count, -1, runStyle(run, m_field.version()),
                           m_pass.matrix, sourceFor(argb));
}

void EmbeddedFieldRenderer::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb)
{
    if (!m_drawing || right <= left || bottom <= top)
        return;
    const Matrix& m = m_pass.matrix;
    const Point a = Matrix::transformPoint(m, Point{left, top}), b = Matrix::transformPoint(m, Point{right, top});
    const Point c = Matrix::transformPoint(m, Point{right, bottom}), d = Matrix::transformPoint(m, Point{left, bottom});
    EdgeBuilder edges(m_pass.allocator, &m_edges, m_pass.movieVersion);
    edges.source1 = sourceFor(argb);
    edges.eventKind = kEdgeEvenOdd;
    edges.addLine(a, b);
    edges.addLine(b, c);
    edges.addLine(c, d);
    edges.addLine(d, a);
}

void EmbeddedFieldRenderer::clipTo(int32_t, int32_t, int32_t, int32_t)
{
    // Outlines are clipped by the stage's clip; lines past the text rectangle are not drawn.
}

}  // namespace vx
