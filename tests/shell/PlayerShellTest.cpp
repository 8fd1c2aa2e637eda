// The desktop player's window procedures driven with message sequences on the null
// window system: keys, mouse, wheel, the frame tick, accelerators, menu states, recent
// movies, dropped files, closing and projectors made with the menu command.

#include "shell/StandaloneApp.h"

#include "media/sound/NullWaveDevice.h"
#include "movie/records/MovieFile.h"
#include "net/NetworkEvents.h"
#include "platform/NullWindowSystem.h"
#include "runtime/String8.h"
#include "shell/PlayerAssembly.h"
#include "shell/MenuResources.h"
#include "shell/Projector.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr const char* kMovie = "movie version=8 rect=0,4000,0,3000 rate=20\n"
                               "background #336699\n"
                               "frame\nframe\nframe\n";

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Records what the view hands the player.
class RecordingApp : public StandaloneApp {
public:
    using StandaloneApp::StandaloneApp;
    std::vector<std::string> input;
    // Each call is recorded, then goes on to the core.
    void handleMouseMove(int32_t x, int32_t y, bool force) override
    {
        input.push_back("move " + xy(x, y));
        StandaloneApp::handleMouseMove(x, y, force);
    }
    void handleMouseDown(int32_t x, int32_t y) override
    {
        input.push_back("down " + xy(x, y));
        StandaloneApp::handleMouseDown(x, y);
    }
    void handleMouseUp(int32_t x, int32_t y) override
    {
        input.push_back("up " + xy(x, y));
        StandaloneApp::handleMouseUp(x, y);
    }
    void handleMouseLeave(bool left) override
    {
        input.push_back(left ? "leave" : "capture lost");
        StandaloneApp::handleMouseLeave(left);
    }
    bool handleMouseWheel(int32_t x, int32_t y, int32_t lines) override
    {
        input.push_back("wheel " + std::to_string(lines) + " " + xy(x, y));
        return StandaloneApp::handleMouseWheel(x, y, lines);
    }
    bool handleKeyEvent(const KeyEvent& e, int32_t* direction) override
    {
        input.push_back("key " + std::to_string(e.code) + (e.special ? " special" : ""));
        return StandaloneApp::handleKeyEvent(e, direction);
    }
    void handleKeyUp(const KeyEvent& e) override
    {
        input.push_back("keyup " + std::to_string(e.code));
        StandaloneApp::handleKeyUp(e);
    }
    void handlePlayerCommand(uint32_t c) override
    {
        input.push_back("command " + std::to_string(c));
        StandaloneApp::handlePlayerCommand(c);
    }

private:
    static std::string xy(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
};

// The player as the program assembles it, on the null window system and without a sound
// device.
struct App {
    App(NullWindowSystem& ws, SettingsStore& settings, std::unique_ptr<ExecutableImage> self)
        : events(ws),
          player([] { return std::make_unique<NullWaveSystem>(); }, SoundOutput::Device, events, settings.path(), ws,
                 settings, std::move(self))
    {
    }
    RecordingApp* operator->() { return &player.host; }
    RecordingApp& operator*() { return player.host; }

    WindowSystemNetworkEvents events;
    AssembledPlayer<RecordingApp> player;
};

class PlayerShellTest : public testing::Test {
protected:
    void SetUp() override
    {
        moviePath = dir.file("clip movie.qvm");
        writeBytes(moviePath, assembleMovie(kMovie));
    }
    // The app, kept with the rest of its player.
    std::shared_ptr<RecordingApp> start(const std::string& argument, std::unique_ptr<ExecutableImage> self = nullptr)
    {
        auto player = std::make_shared<App>(ws, settings, std::move(self));
        EXPECT_TRUE((*player)->createMainWindow(argument));
        return std::shared_ptr<RecordingApp>(player, &**player);
    }
    // What the message loop does with a key: accelerators first.
    void key(uint32_t message, uint32_t value)
    {
        WindowMessage m(message, value);
        if (!ws.preTranslate(m))
            ws.sendMessage(m);
    }
    bool enabled(uint32_t command)
    {
        const MenuItem* item = findMenuItem(ws.menuBar.items, command);
        return item && item->enabled;
    }
    void openFileMenu() { ws.sendMessage(wm::MenuSelect, uintptr_t(wm::MenuFlagPopup) << 16, 1); }

    test::TempDir dir;
    NullWindowSystem ws;
    SettingsStore settings{dir.file("settings.ini")};
    std::string moviePath;
};

TEST_F(PlayerShellTest, OpensTheArgumentSizesThePaintsAndRecordsIt)
{
    auto app = start("\"" + moviePath + "\"");  // quoted, with a blank inside
    ASSERT_TRUE(app->hasMovie());
    EXPECT_EQ(ws.viewWidth, 200);
    EXPECT_EQ(ws.viewHeight, 150);
    EXPECT_TRUE(ws.shown);
    EXPECT_EQ(app->recentMovies().entries(), std::vector<std::string>{moviePath});
    ws.sendMessage(wm::Paint);
    EXPECT_EQ(ws.pixel(0, 0), 0x336699u);
    EXPECT_EQ(ws.pixel(199, 149), 0x336699u);

    // A file: URL names the same movie.
    auto other = start("file://" + std::string("/") + moviePath.substr(1));
    EXPECT_TRUE(other->hasMovie());

    // The path given without quotes reaches the program as two words: they are one path.
    const size_t blank = moviePath.rfind(' ');
    const std::string first = moviePath.substr(0, blank), second = moviePath.substr(blank + 1);
    const char* const argv[] = {"vexilplayer", first.c_str(), second.c_str(), nullptr};
    EXPECT_EQ(StandaloneApp::argumentText(3, argv), moviePath);
    auto unquoted = start(StandaloneApp::argumentText(3, argv));
    EXPECT_TRUE(unquoted->hasMovie());
    const char* const alone[] = {"vexilplayer", nullptr};
    EXPECT_EQ(StandaloneApp::argumentText(1, alone), "");
}

TEST_F(PlayerShellTest, ABadMovieIsReportedAndLeavesNoLevel)
{
    writeBytes(dir.file("bad.qvm"), {'X', 'Y', 'Z', 8, 0, 0, 0, 0});
    ws.messageBoxAnswers.push_back(MessageBoxAnswer::Ok);
    auto app = start(dir.file("bad.qvm"));
    EXPECT_FALSE(app->hasMovie());
    EXPECT_TRUE(ws.messageBoxAnswers.empty());
    auto missing = start(dir.file("missing.qvm"));
    EXPECT_FALSE(missing->hasMovie());
}

// The message boxes the window showed, from its log.
std::vector<std::string> messageBoxes(const NullWindowSystem& ws)
{
    std::vector<std::string> boxes;
    for (const std::string& line : ws.log)
        if (line.rfind("messageBox ", 0) == 0)
            boxes.push_back(line);
    return boxes;
}

TEST_F(PlayerShellTest, AMovieThatCannotOpenSaysWhyAndLeavesThePlayingMovieAndTheRecentList)
{
    auto app = start(moviePath);
    ASSERT_TRUE(app->hasMovie());
    const std::vector<std::string> recent = app->recentMovies().entries();
    std::vector<uint8_t> badLength = assembleMovie(kMovie);
    badLength[4] = 7;
    badLength[5] = badLength[6] = badLength[7] = 0;
    // Nothing writes to the pipe: opening it for reading would wait for ever.
    ASSERT_EQ(mkfifo(dir.file("pipe.qvm").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.path(), "it is a folder, not a movie file"},
        {dir.file("missing.qvm"), "No such file or directory"},
        {(writeBytes(dir.file("text.qvm"), {'h', 'i', '\n'}), dir.file("text.qvm")), "it is not a movie"},
        {(writeBytes(dir.file("bad.qvm"), badLength), dir.file("bad.qvm")), "bad header"},
        {dir.file("pipe.qvm"), "it is not a file but a pipe, device or socket"},
        {"/dev/zero", "it is not a file but a pipe, device or socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ws.log.clear();
        auto drop = std::make_unique<DroppedFiles>();
        drop->paths = {c.path};
        WindowMessage m(wm::DropFiles, 0, 0, std::move(drop));
        ws.sendMessage(m);
        const std::vector<std::string> boxes = messageBoxes(ws);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("could not be opened: " + std::string(c.reason)), std::string::npos) << boxes[0];
        // The movie playing goes on, and the list keeps what it had.
        EXPECT_TRUE(app->hasMovie());
        EXPECT_EQ(app->level0()->frameCount(), 3);
        EXPECT_TRUE(app->playing());
        EXPECT_EQ(app->recentMovies().entries(), recent);
    }
}

TEST_F(PlayerShellTest, RecentMoviesAreKeptAsAbsolutePaths)
{
    char* here = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto app = start("clip movie.qvm");
    EXPECT_TRUE(app->hasMovie());
    EXPECT_EQ(app->recentMovies().entries(), std::vector<std::string>{moviePath});
    EXPECT_EQ(chdir(here), 0);
    std::free(here);
}

// Started with a URL, the File menu lists the recent movies while the movie is fetched, and
// still does when it never comes.
TEST_F(PlayerShellTest, StartedWithAUrlTheFileMenuListsTheRecentMovies)
{
    start(moviePath);
    const std::string url = "http://127.0.0.1:1/never.qvm";
    NullWindowSystem ws2;
    App assembled(ws2, settings, nullptr);
    ASSERT_TRUE(assembled->createMainWindow(url));
    EXPECT_EQ(ws2.menuItemText(cmd::FirstRecentMovie), std::optional<std::string>("&1 " + moviePath));
    for (int i = 0; i < 5000 && messageBoxes(ws2).empty(); ++i) {
        ws2.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws2.dispatchPending();
        usleep(1000);
    }
    ASSERT_EQ(messageBoxes(ws2).size(), 1u);
    EXPECT_EQ(ws2.menuItemText(cmd::FirstRecentMovie), std::optional<std::string>("&1 " + moviePath));
    // Its item opens that movie.
    ws2.sendMessage(wm::Command, cmd::FirstRecentMovie);
    EXPECT_TRUE(assembled->hasMovie());
}

TEST_F(PlayerShellTest, AFileUrlWithAQueryOpensTheFileAndItsQueryGivesVariables)
{
    const std::string traced = dir.file("traces level.qvm");
    writeBytes(traced, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\n"
                                     "script\n push \"level\"\n VarRead\n TraceValue\nend\nframe\n"));
    auto app = start(moviePath);
    std::vector<std::string> lines;
    app->setTraceSink([&](const char* t) { lines.emplace_back(t); });
    std::string url = "file://";
    for (char c : traced)
        url += c == ' ' ? std::string("%20") : std::string(1, c);
    url += "?level=3";
    ASSERT_TRUE(app->openMovie(url));
    EXPECT_EQ(lines, std::vector<std::string>{"3"});
    EXPECT_EQ(std::count_if(ws.log.begin(), ws.log.end(), [](const std::string& l) { return l.rfind("messageBox", 0) == 0; }), 0);
    // Listed with its query: opened from the list, the movie gets the same variables.
    EXPECT_EQ(app->recentMovies().entries(), (std::vector<std::string>{url, moviePath}));
}

