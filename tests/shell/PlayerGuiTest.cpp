// The player on a real display (a virtual one under xvfb-run): it opens a movie, shows
// its first frame, and the view read back from the display matches the picture the
// headless player renders for the same frame. Both players are the one assembly; the
// movies are the examples of vector shapes and of static text in a device font. Skips
// itself without a display.

#include "shell/StandaloneApp.h"

#include "media/sound/NullWaveDevice.h"
#include "net/NetworkEvents.h"
#include "platform/GtkWindowSystem.h"
#include "shell/MenuResources.h"
#include "shell/PlayerAssembly.h"
#include "tests/support/TempDir.h"

#include "tools/headless/PngWriter.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vx {
namespace {

// The desktop player as the program assembles it, on the display, without a sound device.
struct WindowPlayer {
    explicit WindowPlayer(GtkWindowSystem& window)
        : settings(dir.file("settings.ini")), events(window),
          player([] { return std::make_unique<NullWaveSystem>(); }, SoundOutput::Device, events, settings.path(),
                 window, settings, nullptr)
    {
    }
    test::TempDir dir;
    SettingsStore settings;
    WindowSystemNetworkEvents events;
    AssembledPlayer<StandaloneApp> player;
    StandaloneApp& app = player.host;
};

void expectViewShowsHeadlessPicture(const std::string& movie, int32_t w, int32_t h)
{
    SCOPED_TRACE(movie);
    auto ws = GtkWindowSystem::create();
    ASSERT_TRUE(ws) << "the display cannot be opened";

    WindowPlayer window(*ws);
    test::TempDir& dir = window.dir;
    StandaloneApp& app = window.app;
    ASSERT_TRUE(app.createMainWindow(movie));
    ASSERT_TRUE(app.hasMovie());
    // No further ticks: a tick already posted may still advance one frame.
    app.desktopHost().stopTimer();

    std::vector<uint32_t> shot;
    int32_t sw = 0, sh = 0;
    const auto settle = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ws->runPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    settle(500);
    ws->invalidateAll();
    settle(300);
    ASSERT_TRUE(ws->captureView(shot, sw, sh));
    ASSERT_GE(sw, w);
    ASSERT_GE(sh, h);

    // The headless player's picture of the frame the view shows.
    const std::string png = dir.file("frame.png");
    const std::string render = std::string("'") + VX_HEADLESS + "' --frames " +
                               std::to_string(app.level0()->frame() + 1) + " --png '" + png + "' '" + movie +
                               "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(render.c_str()), 0) << render;
    std::vector<uint32_t> expected;
    int ew = 0, eh = 0;
    ASSERT_TRUE(readPngFile(png, expected, ew, eh));
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);

    // Every pixel within a small rounding of the headless picture.
    int32_t off = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = shot[size_t(y) * size_t(sw) + size_t(x)];
            const uint32_t q = expected[size_t(y) * size_t(w) + size_t(x)];
            const uint8_t e[3] = {uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q)};
            const int dr = std::abs(int(p >> 16 & 0xFF) - e[0]), dg = std::abs(int(p >> 8 & 0xFF) - e[1]),
                      db = std::abs(int(p & 0xFF) - e[2]);
            if (dr > 2 || dg > 2 || db > 2) {
                if (off == 0)
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": view " << std::hex << p
                                  << ", headless " << int(e[0]) << " " << int(e[1]) << " " << int(e[2]) << std::dec
                                  << " (view " << sw << "x" << sh << ", frame " << app.level0()->frame() << ")";
                ++off;
            }
        }
    }
    EXPECT_EQ(off, 0);
    ws->destroyMainWindow();
}

TEST(PlayerGui, TheViewShowsWhatTheHeadlessPlayerRenders)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The window and the headless player draw device text with the same pinned fonts.
    setenv("FONTCONFIG_FILE", VX_FONTS_CONF, 1);
    expectViewShowsHeadlessPicture(VX_EXAMPLES_DIR "/demo.qvm", 550, 400);
    expectViewShowsHeadlessPicture(VX_EXAMPLES_DIR "/device-text.qvm", 550, 200);
}

// The view's pixels after the events settled.
std::vector<uint32_t> settledView(GtkWindowSystem& ws, int32_t& w, int32_t& h)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
        ws.runPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<uint32_t> shot;
    EXPECT_TRUE(ws.captureView(shot, w, h));
    return shot;
}

bool near(uint32_t p, uint32_t q)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) > 24)
            return false;
    return true;
}

