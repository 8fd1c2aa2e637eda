#pragma once

#include "platform/DeviceFonts.h"
#include "text/device/DeviceTextOutput.h"
#include "text/field/EditText.h"

#include <map>
#include <memory>
#include <string>

namespace vx {

// A text field's renderer for device fonts: system fonts matched to each run format at
// the field's scale, measuring and drawing in device pixels.
class DeviceFieldRenderer : public FieldTextRenderer {
public:
    explicit DeviceFieldRenderer(const EditText& field);
    ~DeviceFieldRenderer() override;

    Metrics metrics(const FieldRun& run) override;
    // System fonts kern within the text they are given; `next` is not used.
    int32_t measure(const FieldRun& run, const char16_t* text, size_t count, int32_t next) override;
    void drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text, size_t count, int32_t next,
                  uint32_t argb) override;
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb) override;
    void clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void reset() override;

    // A drawing pass over a surface (the output ends with endDraw).
    void beginDraw(const TextSurface& surface);
    // A drawing pass whose text and rectangles go to a sink, inside `clip`.
    void beginDraw(DeviceTextSink& sink, const TextClip& clip);
    void endDraw();

private:
    DeviceFont* fontFor(const FieldRun& run);
    void select(DeviceTextOutput& output, const FieldRun& run);

    const EditText& m_field;
    std::map<std::string, std::unique_ptr<DeviceFont>> m_fonts;
    TextSurface m_measureSurface;
    std::unique_ptr<DeviceTextOutput> m_measure;
    std::unique_ptr<DeviceTextOutput> m_output;
};

}  // namespace vx
