/*
 * Measures and draws the runs of one edit field with system fonts. Each run's format becomes a
 * font request, whose font is taken from the renderer's cache or created, and then selected into a
 * text output. Measuring has an output that lives as long as the renderer; drawing has one only
 * between beginDraw and endDraw, and outside that pass the drawing calls do nothing. Both outputs
 * borrow fonts from the cache, so they must let go of them before it is emptied.
 */
#include "text/field/DeviceFieldRenderer.h"

#include "text/device/DeviceFontNames.h"

#include <algorithm>

namespace vx {

namespace {

FontExistenceCache& fieldFontCache()
{
    static FontExistenceCache cache;
    return cache;
}

// Drops the alpha and swaps red and blue: 0xFF112233 becomes 0x332211.
ColorRef colorRefOf(uint32_t argb)
{
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

// A font cache this large means a script keeps inventing sizes: start again.
constexpr size_t kFontCacheLimit = 64;

}  // namespace

DeviceFieldRenderer::DeviceFieldRenderer(const EditText& field) : m_field(field)
{
    m_measure = std::make_unique<DeviceTextOutput>(m_measureSurface, nullptr);
}

DeviceFieldRenderer::~DeviceFieldRenderer()
{
    // Outputs first: they may hold a font of the cache selected.
    m_output.reset();
    m_measure.reset();
}

void DeviceFieldRenderer::reset()
{
    m_measure->selectFont(nullptr);
    if (m_output)
        m_output->selectFont(nullptr);
    m_fonts.clear();
}

DeviceFont* DeviceFieldRenderer::fontFor(const FieldRun& run)
{
    DeviceFontRequest request = deviceFontRequestFor(run.format, m_field.version(), uint8_t(m_field.fontLanguage()),
                                                     run.doubleByte, fieldFontCache());
    // The em height is the run's size at the field's scale in device pixels.
    const int32_t size = run.format.size < 0 ? -run.format.size : 0;
    // Only a negative size sets the height: -240 in a field scaled to a tenth asks for -24. Zero
    // or above leaves the height the request came with.
    if (size > 0)
        request.height = -std::abs(m_field.scaleLength(size, true));
    // From version 8 on, a size that scales down to nothing still asks for a height of -1.
    if (m_field.version() >= 8 && request.height == 0)
        request.height = -1;
    // The separator keeps a face name that ends in digits apart from the height after it.
    std::string key = request.face + '\x1f' + std::to_string(request.height) + (request.bold ? "b" : "-") +
                      (request.italic ? "i" : "-") + std::to_string(request.charSet);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end())
        return it->second.get();
    // This frees fonts handed out earlier, so a pointer from fontFor holds only until the next
    // call.
    if (m_fonts.size() >= kFontCacheLimit)
        reset();
    std::unique_ptr<DeviceFont> font = DeviceFont::create(request);
    DeviceFont* result = font.get();
    // A null font is stored too, so a request that failed is not tried again until the cache is
    // emptied.
    m_fonts.emplace(std::move(key), std::move(font));
    return result;
}

void DeviceFieldRenderer::select(DeviceTextOutput& output, const FieldRun& run)
{
    output.selectFont(fontFor(run));
    output.setCharacterExtra(run.format.letterSpacing ? m_field.scaleLength(run.format.letterSpacing, false) : 0);
}

FieldTextRenderer::Metrics DeviceFieldRenderer::metrics(const FieldRun& run)
{
    Metrics m;
    if (DeviceFont* font = fontFor(run)) {
        m.ascent = font->metrics().ascent;
        m.descent = font->metrics().descent;
        m.average = font->metrics().averageWidth;
    }
    return m;
}

int32_t DeviceFieldRenderer::measure(const FieldRun& run, const char16_t* text, size_t count, int32_t)
{
    select(*m_measure, run);
    if (!m_measure->selectedFont())
        return 0;
    return m_measure->measure(text, count);
}

void DeviceFieldRenderer::beginDraw(const TextSurface& surface)
{
    m_output = std::make_unique<DeviceTextOutput>(surface, nullptr);
}

void DeviceFieldRenderer::beginDraw(DeviceTextSink& sink, const TextClip& clip)
{
    m_output = std::make_unique<DeviceTextOutput>(sink, clip);
}

void DeviceFieldRenderer::endDraw()
{
    m_output.reset();
}

void DeviceFieldRenderer::drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text,
                                   size_t count, int32_t, uint32_t argb)
{
    if (!m_output)
        return;
    select(*m_output, run);
    if (m_output->selectedFont())
        m_output->draw(x, baseline, text, count, colorRefOf(argb));
}

void DeviceFieldRenderer::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb)
{
    if (m_output)
        m_output->fillRect(left, top, right, bottom, colorRefOf(argb));
}

void DeviceFieldRenderer::clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_output)
        m_output->intersectClip(TextClip{left, top, right, bottom});
}

}  // namespace vx
