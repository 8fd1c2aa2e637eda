#include "text/advanced/GlyphRunSource.h"

#include "movie/display/StaticText.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/Character.h"
#include "movie/records/FontDefinitions.h"
#include "movie/records/ShapeParser.h"
#include "render/Blend.h"
#include "render/Raster.h"
#include "render/SpanWriter.h"
#include "text/advanced/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vx {

namespace {

// The style arrays that precede a glyph's records when they are read as a shape.
constexpr uint8_t kGlyphStyles[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

GlyphRun* runOf(ColorSource& s)
{
    return static_cast<GlyphRun*>(s.data);
}

// Over the buffer; inside a blend group (a mode past normal) the glyphs' colours are made
// alone, go through the group's colour tables and are blended in with the group's mode.
void compositeRun(ColorSource& s, GlyphRun& run, int32_t x0, int32_t x1, WidePixel* buffer, bool grey)
{
    if (s.mode <= kBlendNormal) {
        run.blend(s.raster->rowY, x0, x1, buffer, grey);
        return;
    }
    WidePixelBuffer<kSpanChunk> colours;
    while (x0 < x1) {
        const int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        std::fill_n(colours.data(), n, WidePixel{});
        run.blend(s.raster->rowY, x0, x0 + n, colours, grey);
        applyLayerTables(s, colours, n);
        blendSpan(colours, buffer, n, s.mode, false);
        x0 += n;
        buffer += n;
    }
}

void glyphRunComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    if (GlyphRun* run = runOf(s); run && s.raster && x0 < 32767)
        compositeRun(s, *run, x0, x1, buffer, true);
}

void glyphRunPixel(ColorSource& s, int32_t x, WidePixel& colour)
{
    colour = WidePixel{};
    if (GlyphRun* run = runOf(s); run && s.raster)
        run->blend(s.raster->rowY, x, x + 1, &colour);
}

// The sub-pixel form blends straight onto the target's pixels that the raster read into
// the buffer. Painted into a layer (its own group, blend modes, colour tables) there are
// no such pixels to blend onto: there the middle coverage serves as a grey level.
void subpixelRunComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    if (GlyphRun* run = runOf(s); run && s.raster && x0 < 32767)
        compositeRun(s, *run, x0, x1, buffer, s.layers != nullptr || s.mode > 1);
}

// Blends onto the colour the raster composited so far for the pixel; in a layer, the
// colour of the glyphs alone as the greyscale form gives it.
void subpixelRunPixel(ColorSource& s, int32_t x, WidePixel& colour)
{
    const bool grey = s.layers != nullptr;
    if (grey)
        colour = WidePixel{};
    if (GlyphRun* run = runOf(s); run && s.raster)
        run->blend(s.raster->rowY, x, x + 1, &colour, grey);
}

void buildGlyphRun(ColorSource& s)
{
    s.paintSpan = noopSpan;
    s.compositeSpan = s.type == kSourceGlyphRun ? subpixelRunComposite : glyphRunComposite;
    s.built = 1;
}

void clearGlyphRun(ColorSource& s)
{
    if (GlyphRun* run = runOf(s)) {
        run->activeRow = 0x7fff;
        run->active.clear();
    }
}

void releaseGlyphRun(ColorSource& s)
{
    delete runOf(s);
    s.data = nullptr;
}

const ColorSourceTypeOps kGlyphRunOps{buildGlyphRun, clearGlyphRun, releaseGlyphRun, glyphRunPixel};
const ColorSourceTypeOps kSubpixelRunOps{buildGlyphRun, clearGlyphRun, releaseGlyphRun, subpixelRunPixel};

