// Colours packed from and split into the renderer's four channel fields.

#include "render/WidePixel.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(PackedColor, PackJoinsUnmaskedFieldsAndUnpackSplitsBytes)
{
    struct Case {
        WidePixel fields;
        uint32_t packed;
    } cases[] = {
        {{0, 0, 0, 0}, 0u},
        {{0x40, 0x80, 0xc0, 0xff}, 0xffc08040u},
        {{0xff, 0xff, 0xff, 0xff}, 0xffffffffu},
        // Fields above 255 are not masked: their high bits reach the next byte...
        {{0x1ff, 0, 0, 0}, 0x000001ffu},
        {{0x100, 0x100, 0, 0x80}, 0x80010100u},
        {{0, 0x2ab, 0x1cd, 0}, 0x01cfab00u},  // joined by or, not added
        // ...and beyond bit 31 they are lost.
        {{0, 0, 0, 0x1ff}, 0xff000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packColor(c.fields), c.packed) << std::hex << c.packed;
        WidePixel back{1, 2, 3, 4};
        unpackColor(c.packed, back);
        EXPECT_EQ(back, (WidePixel{uint16_t(c.packed & 0xff), uint16_t(c.packed >> 8 & 0xff),
                                   uint16_t(c.packed >> 16 & 0xff), uint16_t(c.packed >> 24)}));
        EXPECT_EQ(packColor(back), c.packed);
    }
    // The span writers' form keeps each channel's low byte.
    EXPECT_EQ(widePixelToArgb(WidePixel{0x1ff, 0, 0, 0}), 0x000000ffu);
}

}  // namespace
}  // namespace vx