TEST_F(PlayerShellTest, TroubleWithTheMovieIsShownInAMessageBox)
{
    // A damaged tag in the second frame: the first plays, then the movie stops and the
    // window stays with a message instead of closing as if the movie had asked to quit.
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=100\nframe\n"
                                        "bytes 3F00 FFFFFFFF\nframe\n"));
    auto app = start(moviePath);
    ASSERT_TRUE(app->hasMovie());
    for (int i = 0; i < 2000 && messageBoxes(ws).empty(); ++i) {
        ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws.dispatchPending();
        usleep(1000);
    }
    std::vector<std::string> boxes = messageBoxes(ws);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The movie is damaged"), std::string::npos) << boxes[0];
    EXPECT_TRUE(ws.windowExists);
    EXPECT_FALSE(ws.quitCode.has_value());
    EXPECT_FALSE(app->hasMovie());

    // A damaged movie that trapped the keys and hid the menu bar is gone: the user gets
    // both back, and with them a way to open another movie or to leave.
    // Many frames lie between, so that a loaded machine catching up on ticks still shows
    // the held state to the loop below before the damage is met.
    std::string frames;
    for (int i = 0; i < 60; ++i)
        frames += "frame\n";
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=100\nscript\n"
                                        "  UrlRequest \"QXCommand:trapallkeys\" \"true\"\n"
                                        "  UrlRequest \"QXCommand:showmenu\" \"false\"\nend\nframe\n" +
                                        frames + "bytes 3F00 FFFFFFFF\nframe\n"));
    ws.log.clear();
    ASSERT_TRUE(app->openMovie(moviePath));
    bool held = false;  // the keys trapped and the bar hidden before the damage is met
    for (int i = 0; i < 2000 && messageBoxes(ws).empty(); ++i) {
        held = held || (app->trapAllKeys() && !ws.menuBarShown());
        ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws.dispatchPending();
        usleep(1000);
    }
    ASSERT_EQ(messageBoxes(ws).size(), 1u);
    EXPECT_TRUE(held);
    EXPECT_FALSE(app->hasMovie());
    EXPECT_FALSE(app->trapAllKeys());
    EXPECT_TRUE(ws.menuBarShown());

    // A movie whose data ends early plays what arrived and says it is truncated, once.
    const std::vector<uint8_t> whole = assembleMovie("movie version=8 rect=0,4000,0,3000\nlabel \"one\"\nframe\n"
                                                     "label \"two\"\nframe\nlabel \"three\"\nframe\n");
    writeBytes(moviePath, std::vector<uint8_t>(whole.begin(), whole.end() - 6));
    ws.log.clear();
    ws.locationAnswers.push_back(moviePath);
    ws.sendMessage(wm::Command, cmd::OpenLocation);
    ws.dispatchPending();
    EXPECT_TRUE(app->hasMovie());
    boxes = messageBoxes(ws);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The movie is truncated"), std::string::npos) << boxes[0];
}

TEST_F(PlayerShellTest, AProjectorWhoseMovieCannotPlaySaysWhy)
{
    const std::string player = dir.file("player");
    writeBytes(player, std::vector<uint8_t>(3000, 0x90));
    const std::vector<uint8_t> text = {'n', 'o', ' ', 'm', 'o', 'v', 'i', 'e'};
    ASSERT_TRUE(makeProjector(*ExecutableImage::open(player), dir.file("projector"), text.data(), text.size()));
    auto app = start("", ExecutableImage::open(dir.file("projector")));
    EXPECT_TRUE(app->isProjector());
    EXPECT_FALSE(app->hasMovie());
    const std::vector<std::string> boxes = messageBoxes(ws);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("cannot be played: it is not a movie"), std::string::npos) << boxes[0];
}

// The movie of a projector is read whole: a trailer that gives more than a movie file may
// hold (a file of gigabytes, all holes but the trailer) is refused before anything is read.
TEST_F(PlayerShellTest, AProjectorWhoseTrailerGivesTooLargeAMovieSaysSoAndReadsNothing)
{
    constexpr uint64_t bound = uint64_t(1) << 31;
    const std::string path = dir.file("projector");
    writeBytes(path, std::vector<uint8_t>(3000, 0x90));
    std::filesystem::resize_file(path, bound + 3000);
    {
        const auto t = ProjectorTrailer{uint32_t(bound)}.bytes();
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(bound + 3000 - t.size()));
        out.write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
    }
    auto app = start("", ExecutableImage::open(path));
    EXPECT_TRUE(app->isProjector());
    EXPECT_FALSE(app->hasMovie());
    const std::vector<std::string> boxes = messageBoxes(ws);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("cannot be played: the movie appended to the program is too large"), std::string::npos)
        << boxes[0];
}

// A projector's movie loads its other files by relative URL from the folder the program
// is in, whatever that folder's name holds (blanks, '#', '%' and hex digits).
TEST_F(PlayerShellTest, AProjectorsMovieLoadsTheFilesBesideTheProgram)
{
    const std::string folder = dir.file("games 100%41 #2");
    std::filesystem::create_directories(folder);
    writeBytes(folder + "/player", std::vector<uint8_t>(3000, 0x90));
    writeBytes(folder + "/more.qvm", assembleMovie(kMovie));
    const std::vector<uint8_t> movie = assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\nframe\nscript\n"
                                                     "  UrlRequest \"more.qvm\" \"_level1\"\nend\nframe\nframe\n");
    ASSERT_TRUE(makeProjector(*ExecutableImage::open(folder + "/player"), folder + "/game", movie.data(), movie.size()));
    auto app = start("", ExecutableImage::open(folder + "/game"));
    ASSERT_TRUE(app->hasMovie());
    EXPECT_EQ(moviePathOf(app->level0()->url()), folder + "/game");
    auto loaded = [&] {
        const MoviePlayer* more = CorePlayer::findLevel(app->level0(), 1);
        return more && more->intake().headerParsed();
    };
    for (int i = 0; i < 2000 && !loaded(); ++i) {
        ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws.dispatchPending();
        usleep(1000);
    }
    EXPECT_TRUE(loaded());
}

TEST_F(PlayerShellTest, TheTickPlaysAFrameAndClearsThePendingFlag)
{
    auto app = start(moviePath);
    ASSERT_TRUE(app->frameTimer().running() || app->usingWindowFrameTimer());
    EXPECT_EQ(ws.timers.count(PlatformPlayer::kCaretTimerId), 1u);
    app->frameTimer().stop();
    app->frameTimer().fire();
    EXPECT_TRUE(app->frameTimer().tickPending());
    const int32_t before = app->level0()->frame();
    // The clock must pass the next frame time; tick until it does (20 fps).
    for (int i = 0; i < 200 && app->level0()->frame() == before; ++i) {
        ws.dispatchPending();
        app->frameTimer().fire();
        usleep(1000);
    }
    EXPECT_NE(app->level0()->frame(), before);
    ws.dispatchPending();
    EXPECT_FALSE(app->frameTimer().tickPending());
}

TEST_F(PlayerShellTest, MouseAndWheelReachThePlayer)
{
    auto app = start(moviePath);
    ws.sendMessage(wm::MouseMove, 0, makePointParam(10, -2));
    ws.sendMessage(wm::LButtonDown, wm::MouseKeyLeft, makePointParam(11, 12));
    ws.sendMessage(wm::LButtonUp, 0, makePointParam(13, 14));
    ws.sendMessage(wm::MouseWheel, uintptr_t(uint16_t(-240)) << 16, makePointParam(5, 6));
    ws.sendMessage(wm::MouseWheel, uintptr_t(60) << 16, makePointParam(5, 6));  // under a notch: nothing
    EXPECT_EQ(app->input, (std::vector<std::string>{"move 10,-2", "down 11,12", "up 13,14", "wheel -6 5,6"}));
    EXPECT_TRUE(ws.focused);

    // A tick with the mouse gone from the view tells the player it left.
    app->input.clear();
    ws.pointerInside = false;
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    EXPECT_EQ(app->input, std::vector<std::string>{"leave"});
}