// The level rules of the field cache: a field of the level asked for, else for a glyph
// below level 7 one of level 7; a level-7 field replaces the one of the movie's level.
std::shared_ptr<DistanceField> fieldFor(TextEngine& engine, const FontData& font, uint16_t index, uint32_t code,
                                        int32_t level, int32_t movieLevel)
{
    GlyphCache* cache = engine.fieldCache();
    KeyBuilder& keys = engine.keyBuilder();
    const uint32_t fontHash = fontShapeHash(font);
    auto keyFor = [&](int32_t l) {
        keys.reset();
        keys.addFixed(TextEngine::kMargin);
        keys.addWord(uint32_t(l));
        keys.addFixed(TextEngine::kTolerance);
        return GlyphCacheKey{fontHash, code, keys.hash()};
    };
    const GlyphCacheKey key = keyFor(level);
    if (auto hit = cache->find(key))
        return std::static_pointer_cast<DistanceField>(hit);
    if (level == 7) {
        cache->remove(keyFor(movieLevel));
    } else if (auto deep = cache->find(keyFor(7))) {
        return std::static_pointer_cast<DistanceField>(deep);
    }
    GlyphShape shape;
    if (!glyphShapeOf(font, index, shape))
        return nullptr;
    shape.code = code;
    if (index < font.zones.size()) {
        shape.zoneA = font.zones[index][0];
        shape.zoneB = font.zones[index][1];
        shape.zoneMask = font.zones[index][2];
    }
    std::shared_ptr<DistanceField> field =
        DistanceField::build(shape, level, TextEngine::kTolerance, TextEngine::kMargin);
    if (field && !cache->insert(key, field))
        return nullptr;
    return field;
}

}  // namespace

void registerGlyphRunSources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerColorSourceType(kSourceGlyphRunBuffered, &kGlyphRunOps);
        registerColorSourceType(kSourceGlyphRun, &kSubpixelRunOps);
    });
}

// ---- Painting -------------------------------------------------------------------------

const std::vector<const GlyphSlot*>& GlyphRun::slotsOnRow(int32_t y)
{
    if (y == activeRow)
        return active;
    activeRow = y;
    active.clear();
    for (const GlyphSlot& s : slots)
        if (s.image && s.top <= y && y < s.bottom)
            active.push_back(&s);
    return active;
}

void GlyphRun::blend(int32_t y, int32_t x0, int32_t x1, WidePixel* pixels, bool grey)
{
    for (const GlyphSlot* s : slotsOnRow(y)) {
        if (s->right <= x0 || s->left >= x1)
            continue;
        const GlyphImage& image = *s->image;
        const int32_t fromBottom = image.height - 1 - (y - s->top);
        const int32_t from = std::max(x0, s->left), to = std::min(x1, s->right);
        // The colour premultiplied by its alpha, as the buffer holds colours.
        const uint32_t A = s->colour >> 24;
        const uint32_t R = (s->colour >> 16 & 0xff) * (A + 1) >> 8, G = (s->colour >> 8 & 0xff) * (A + 1) >> 8,
                       B = (s->colour & 0xff) * (A + 1) >> 8;
        // A channel moves toward the colour's by its coverage c, what lies below showing
        // through as the colour's alpha lets it.
        auto mix = [A](uint16_t& channel, uint32_t colour, int32_t c) {
            const int32_t v = int32_t(channel);
            const int32_t out = v + ((c * (int32_t(colour) - int32_t(A * uint32_t(v) >> 8))) >> 8);
            channel = uint16_t(std::clamp(out, 0, 255));
        };
        if (!image.subpixel) {
            const uint8_t* row = image.row(fromBottom);
            for (int32_t x = from; x < to; ++x) {
                const int32_t c = row[x - s->left];
                if (c == 0)
                    continue;
                WidePixel& d = pixels[x - x0];
                mix(d.blue, B, c);
                mix(d.green, G, c);
                mix(d.red, R, c);
                mix(d.alpha, A, c);
            }
            continue;
        }
        const uint32_t* row = image.wordRow(fromBottom);
        for (int32_t x = from; x < to;) {
            const uint32_t word = row[x - s->left];
            if (word >> 24) {
                // Nothing here nor in the pixels the top byte counts.
                x += int32_t(word >> 24) + 1;
                continue;
            }
            WidePixel& d = pixels[x - x0];
            if (grey) {
                const int32_t c = int32_t(word >> 8 & 0xff);
                if (c != 0) {
                    mix(d.blue, B, c);
                    mix(d.green, G, c);
                    mix(d.red, R, c);
                    mix(d.alpha, A, c);
                }
            } else {
                // Each stripe by its own coverage, onto the pixel below; its alpha stays.
                mix(d.blue, B, int32_t(word & 0xff));
                mix(d.green, G, int32_t(word >> 8 & 0xff));
                mix(d.red, R, int32_t(word >> 16 & 0xff));
            }
            ++x;
        }
    }
}

