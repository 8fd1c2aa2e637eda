#pragma once

#include "platform/DeviceFonts.h"
#include "text/device/DeviceTextOutput.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

class FontExistenceCache;

// A run of static text drawn in a device font: the logical font made from the run's
// font record, and the drawing of its bytes with the advances the movie gives.
class DeviceFontRun {
public:
    // Run flags.
    static constexpr uint32_t kBold = 0x02;
    static constexpr uint32_t kItalic = 0x04;
    static constexpr uint32_t kShiftJisMask = 0xF0;
    static constexpr uint32_t kShiftJisValue = 0x20;

    // Sets up the logical font; with check, the name goes through the generic names and
    // the result says whether the system has such a family, else the result is true.
    bool init(int32_t height, std::string_view name, uint32_t flags, bool check, FontExistenceCache& fonts);

    // Draws byteCount bytes of text (below version 6 system-code-page bytes, from 6
    // UTF-16 units in little-endian order) at the baseline origin (x, y) with one
    // advance a byte (below 6) or a unit. widthScale (16.16) stretches the font.
    void draw(DeviceTextOutput& output, int32_t height, int32_t widthScale, int32_t x, int32_t y, ColorRef colour,
              const uint8_t* text, int32_t byteCount, const int32_t* advances, int32_t version);

    const DeviceFontRequest& request() const { return m_request; }

private:
    DeviceFontRequest m_request;
};

}  // namespace vx