TEST(PlayerGui, ZoomInMagnifiesTheStageAndTheMoviesMenuItemsAppear)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    setenv("FONTCONFIG_FILE", VX_FONTS_CONF, 1);
    auto ws = GtkWindowSystem::create();
    ASSERT_TRUE(ws) << "the display cannot be opened";
    WindowPlayer window(*ws);
    StandaloneApp& app = window.app;
    ASSERT_TRUE(app.createMainWindow(VX_EXAMPLES_DIR "/demo.qvm"));
    app.desktopHost().stopTimer();
    int32_t w = 0, h = 0, zw = 0, zh = 0;
    const std::vector<uint32_t> before = settledView(*ws, w, h);
    ASSERT_GT(w, 0);
    ws->sendMessage(wm::Command, cmd::ZoomIn);
    ASSERT_TRUE(app.stageLayout().zoomed());
    app.doPlay();  // the next tick shows it
    const std::vector<uint32_t> after = settledView(*ws, zw, zh);
    ASSERT_EQ(zw, w);
    ASSERT_EQ(zh, h);
    // Twice as large about the centre: a point of the zoomed view shows what lay halfway
    // to the centre before (edges of shapes and the half-pixel rounding of the centre may
    // differ).
    const int32_t cx = w / 2, cy = h / 2;
    int32_t same = 0, total = 0, changed = 0;
    for (int32_t y = 0; y < h; y += 3) {
        for (int32_t x = 0; x < w; x += 3) {
            const uint32_t p = after[size_t(y) * size_t(w) + size_t(x)];
            const int32_t bx = cx + (x - cx) / 2, by = cy + (y - cy) / 2;
            same += near(p, before[size_t(by) * size_t(w) + size_t(bx)]) ? 1 : 0;
            changed += near(p, before[size_t(y) * size_t(w) + size_t(x)]) ? 0 : 1;
            ++total;
        }
    }
    // (The unzoomed view matches about half; a wrong centre or factor far less.)
    EXPECT_GT(same, total * 4 / 5);
    EXPECT_GT(changed, total / 20) << "the view did not change";

    // A movie with items of its own: they head the menu a right click shows.
    ASSERT_TRUE(app.openMovie(VX_EXAMPLES_DIR "/context-menu.qvm"));
    settledView(*ws, w, h);
    app.doPlay();
    const MenuItem menu = app.buildContextMenu(100, 60);
    ASSERT_GE(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].text, "Red");
    EXPECT_EQ(menu.items[0].command, cmd::FirstCustomItem);
    EXPECT_EQ(menu.items[1].text, "Green");
    ws->destroyMainWindow();
}

// A login form on the display, the name field above the password field, each half the
// stage. A dead accent typed into the name field shows there as a composition; a click
// into the password field leaves it behind, and the letter typed next is that letter
// alone, not the accented one. The input method is told that a password is typed, and
// that a name is typed once the focus is back in the name field.
TEST(PlayerGui, ACompositionStaysInTheFieldLeftAndThePasswordFieldIsToldAsOne)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    setenv("FONTCONFIG_FILE", VX_FONTS_CONF, 1);
    auto ws = GtkWindowSystem::create();
    ASSERT_TRUE(ws) << "the display cannot be opened";
    WindowPlayer window(*ws);
    StandaloneApp& app = window.app;
    const std::string movie = window.dir.file("login.qvm");
    const std::vector<uint8_t> bytes = assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "background #FFFFFF\n"
        "edittext 1 bounds=0,4000,0,1400 border font=0 height=240 color=#000000FF text=\"\"\n"
        "edittext 2 bounds=0,4000,0,1400 border password font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=user\n"
        "place2 2 id=2 name=pin translate=0,1600\n"
        "script\n"
        "  push \"pin\"\n  VarRead\n  push \"onChanged\"\n"
        "  FuncDefine \"\"\n    push \"pin \" \"pin\"\n    VarRead\n    push \"text\"\n    MemberRead\n"
        "    ValueAdd\n    TraceValue\n  end\n"
        "  MemberWrite\n"
        "  push \"user\" 1 \"Selection\"\n  VarRead\n  push \"setFocus\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n");
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<std::string> traced;
    app.setTraceSink([&](const char* t) { traced.emplace_back(t); });
    ASSERT_TRUE(app.createMainWindow(movie));
    int32_t w = 0, h = 0;
    settledView(*ws, w, h);
    app.desktopHost().stopTimer();
    auto focusName = [&] {
        DisplayObject* focus = app.keyInput().focusObject();
        return focus ? focus->name : std::string("none");
    };
    ASSERT_EQ(focusName(), "user");
    EXPECT_FALSE(ws->inputMethodTakesPassword());

    auto tap = [&](uint32_t symbol) {
        ws->injectKey(symbol, 0, true);
        ws->injectKey(symbol, 0, false);
    };
    tap(0xFE51);  // a dead acute
    const ClientRect view = ws->clientRect();
    const intptr_t below = makePointParam(view.width / 2, view.height * 3 / 4);
    ws->sendMessage(wm::MouseMove, 0, below);
    ws->sendMessage(wm::LButtonDown, wm::MouseKeyLeft, below);
    ws->sendMessage(wm::LButtonUp, 0, below);
    ASSERT_EQ(focusName(), "pin");
    EXPECT_TRUE(ws->inputMethodTakesPassword());
    tap(0x65);
    EXPECT_EQ(traced, std::vector<std::string>{"pin e"});

    const intptr_t above = makePointParam(view.width / 2, view.height / 4);
    ws->sendMessage(wm::MouseMove, 0, above);
    ws->sendMessage(wm::LButtonDown, wm::MouseKeyLeft, above);
    ws->sendMessage(wm::LButtonUp, 0, above);
    ASSERT_EQ(focusName(), "user");
    EXPECT_FALSE(ws->inputMethodTakesPassword());
    ws->destroyMainWindow();
}