// ---- Placing glyphs -------------------------------------------------------------------

bool glyphShapeOf(const FontData& font, uint16_t index, GlyphShape& out)
{
    size_t begin = 0, end = 0;
    out = GlyphShape{};
    if (!font.glyphShape(index, begin, end) || begin == end)
        return false;
    std::vector<uint8_t> records(std::begin(kGlyphStyles), std::end(kGlyphStyles));
    records.insert(records.end(), font.body + begin, font.body + end);
    ShapeParser parser(nullptr, records.data(), int32_t(records.size()), 8, ShapeParser::ColorMode::Rgb,
                       ShapeParser::LineForm::Plain, Matrix::identity(false));
    if (!parser.readStyles())
        return false;
    const float k = 1024.0f / float(font.emSquare());
    bool first = true;
    Point pen{};
    for (;;) {
        ShapeEdge e;
        const int r = parser.readEdge(e);
        if (r == ShapeParser::kEnd || r == ShapeParser::kError)
            break;
        if (r != ShapeParser::kEdge)
            continue;
        if (first || e.from.x != pen.x || e.from.y != pen.y) {
            GlyphShape::Point move;
            move.x = float(e.from.x) * k;
            move.y = -float(e.from.y) * k;
            out.points.push_back(move);
        }
        GlyphShape::Point p;
        p.type = e.straight ? GlyphShape::Point::kLine : GlyphShape::Point::kQuad;
        p.x = float(e.to.x) * k;
        p.y = -float(e.to.y) * k;
        p.cx = float(e.control.x) * k;
        p.cy = -float(e.control.y) * k;
        out.points.push_back(p);
        pen = e.to;
        first = false;
    }
    if (out.points.size() < 2)
        return false;
    out.xMin = out.yMin = 1e30f;
    out.xMax = out.yMax = -1e30f;
    for (const GlyphShape::Point& p : out.points) {
        out.xMin = std::min(out.xMin, p.x);
        out.xMax = std::max(out.xMax, p.x);
        out.yMin = std::min(out.yMin, p.y);
        out.yMax = std::max(out.yMax, p.y);
        if (p.type == GlyphShape::Point::kQuad) {
            out.xMin = std::min(out.xMin, p.cx);
            out.xMax = std::max(out.xMax, p.cx);
            out.yMin = std::min(out.yMin, p.cy);
            out.yMax = std::max(out.yMax, p.cy);
        }
    }
    return std::isfinite(out.xMin) && std::isfinite(out.yMin) && std::isfinite(out.xMax) && std::isfinite(out.yMax);
}

AdvancedGlyphs::AdvancedGlyphs(const Settings& settings) : m_settings(settings)
{
    const Matrix& m = settings.toRaster;
    const double f = std::max(1, settings.factor);
    m_device[0] = m.getA() / f;
    m_device[1] = m.getB() / f;
    m_device[2] = m.getC() / f;
    m_device[3] = m.getD() / f;
    m_device[4] = double(m.tx) / f;
    m_device[5] = double(m.ty) / f;
    m_scaleX = float(std::hypot(m_device[0], m_device[1]) * 20);
    m_scaleY = float(std::hypot(m_device[2], m_device[3]) * 20);
    m_angle = float(-std::atan2(m_device[1], m_device[0]));
    if (m_settings.gridFit != 0 && std::fabs(m_angle) <= 0.001f)
        m_angle = 0;
    m_subpixel = m_angle == 0 && m_settings.subpixel == 1 ? 1 : 0;
}

int32_t AdvancedGlyphs::subpixelFor(const MoviePlayer* movie, const Raster* raster)
{
    if (!raster || raster->targetHasAlpha)
        return 0;
    return TextEngine::clearType(movie);
}

