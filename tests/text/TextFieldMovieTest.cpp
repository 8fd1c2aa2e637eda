// Text fields in a played movie: made when placed and gone when removed, showing their
// bound variable as frame scripts change it, and drawn with border, background and text.

#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/timeline/Timeline.h"
#include "script/PlayerScriptRunner.h"
#include "tests/text/FieldMoviePlayer.h"
#include "tests/text/TestFonts.h"
#include "text/field/BoundFields.h"
#include "text/field/EditText.h"
#include "script/VariableAccess.h"
#include "text/field/TextFieldServices.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/ActionWriter.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

std::vector<uint8_t> setVariable(const std::string& name, const std::string& value)
{
    ActionWriter a;
    a.push({PushItem::string(name), PushItem::string(value)});
    a.op(ActionCode::VarWrite);
    return a.finish();
}

// Frame 1 places a bordered field bound to "score" (initial text "0") at (50, 50) pixels,
// frame 2 sets score to 42, frame 4 removes the field.
std::vector<uint8_t> scoreMovie()
{
    MovieWriter w;
    w.backgroundColor({0x80, 0x80, 0x80, 0xFF});
    EditTextSpec field;
    field.id = 1;
    field.bounds = {0, 200 * test::kTw, 0, 40 * test::kTw, 0};
    field.flags = EditTextFlag::Border | EditTextFlag::ReadOnly;
    field.fontId = 0;
    field.fontHeight = 24 * test::kTw;
    field.color = RgbaColor{0, 0, 0xFF, 0xFF};
    field.variable = "score";
    field.text = "0";
    writeEditText(w, field);
    PlaceSpec place;
    place.id = 1;
    place.depth = 1;
    MatrixRecord m;
    m.tx = 50 * test::kTw;
    m.ty = 50 * test::kTw;
    place.matrix = m;
    w.placeChar2(place);
    w.frameBreak();
    w.frameScript(setVariable("score", "42"));
    w.frameBreak();
    w.frameBreak();
    w.removeChar2(1);
    w.frameBreak();
    return w.finish();
}

TEST(TextFieldMovieTest, BoundFieldFollowsItsVariableAndGoesWithItsObject)
{
    test::FieldMoviePlayer p(scoreMovie(), "file:///field.qvm");
    ASSERT_TRUE(p.ok);
    EditText* field = p.field();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->variablePath().substr(field->variablePath().size() - 6), ":score");
    // No variable yet: the field shows its initial text and gives it to the variable.
    EXPECT_EQ(field->getText(), "0");
    std::string value;
    ASSERT_NE(p.host.variableAccess(), nullptr);
    ASSERT_TRUE(p.host.variableAccess()->getVariableText(nullptr, "score", value));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(boundFieldCount(&p.host), 1u);

    for (int k = 0; k < 2; ++k)
        p.tick();
    ASSERT_EQ(p.field(), field);
    EXPECT_EQ(field->getText(), "42");

    p.tick();  // frame 4 removes it
    EXPECT_EQ(p.field(), nullptr);
    EXPECT_EQ(boundFieldCount(&p.host), 0u);
}

TEST(TextFieldMovieTest, FieldDrawsBorderBackgroundAndText)
{
    test::FieldMoviePlayer p(scoreMovie(), "file:///field.qvm");
    ASSERT_TRUE(p.ok);
    p.tick();
    p.tick();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, pixels, w, h));
    if (const char* out = std::getenv("VX_TEXT_FIELD_PNG"))
        renderStageToPng(p.host, out);
    ASSERT_EQ(w, 550);
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(20, 20), 0x808080u);   // stage
    EXPECT_EQ(at(50, 50), 0x000000u);   // border corner
    EXPECT_EQ(at(250, 90), 0x000000u);  // opposite corner: the border takes in the last pixel
    EXPECT_EQ(at(240, 80), 0xFFFFFFu);  // background right of the text
    // The text "42" in blue, inside the text rectangle (2 pixels in from the bounds).
    int blue = 0, outside = 0;
    for (int y = 50; y <= 90; ++y)
        for (int x = 50; x <= 250; ++x) {
            const uint32_t c = at(x, y);
            const bool bluish = (c & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x80;
            if (!bluish)
                continue;
            ++blue;
            if (x < 52 || y < 52 || x > 248 || y > 88)
                ++outside;
        }
    EXPECT_GT(blue, 15);  // "42" at 12 pixels (font id 0 is 12-point Times New Roman)
    EXPECT_EQ(outside, 0);
}

// Fields of several kinds side by side: HTML runs in colours and styles wrapped in a
// centred paragraph with a bullet list, a password field, a right-aligned field with a
// coloured border and background, and a left autoSize field that grows to its text.
std::vector<uint8_t> gallery()
{
    MovieWriter w;
    w.backgroundColor({0xE0, 0xE0, 0xE0, 0xFF});
    auto field = [&](uint16_t id, int32_t width, int32_t height, uint16_t flags, const std::string& text) {
        EditTextSpec f;
        f.id = id;
        f.bounds = {0, width * test::kTw, 0, height * test::kTw, 0};
        f.flags = flags;
        f.text = text;
        writeEditText(w, f);
    };
    auto place = [&](uint16_t id, int32_t x, int32_t y) {
        PlaceSpec p;
        p.id = id;
        p.depth = id;
        MatrixRecord m;
        m.tx = x * test::kTw;
        m.ty = y * test::kTw;
        p.matrix = m;
        w.placeChar2(p);
    };
    field(1, 240, 150, EditTextFlag::Html | EditTextFlag::Multiline | EditTextFlag::WordWrap | EditTextFlag::Border,
          "<p align=\"center\"><b>Bold</b> and <i>italic</i> and <font color=\"#CC0000\">red words</font> "
          "wrapped inside a centred paragraph</p><li>first point</li><li>second <u>underlined</u> point</li>");
    field(2, 120, 24, EditTextFlag::Password | EditTextFlag::Border, "secret");
    field(3, 160, 24, EditTextFlag::Html | EditTextFlag::Border,
          "<p align=\"right\"><font color=\"#0000FF\">right</font></p>");
    field(4, 10, 24, EditTextFlag::AutoSize | EditTextFlag::Border | EditTextFlag::ReadOnly, "grows to fit");
    place(1, 10, 10);
    place(2, 270, 10);
    place(3, 270, 50);
    place(4, 270, 90);
    w.frameBreak();
    return w.finish();
}

TEST(TextFieldMovieTest, GalleryMatchesItsGolden)
{
    test::FieldMoviePlayer p(gallery(), "file:///field.qvm");
    ASSERT_TRUE(p.ok);
    std::vector<uint32_t> got;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(p.host, got, w, h));
    std::string path(VX_TEXT_GOLDEN_DIR);
    path.append("/text_fields.png");
    test::expectMatchesGolden(path, got, w, h, 0xFFFFFF);
}

}  // namespace
}  // namespace vx
