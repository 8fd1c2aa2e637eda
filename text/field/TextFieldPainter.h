#pragma once

#include "text/device/DeviceTextOutput.h"
#include "text/field/EditText.h"
#include "text/field/FieldPicture.h"

#include <cstdint>
#include <vector>

namespace vx {

class DeviceFieldRenderer;

// Draws a text field: background and border, the visible lines from its scroll line with
// their runs, password masking, underlines and bullets, clipped to the text rectangle.
class TextFieldPainter {
public:
    // The field's picture in device pixels, within `clip` (device pixels; null for no
    // limit). False when there is nothing to draw.
    static bool paintDevice(EditText& field, DeviceFieldRenderer& renderer, const Rect* clip, FieldPicture& out);
    // The field in device pixels handed to a sink (a printer) inside `clip`.
    static void paintDeviceTo(EditText& field, DeviceFieldRenderer& renderer, DeviceTextSink& sink,
                              const TextClip& clip);
    // The field in its own twips through an outline renderer between its beginDraw and
    // endDraw: background, border (one pixel at the field's own scale) and lines.
    static void paintOutlines(EditText& field, FieldTextRenderer& renderer);

private:
    static void paintLines(EditText& field, FieldTextRenderer& renderer, int32_t dx, int32_t dy);
};

}  // namespace vx
