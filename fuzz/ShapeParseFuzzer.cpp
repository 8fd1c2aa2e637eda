// Arbitrary shape definition bytes through the shape parser, in each colour mode and line
// form, under a scaling matrix.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/ShapeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x100000)
        return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> body(data + 1, data + size);  // exactly the bytes, so overreads show
    vx::Matrix m = vx::Matrix::identity(false);
    m.a = 0x20000;
    const auto mode = (selector & 1) ? vx::ShapeParser::ColorMode::Rgba : vx::ShapeParser::ColorMode::Rgb;
    const auto form = (selector & 2) ? vx::ShapeParser::LineForm::FlagsWord : vx::ShapeParser::LineForm::Plain;
    vx::ShapeParser parser(nullptr, body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()), 8,
                           mode, form, m);
    std::vector<vx::ShapeEdge> edges;
    parser.parseAll(edges);
    return 0;
}