bool AdvancedGlyphs::prepare(TextEngine& engine, const FontData& font, int32_t sizeTwips, double x, double y,
                             uint32_t argb, GlyphRenderParams& params) const
{
    const MoviePlayer* movie = m_settings.movie;
    if (!movie)
        return false;
    const double height = std::fabs(double(sizeTwips));
    const float s = float(height * m_scaleY * 0.05);  // device pixels
    const FontSettings* entry = engine.settingsFor(movie, font);
    if (!entry)
        return false;
    const CutoffRow row =
        engine.workingRow(entry, movie, s, argb & 0xffffff, m_settings.thickness, m_settings.sharpness);

    // The origin in device pixels; unrotated text is snapped so that few distinct images
    // serve it. An image's samples fall on whole device coordinates, the left and lower
    // edges of its pixels: the glyph is moved half a pixel left and down so that they
    // sample it at the pixels' centres, where the outline road would cover them.
    double ox = m_device[0] * x + m_device[2] * y + m_device[4];
    double oy = m_device[1] * x + m_device[3] * y + m_device[5];
    const long degrees = std::lround(double(m_angle) * 57.306590257879655);
    if (degrees % 90 == 0) {
        ox = m_settings.gridFit == 1 ? std::round(8 * ox - 4) / 8 : std::round(4 * ox - 2) / 4;
        oy = m_settings.gridFit != 0 ? std::round(oy) : std::round(4 * oy) / 4;
    } else {
        ox -= 0.5;
    }
    if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > 1e7 || std::fabs(oy) > 1e7)
        return false;
    params.x = float(ox);
    params.y = float(-oy - 0.5);
    params.size = float(std::round(height * 0.2) / 4);
    params.scaleX = m_scaleX;
    params.scaleY = m_scaleY;
    params.angle = m_angle;
    params.gridFit = m_settings.gridFit;
    params.subpixel = m_subpixel;
    params.insideCutoff = row.insideFinal;
    params.outsideCutoff = row.outsideFinal;
    params.exponent = row.exponent;
    return params.size > 0;
}

namespace {

// Glyphs are keyed by their code; a glyph without one by its index beyond every code.
uint32_t cacheCode(const FontData& font, uint16_t index)
{
    const uint16_t charCode = font.codeOf(index);
    return charCode ? charCode : 0x10000u | index;
}

}  // namespace

bool AdvancedGlyphs::measureGlyph(const FontData& font, uint16_t index, int32_t sizeTwips, double x, double y,
                                  GlyphPlacement& out)
{
    std::lock_guard lock(TextEngine::mutex());
    TextEngine& engine = TextEngine::get();
    GlyphRenderParams params;
    if (!prepare(engine, font, sizeTwips, x, y, 0xff000000u, params))
        return false;
    const int32_t movieLevel = m_settings.movie->textRender.maxLevel;
    const int32_t level = params.size * m_scaleY >= 28 ? 7 : movieLevel;
    const std::shared_ptr<DistanceField> field =
        fieldFor(engine, font, index, cacheCode(font, index), level, movieLevel);
    if (!field)
        return false;
    out = placeGlyph(*field, params);
    return true;
}

