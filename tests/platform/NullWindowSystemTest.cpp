/*
 * Drives an in-memory window system from the test's own thread, with no real display. The blit
 * tests hand it small hand-made pixel buffers and read the view back pixel by pixel. The menu and
 * timer test changes state through the window's own calls, then looks at the menu tree or at what
 * reached the message handler. The threading test has a worker post to the queue while the test
 * thread plays the UI thread, so nothing runs until that thread dispatches.
 */
#include "platform/NullWindowSystem.h"

#include "platform/WindowSystemBlit.h"

#include <gtest/gtest.h>

#include <thread>

namespace vx {
namespace {

// The blit reads rows the way the surface lies in memory and converts every layout.
TEST(Blit, ConvertsEachLayoutAndHonoursBottomUpRows)
{
    NullWindowSystem ws;
    ASSERT_TRUE(ws.createMainWindow({}));
    ws.resizeClient(4, 2);

    // Two rows, stored bottom-up: memory row 0 is the picture's bottom row.
    const uint32_t xrgb[8] = {0xFF000001, 0xFF000002, 0, 0, 0x00ABCDEF, 0x00123456, 0, 0};
    // The stride is 16 bytes for a picture two pixels wide, so the two zero words ending each row
    // are padding that must not be drawn.
    SurfacePixels p{reinterpret_cast<const uint8_t*>(xrgb), 2, 2, 16, true, SurfacePixels::Layout::Xrgb32, nullptr};
    ASSERT_TRUE(ws.blit(p, {0, 0, 2, 2}));
    EXPECT_EQ(ws.pixel(0, 0), 0x00ABCDEFu);
    EXPECT_EQ(ws.pixel(1, 0), 0x00123456u);
    EXPECT_EQ(ws.pixel(0, 1), 0x00000001u);  // the unused byte is not shown

    struct Case {
        SurfacePixels::Layout layout;
        std::vector<uint8_t> row;  // one pixel
        uint32_t expect;
    };
    const uint32_t palette[256] = {0, 0x00102030};
    for (const Case& c : {
             // Pixel bytes are little-endian: {0x1F, 0xF8} is 0xF81F, red 31, green 0, blue 31,
             // and a full 5-bit channel must widen to 0xFF, giving 0x00FF00FF.
             Case{SurfacePixels::Layout::Bgr24, {0x30, 0x20, 0x10}, 0x00102030},
             Case{SurfacePixels::Layout::Rgb565, {0x1F, 0xF8}, 0x00FF00FF},
             Case{SurfacePixels::Layout::Rgb565, {0xE0, 0x07}, 0x0000FF00},
             Case{SurfacePixels::Layout::Rgb555, {0x00, 0x7C}, 0x00FF0000},
             Case{SurfacePixels::Layout::Indexed8, {1}, 0x00102030},
         }) {
        SurfacePixels q{c.row.data(), 1, 1, 4, false, c.layout, palette};
        ASSERT_TRUE(ws.blit(q, {0, 0, 1, 1}));
        EXPECT_EQ(ws.pixel(0, 0), c.expect) << int(c.layout);
    }
}

TEST(Blit, ClipsToPixelsAndViewAndDrawsNothingWithoutBits)
{
    NullWindowSystem ws;
    ASSERT_TRUE(ws.createMainWindow({}));
    ws.resizeClient(3, 3);
    std::vector<uint32_t> px(25, 0x00FFFFFF);
    SurfacePixels p{reinterpret_cast<const uint8_t*>(px.data()), 5, 5, 20, false, SurfacePixels::Layout::Xrgb32, nullptr};
    // Columns -2 to 97 are cut to 0 to 4 by the picture and to 0 to 2 by the view; only row 1 is
    // painted, so row 0 stays black.
    EXPECT_TRUE(ws.blit(p, {-2, 1, 100, 1}));
    EXPECT_EQ(ws.pixel(0, 0), 0u);
    EXPECT_EQ(ws.pixel(2, 1), 0x00FFFFFFu);
    SurfacePixels none;
    EXPECT_FALSE(ws.blit(none, {0, 0, 3, 3}));
    // Column 6 lies past the five columns, and the width must come out as 0, not as 5 - 6 = -1.
    EXPECT_EQ(clipToPixels(p, {6, 0, 2, 2}).width, 0);
}

TEST(NullWindowSystem, MenuEditsByCommandAndTimersReachTheHandler)
{
    NullWindowSystem ws;
    MainWindowOptions o;
    o.menuBar.items = {MenuItem::popup("&File", {MenuItem::commandItem(1, "&Open"), MenuItem::commandItem(2, "E&xit")})};
    ASSERT_TRUE(ws.createMainWindow(o));
    // The first argument is the command to insert before, not a position: the popup becomes 1, 3,
    // 2.
    EXPECT_TRUE(ws.insertMenuItem(2, MenuItem::commandItem(3, "&1 a")));
    EXPECT_FALSE(ws.insertMenuItem(99, MenuItem::commandItem(4, "x")));
    EXPECT_EQ(ws.menuBar.items[0].items[1].command, 3u);
    EXPECT_TRUE(ws.removeMenuItem(1));
    EXPECT_FALSE(ws.menuItemText(1));
    EXPECT_EQ(ws.menuItemText(3), "&1 a");

    std::vector<uintptr_t> timerIds;
    ws.setMessageHandler([&](WindowMessage& m) -> intptr_t {
        if (m.message == wm::Timer)
            timerIds.push_back(m.wParam);
        return 0;
    });
    ws.setTimer(3, 400);
    ws.fireTimer(3);
    ws.killTimer(3);
    ws.fireTimer(3);
    EXPECT_EQ(timerIds, std::vector<uintptr_t>{3});
}

// A worker's call runs on the UI thread in its place among the posted messages, and the
// worker waits for it; a call the queue refuses neither runs nor leaves the worker waiting.
TEST(WindowSystemCalls, RunOnTheUiThreadInOrderAndNeverHang)
{
    NullWindowSystem ws;
    std::vector<std::string> order;
    ws.setMessageHandler([&](WindowMessage& m) -> intptr_t {
        order.push_back("message " + std::to_string(m.wParam));
        return 0;
    });
    const auto ui = std::this_thread::get_id();
    bool ranOnUi = false, returned = false;
    std::thread worker([&] {
        ws.queue().post(WindowMessage(wm::User + 2, 1));
        returned = ws.callOnUiThread([&] {
            ranOnUi = std::this_thread::get_id() == ui;
            order.push_back("call");
        });
    });
    // Dispatching has to come before the join, because the worker blocks inside callOnUiThread
    // until its call has run here.
    while (order.size() < 2)
        ws.dispatchPending();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(order, (std::vector<std::string>{"message 1", "call"}));

    ws.queue().close();
    bool ran = false;
    std::thread late([&] { returned = ws.callOnUiThread([&] { ran = true; }); });
    // Nothing dispatches now, so this join ends only because the closed queue refuses the call at
    // once.
    late.join();
    EXPECT_FALSE(returned);
    EXPECT_FALSE(ran);
}

TEST(MenuText, MarksAreRemovedOrEscaped)
{
    EXPECT_EQ(menuTextWithoutMarks("E&xit"), "Exit");
    // A doubled mark becomes one literal ampersand, and a lone mark at the end is dropped.
    EXPECT_EQ(menuTextWithoutMarks("A&&B&"), "A&B");
    EXPECT_EQ(menuTextLiteral("a&b"), "a&&b");
    EXPECT_EQ(menuTextWithoutMarks(menuTextLiteral("R&D & more")), "R&D & more");
}

}  // namespace
}  // namespace vx
