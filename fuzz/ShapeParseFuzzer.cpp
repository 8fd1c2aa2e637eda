// Arbitrary shape definition bytes through the shape parser, in each colour mode and line
// form, under a scaling matrix; and the same bytes as a morph shape body at a ratio.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/records/Character.h"
#include "movie/records/MorphShape.h"
#include "movie/records/ShapeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x100000)
        return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> body(data + 1, data + size);  // exactly the bytes, so overreads show
    vx::Matrix m = vx::Matrix::identity(false);
    m.a = 0x20000;
    if (selector & 4) {
        // Morph: bits 1 the second tag form, bits 3-7 the ratio's top bits.
        vx::Character morph;
        morph.type = vx::CharacterType::MorphShape;
        morph.tagCode = (selector & 2) ? 84 : 46;
        morph.data = body.empty() ? nullptr : body.data();
        morph.dataLength = static_cast<int32_t>(body.size());
        vx::MorphShapeResult result;
        vx::parseMorphShape(nullptr, morph, m, nullptr, static_cast<uint16_t>((selector >> 3) * 0x842), result);
        return 0;
    }
    const auto mode = (selector & 1) ? vx::ShapeParser::ColorMode::Rgba : vx::ShapeParser::ColorMode::Rgb;
    const auto form = (selector & 2)   ? vx::ShapeParser::LineForm::FlagsWord
                      : (selector & 8) ? vx::ShapeParser::LineForm::FlagsByte
                                       : vx::ShapeParser::LineForm::Plain;
    vx::ShapeParser parser(nullptr, body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()), 8,
                           mode, form, m);
    std::vector<vx::ShapeEdge> edges;
    parser.parseAll(edges);
    return 0;
}
