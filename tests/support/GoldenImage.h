#pragma once

// Golden pictures: a rendered picture is compared pixel for pixel with a reviewed PNG.
// With VX_UPDATE_GOLDEN=1 in the environment the golden is written instead (review the
// new file by eye before committing it).

#include "tools/headless/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::test {

// `mask` picks the bits compared (0xFFFFFF: colour only). The first five differing pixels
// are reported by position.
inline void expectMatchesGolden(const std::string& golden, const std::vector<uint32_t>& got, int w, int h,
                                uint32_t mask = 0xFFFFFFFFu)
{
    if (const char* update = std::getenv("VX_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(writePngFile(golden, got.data(), w, h, false));
        return;
    }
    std::vector<uint32_t> want;
    int gw = 0, gh = 0;
    ASSERT_TRUE(readPngFile(golden, want, gw, gh)) << golden;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    ASSERT_EQ(got.size(), want.size());
    int differ = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if ((want[i] & mask) != (got[i] & mask) && differ++ < 5)
            ADD_FAILURE() << golden << " pixel " << i % size_t(w) << "," << i / size_t(w) << std::hex << " got "
                          << got[i] << " want " << want[i];
    }
    EXPECT_EQ(differ, 0) << golden;
}

}  // namespace vx::test