// A code typed into boxes of one digit each, every box handing the focus on to the next
// once it holds its digit: the focus moves while the input method hands over the digit
// it was given, and the input method is reset there and then. Every digit lands in its
// own box.
TEST(PlayerGui, BoxesThatHandTheFocusOnAsTheyAreTypedIntoGetADigitEach)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    setenv("FONTCONFIG_FILE", VX_FONTS_CONF, 1);
    auto ws = GtkWindowSystem::create();
    ASSERT_TRUE(ws) << "the display cannot be opened";
    WindowPlayer window(*ws);
    StandaloneApp& app = window.app;
    const std::string movie = window.dir.file("code.qvm");
    // Box d1 hands on to d2, d2 to d3; d3 says what the three hold.
    auto handOn = [](const std::string& from, const std::string& to) {
        return "  push \"" + from + "\"\n  VarRead\n  push \"onChanged\"\n"
               "  FuncDefine \"\"\n    push \"" + to + "\" 1 \"Selection\"\n    VarRead\n    push \"setFocus\"\n"
               "    MethodCall\n    Discard\n  end\n  MemberWrite\n";
    };
    const std::vector<uint8_t> bytes = assembleMovie(
        "movie version=8 rect=0,6000,0,2000 rate=20\n"
        "background #FFFFFF\n"
        "edittext 1 bounds=0,1000,0,600 border maxchars=1 font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=d1 translate=200,200\n"
        "place2 2 id=1 name=d2 translate=1400,200\n"
        "place2 3 id=1 name=d3 translate=2600,200\n"
        "script\n" +
        handOn("d1", "d2") + handOn("d2", "d3") +
        "  push \"d3\"\n  VarRead\n  push \"onChanged\"\n"
        "  FuncDefine \"\"\n"
        "    push \"d1\"\n    VarRead\n    push \"text\"\n    MemberRead\n"
        "    push \"d2\"\n    VarRead\n    push \"text\"\n    MemberRead\n    ValueAdd\n"
        "    push \"d3\"\n    VarRead\n    push \"text\"\n    MemberRead\n    ValueAdd\n    TraceValue\n"
        "  end\n  MemberWrite\n"
        "  push \"d1\" 1 \"Selection\"\n  VarRead\n  push \"setFocus\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n");
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<std::string> traced;
    app.setTraceSink([&](const char* t) { traced.emplace_back(t); });
    ASSERT_TRUE(app.createMainWindow(movie));
    int32_t w = 0, h = 0;
    settledView(*ws, w, h);
    app.desktopHost().stopTimer();
    for (uint32_t digit : {0x37u, 0x34u, 0x31u}) {
        ws->injectKey(digit, 0, true);
        ws->injectKey(digit, 0, false);
        ws->runPendingEvents();
    }
    EXPECT_EQ(traced, std::vector<std::string>{"741"});
    ws->destroyMainWindow();
}

}  // namespace
}  // namespace vx
