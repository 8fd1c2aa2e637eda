// The player on a real display (a virtual one under xvfb-run): it opens a movie, shows
// its first frame, and the view read back from the display matches the picture the
// headless player renders for the same frame. Both players are the one assembly; the
// movies are the examples of vector shapes and of static text in a device font. Skips
// itself without a display.

#include "shell/StandaloneApp.h"

#include "media/sound/NullWaveDevice.h"
#include "net/NetworkEvents.h"
#include "platform/GtkWindowSystem.h"
#include "shell/PlayerAssembly.h"
#include "tests/support/TempDir.h"

#include "tools/headless/PngWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vx {
namespace {

void expectViewShowsHeadlessPicture(const std::string& movie, int32_t w, int32_t h)
{
    SCOPED_TRACE(movie);
    auto ws = GtkWindowSystem::create();
    ASSERT_TRUE(ws) << "the display cannot be opened";

    test::TempDir dir;
    SettingsStore settings(dir.file("settings.ini"));
    WindowSystemNetworkEvents events(*ws);
    AssembledPlayer<StandaloneApp> player([] { return std::make_unique<NullWaveSystem>(); }, SoundOutput::Device,
                                          events, settings.path(), *ws, settings, nullptr);
    StandaloneApp& app = player.host;
    ASSERT_TRUE(app.createMainWindow(movie));
    ASSERT_TRUE(app.hasMovie());
    // No further ticks: a tick already posted may still advance one frame.
    app.stopTimer();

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

}  // namespace
}  // namespace vx
