// Tab stops of text fields from HTML text, laid out in a played movie: stops and margins at
// the far ends of what the HTML numbers hold.

#include "tests/text/FieldMoviePlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx {
namespace {

// 99,999,999 pixels are 1,999,999,980 twips: scaled up, a stop plus a margin (or two
// indents) is beyond 32 bits.
TEST(FieldTabStops, StopsAndMarginsBeyondThirtyTwoBits)
{
    struct Case {
        const char* html;
        bool beyondTheField;  // where the text after the tab goes
    };
    const Case cases[] = {
        {R"(<textformat leftmargin=\"99999999\" tabstops=\"99999999\">a\tb</textformat>)", true},
        {R"(<textformat tabstops=\"99999999\">a\tb\tc</textformat>)", true},
        // Far to the left of the line's start: no stop lies ahead of the tab.
        {R"(<textformat leftmargin=\"-99999999\" tabstops=\"-99999999\">a\tb</textformat>)", false},
        // The indents put the line's start at the field's right edge.
        {R"(<textformat indent=\"99999999\" blockindent=\"99999999\">a\tb</textformat>)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const std::string movie = std::string("movie version=8\n"
                                              "edittext 1 bounds=0,4000,0,400 html multiline wordwrap text=\"") +
                                  c.html + "\"\nplace2 1 id=1 scale=20,20\nframe\n";
        test::FieldMoviePlayer player(assembleMovie(movie), "file:///tabs.qvm");
        ASSERT_TRUE(player.ok);
        // Drawn, the field is laid out at its scale on the stage (version 8: fractional),
        // which is twenty times that of the movie here (a twip of a stop is a device unit).
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(renderStagePixels(player.host, pixels, width, height));
        EditText* field = player.field();
        ASSERT_NE(field, nullptr);
        // A stop that far puts the text hundreds of millions of device units away; the text
        // itself is a few thousand wide.
        EXPECT_EQ(field->textWidth() > 1000000, c.beyondTheField) << field->textWidth();
    }
}

}  // namespace
}  // namespace vx