TEST_F(PlayerShellTest, AResizedViewReachesAnUnscaledStageAndItsOnResize)
{
    // An unscaled movie traces Stage.width and height from its onResize.
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\n"
                                        "script\n"
                                        " push \"Stage\"\n VarRead\n push \"scaleMode\" \"noScale\"\n MemberWrite\n"
                                        " push \"Stage\"\n VarRead\n push \"onResize\"\n"
                                        " FuncDefine \"\"\n"
                                        "  push \"Stage\"\n VarRead\n push \"width\"\n MemberRead\n push \"x\"\n ValueAdd\n"
                                        "  push \"Stage\"\n VarRead\n push \"height\"\n MemberRead\n ValueAdd\n TraceValue\n"
                                        " end\n MemberWrite\n"
                                        " push \"Stage\"\n VarRead\n push 1 \"Stage\"\n VarRead\n push \"addListener\"\n"
                                        " MethodCall\n Discard\n"
                                        "end\nframe\n"));
    auto app = start(moviePath);
    std::vector<std::string> traced;
    app->setTraceSink([&](const char* t) { traced.emplace_back(t); });
    // The movie's first frame has run; the view then changes size as a window does.
    ws.viewWidth = 320;
    ws.viewHeight = 180;
    ws.sendMessage(wm::Size, 0, intptr_t(180 << 16 | 320));
    EXPECT_EQ(app->stageLayout().stageWidth(), 320);
    EXPECT_EQ(app->stageLayout().stageHeight(), 180);
    EXPECT_EQ(traced, std::vector<std::string>{"320x180"});
    // The same size again is no resize.
    ws.sendMessage(wm::Size, 0, intptr_t(180 << 16 | 320));
    EXPECT_EQ(traced.size(), 1u);
}

TEST_F(PlayerShellTest, AViewTooWideForASurfaceDrawsNothingUntilItFitsAgain)
{
    // A red square on the blue stage.
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\nbackground #336699\n"
                                        "shape 1 bounds=0,2000,0,2000\n fill solid #ff0000\n"
                                        " style move=0,0 fill1=1\n edge 2000 0\n edge 0 2000\n"
                                        " edge -2000 0\n edge 0 -2000\nend\n"
                                        "place2 1 id=1\nframe\nframe\n"));
    auto app = start(moviePath);
    ws.sendMessage(wm::Paint);
    EXPECT_EQ(ws.pixel(0, 0), 0xFF0000u);
    // No surface can be made for a view 20000 pixels wide: the stage draws nowhere (not
    // into the pixels of the surface the resize let go).
    ws.viewWidth = 20000;
    ws.viewHeight = 100;
    ws.sendMessage(wm::Size, 0, intptr_t(100 << 16 | 20000));
    app->repaint();
    ws.sendMessage(wm::Paint);
    ws.viewWidth = 200;
    ws.viewHeight = 150;
    ws.sendMessage(wm::Size, 0, intptr_t(150 << 16 | 200));
    app->repaint();
    ws.sendMessage(wm::Paint);
    EXPECT_EQ(ws.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(ws.pixel(199, 149), 0x336699u);
}

TEST_F(PlayerShellTest, ButtonsTakeTheCursorTheCaptureAndKeys)
{
    // A button over the whole 200 x 150 stage: its press traces.
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\n"
                                        "shape 1 bounds=0,4000,0,3000\n fill solid #ff0000\n"
                                        " style move=0,0 fill1=1\n edge 4000 0\n edge 0 3000\n"
                                        " edge -4000 0\n edge 0 -3000\nend\n"
                                        "button 2\n record uodh 1 1\n"
                                        " on press key=65\n  push \"pressed\"\n  TraceValue\n end\nend\n"
                                        "place2 1 id=2\nframe\n"));
    auto app = start(moviePath);
    std::vector<std::string> traced;
    app->setTraceSink([&](const char* t) { traced.emplace_back(t); });

    ws.sendMessage(wm::MouseMove, 0, makePointParam(100, 75));
    ws.log.clear();
    EXPECT_EQ(ws.sendMessage(wm::SetCursor, 0, wm::HitClient | intptr_t(wm::MouseMove) << 16), 1);
    EXPECT_EQ(ws.log, std::vector<std::string>{"setCursor Hand"});
    ws.sendMessage(wm::LButtonDown, wm::MouseKeyLeft, makePointParam(100, 75));
    EXPECT_TRUE(app->desktopHost().mouseCaptured());
    EXPECT_EQ(traced, std::vector<std::string>{"pressed"});
    ws.sendMessage(wm::LButtonUp, 0, makePointParam(100, 75));
    EXPECT_FALSE(app->desktopHost().mouseCaptured());

    // The key condition: 'A' typed as a character.
    ws.sendMessage(wm::Char, 'A');
    EXPECT_EQ(traced, (std::vector<std::string>{"pressed", "pressed"}));

    // The right button opens the player's menu at the point and never presses the button.
    ws.log.clear();
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(30, 40));
    EXPECT_EQ(ws.log, std::vector<std::string>{"popupMenu 30,40"});
    EXPECT_EQ(traced.size(), 2u);
    ASSERT_TRUE(ws.lastPopup.has_value());
    EXPECT_EQ(findMenuItem(ws.lastPopup->items, cmd::Play), nullptr) << "a movie of one frame has nothing to play";
    EXPECT_NE(findMenuItem(ws.lastPopup->items, cmd::ZoomInAtPoint), nullptr);
}

TEST_F(PlayerShellTest, ViewCommandsSteerTheRootMovie)
{
    auto app = start(moviePath);
    app->frameTimer().stop();
    MoviePlayer* root = app->level0();
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->playing());
    ws.sendMessage(wm::Command, cmd::Play);  // playing: stops
    EXPECT_FALSE(root->playing());
    ws.sendMessage(wm::Command, cmd::Forward);
    ws.sendMessage(wm::Command, cmd::Forward);
    EXPECT_EQ(root->frame(), 2);
    ws.sendMessage(wm::Command, cmd::Forward);  // past the last frame: stays on it
    EXPECT_EQ(root->frame(), 2);
    ws.sendMessage(wm::Command, cmd::Back);
    EXPECT_EQ(root->frame(), 1);
    ws.sendMessage(wm::Command, cmd::Rewind);
    EXPECT_EQ(root->frame(), 0);
    ws.sendMessage(wm::Command, cmd::Back);  // before the first frame: stays on it
    EXPECT_EQ(root->frame(), 0);
    EXPECT_FALSE(root->playing());
    ws.sendMessage(wm::Command, cmd::Play);
    EXPECT_TRUE(root->playing());

    const bool looping = (root->flags() & Timeline::kLoop) != 0;
    ws.sendMessage(wm::Command, cmd::Loop);
    EXPECT_EQ((root->flags() & Timeline::kLoop) != 0, !looping);
    ws.sendMessage(wm::Command, cmd::Loop);
    EXPECT_EQ((root->flags() & Timeline::kLoop) != 0, looping);

    app->setQualityByName("AUTOHIGH");  // the host's quality commands end automatic quality
    ws.sendMessage(wm::Command, cmd::QualityLow);
    EXPECT_EQ(app->quality(), 0);
    EXPECT_FALSE(app->autoQuality());
    ws.sendMessage(wm::Command, cmd::QualityMedium);
    EXPECT_EQ(app->quality(), 1);
    ws.sendMessage(wm::Command, cmd::QualityHigh);
    EXPECT_EQ(app->quality(), 2);
}

TEST_F(PlayerShellTest, KeyTranslation)
{
    auto app = start(moviePath);
    struct Case {
        uint32_t key;
        std::set<uint32_t> down, toggled;
        int32_t code, location;
        bool special, keypad;
    };
    const Case cases[] = {
        {37, {}, {}, 1, 0, true, false},             // Left
        {27, {}, {}, 19, 0, true, false},            // Esc
        {9, {}, {}, 18, 0, true, false},             // Tab
        {0x70, {}, {}, 41, 0, true, false},          // F1
        {16, {16, 0xA1}, {}, 101, 2, true, false},   // right Shift
        {17, {17}, {}, 102, 1, true, false},         // left Ctrl
        {0x63, {}, {144}, '3', 3, false, true},      // keypad 3 with NumLock
        {0x6B, {}, {}, '+', 3, false, true},         // keypad +
        {'A', {}, {}, 'a', 0, false, false},
        {'A', {16}, {}, 'A', 0, false, false},
        {'A', {}, {20}, 'A', 0, false, false},       // CapsLock
        {'A', {16}, {20}, 'a', 0, false, false},     // CapsLock and Shift
        {'1', {16}, {}, '!', 0, false, false},
        {0xBF, {16}, {}, '?', 0, false, false},
        {'1', {16}, {20}, '!', 0, false, false},
    };
    for (const Case& c : cases) {
        ws.keysDown = c.down;
        ws.keysToggled = c.toggled;
        const KeyEvent e = app->translateVirtualKey(c.key, true);
        EXPECT_EQ(e.code, c.code) << c.key;
        EXPECT_EQ(e.location, c.location) << c.key;
        EXPECT_EQ(bool(e.special), c.special) << c.key;
        EXPECT_EQ(bool(e.keypad), c.keypad) << c.key;
    }
    ws.keysDown = {17, 18};  // AltGr: Ctrl with Alt is no control
    EXPECT_FALSE(app->translateVirtualKey('a', false).control);

    // Keys of other layouts are the characters they type there, as the window tells them:
    // German "+" and "<", the French digit row, a Cyrillic letter (beyond Latin-1: the
    // key's own number); the US layout told as such types as before.
    struct LayoutCase {
        uint32_t key;
        std::pair<uint32_t, uint32_t> types;  // without and with Shift
        bool shift;
        int32_t code;
    };
    const LayoutCase layouts[] = {
        {0xBB, {'+', '*'}, false, '+'},
        {0xBB, {'+', '*'}, true, '*'},
        {0xBC, {'<', '>'}, false, '<'},
        {'3', {'3', 0xA7}, true, 0xA7},
        {'1', {'&', '1'}, false, '&'},
        {'1', {'&', '1'}, true, '1'},
        {0xC0, {0xF6, 0xD6}, false, 0xF6},
        {'A', {0x424, 0x424}, false, 'A'},
        {0xBA, {';', ':'}, true, ':'},
        {'Q', {'Q', 'Q'}, false, 'q'},
        {'Q', {'Q', 'Q'}, true, 'Q'},
        {0xE2, {0xC2, 0xC2}, false, 0xE2},  // a Latin-1 letter's key types its letter
    };
    for (const LayoutCase& c : layouts) {
        ws.keysDown = c.shift ? std::set<uint32_t>{16} : std::set<uint32_t>{};
        ws.keysToggled = {};
        ws.keyCharacters = {{c.key, c.types}};
        const KeyEvent e = app->translateVirtualKey(c.key, true);
        EXPECT_EQ(e.code, c.code) << std::hex << c.key << " " << c.types.first;
        EXPECT_EQ(e.virtualKey, int32_t(c.key));
    }
    ws.keyCharacters = {};
}

