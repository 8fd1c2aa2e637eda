#include "shell/FrameWindow.h"

#include "platform/NullWindowSystem.h"
#include "shell/MenuResources.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

class FrameWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        MainWindowOptions o;
        o.menuBar = mainMenu();
        o.clientWidth = 550;
        o.clientHeight = 400;
        ASSERT_TRUE(ws.createMainWindow(o));
    }
    NullWindowSystem ws;
    FrameWindow frame{ws};
};

TEST_F(FrameWindowTest, FullScreenHidesTheMenuAndLeavingRestoresViewSize)
{
    frame.setFullScreen(true);
    EXPECT_TRUE(ws.fullScreen);
    EXPECT_FALSE(ws.menuShown);
    ws.viewWidth = 1024;  // the screen
    ws.viewHeight = 768;
    frame.setFullScreen(true);  // no change: nothing asked
    ws.log.clear();
    frame.setFullScreen(false);
    EXPECT_FALSE(ws.fullScreen);
    EXPECT_TRUE(ws.menuShown);
    EXPECT_EQ(ws.viewWidth, 550);
    EXPECT_EQ(ws.viewHeight, 400);
    EXPECT_FALSE(frame.resizePending());
}

// A movie that changes its size in full screen: leaving gives the view the new size.
TEST_F(FrameWindowTest, MovieSizeChangedInFullScreenAppliesOnLeaving)
{
    frame.setFullScreen(true);
    ws.log.clear();
    frame.resizeForMovie(320, 240);
    EXPECT_TRUE(ws.log.empty());  // nothing resized while in full screen
    frame.setFullScreen(false);
    EXPECT_EQ(ws.viewWidth, 320);
    EXPECT_EQ(ws.viewHeight, 240);
    frame.resizeForMovie(200, 100);  // outside full screen: at once
    EXPECT_EQ(ws.viewWidth, 200);
}

TEST_F(FrameWindowTest, MenuHiddenInFullScreenStaysHiddenOnLeaving)
{
    frame.setFullScreen(true);
    frame.showMenu(true);  // a movie shows the menu in full screen...
    EXPECT_TRUE(ws.menuShown);
    frame.showMenu(false);  // ...and hides it again
    frame.setFullScreen(false);
    EXPECT_FALSE(ws.menuShown);

    // A menu hidden before entering stays hidden after leaving.
    frame.setFullScreen(true);
    frame.setFullScreen(false);
    EXPECT_FALSE(ws.menuShown);
}

TEST(FrameWindowNoWindow, FullScreenNeedsAWindow)
{
    NullWindowSystem ws;
    FrameWindow frame(ws);
    frame.setFullScreen(true);
    EXPECT_FALSE(frame.fullScreen());
    EXPECT_FALSE(ws.fullScreen);
}

TEST(FrameWindowDialogs, FilterTextsBecomeFilters)
{
    using F = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(FrameWindow::movieFileDialog().filters,
              (F{{"Kestravoni Vexil movie (*.qvm)", "*.qvm;*.zqk"}, {"All Files (*.*)", "*"}}));
    EXPECT_EQ(FrameWindow::movieFileDialog().defaultExtension, "qvm");
    FileDialogOptions p = FrameWindow::projectorFileDialog();
    EXPECT_EQ(p.mode, FileDialogOptions::Mode::Save);
    EXPECT_TRUE(p.confirmOverwrite);
    EXPECT_EQ(p.filters, (F{{"Projector", "*"}}));
    EXPECT_EQ(FrameWindow::parseFilters("A|a||B|b"), (F{{"A", "a"}}));
    EXPECT_EQ(FrameWindow::parseFilters("odd|"), F{});
}

}  // namespace
}  // namespace vx