bool AdvancedGlyphs::drawGlyph(const FontData& font, uint16_t index, int32_t sizeTwips, double x, double y,
                               uint32_t argb)
{
    std::lock_guard lock(TextEngine::mutex());
    TextEngine& engine = TextEngine::get();
    GlyphRenderParams params;
    if (!prepare(engine, font, sizeTwips, x, y, argb, params))
        return false;
    const MoviePlayer* movie = m_settings.movie;

    const uint32_t code = cacheCode(font, index);
    const int32_t movieLevel = movie->textRender.maxLevel;
    const int32_t level = params.size * m_scaleY >= 28 ? 7 : movieLevel;

    // Unrotated glyphs share images by position within the pixel, size, settings and the
    // level of the fields they are sampled from: movies of other levels share the cache.
    GlyphCacheKey imageKey{};
    std::shared_ptr<const GlyphImage> image;
    GlyphPlacement placement;
    const int32_t wholeX = int32_t(std::floor(params.x)), wholeY = int32_t(std::floor(params.y));
    if (m_angle == 0) {
        KeyBuilder& keys = engine.keyBuilder();
        keys.reset();
        keys.addFraction(params.x);
        keys.addFraction(params.y);
        keys.addFixed(params.size);
        keys.addFixed(params.scaleX);
        keys.addFixed(params.scaleY);
        keys.addWord(uint32_t(params.subpixel) * 256 + uint32_t(params.gridFit));
        keys.addFixed(params.insideCutoff);
        keys.addFixed(params.outsideCutoff);
        keys.addFixed(params.exponent);
        keys.addWord(uint32_t(level));
        imageKey = GlyphCacheKey{fontShapeHash(font), code, keys.hash()};
        if (auto hit = std::static_pointer_cast<GlyphImage>(engine.imageCache()->find(imageKey))) {
            image = hit;
            placement.left = wholeX + int32_t(hit->metrics[0]);
            placement.bottom = wholeY + int32_t(hit->metrics[1]);
            placement.width = hit->width;
            placement.height = hit->height;
        }
    }
    if (!image) {
        std::shared_ptr<DistanceField> field = fieldFor(engine, font, index, code, level, movieLevel);
        if (!field)
            return false;
        placement = placeGlyph(*field, params);
        if (placement.width <= 0 || placement.height <= 0 || int64_t(placement.width) * placement.height > (1 << 24))
            return false;
        auto made = std::make_shared<GlyphImage>(placement.width, placement.height, m_subpixel == 1);
        rasteriseGlyph(*field, placement, *made);
        made->metrics[0] = uint32_t(placement.left - wholeX);
        made->metrics[1] = uint32_t(placement.bottom - wholeY);
        if (m_angle == 0)
            engine.imageCache()->insert(imageKey, made);
        image = made;
    }
    GlyphSlot slot;
    slot.left = placement.left;
    slot.right = placement.left + placement.width;
    slot.top = -(placement.height + placement.bottom);
    slot.bottom = slot.top + placement.height;
    slot.colour = argb;
    slot.image = std::move(image);
    m_run.slots.push_back(std::move(slot));
    return true;
}

void AdvancedGlyphs::fillSource(ColorSource& source)
{
    registerGlyphRunSources();
    source.setType(m_subpixel ? kSourceGlyphRun : kSourceGlyphRunBuffered);
    source.data = new GlyphRun(std::move(m_run));
    source.mode = 1;
    m_run = GlyphRun{};
}

// ---- Static text ----------------------------------------------------------------------

namespace {

class StaticRun : public StaticGlyphRun {
public:
    explicit StaticRun(const AdvancedGlyphs::Settings& settings) : m_glyphs(settings) {}
    bool addGlyph(const StaticGlyph& g, uint32_t argb) override
    {
        if (!g.fontData)
            return false;
        // A glyph the road cannot draw (one reaching too far for an image, say) is drawn
        // as its outline; one without an outline draws nothing either way.
        return m_glyphs.drawGlyph(*g.fontData, g.index, g.height, g.x, g.recordY, argb);
    }
    bool finish(ColorSource& source) override
    {
        if (m_glyphs.empty())
            return false;
        m_glyphs.fillSource(source);
        return true;
    }

private:
    AdvancedGlyphs m_glyphs;
};

std::unique_ptr<StaticGlyphRun> makeStaticRun(const Character& text, const Matrix& textToTarget, Raster* raster)
{
    if (!text.movie || !raster)
        return nullptr;
    const MoviePlayer* movie = MoviePlayer::of(text.movie);
    const TextRenderSettings tag = TextRenderSettings::of(text);
    if (!tag.isAdvanced(movie->textRender.textMode, movie->movieVersion()))
        return nullptr;
    AdvancedGlyphs::Settings settings;
    settings.movie = movie;
    settings.toRaster = textToTarget;
    settings.factor = std::max(1, raster->factor);
    settings.gridFit = tag.resolvedGridFit();
    settings.subpixel = AdvancedGlyphs::subpixelFor(movie, raster);
    settings.thickness = tag.thickness;
    settings.sharpness = tag.sharpness;
    return std::make_unique<StaticRun>(settings);
}

}  // namespace

void installStaticGlyphRuns()
{
    StaticText::setGlyphRunMaker(makeStaticRun);
}

}  // namespace vx