TEST_F(PlayerShellTest, KeyMessages)
{
    auto app = start(moviePath);
    key(wm::KeyDown, 37);   // Left goes to the focused field
    key(wm::KeyDown, 'B');  // a letter only through its character
    key(wm::Char, 'b');
    key(wm::Char, 13);      // return came as a key-down
    key(wm::KeyUp, 37);     // not the last key down: ignored by version 8 movies
    key(wm::KeyUp, 'B');
    ws.keysDown = {17};
    key(wm::Char, 26);      // Ctrl+Z: undo
    EXPECT_EQ(app->input,
              (std::vector<std::string>{"key 1 special", "key 98", "keyup 98", "key 20 special"}));
    EXPECT_EQ(app->lastKeyDown(), 0);
}

// Opens a movie whose first frame sends the host command "QXCommand:NAME" with the
// argument through getURL, and ticks until the command has been carried out.
void playHostCommand(StandaloneApp& app, const std::string& name, const std::string& argument)
{
    test::TempDir where;
    const std::string path = where.file("command.qvm");
    writeBytes(path, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=100\nscript\n  UrlRequest \"QXCommand:" +
                                   name + "\" \"" + argument + "\"\nend\nframe\nframe\n"));
    ASSERT_TRUE(app.openMovie(path));
    for (int i = 0; i < 200 && app.level0()->frame() == 0; ++i) {
        app.window().sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        usleep(1000);
    }
    ASSERT_NE(app.level0()->frame(), 0) << "the frame that carries out the request";
}

TEST_F(PlayerShellTest, AcceleratorsUnlessTheMovieTrapsAllKeys)
{
    auto app = start(moviePath);
    ws.keysDown = {17};
    key(wm::KeyDown, 'F');  // Ctrl+F: full screen
    EXPECT_TRUE(ws.fullScreen);
    ws.keysDown = {};
    key(wm::KeyDown, 27);   // Esc leaves it
    EXPECT_FALSE(ws.fullScreen);
    ws.keysDown = {17};
    key(wm::KeyDown, 13);   // Ctrl+Enter: a player command
    EXPECT_EQ(app->input.back(), "command " + std::to_string(cmd::Play));

    // The movie traps every key with its host command; then Ctrl+Q reaches the movie.
    playHostCommand(*app, "trapallkeys", "true");
    ASSERT_TRUE(app->trapAllKeys());
    app->input.clear();
    key(wm::KeyDown, 'Q');
    EXPECT_TRUE(ws.windowExists);
    EXPECT_EQ(app->input, std::vector<std::string>{});  // 'Q' is no text-field key
    EXPECT_EQ(app->lastKeyDown(), 'Q');

    // Any word but true or yes, or a number 0, lets the shortcuts work again.
    playHostCommand(*app, "TrapAllKeys", "YES");
    EXPECT_TRUE(app->trapAllKeys());
    playHostCommand(*app, "trapallkeys", "0");
    ASSERT_FALSE(app->trapAllKeys());
    key(wm::KeyDown, 'Q');  // Ctrl+Q: exit
    EXPECT_FALSE(ws.windowExists);
    EXPECT_EQ(ws.quitCode, std::optional<int>(0));
}

// The keys a movie traps are its own: once the user closes it, or opens another movie in
// its place, the player's shortcuts work again.
TEST_F(PlayerShellTest, ShortcutsAMovieTrappedComeBackWhenTheUserClosesOrReplacesIt)
{
    auto app = start(moviePath);
    playHostCommand(*app, "trapallkeys", "true");
    ASSERT_TRUE(app->trapAllKeys());
    ws.sendMessage(wm::Command, cmd::Close);
    EXPECT_FALSE(app->trapAllKeys());
    ws.keysDown = {17};
    key(wm::KeyDown, 'F');  // Ctrl+F: full screen
    EXPECT_TRUE(ws.fullScreen);
    ws.keysDown = {};
    key(wm::KeyDown, 27);
    EXPECT_FALSE(ws.fullScreen);

    playHostCommand(*app, "trapallkeys", "true");
    ASSERT_TRUE(app->trapAllKeys());
    // A movie that cannot be opened leaves the one playing, and its keys, as they were.
    EXPECT_FALSE(app->openMovie(dir.file("absent.qvm")));
    EXPECT_TRUE(app->trapAllKeys());
    // One dropped on the window replaces it.
    auto drop = std::make_unique<DroppedFiles>();
    drop->paths = {moviePath};
    WindowMessage m(wm::DropFiles, 0, 0, std::move(drop));
    ws.sendMessage(m);
    EXPECT_FALSE(app->trapAllKeys());
    ws.keysDown = {17};
    key(wm::KeyDown, 'Q');  // Ctrl+Q: exit
    EXPECT_FALSE(ws.windowExists);
}

// A movie that hides the menu bar takes the File menu with it only while it plays: once the
// user closes or replaces it, the bar, and Stage.showMenu, are as the player starts.
TEST_F(PlayerShellTest, AMenuBarAMovieHidComesBackWhenTheUserClosesOrReplacesIt)
{
    auto app = start(moviePath);
    playHostCommand(*app, "showmenu", "false");
    ASSERT_FALSE(ws.menuBarShown());
    ASSERT_FALSE(app->stageLayout().showMenu());
    // A movie that cannot be opened leaves the one playing as it was.
    EXPECT_FALSE(app->openMovie(dir.file("absent.qvm")));
    EXPECT_FALSE(ws.menuBarShown());
    ws.keysDown = {17};
    key(wm::KeyDown, 'W');  // Ctrl+W: close
    ws.keysDown = {};
    EXPECT_TRUE(ws.menuBarShown());
    EXPECT_TRUE(app->stageLayout().showMenu());

    // Hidden again, then in full screen: a movie dropped on the window gives the bar back
    // on leaving full screen, not in it.
    playHostCommand(*app, "showmenu", "0");
    ASSERT_FALSE(ws.menuBarShown());
    ws.keysDown = {17};
    key(wm::KeyDown, 'F');
    ws.keysDown = {};
    ASSERT_TRUE(ws.fullScreen);
    auto drop = std::make_unique<DroppedFiles>();
    drop->paths = {moviePath};
    WindowMessage m(wm::DropFiles, 0, 0, std::move(drop));
    ws.sendMessage(m);
    EXPECT_TRUE(app->stageLayout().showMenu());
    EXPECT_FALSE(ws.menuBarShown());
    key(wm::KeyDown, 27);  // Esc
    EXPECT_FALSE(ws.fullScreen);
    EXPECT_TRUE(ws.menuBarShown());
}

// The desktop's own full screen command (its key or the title bar's menu) leaves the
// player's menu bar, sizes and shortcuts as its own full screen does.
TEST_F(PlayerShellTest, FullScreenLeftOrEnteredByTheDesktopIsThePlayersToo)
{
    auto app = start(moviePath);
    ws.keysDown = {17};
    key(wm::KeyDown, 'F');  // Ctrl+F
    ASSERT_TRUE(ws.fullScreen);
    ASSERT_FALSE(ws.menuShown);
    ws.viewWidth = 1024;  // the screen
    ws.viewHeight = 768;

    // The desktop takes the window out: the menu bar and the view's size come back.
    ws.fullScreen = false;
    ws.sendMessage(wm::FullScreenChanged, 0);
    EXPECT_TRUE(ws.menuShown);
    EXPECT_EQ(ws.viewWidth, 200);
    EXPECT_EQ(ws.viewHeight, 150);
    key(wm::KeyDown, 'F');  // one Ctrl+F enters again
    EXPECT_TRUE(ws.fullScreen);
    ws.keysDown = {};
    key(wm::KeyDown, 27);
    ASSERT_FALSE(ws.fullScreen);

    // The desktop puts it in: the menu bar goes, and Esc leaves as after Ctrl+F; the
    // desktop gives the window its size back.
    ws.fullScreen = true;
    ws.sendMessage(wm::FullScreenChanged, 1);
    EXPECT_FALSE(ws.menuShown);
    ws.log.clear();
    key(wm::KeyDown, 27);
    EXPECT_FALSE(ws.fullScreen);
    EXPECT_TRUE(ws.menuShown);
    EXPECT_EQ(std::count_if(ws.log.begin(), ws.log.end(),
                            [](const std::string& l) { return l.rfind("resizeClient", 0) == 0; }),
              0);
}

