#pragma once

#include "render/ColorTransform.h"
#include "text/device/DeviceTextOutput.h"

namespace vx {

namespace platform {
class PrintDocument;
}

// Device text onto the open page of a print document: glyphs go as text in their own
// fonts, rectangles as fills, each inside the clip the output stood in when it came, in
// colours passed through a colour transform. The clip is given back when it goes.
class DeviceTextPrinter final : public DeviceTextSink {
public:
    DeviceTextPrinter(platform::PrintDocument& document, const ColorTransform& cx) : m_document(document), m_cx(cx) {}
    ~DeviceTextPrinter() override;
    DeviceTextPrinter(const DeviceTextPrinter&) = delete;
    DeviceTextPrinter& operator=(const DeviceTextPrinter&) = delete;

    void glyphs(DeviceFont& font, const char32_t* text, const int32_t* x, size_t count, int32_t y,
                ColorRef colour) override;
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour) override;
    void clip(const TextClip& clip) override;

private:
    uint32_t rgbOf(ColorRef colour) const;

    platform::PrintDocument& m_document;
    ColorTransform m_cx;
    bool m_clipped = false;
};

}  // namespace vx
