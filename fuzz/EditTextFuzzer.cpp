// Edit-text definitions and field text: the record read from arbitrary bytes, the rest
// of the input set as the field's text (HTML when the record says so), then laid out at
// a scale and a width taken from the input, measured, autoSized and mapped; links and
// inline images are looked for under points, and half the text is deleted.

#include "text/field/EditText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Advances that vary by character, so that wrapping meets every case.
class Renderer : public vx::FieldTextRenderer {
public:
    Metrics metrics(const vx::FieldRun& run) override
    {
        const int32_t size = run.format.size < 0 ? -run.format.size / 20 : 12;
        return {size, size / 4, size / 2 + 1};
    }
    int32_t measure(const vx::FieldRun& run, const char16_t* text, size_t count, int32_t) override
    {
        int32_t w = 0;
        for (size_t i = 0; i < count; ++i)
            w += 1 + (text[i] % 13) + run.format.letterSpacing / 20;
        return w;
    }
    void drawText(const vx::FieldRun&, int32_t, int32_t, const char16_t*, size_t, int32_t, uint32_t) override {}
    void fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
    void clipTo(int32_t, int32_t, int32_t, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint8_t version = uint8_t(5 + data[0] % 4);
    const int32_t width = int32_t(data[1]) * 40;
    const float scale = 0.01f + float(data[2]) / 64.0f;
    const uint8_t autoSize = data[3] % 4;
    const size_t bodySize = std::min<size_t>(data[4], size - 5);
    const uint8_t* body = data + 5;
    const std::string text(reinterpret_cast<const char*>(body + bodySize), size - 5 - bodySize);

    vx::Rect bounds;
    bounds.set(0, 0, width, 4000);
    vx::EditText field(body, bodySize, bounds, version);
    field.setRenderer(std::make_unique<Renderer>());
    vx::Matrix m;
    m.setIdentity(true);
    m.setScaleFloat(scale, scale);
    field.setLayoutMatrix(m);
    field.setHtmlText(text, true);
    field.setAutoSize(autoSize);
    field.updateAutoSize();
    field.textWidth();
    field.textHeight();
    for (int32_t i = 0; i < field.lineCount() && i < 64; ++i) {
        int32_t end = 0;
        field.xAtOffset(i, field.line(i).count(), &end, false);
        field.offsetAtX(i, end / 2, false);
    }
    int32_t line = 0, offset = 0;
    field.positionToLine(field.length(), line, offset);
    field.canBreakAt(field.length() / 2);
    field.getText();
    // Links and inline images under points of the text, then half the text (with the
    // images standing in it) deleted.
    std::string target;
    const vx::Rect& r = field.textRect();
    for (int32_t k = 0; k < 4; ++k)
        field.linkAtPoint(r.xmin + (r.xmax - r.xmin) * k / 4 + 1, r.ymin + (r.ymax - r.ymin) * k / 4 + 1, &target);
    field.deleteRange(0, field.length() / 2);
    return 0;
}