TEST_F(PlayerShellTest, MenuStatesAndClose)
{
    auto app = start("");
    openFileMenu();
    EXPECT_TRUE(enabled(cmd::OpenLocation));
    EXPECT_FALSE(enabled(cmd::Close));
    EXPECT_FALSE(enabled(cmd::CreateProjector));

    ws.locationAnswers.push_back(moviePath);
    ws.sendMessage(wm::Command, cmd::OpenLocation);
    ASSERT_TRUE(app->hasMovie());
    openFileMenu();
    EXPECT_TRUE(enabled(cmd::Close));
    EXPECT_TRUE(enabled(cmd::CreateProjector));

    // This player cannot read its own program file: the projector it was asked for is not
    // made, and the user is told so.
    ws.fileAnswers.push_back({dir.file("projector")});
    ws.log.clear();
    ws.sendMessage(wm::Command, cmd::CreateProjector);
    EXPECT_FALSE(std::filesystem::exists(dir.file("projector")));
    ASSERT_EQ(messageBoxes(ws).size(), 1u);
    EXPECT_NE(messageBoxes(ws)[0].find("could not be written: the player cannot read its own program file"),
              std::string::npos);

    ws.sendMessage(wm::Command, cmd::Close);  // Ctrl+W: the empty white stage
    EXPECT_FALSE(app->hasMovie());
    EXPECT_EQ(ws.pixel(3, 3), 0xFFFFFFu);
    EXPECT_TRUE(ws.windowExists);
    openFileMenu();
    EXPECT_FALSE(enabled(cmd::Close));
}

TEST_F(PlayerShellTest, CloseAndProjectorsFollowTheRootMovieThatPlaysNow)
{
    // The movie opened replaces itself in level 0 with a packed movie of another size.
    const std::string next = dir.file("next.qvm");
    const std::vector<uint8_t> packed = assembleMovie("movie compressed version=8 rect=0,3000,0,2000 rate=20\n"
                                                      "background #CC3300\nframe\nframe\n");
    writeBytes(next, packed);
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\nscript\n"
                                        "  UrlRequest \"next.qvm\" \"_level0\"\nend\nframe\nframe\nframe\n"));
    const std::string player = dir.file("player");
    writeBytes(player, std::vector<uint8_t>(3000, 0x90));
    auto app = start(moviePath, ExecutableImage::open(player));
    for (int i = 0; i < 2000 && !(app->level0() && app->level0()->frameCount() == 2 && app->hasMovie()); ++i) {
        ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws.dispatchPending();
        usleep(1000);
    }
    ASSERT_TRUE(app->level0());
    ASSERT_EQ(app->level0()->frameCount(), 2);
    openFileMenu();
    EXPECT_TRUE(enabled(cmd::Close));
    EXPECT_TRUE(enabled(cmd::CreateProjector));

    // The projector carries the movie that plays now, unpacked under its own header.
    const std::string target = dir.file("made projector");
    ws.fileAnswers.push_back({target});
    ws.sendMessage(wm::Command, cmd::CreateProjector);
    auto image = ExecutableImage::open(target);
    ASSERT_NE(image, nullptr);
    const AppendedMovie appended = findAppendedMovie(*image);
    ASSERT_TRUE(appended.valid);
    std::vector<uint8_t> carried;
    feedAppendedMovie(*image, appended, [&](const uint8_t* data, size_t n) {
        carried.insert(carried.end(), data, data + n);
        return true;
    });
    ASSERT_GE(carried.size(), 8u);
    EXPECT_EQ(std::string(carried.begin(), carried.begin() + 3), "MVQ");
    EXPECT_EQ(whyNotPlayable(carried.data(), carried.size()), "");
    EXPECT_EQ(std::vector<uint8_t>(carried.begin() + 4, carried.begin() + 8),
              std::vector<uint8_t>(packed.begin() + 4, packed.begin() + 8));

    ws.sendMessage(wm::Command, cmd::Close);
    openFileMenu();
    EXPECT_FALSE(enabled(cmd::Close));
    EXPECT_FALSE(enabled(cmd::CreateProjector));
}

TEST_F(PlayerShellTest, RecentMoviesAndDroppedFiles)
{
    const std::string second = dir.file("second.qvm");
    writeBytes(second, assembleMovie(kMovie));
    auto app = start(moviePath);

    auto drop = std::make_unique<DroppedFiles>();
    drop->paths = {second, dir.file("ignored.qvm")};
    WindowMessage m(wm::DropFiles, 0, 0, std::move(drop));
    ws.sendMessage(m);
    EXPECT_EQ(app->recentMovies().entries(), (std::vector<std::string>{second, moviePath}));

    // The second item opens the first movie again and moves it to the top.
    ws.sendMessage(wm::Command, cmd::FirstRecentMovie + 1);
    EXPECT_EQ(app->recentMovies().entries(), (std::vector<std::string>{moviePath, second}));
    EXPECT_TRUE(app->hasMovie());
    EXPECT_TRUE(ws.menuItemText(cmd::FirstRecentMovie).has_value());
}

