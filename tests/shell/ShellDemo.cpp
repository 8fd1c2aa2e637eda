// A developer's look at the desktop layer without the player: the main window with the
// player's menus, a test picture animated by the frame timer and blitted from memory in
// the tick, the recent-movie list (in a settings file under the temporary folder), full
// screen, the open-location and about dialogs and projector making.
//
//   shell_window_demo [--frames N] [--shot file.png] [--dialog about|location|context|security]
//
// With --frames the demo ends after N ticks; --shot saves the screen just before it ends
// (with --dialog, while that dialog is open).

#include "platform/ExecutableImage.h"
#include "platform/FrameTimer.h"
#include "platform/GtkWindowSystem.h"
#include "platform/SettingsStore.h"
#include "shell/FrameWindow.h"
#include "shell/MenuResources.h"
#include "shell/Projector.h"
#include "shell/RecentMovies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vx;

// Control is inverted here: everything up to the last block only sets up state and lambdas, and
// the work then happens inside the message handler while run() pumps the queue. The handler and
// lambdas capture these locals by reference, so the locals must outlive run().
int main(int argc, char** argv)
{
    long frames = -1;
    std::string shot, dialog;
    // Options are read in pairs, so a last option without a value is ignored, and an unknown one
    // is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        // A count of 0, which atol also gives for text that is no number, never matches: tick is
        // already 1 at the first comparison.
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--shot"))
            shot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--dialog"))
            dialog = argv[i + 1];
    }
    auto ws = GtkWindowSystem::create();
    if (!ws) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // An empty TMPDIR counts as unset; otherwise the settings file would land in the root folder.
    const char* tmp = std::getenv("TMPDIR");
    SettingsStore settings(std::string(tmp && *tmp ? tmp : "/tmp") + "/shell_window_demo.ini");
    RecentMovies recent(settings, *ws);
    FrameWindow frame(*ws);

    const int W = 320, H = 240;
    std::vector<uint32_t> pixels(size_t(W) * H);
    long tick = 0;
    // The timer only posts a message; counting and drawing are left to the handler.
    FrameTimer timer([&] { return ws->queue().post(WindowMessage(wm::Tick, 1)); });

    // Row y = 0 is the top of the picture and goes to the last row of the buffer, index 239 * 320
    // = 76480. At tick 1 its first pixel is 0x010001: red and blue move with the tick, green
    // depends on y alone.
    auto draw = [&] {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                pixels[size_t(H - 1 - y) * W + x] =  // bottom-up rows
                    uint32_t((x + tick) & 0xFF) << 16 | uint32_t((y * 255) / H) << 8 | uint32_t(((x ^ y) + tick) & 0xFF);
        SurfacePixels p{reinterpret_cast<const uint8_t*>(pixels.data()), W, H, W * 4, true,
                        SurfacePixels::Layout::Xrgb32, nullptr};
        ws->blit(p, {0, 0, W, H});
    };
    // The shot has to come first, while there is still a window to save.
    auto finish = [&] {
        if (!shot.empty())
            ws->saveScreenshot(shot);
        timer.stop();
        ws->destroyMainWindow();
    };

    installAccelerators(*ws, mainAccelerators(), [] { return false; });
    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        switch (m.message) {
        // A repaint leaves tick alone, so it shows the current picture again.
        case wm::Paint:
            draw();
            return 0;
        case wm::Tick:
            ++tick;
            draw();
            timer.tickDone();
            // Equality makes this happen once: ticks that arrive while a dialog is open have
            // passed the count and open no second one.
            if (frames >= 0 && tick == frames) {
                if (dialog == "context") {
                    // The marks are set on a local copy of the menu. The lookups are dereferenced
                    // unchecked, so these three commands must stay in it.
                    MenuItem menu = playerContextMenu().items[0];
                    findMenuItem(menu.items, cmd::QualityHigh)->checked = true;
                    findMenuItem(menu.items, cmd::Play)->checked = true;
                    findMenuItem(menu.items, cmd::Back)->enabled = false;
                    ws->popupMenu(menu, 40, 30);
                    ws->setTimer(9, 300);
                } else if (dialog == "about" || dialog == "location" || dialog == "security") {
                    // Set before the dialog opens, since a call that returns the user's answer
                    // comes back only after closing.
                    ws->setTimer(9, 300);  // the shot is taken while the dialog is open
                    if (dialog == "about") {
                        ws->aboutDialog("About Vexil Player", "Vexil Player\nDesktop layer demonstration");
                    } else if (dialog == "security") {
                        SecurityDialogContent c;
                        c.title = "Vexil Player Security";
                        c.message = "The player stopped a possibly unsafe operation. This movie:";
                        c.firstPlace = "/home/user/.../games/<b>movie</b>.qvm";
                        c.linkText = "tried to reach:";
                        c.secondPlace = "...example.com";
                        c.question = "To let it, trust its location in the settings.";
                        ws->securityDialog(c);
                    } else {
                        ws->openLocationDialog("Open", FrameWindow::movieFileDialog());
                    }
                } else {
                    finish();
                }
            }
            return 0;
        case wm::Timer:
            if (m.wParam == 9) {
                if (!shot.empty())
                    ws->saveScreenshot(shot);
                // A dialog's call may still be on the stack, so the process ends here without
                // unwinding main or destroying its locals.
                std::exit(0);
            }
            return 0;
        case wm::DropFiles:
            if (auto* files = m.payloadAs<DroppedFiles>(); files && !files->paths.empty())
                recent.update(&files->paths.front());
            return 0;
        case wm::Command: {
            // The command is in the low 16 bits: 0x10005 gives 5.
            uint32_t c = uint32_t(m.wParam & 0xFFFF);
            if (c == cmd::Exit || c == cmd::Close)
                ws->destroyMainWindow();
            else if (c == cmd::FullScreen)
                frame.setFullScreen(!frame.fullScreen());
            else if (c == cmd::LeaveFullScreen)
                frame.setFullScreen(false);
            else if (c == cmd::About)
                ws->aboutDialog("About Vexil Player", "Vexil Player\nDesktop layer demonstration");
            else if (c == cmd::OpenLocation) {
                if (auto where = ws->openLocationDialog("Open", FrameWindow::movieFileDialog()))
                    recent.update(&*where);
            } else if (c == cmd::CreateProjector) {
                std::vector<std::string> target = ws->chooseFiles(FrameWindow::projectorFileDialog());
                auto self = ExecutableImage::openSelf();
                // The space ends the hex escape, which would otherwise swallow the d and e. The
                // array holds 10 bytes with its terminator, so 9 are written.
                const char movie[] = "MVQ\x06 demo";
                if (!target.empty() && self &&
                    !makeProjector(*self, target.front(), reinterpret_cast<const uint8_t*>(movie), sizeof movie - 1))
                    ws->messageBox("The projector could not be written.", "Create Projector", MessageBoxKind::WarningOk);
            } else if (auto path = recent.pathForCommand(c)) {
                recent.update(&*path);
            }
            return 0;
        }
        // Leaving the message loop goes through here, whether a command or finish() destroyed the
        // window.
        case wm::Destroy:
            timer.stop();
            ws->quit(0);
            return 0;
        }
        return 0;
    });

    MainWindowOptions o;
    o.title = "Vexil Player";
    o.windowClass = "BrontellaVexil";
    o.menuBar = mainMenu();
    o.clientWidth = W;
    o.clientHeight = H;
    if (!ws->createMainWindow(o))
        return 1;
    // Null adds no movie. The call waits until the window and its menu bar exist.
    recent.update(nullptr);
    ws->showMainWindow();
    // Started last, so that ticks find a window to draw in; the integer division gives 33.
    timer.start(FrameTimer::pollPeriod(1000 / 30));
    return ws->run();
}
