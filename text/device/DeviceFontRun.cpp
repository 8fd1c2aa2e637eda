/*
 * Draws a run of static text in a device font. The setup step stores a logical font built from the
 * run's flags and name; each draw copies it, adds its own height and width, creates a font for
 * that call and selects it into the output. The bytes are then turned into UTF-16 units with one
 * advance apiece and drawn together. Drawing leaves the stored request unchanged, so one setup can
 * serve many draws.
 */
#include "text/device/DeviceFontRun.h"

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "text/device/DeviceFontNames.h"

#include <cstdlib>
#include <vector>

namespace vx {

bool DeviceFontRun::init(int32_t height, std::string_view name, uint32_t flags, bool check,
                         FontExistenceCache& fonts)
{
    m_request = DeviceFontRequest{};
    m_request.height = height;
    m_request.bold = (flags & kBold) != 0;
    m_request.italic = (flags & kItalic) != 0;
    // The whole four-bit field must equal 0x20; a value such as 0x30 shares a bit with it but
    // still gets the default set.
    m_request.charSet = (flags & kShiftJisMask) == kShiftJisValue ? kCharSetShiftJis : kCharSetDefault;
    // A font record's name may be far longer than a face holds: both forms are cut.
    std::string_view limited = name.substr(0, std::min<size_t>(name.size(), 255));
    if (!check) {
        m_request.face = std::string(limited.substr(0, std::min(limited.size(), kDeviceFaceLimit)));
        return true;
    }
    m_request.face = mapGenericFontName(limited, fonts);
    return fonts.exists(m_request.face);
}

void DeviceFontRun::draw(DeviceTextOutput& output, int32_t height, int32_t widthScale, int32_t x, int32_t y,
                         ColorRef colour, const uint8_t* text, int32_t byteCount, const int32_t* advances,
                         int32_t version)
{
    if (!text || byteCount <= 0)
        return;
    DeviceFontRequest request = m_request;
    request.height = -height;
    request.width = 0;
    // 65536 is a scale of 1.0, and anything within 128 of it (about 0.2%) keeps the font's natural
    // width. Otherwise a probe font of width 0 supplies the average width to scale: 98304 (1.5)
    // with an average of 7 gives 10.5, rounded to 11.
    if (std::abs(int64_t(widthScale) - 65536) > 128) {
        std::unique_ptr<DeviceFont> probe = DeviceFont::create(request);
        if (probe) {
            int64_t scaled = int64_t(widthScale) * probe->metrics().averageWidth;
            request.width = int32_t((scaled + 0x8000) >> 16);
        }
    }
    std::unique_ptr<DeviceFont> font = DeviceFont::create(request);
    if (!font)
        return;
    // The output holds a plain pointer and this font dies when the function returns, so the
    // earlier selection must be restored after drawing.
    DeviceFont* previous = output.selectedFont();
    output.selectFont(font.get());

    std::u16string units;
    std::vector<int32_t> unitAdvances;
    if (version >= 6) {
        int32_t count = byteCount / 2;
        for (int32_t i = 0; i < count; ++i) {
            units.push_back(char16_t(text[2 * i] | (text[2 * i + 1] << 8)));
            unitAdvances.push_back(advances ? advances[i] : 0);
        }
    } else {
        // One character a byte, or a lead and a trail byte whose advances add up.
        for (int32_t i = 0; i < byteCount; ++i) {
            // A lead byte at the very end has no trail byte and is taken as a single character,
            // which keeps the reads inside the text.
            int32_t length = (isDbcsLeadByte(text[i]) && i + 1 < byteCount) ? 2 : 1;
            std::string bytes(reinterpret_cast<const char*>(text + i), size_t(length));
            char* utf8 = convertTextN(bytes.c_str(), length, kTextSystemCodePage);
            char16_t unit = 0;
            if (utf8 && *utf8)
                utf8Decode(utf8, &unit);
            textFree(utf8);
            // A character that cannot be converted still yields a unit, its first byte's value, so
            // units and advances stay paired by index.
            units.push_back(unit ? unit : char16_t(text[i]));
            unitAdvances.push_back(advances ? advances[i] + (length == 2 ? advances[i + 1] : 0) : 0);
            i += length - 1;
        }
    }
    output.drawWithAdvances(x, y, units.data(), units.size(), advances ? unitAdvances.data() : nullptr, colour);
    output.selectFont(previous);
}

}  // namespace vx