TEST_F(PlayerShellTest, AProjectorMadeWithTheMenuPlaysItsMovieWithTheOpenCommandsOff)
{
    // A stand-in for the player's own file.
    const std::string player = dir.file("player");
    writeBytes(player, std::vector<uint8_t>(3000, 0x90));
    const std::string target = dir.file("made projector");
    {
        auto app = start(moviePath, ExecutableImage::open(player));
        ws.fileAnswers.push_back({target});
        ws.sendMessage(wm::Command, cmd::CreateProjector);
    }
    auto image = ExecutableImage::open(target);
    ASSERT_NE(image, nullptr);
    const AppendedMovie appended = findAppendedMovie(*image);
    ASSERT_TRUE(appended.valid);
    EXPECT_EQ(appended.offset, 3000u);

    NullWindowSystem ws2;
    SettingsStore settings2(dir.file("settings2.ini"));
    App assembled(ws2, settings2, std::move(image));
    RecordingApp& projector = *assembled;
    ASSERT_TRUE(projector.createMainWindow(""));
    EXPECT_TRUE(projector.isProjector());
    ASSERT_TRUE(projector.hasMovie());
    EXPECT_EQ(ws2.viewWidth, 200);
    ws2.sendMessage(wm::MenuSelect, uintptr_t(wm::MenuFlagPopup) << 16, 1);
    const MenuItem* open = findMenuItem(ws2.menuBar.items, cmd::OpenLocation);
    const MenuItem* make = findMenuItem(ws2.menuBar.items, cmd::CreateProjector);
    ASSERT_TRUE(open && make);
    EXPECT_FALSE(open->enabled);
    EXPECT_FALSE(make->enabled);
    EXPECT_TRUE(projector.recentMovies().entries().empty());

    // Dropped files and the open command do nothing; close ends the program.
    auto drop = std::make_unique<DroppedFiles>();
    drop->paths = {moviePath};
    WindowMessage m(wm::DropFiles, 0, 0, std::move(drop));
    ws2.sendMessage(m);
    ws2.sendMessage(wm::Command, cmd::OpenLocation);
    EXPECT_TRUE(projector.recentMovies().entries().empty());
    ws2.sendMessage(wm::Command, cmd::Close);
    EXPECT_FALSE(ws2.windowExists);
    EXPECT_EQ(ws2.quitCode, std::optional<int>(0));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST_F(PlayerShellTest, ZoomCommandsMagnifyPanToAPointAndReturn)
{
    auto app = start(moviePath);
    app->frameTimer().stop();
    const StageLayout& stage = app->stageLayout();
    ASSERT_FALSE(stage.zoomed());
    // Twice in: a quarter of the width and height, about the centre. The whole view is
    // drawn again each time, though nothing of the movie changed.
    ws.invalidated.clear();
    ws.sendMessage(wm::Command, cmd::ZoomIn);
    EXPECT_EQ(ws.invalidated.size(), 1u);
    ws.sendMessage(wm::Command, cmd::ZoomIn);
    EXPECT_EQ(ws.invalidated.size(), 2u);
    Rect z = stage.zoomRect();
    EXPECT_NEAR(z.xmax - z.xmin, 1000, 20);
    EXPECT_NEAR(z.ymax - z.ymin, 750, 20);
    EXPECT_NEAR((z.xmin + z.xmax) / 2, 2000, 20);
    // In again about a point near the corner of the view: the rectangle stays in the movie.
    ws.sendMessage(wm::RButtonDown, 0, makePointParam(198, 148));
    ws.sendMessage(wm::Command, cmd::ZoomInAtPoint);
    z = stage.zoomRect();
    EXPECT_NEAR(z.xmax - z.xmin, 500, 20);
    EXPECT_GE(z.xmin, 0);
    EXPECT_LE(z.xmax, 4000);
    EXPECT_LE(z.ymax, 3000);
    EXPECT_GT(z.xmin, 2000);  // moved towards the point
    // Out until the rectangle covers the movie: back to the whole movie.
    for (int i = 0; i < 4; ++i)
        ws.sendMessage(wm::Command, cmd::ZoomOut);
    EXPECT_FALSE(stage.zoomed());
    ws.sendMessage(wm::Command, cmd::ActualSize);
    EXPECT_EQ(stage.scaleMode(), StageLayout::kNoScale);
    ws.sendMessage(wm::Command, cmd::ShowAll);
    EXPECT_EQ(stage.scaleMode(), StageLayout::kShowAll);
}

TEST_F(PlayerShellTest, HostCommandsInAnySpelling)
{
    auto app = start(moviePath);
    app->frameTimer().stop();
    struct Case {
        const char* url;
        const char* argument;
        bool fullScreen;
    };
    // Only a number other than 0, "true" or "yes" (in any case) are true.
    const Case cases[] = {{"QXCommand:FullScreen", "true", true}, {"qxcommand:fullscreen", "0", false},
                          {"QXCOMMAND:FULLSCREEN", "YES", true},  {"QXCommand:fullscreen", "maybe", false},
                          {"QXCommand:fullScreen", "2.5", true},  {"QXCommand:fullscreen", "", false}};
    for (const Case& c : cases) {
        app->handleHostCommand(c.url, c.argument);
        EXPECT_EQ(ws.isFullScreen(), c.fullScreen) << c.url << " " << c.argument;
    }
    app->handleHostCommand("QXCommand:AllowScale", "false");
    EXPECT_EQ(app->stageLayout().scaleMode(), StageLayout::kNoScale);
    app->handleHostCommand("qxcommand:allowscale", "True");
    EXPECT_EQ(app->stageLayout().scaleMode(), StageLayout::kShowAll);
    app->handleHostCommand("QXCommand:ShowMenu", "no");
    EXPECT_FALSE(ws.menuBarShown());
    EXPECT_FALSE(app->stageLayout().showMenu());
    app->handleHostCommand("QXCommand:showmenu", "1");
    EXPECT_TRUE(ws.menuBarShown());
    app->handleHostCommand("QXCommand:TrapAllKeys", "yes");
    EXPECT_TRUE(app->trapAllKeys());
    // Unknown names and other prefixes change nothing.
    app->handleHostCommand("QXCommand:fullscreenx", "true");
    app->handleHostCommand("XQCommand:fullscreen", "true");
    EXPECT_FALSE(ws.isFullScreen());
}

TEST_F(PlayerShellTest, AMoviesQuitCommandWithoutArgumentEndsTheProgram)
{
    // As authors send it: the command alone, its (ignored) argument empty.
    writeBytes(moviePath, assembleMovie("movie version=8 rect=0,4000,0,3000 rate=20\nframe\nscript\n"
                                        "  UrlRequest \"QXCommand:quit\" \"\"\nend\nframe\n"));
    auto app = start(moviePath);
    for (int i = 0; i < 2000 && ws.windowExists; ++i) {
        ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
        ws.dispatchPending();
        usleep(1000);
    }
    EXPECT_FALSE(ws.windowExists);
    EXPECT_EQ(ws.quitCode, std::optional<int>(0));
}

TEST_F(PlayerShellTest, TheSlowScriptQuestionIsAMessageBoxWhoseYesLetsTheScriptGoOn)
{
    auto app = start(moviePath);
    ws.messageBoxAnswers = {MessageBoxAnswer::No};
    EXPECT_TRUE(app->desktopHost().askAbortScript());
    ws.messageBoxAnswers = {MessageBoxAnswer::Yes};
    EXPECT_FALSE(app->desktopHost().askAbortScript());
    // The security warning: its second button opens the settings; the places are
    // shortened to the dialog (a path in the middle, a host from the left).
    ws.securityAnswers = {SecurityDialogAnswer::Settings};
    EXPECT_EQ(app->desktopHost().showSecurityDialog("/home/a/<b>movie.qvm", "http://example.invalid/", 0), 2);
    EXPECT_EQ(ws.log.back(), "securityDialog Vexil Player Security: /home/a/<b>movie.qvm | http://example.invalid/");
    const std::string deep = "/home/a/" + std::string(80, 'x') + "/movie.qvm";
    const std::string host = "http://" + std::string(30, 'h') + "." + std::string(30, 'k') + ".example/";
    EXPECT_EQ(app->desktopHost().showSecurityDialog(deep.c_str(), host.c_str(), 0), 1);
    EXPECT_EQ(ws.log.back(), "securityDialog Vexil Player Security: /home/a/.../movie.qvm | ..." + std::string(30, 'k') + ".example/");
}

// The file dialogs as the desktop shows them: the local movie choice starts in the folder
// of its initial path with the file named, an upload's caption names the requester, the
// folder and save dialogs give their path; the view has the keys again afterwards.
TEST_F(PlayerShellTest, FileDialogsOfferWhatTheyWereAskedAndGiveTheChoiceBack)
{
    auto app = start(moviePath);
    const std::string folder = std::filesystem::path(moviePath).parent_path().string();
    OpenFileRequest local;
    local.multiple = true;
    const std::string initial = folder + "/start.qvm";
    local.initialPath = initial.c_str();
    ws.fileAnswers = {{"/m/a.qvm", "/m/b.qvm"}};
    ws.log.clear();
    std::vector<std::string> paths;
    ASSERT_TRUE(app->desktopHost().browseForOpenFile(local, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/a.qvm", "/m/b.qvm"}));
    EXPECT_EQ(ws.log, (std::vector<std::string>{"chooseFiles Choose a movie in " + folder + " as start.qvm", "focusView"}));

    OpenFileRequest upload;
    upload.kind = 2;
    paths.clear();
    ws.log.clear();
    EXPECT_FALSE(app->desktopHost().browseForOpenFile(upload, paths));  // cancelled
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(ws.log.front(), "chooseFiles Select a file to upload for localhost");

    ws.fileAnswers = {{"/m"}};
    std::string chosen;
    EXPECT_TRUE(app->desktopHost().browseForFolder(chosen));
    EXPECT_EQ(chosen, "/m");

    ws.fileAnswers = {{"/m/saved.txt"}};
    ws.log.clear();
    ASSERT_TRUE(app->desktopHost().beginSaveDialog(nullptr, "notes.txt"));
    ASSERT_TRUE(app->desktopHost().runSaveDialog());
    String8 saved;
    app->desktopHost().takeSelectedPath(saved);
    EXPECT_STREQ(saved.text(), "/m/saved.txt");
    EXPECT_EQ(ws.log.front(), "chooseFiles Select where to save a download for localhost as notes.txt");
}

// Where the security warning goes: centred on a large owner, its corner at a small
// owner's centre, and kept 10 pixels inside the screen and above the task bar.
TEST(DialogPlacement, FollowsTheOwnerAndStaysOnTheScreen)
{
    const ClientRect desktop{0, 0, 1280, 1024};
    const ClientRect dialog{0, 0, 400, 200};
    struct Case {
        ClientRect owner;
        int32_t bottom;
        int32_t x, y;
    } cases[] = {
        {{100, 100, 800, 600}, 1024, 300, 300},   // centred on the owner
        {{100, 100, 405, 600}, 1024, 302, 400},   // 5 pixels wider only: corner at its centre
        {{1000, 900, 200, 100}, 1024, 870, 814},  // pushed in from the right and the bottom
        {{1000, 900, 200, 100}, 960, 870, 750},   // the task bar's top is the limit
        {{-500, -400, 100, 80}, 1024, 10, 10},    // off the top left: 10 pixels in
        {{0, 0, 100, 80}, 150, 50, 10},           // too little room: the top limit wins
    };
    for (const Case& c : cases) {
        const DialogPosition at = placeOwnedDialog(dialog, c.owner, desktop, c.bottom);
        EXPECT_EQ(at.x, c.x) << c.owner.x << "," << c.owner.width;
        EXPECT_EQ(at.y, c.y) << c.owner.y << "," << c.bottom;
    }
}

// The caption of a dialog a domain asked for: the domain cut from the left to fit, in the
// order of the user's language.
TEST(DialogCaption, ShortensTheDomainAndOrdersItByLanguage)
{
    struct Measurer : TextMeasurer {
        int32_t averageCharWidth() override { return 10; }
        int32_t textWidth(std::string_view t) override { return int32_t(t.size()) * 10; }
    } m;
    EXPECT_EQ(DesktopHost::dialogCaption(m, "Save for ", "example.com", "en", 400), "Save for example.com");
    EXPECT_EQ(DesktopHost::dialogCaption(m, "Save", "example.com", "ja", 400), "example.com Save");
    EXPECT_EQ(DesktopHost::dialogCaption(m, "Save", "example.com", "ko", 400), "example.comSave");
    const std::string caption = DesktopHost::dialogCaption(m, "Save for ", "a.very.long.host.name.example.com", "en", 300);
    EXPECT_EQ(caption.rfind("Save for ...", 0), 0u) << caption;
    EXPECT_LE(int32_t(caption.size()) * 10, 300) << caption;
    EXPECT_EQ(caption.substr(caption.size() - 11), "example.com") << caption;
    EXPECT_EQ(DesktopHost::callerDomain(nullptr), "localhost");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A movie whose root menu has the items Go, Stop (a separator before it), Wait and one
// named like an entry of the player's own menu; each handler traces its caption.
std::string customMenuMovie()
{
    std::string s = "movie version=8 rect=0,4000,0,3000\nscript\n"
                    "  push \"cm\"\n  push 0 \"ContextMenu\"\n  FuncConstruct\n  VarWrite\n";
    const std::pair<const char*, bool> items[] = {{"Go", false}, {"Stop", true}, {"Wait", false}, {"movie not loaded...", false}};
    for (const auto& [caption, separator] : items) {
        s += std::string("  push true true ") + (separator ? "true" : "false") + "\n";
        s += std::string("  FuncDefine \"\"\n    push \"") + caption + "\"\n    TraceValue\n  end\n";
        s += std::string("  push \"") + caption + "\" 5 \"ContextMenuItem\"\n  FuncConstruct\n";
        s += "  push 1 \"cm\"\n  VarRead\n  push \"customItems\"\n  MemberRead\n  push \"push\"\n  MethodCall\n  Discard\n";
    }
    return s + "  push \"_root\"\n  VarRead\n  push \"menu\" \"cm\"\n  VarRead\n  MemberWrite\nend\nframe\nframe\nframe\n";
}

TEST_F(PlayerShellTest, TheMoviesOwnItemsComeFirstInTheContextMenuAndRunTheirHandlers)
{
    writeBytes(moviePath, assembleMovie(customMenuMovie()));
    auto app = start(moviePath);
    app->frameTimer().stop();
    std::vector<std::string> traced;
    app->setTraceSink([&](const char* t) { traced.emplace_back(t); });
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);  // the first frame's script
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(30, 40));
    ASSERT_TRUE(ws.lastPopup.has_value());
    const std::vector<MenuItem>& items = ws.lastPopup->items;
    // A caption of the player's own menu (in another case) is refused.
    std::vector<std::string> head;
    for (size_t i = 0; i < 6 && i < items.size(); ++i)
        head.push_back(items[i].kind == MenuItem::Kind::Separator ? "-" : std::to_string(items[i].command) + " " + items[i].text);
    EXPECT_EQ(head, (std::vector<std::string>{"20059 Go", "-", "20060 Stop", "20062 Wait", "-", "20042 Zoom &In"}));
    ws.sendMessage(wm::Command, cmd::FirstCustomItem + 3);
    EXPECT_EQ(traced, std::vector<std::string>{"Wait"});
    // Chosen once: the list went with it.
    ws.sendMessage(wm::Command, cmd::FirstCustomItem + 3);
    EXPECT_EQ(traced.size(), 1u);
    EXPECT_TRUE(app->desktopHost().isHostMenuCaption(MenuCaption{"show all"}));
    EXPECT_TRUE(app->desktopHost().isHostMenuCaption(MenuCaption{"select all"}));
    EXPECT_FALSE(app->desktopHost().isHostMenuCaption(MenuCaption{"show"}));
}

TEST_F(PlayerShellTest, DraggingAZoomedViewPansItUpToTheMoviesEdges)
{
    auto app = start(moviePath);
    app->frameTimer().stop();
    const StageLayout& stage = app->stageLayout();
    ws.sendMessage(wm::Command, cmd::ZoomIn);  // half the movie, about its centre
    const Rect before = stage.zoomRect();
    ASSERT_TRUE(stage.zoomed());
    // Ten twips a view pixel now: dragging 10 pixels right shows 100 twips further left.
    ws.sendMessage(wm::LButtonDown, wm::MouseKeyLeft, makePointParam(100, 75));
    EXPECT_TRUE(app->desktopHost().mouseCaptured());
    ws.sendMessage(wm::MouseMove, wm::MouseKeyLeft, makePointParam(110, 75));
    EXPECT_EQ(stage.zoomRect().xmin, before.xmin - 100);
    EXPECT_EQ(stage.zoomRect().ymin, before.ymin);
    // Far beyond the edge: it stops there.
    ws.sendMessage(wm::MouseMove, wm::MouseKeyLeft, makePointParam(1000, 1000));
    EXPECT_EQ(stage.zoomRect().xmin, 0);
    EXPECT_EQ(stage.zoomRect().ymin, 0);
    ws.sendMessage(wm::LButtonUp, 0, makePointParam(1000, 1000));
    EXPECT_FALSE(app->desktopHost().mouseCaptured());
    ws.sendMessage(wm::MouseMove, 0, makePointParam(0, 0));
    EXPECT_EQ(stage.zoomRect().xmin, 0);  // released: moves pan no more
    EXPECT_EQ(stage.zoomRect().xmax - stage.zoomRect().xmin, before.xmax - before.xmin);
}

TEST_F(PlayerShellTest, TheMenusShowPlayLoopAndZoomAsTheyStand)
{
    auto app = start(moviePath);
    app->frameTimer().stop();
    auto checked = [&](uint32_t command) {
        const MenuItem* item = findMenuItem(ws.menuBar.items, command);
        return item && item->checked;
    };
    openFileMenu();
    EXPECT_TRUE(checked(cmd::Play));
    EXPECT_TRUE(checked(cmd::Loop));
    EXPECT_TRUE(checked(cmd::ShowAll));
    EXPECT_FALSE(enabled(cmd::Rewind));  // on the first frame
    EXPECT_FALSE(enabled(cmd::ZoomOut));
    ws.sendMessage(wm::Command, cmd::ZoomIn);
    ws.sendMessage(wm::Command, cmd::Play);
    ws.sendMessage(wm::Command, cmd::Forward);
    openFileMenu();
    EXPECT_FALSE(checked(cmd::Play));
    EXPECT_FALSE(checked(cmd::ShowAll));
    EXPECT_TRUE(enabled(cmd::ZoomOut));
    EXPECT_TRUE(enabled(cmd::Rewind));
}

TEST_F(PlayerShellTest, OverATextFieldTheEditOrLinkMenuShowsAndTheInputMethodFollowsTheCaret)
{
    // A focused input field with a link at its start and plain words after it; the focus
    // selects the whole text, and the script empties the selection again.
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "edittext 1 bounds=0,3000,0,1000 multiline wordwrap html font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=t translate=200,200\n"
        "script\n"
        "  push \"t\"\n  VarRead\n  push \"htmlText\"\n"
        "  push \"<a href='page.html'>LINK</a> plain words and more plain words\"\n  MemberWrite\n"
        "  push \"t\" 1 \"Selection\"\n  VarRead\n  push \"setFocus\"\n  MethodCall\n  Discard\n"
        "  push 0 0 2 \"Selection\"\n  VarRead\n  push \"setSelection\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n"));
    auto app = start(moviePath);
    app->frameTimer().stop();
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    auto commands = [&] {
        std::vector<uint32_t> out;
        for (const MenuItem& item : ws.lastPopup->items)
            if (item.kind == MenuItem::Kind::Command)
                out.push_back(item.command * 10 + (item.enabled ? 1 : 0));
        return out;
    };
    ws.sendMessage(wm::MouseMove, 0, makePointParam(150, 18));
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(150, 18));
    ASSERT_TRUE(ws.lastPopup.has_value());
    // The field's edit menu: nothing selected, so only Select All.
    EXPECT_EQ(commands(), (std::vector<uint32_t>{cmd::EditCut * 10, cmd::EditCopy * 10, cmd::EditPaste * 10,
                                                 cmd::EditClear * 10, cmd::EditSelectAll * 10 + 1}));
    ws.sendMessage(wm::Command, cmd::EditSelectAll);
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(150, 18));
    EXPECT_EQ(commands()[0], cmd::EditCut * 10 + 1);
    // Over the link, the link menu.
    ws.sendMessage(wm::MouseMove, 0, makePointParam(16, 18));
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(16, 18));
    EXPECT_EQ(commands(), (std::vector<uint32_t>{cmd::OpenLinkInNewWindow * 10 + 1, cmd::CopyLink * 10 + 1}));
    // The composition window stands at the caret of the focused field, inside it.
    ws.sendMessage(wm::Paint);
    ASSERT_TRUE(ws.inputMethodSpot.has_value());
    EXPECT_GE((*ws.inputMethodSpot)[0], 10);
    EXPECT_LE((*ws.inputMethodSpot)[0], 160);
    EXPECT_GE((*ws.inputMethodSpot)[1], 10);
    EXPECT_LE((*ws.inputMethodSpot)[1], 60);
    EXPECT_GT((*ws.inputMethodSpot)[2], 5);
}

