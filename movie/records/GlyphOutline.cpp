#include "movie/records/GlyphOutline.h"

#include "movie/records/FontDefinitions.h"
#include "movie/records/ShapeParser.h"
#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/EdgeBuilder.h"
#include "render/WidePixel.h"

namespace vx {

namespace {

// The style arrays that precede a glyph's records when they are read as a shape: one
// solid fill (its colour unused) and no lines.
constexpr uint8_t kGlyphStyles[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// Points this far out lie far beyond any raster (its coordinates are 16-bit): a glyph
// scaled or moved there by damaged records is dropped before its edges are built.
constexpr int32_t kFarOut = 1 << 28;

bool farOut(Point p)
{
    return p.x > kFarOut || p.x < -kFarOut || p.y > kFarOut || p.y < -kFarOut;
}

}  // namespace

bool glyphOutlineEdges(const FontData& font, uint16_t glyph, const Matrix& glyphMatrix, int32_t version,
                       std::vector<ShapeEdge>& out)
{
    size_t begin = 0, end = 0;
    if (!font.glyphShape(glyph, begin, end) || begin == end)
        return false;
    std::vector<uint8_t> records(std::begin(kGlyphStyles), std::end(kGlyphStyles));
    records.insert(records.end(), font.body + begin, font.body + end);
    ShapeParser parser(nullptr, records.data(), int32_t(records.size()), version, ShapeParser::ColorMode::Rgb,
                       ShapeParser::LineForm::Plain, glyphMatrix);
    if (!parser.readStyles())
        return false;
    // The whole outline is read first: a glyph with a point far out is dropped whole, so
    // no contour is left open.
    const size_t first = out.size();
    bool complete = true;
    for (;;) {
        ShapeEdge e;
        const int r = parser.readEdge(e);
        if (r == ShapeParser::kEnd)
            break;
        if (r == ShapeParser::kError) {
            complete = false;
            break;
        }
        if (r != ShapeParser::kEdge || (e.fill0 == 0 && e.fill1 == 0))
            continue;
        if (farOut(e.from) || farOut(e.control) || farOut(e.to)) {
            out.resize(first);
            return false;
        }
        out.push_back(e);
    }
    return complete;
}

bool addGlyphOutline(EdgeBuilder& builder, const FontData& font, uint16_t glyph, const Matrix& glyphMatrix,
                     ColorSource* fill, int32_t version)
{
    std::vector<ShapeEdge> edges;
    const bool complete = glyphOutlineEdges(font, glyph, glyphMatrix, version, edges);
    if (edges.empty())
        return complete;
    builder.source1 = fill;
    builder.source2 = nullptr;
    builder.eventKind = kEdgeWinding;
    for (const ShapeEdge& e : edges)
        builder.addCurve(e.straight ? Curve::makeLine(e.from, e.to) : Curve::makeCurve(e.from, e.control, e.to));
    return complete;
}

bool premultiplyWideColor(WidePixel& c)
{
    if (c.alpha == 255)
        return false;
    const uint32_t a = uint32_t(c.alpha) + 1;
    c.blue = uint16_t((c.blue * a) >> 8);
    c.green = uint16_t((c.green * a) >> 8);
    c.red = uint16_t((c.red * a) >> 8);
    return true;
}

ColorSource* GlyphColorSources::sourceFor(uint32_t colour, const ColorTransform* transform, Raster* raster,
                                          bool mask)
{
    if (transform && !transform->isIdentity())
        colour = transform->apply(colour);
    const WidePixel wanted{uint16_t(colour >> 16 & 0xff), uint16_t(colour >> 8 & 0xff), uint16_t(colour & 0xff),
                           uint16_t(colour >> 24)};
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const WidePixel& have = m_colours[i];
        if (have.blue == wanted.blue && have.green == wanted.green && have.red == wanted.red
            && have.alpha == wanted.alpha)
            return m_sources[i].get();
    }
    if (mask)
        return nullptr;
    auto source = std::make_unique<ColorSource>(raster);
    source->setType(kSourceSolid);
    WidePixel premultiplied = wanted;
    source->mode = premultiplyWideColor(premultiplied) ? 1 : 0;
    source->colour = premultiplied;
    source->depth = ++m_highestOrder;
    source->next = m_head;
    m_head = source.get();
    m_colours.push_back(wanted);
    m_sources.push_back(std::move(source));
    return m_head;
}

void GlyphColorSources::clear()
{
    m_sources.clear();
    m_colours.clear();
    m_head = nullptr;
    m_highestOrder = 0;
}

}  // namespace vx