TEST_F(PlayerShellTest, ARightPressOnAFieldWithoutTheFocusGivesItTheFocus)
{
    // Nothing has the focus; the right press on the field's words gives it the focus with
    // the caret there, so its edit menu offers Select All.
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "edittext 1 bounds=0,3000,0,1000 font=0 height=240 color=#000000FF text=\"plain words\"\n"
        "place2 1 id=1 name=t translate=200,200\n"
        "script\n  ClipStop\nend\nframe\n"));
    auto app = start(moviePath);
    app->frameTimer().stop();
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    ASSERT_EQ(app->keyInput().focusObject(), nullptr);
    ws.sendMessage(wm::MouseMove, 0, makePointParam(40, 18));
    ws.sendMessage(wm::RButtonDown, wm::MouseKeyRight, makePointParam(40, 18));
    ASSERT_TRUE(ws.lastPopup.has_value());
    const MenuItem* selectAll = findMenuItem(ws.lastPopup->items, cmd::EditSelectAll);
    ASSERT_NE(selectAll, nullptr);
    EXPECT_TRUE(selectAll->enabled);
    ASSERT_NE(app->keyInput().focusObject(), nullptr);
    EXPECT_EQ(app->keyInput().focusObject()->name, "t");
}

TEST_F(PlayerShellTest, AFinishedCompositionReachesTheInputMethodsListeners)
{
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "script\n"
        "  push \"System\"\n  VarRead\n  push \"IME\"\n  MemberRead\n  push \"onIMEComposition\"\n"
        "  FuncDefine \"\" \"text\"\n    push \"composed \" \"text\"\n    VarRead\n    ValueAdd\n    TraceValue\n  end\n"
        "  MemberWrite\n"
        "  push \"System\"\n  VarRead\n  push \"IME\"\n  MemberRead\n  push 1 \"System\"\n  VarRead\n"
        "  push \"IME\"\n  MemberRead\n  push \"addListener\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n"));
    auto app = start(moviePath);
    app->frameTimer().stop();
    std::vector<std::string> traced;
    app->setTraceSink([&](const char* t) { traced.emplace_back(t); });
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    auto send = [&](const char* text, intptr_t flags) {
        auto payload = std::make_unique<TextPayload>();
        payload->text = text;
        WindowMessage m(wm::ImeComposition, 0, flags, std::move(payload));
        ws.sendMessage(m);
    };
    send("\xE3\x81\x8B", wm::ImeCompositionString);  // still composing: nothing heard
    send("\xE3\x81\x8B", wm::ImeResultString);
    send("\xE3\x80\x80", wm::ImeResultString);  // an ideographic space alone: nothing
    EXPECT_EQ(traced, std::vector<std::string>{"composed \xE3\x81\x8B"});
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The view is drawn by what changed: a field that Tab leaves is drawn again, so that its
// caret does not stay on the screen beside the caret of the field that has the focus.
TEST_F(PlayerShellTest, AFieldThatLosesTheFocusLosesItsCaretOnTheScreen)
{
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "background #FFFFFF\n"
        "edittext 1 bounds=0,2000,0,400 border font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=a translate=200,200\n"
        "place2 2 id=1 name=b translate=200,1200\n"
        "script\n"
        "  push \"a\" 1 \"Selection\"\n  VarRead\n  push \"setFocus\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n"));
    ws.focused = true;  // the window has the keyboard: the focused field shows its caret
    auto app = start(moviePath);
    app->frameTimer().stop();
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    ws.sendMessage(wm::Paint);
    // Dark pixels inside a field's frame (its caret; the fields hold no text).
    auto darkInside = [&](int32_t top) {
        int32_t n = 0;
        for (int32_t y = top + 2; y < top + 18; ++y)
            for (int32_t x = 12; x < 108; ++x)
                n += (ws.pixel(x, y) & 0xFF) < 0x80;
        return n;
    };
    EXPECT_GT(darkInside(10), 0);
    EXPECT_EQ(darkInside(60), 0);
    key(wm::KeyDown, 9);
    key(wm::KeyUp, 9);
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    ws.sendMessage(wm::Paint);
    EXPECT_EQ(darkInside(10), 0);
    EXPECT_GT(darkInside(60), 0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Key.isDown asks the keyboard, not the key events: a version 8 movie is not told of the
// release of a key held under another (Up let go while Right is held), yet that key is up;
// and no key is down for the movie while the view does not have the keyboard.
TEST_F(PlayerShellTest, KeyIsDownFollowsTheKeyboardWhenAReleaseIsNotPassedOn)
{
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "script\n"
        "  push \"_root\"\n  VarRead\n  push \"onEnterFrame\"\n"
        "  FuncDefine \"\"\n"
        "    push \"up \" 38 1 \"Key\"\n    VarRead\n    push \"isDown\"\n    MethodCall\n    ValueAdd\n"
        "    push \" right \"\n    ValueAdd\n"
        "    push 39 1 \"Key\"\n    VarRead\n    push \"isDown\"\n    MethodCall\n    ValueAdd\n    TraceValue\n"
        "  end\n"
        "  MemberWrite\n"
        "  ClipStop\n"
        "end\nframe\n"));
    ws.focused = true;
    auto app = start(moviePath);
    app->frameTimer().stop();
    std::vector<std::string> traced;
    app->setTraceSink([&](const char* t) { traced.emplace_back(t); });
    // What the next frame's handler reads.
    auto heldNow = [&] {
        const size_t before = traced.size();
        for (int i = 0; i < 500 && traced.size() == before; ++i) {
            ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
            usleep(1000);
        }
        return traced.size() == before ? std::string("no frame") : traced.back();
    };
    ws.keysDown = {38};
    key(wm::KeyDown, 38);
    EXPECT_EQ(heldNow(), "up true right false");
    ws.keysDown = {38, 39};
    key(wm::KeyDown, 39);
    EXPECT_EQ(heldNow(), "up true right true");
    ws.keysDown = {39};
    key(wm::KeyUp, 38);  // not the last key down: the movie hears no release
    EXPECT_EQ(app->input.back(), "key 2 special");
    EXPECT_EQ(heldNow(), "up false right true");
    ws.focused = false;  // the keyboard went to another window with Right still held
    EXPECT_EQ(heldNow(), "up false right false");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A login form: a name field and a password field. Every move of the typing focus (a
// script's Selection.setFocus, Tab, a click) tells the input method that the focus moved,
// so that it drops what it composed for the field left; and it is told whether the field
// reached takes a password, also when a script makes the focused field a password field
// or a plain one.
TEST_F(PlayerShellTest, TheInputMethodHearsOfFocusMovesAndOfPasswordFields)
{
    writeBytes(moviePath, assembleMovie(
        "movie version=8 rect=0,4000,0,3000 rate=20\n"
        "background #FFFFFF\n"
        "edittext 1 bounds=0,2000,0,400 border font=0 height=240 color=#000000FF text=\"\"\n"
        "edittext 2 bounds=0,2000,0,400 border password font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=user translate=200,200\n"
        "place2 2 id=2 name=pin translate=200,1200\n"
        "script\n"
        // F2 flips the password field between hidden and shown characters.
        "  push \"flip\" 0\n  ObjectBuild\n  VarWrite\n"
        "  push \"flip\"\n  VarRead\n  push \"onKeyDown\"\n"
        "  FuncDefine \"\"\n"
        "    push 0 \"Key\"\n    VarRead\n    push \"getCode\"\n    MethodCall\n    push 113\n    NumEqual\n"
        "    BoolNot\n    BranchIf done\n"
        "    push \"pin\"\n    VarRead\n    push \"password\" \"pin\"\n    VarRead\n    push \"password\"\n"
        "    MemberRead\n    BoolNot\n    MemberWrite\n"
        "  done:\n"
        "  end\n"
        "  MemberWrite\n"
        "  push \"flip\"\n  VarRead\n  push 1 \"Key\"\n  VarRead\n  push \"addListener\"\n  MethodCall\n  Discard\n"
        "  push \"pin\" 1 \"Selection\"\n  VarRead\n  push \"setFocus\"\n  MethodCall\n  Discard\n"
        "  ClipStop\n"
        "end\nframe\n"));
    ws.focused = true;
    auto app = start(moviePath);
    app->frameTimer().stop();
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    auto focusName = [&] {
        DisplayObject* focus = app->keyInput().focusObject();
        return focus ? focus->name : std::string("none");
    };
    ASSERT_EQ(focusName(), "pin");
    EXPECT_TRUE(ws.inputMethodPassword);
    int moves = ws.inputMethodFocusMoves;
    EXPECT_GE(moves, 1);

    key(wm::KeyDown, 9);  // Tab: on to the name field
    key(wm::KeyUp, 9);
    ASSERT_EQ(focusName(), "user");
    EXPECT_FALSE(ws.inputMethodPassword);
    EXPECT_GT(ws.inputMethodFocusMoves, moves);
    moves = ws.inputMethodFocusMoves;

    ws.sendMessage(wm::MouseMove, 0, makePointParam(40, 70));  // a click into the password field
    ws.sendMessage(wm::LButtonDown, wm::MouseKeyLeft, makePointParam(40, 70));
    ws.sendMessage(wm::LButtonUp, 0, makePointParam(40, 70));
    ASSERT_EQ(focusName(), "pin");
    EXPECT_TRUE(ws.inputMethodPassword);
    EXPECT_GT(ws.inputMethodFocusMoves, moves);
    moves = ws.inputMethodFocusMoves;

    // Keys typed into the field leave the focus where it is.
    key(wm::KeyDown, 'A');
    key(wm::Char, 'a');
    key(wm::KeyUp, 'A');
    EXPECT_EQ(ws.inputMethodFocusMoves, moves);

    // F2 makes the focused field show its characters, and F2 again hides them.
    key(wm::KeyDown, 113);
    key(wm::KeyUp, 113);
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    ws.sendMessage(wm::Paint);
    EXPECT_FALSE(ws.inputMethodPassword);
    key(wm::KeyDown, 113);
    key(wm::KeyUp, 113);
    ws.sendMessage(wm::Tick, PlatformPlayer::kFrameTimerId);
    ws.sendMessage(wm::Paint);
    EXPECT_TRUE(ws.inputMethodPassword);
    EXPECT_EQ(ws.inputMethodFocusMoves, moves);  // the focus stayed where it was

    // A press off the fields leaves none with the focus: the input method types plainly.
    ws.sendMessage(wm::LButtonDown, wm::MouseKeyLeft, makePointParam(150, 130));
    ws.sendMessage(wm::LButtonUp, 0, makePointParam(150, 130));
    ASSERT_EQ(focusName(), "none");
    EXPECT_FALSE(ws.inputMethodPassword);
    EXPECT_GT(ws.inputMethodFocusMoves, moves);
}

}  // namespace
}  // namespace vx
