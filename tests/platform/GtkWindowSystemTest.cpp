#include "platform/GtkWindowSystem.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vx {
namespace {

TEST(GtkKeys, KeySymbolsMapToVirtualKeys)
{
    struct Case {
        uint32_t symbol, vk;
    };
    // X key symbols by number: a, Q, 7, keypad 7, keypad Home, keypad /, F1, F15, Escape,
    // Return, Left, right Shift, left Control, /, ', Num Lock, Menu, e acute.
    const Case cases[] = {
        {0x61, 'A'}, {0x51, 'Q'}, {0x37, '7'}, {0xFFB7, 0x67}, {0xFF95, 0x24},
        {0xFFAF, 0x6F}, {0xFFBE, 0x70}, {0xFFCC, 0x7E}, {0xFF1B, 0x1B},
        {0xFF0D, 0x0D}, {0xFF51, 0x25}, {0xFFE2, 0x10}, {0xFFE3, 0x11},
        {0x2F, 0xBF}, {0x27, 0xDE}, {0xFF7F, 0x90}, {0xFF67, 0x5D},
        {0xE9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GtkWindowSystem::virtualKeyForKeySymbol(c.symbol), c.vk) << std::hex << c.symbol;
}

TEST(GtkKeys, KeyPlacesMapToTheirUsVirtualKeys)
{
    // A key whose character has no virtual key of its own goes by its place: the digit
    // row's first key and the key after 0, Q, the key after L, the one left of Z, M and the
    // one after "."; Shift, Space and the European key beside the left Shift (its number
    // would be a Latin-1 letter's) have none.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {10, '1'}, {20, 0xBD}, {24, 'Q'}, {47, 0xBA}, {51, 0xDC}, {58, 'M'},
        {61, 0xBF}, {50, 0},   {65, 0},   {9, 0},     {94, 0},
    };
    for (const auto& [code, vk] : cases)
        EXPECT_EQ(GtkWindowSystem::virtualKeyForKeyCode(code), vk) << code;
}

// The filters of the file dialogs: the player's movie filter and a movie's own type list,
// as authors write them, show files whatever the case of their names.
TEST(GtkFileFilters, PatternsIgnoreCaseAndBlanksAroundThem)
{
    struct Case {
        const char* patterns;
        const char* name;
        bool shown;
    };
    const Case cases[] = {
        {"*.qvm;*.zqk", "intro.qvm", true},   {"*.qvm;*.zqk", "INTRO.QVM", true},
        {"*.qvm;*.zqk", "Game.Zqk", true},    {"*.qvm;*.zqk", "intro.qvm.txt", false},
        {"*.jpg; *.gif", "Photo.GIF", true},  {"*.jpg; *.gif", "photo.png", false},
        {"photo[1-3].jpg", "PHOTO2.JPG", true}, {"photo[!1].jpg", "photo1.jpg", false},
        {"[a-c]*.txt", "Beta.TXT", true},     {"[a-c]*.txt", "delta.txt", false},
        {"*", "anything", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GtkWindowSystem::fileFilterShows(c.patterns, c.name), c.shown) << c.patterns << " " << c.name;
}

// Opens a real window (under Xvfb in CI), blits a known picture from a posted message as
// the tick does, and reads the window back from the display.
class GtkSmoke : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ws = GtkWindowSystem::create();
        if (!ws)
            GTEST_SKIP() << "the display cannot be opened";
    }

    template <typename Pred>
    bool runUntil(Pred pred, int ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            ws->runPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Shows a main window of 100 x 80 pixels whose messages go to the handler.
    template <typename Handler>
    bool showSmallWindow(Handler handler)
    {
        ws->setMessageHandler(handler);
        MainWindowOptions o;
        o.clientWidth = 100;
        o.clientHeight = 80;
        if (!ws->createMainWindow(o))
            return false;
        ws->showMainWindow();
        return runUntil([&] { return ws->clientRect().width > 0; });
    }

    // Types a key symbol: its press, then its release.
    void tap(uint32_t symbol)
    {
        ws->injectKey(symbol, 0, true);
        ws->injectKey(symbol, 0, false);
    }

    std::unique_ptr<GtkWindowSystem> ws;
};

// The keys and characters the player hears, and the compositions and results the input
// method shows it.
struct TypingRecord {
    std::vector<std::pair<uint32_t, uintptr_t>> keys;
    std::vector<std::string> compositions, results;

    intptr_t operator()(WindowMessage& m)
    {
        if (m.message == wm::KeyDown || m.message == wm::Char || m.message == wm::KeyUp)
            keys.emplace_back(m.message, m.wParam);
        if (m.message == wm::ImeComposition && (m.lParam & wm::ImeCompositionString))
            if (const auto* text = m.payloadAs<TextPayload>())
                compositions.push_back(text->text);
        if (m.message == wm::ImeComposition && (m.lParam & wm::ImeResultString))
            if (const auto* text = m.payloadAs<TextPayload>())
                results.push_back(text->text);
        return 0;
    }
};

TEST_F(GtkSmoke, WindowOpensAndABlitShowsKnownPixels)
{
    std::vector<uint32_t> messages;
    int paints = 0;
    // A 64x48 picture stored bottom-up: top half red, bottom half blue, a green column at x 10.
    const int W = 64, H = 48;
    std::vector<uint32_t> px(size_t(W) * H);
    for (int y = 0; y < H; ++y)      // y is the picture row
        for (int x = 0; x < W; ++x) {
            uint32_t c = y < H / 2 ? 0x00FF0000 : 0x000000FF;
            if (x == 10)
                c = 0x0000FF00;
            px[size_t(H - 1 - y) * W + x] = c;
        }
    SurfacePixels pixels{reinterpret_cast<const uint8_t*>(px.data()), W, H, W * 4, true,
                         SurfacePixels::Layout::Xrgb32, nullptr};
    bool blitted = false;

    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        messages.push_back(m.message);
        if (m.message == wm::Paint) {
            ++paints;
            ws->fillBackground(0x00FFFFFF);
        }
        if (m.message == wm::Tick)
            blitted = ws->blit(pixels, {0, 0, W, H});
        return 0;
    });
    MainWindowOptions o;
    o.title = "smoke";
    o.windowClass = "BrontellaVexil";
    o.clientWidth = 200;
    o.clientHeight = 150;
    o.menuBar.items = {MenuItem::popup("&File", {MenuItem::commandItem(20002, "&Open"), MenuItem::separator(),
                                                 MenuItem::commandItem(20007, "E&xit")})};
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    ASSERT_TRUE(runUntil([&] { return paints > 0 && ws->clientRect().width >= W; }));

    // Menu edits by command.
    EXPECT_TRUE(ws->insertMenuItem(20007, MenuItem::commandItem(20092, "&1 /tmp/a_b.qvm")));
    EXPECT_EQ(ws->menuItemText(20092), "&1 /tmp/a_b.qvm");
    EXPECT_TRUE(ws->removeMenuItem(20092));
    EXPECT_FALSE(ws->removeMenuItem(20092));

    // The tick comes from another thread through the queue, like the frame timer's.
    std::thread([&] {
        ws->queue().post(WindowMessage(wm::User + 2, 1));
        ws->queue().post(WindowMessage(wm::Tick, 1));
        ws->queue().post(WindowMessage(wm::User + 3, 2));
    }).join();
    ASSERT_TRUE(runUntil([&] { return blitted; }));
    auto at = std::find(messages.begin(), messages.end(), wm::User + 2);
    ASSERT_GE(messages.end() - at, 3);
    EXPECT_EQ(at[1], wm::Tick);
    EXPECT_EQ(at[2], wm::User + 3);

    std::vector<uint32_t> shot;
    int32_t sw = 0, sh = 0;
    ASSERT_TRUE(runUntil([&] {
        return ws->captureView(shot, sw, sh) && sw >= W && sh >= H && shot[5] == 0x00FF0000;
    })) << "view " << sw << "x" << sh;
    EXPECT_EQ(shot[size_t(2) * sw + 2], 0x00FF0000u);          // top half red
    EXPECT_EQ(shot[size_t(40) * sw + 2], 0x000000FFu);         // bottom half blue
    EXPECT_EQ(shot[size_t(30) * sw + 10], 0x0000FF00u);        // the green column
    EXPECT_EQ(shot[size_t(10) * sw + W + 5], 0x00FFFFFFu);     // outside: the painted background

    // A message that runs a modal loop: ticks posted meanwhile still arrive inside it.
    std::atomic<int> ticksInside{0};
    bool inside = false;
    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        messages.push_back(m.message);
        if (m.message == wm::User + 9) {
            inside = true;
            ws->setTimer(7, 3000);  // ends the loop should the ticks never come
            ws->run();              // a nested loop, as a dialog runs
            ws->killTimer(7);
            inside = false;
        } else if ((m.message == wm::Tick && inside && ++ticksInside == 3) ||
                   (m.message == wm::Timer && m.wParam == 7)) {
            ws->quit(0);
        }
        return 0;
    });
    ws->queue().post(WindowMessage(wm::User + 9));
    std::thread ticker([&] {
        for (int i = 0; i < 200 && ticksInside < 3; ++i) {
            ws->queue().post(WindowMessage(wm::Tick, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(runUntil([&] { return !inside && std::count(messages.begin(), messages.end(), wm::User + 9); }));
    ticker.join();
    EXPECT_GE(ticksInside, 3);

    // A descriptor written by another thread is reported on the UI thread; a worker's
    // call runs there too while the worker waits.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto ui = std::this_thread::get_id();
    uint32_t seen = 0;
    bool onUi = false, called = false;
    uint32_t watch = ws->watchFd(fds[0], WindowSystem::FdReadable, [&](int fd, uint32_t events) {
        char c;
        if (::read(fd, &c, 1) == 1)
            seen |= events;
        onUi = std::this_thread::get_id() == ui;
    });
    ASSERT_NE(watch, 0u);
    std::thread worker([&] {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        ws->callOnUiThread([&] { called = std::this_thread::get_id() == ui; });
    });
    EXPECT_TRUE(runUntil([&] { return seen && called; }));
    worker.join();
    EXPECT_EQ(seen, uint32_t(WindowSystem::FdReadable));
    EXPECT_TRUE(onUi);
    ws->unwatchFd(watch);
    ::close(fds[0]);
    ::close(fds[1]);

    // A timer reaches the handler; closing the window destroys it.
    ws->setTimer(3, 5);
    ASSERT_TRUE(runUntil([&] { return std::count(messages.begin(), messages.end(), wm::Timer) >= 2; }));
    ws->killTimer(3);
    ws->destroyMainWindow();
    EXPECT_FALSE(ws->hasMainWindow());
    EXPECT_EQ(messages.back(), wm::Destroy);
}

// Typed keys become key-downs with virtual keys and then characters, as the keyboard
// makes them; a key-down that the accelerator translation takes makes no character.
TEST_F(GtkSmoke, KeysBecomeVirtualKeysAndCharacters)
{
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        if (m.message >= wm::KeyDown && m.message <= wm::SysChar)
            got.emplace_back(m.message, m.wParam);
        return 0;
    });
    ws->setPreTranslate([&](WindowMessage& m) {
        // Ctrl+O is an accelerator here.
        return m.message == wm::KeyDown && m.wParam == 'O' && ws->isKeyDown(0x11);
    });
    MainWindowOptions o;
    o.clientWidth = 100;
    o.clientHeight = 80;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    runUntil([&] { return ws->clientRect().width > 0; });

    using Sent = std::vector<std::pair<uint32_t, uintptr_t>>;
    struct Case {
        const char* name;
        uint32_t symbol;
        uint8_t modifiers;
        Sent expect;
    };
    const Case cases[] = {
        {"a", 0x61, 0, {{wm::KeyDown, 'A'}, {wm::Char, 'a'}}},
        {"Esc", 0xFF1B, 0, {{wm::KeyDown, 0x1B}, {wm::Char, 27}}},
        {"Return", 0xFF0D, 0, {{wm::KeyDown, 0x0D}, {wm::Char, 13}}},
        {"Alt+/", 0x2F, 4, {{wm::SysKeyDown, 0xBF}, {wm::SysChar, '/'}}},
        {"F1", 0xFFBE, 0, {{wm::KeyDown, 0x70}}},
        // A letter of another layout goes down as its letter, not unheard.
        {"u diaeresis", 0xFC, 0, {{wm::KeyDown, 0xFC}, {wm::Char, 0xFC}}},
        {"E acute", 0xC9, 0, {{wm::KeyDown, 0xE9}, {wm::Char, 0xC9}}},
    };
    for (const Case& c : cases) {
        got.clear();
        ASSERT_TRUE(ws->injectKey(c.symbol, c.modifiers, true));
        EXPECT_EQ(got, c.expect) << c.name;
        // What the key types on the layout is known from its key-down.
        if (c.symbol < 0x80) {
            EXPECT_EQ(ws->keyCharacter(uint32_t(c.expect[0].second), false), uint32_t(std::toupper(int(c.symbol))))
                << c.name;
        }
        EXPECT_TRUE(ws->isKeyDown(uint32_t(c.expect[0].second))) << c.name;
        ws->injectKey(c.symbol, c.modifiers, false);
        EXPECT_FALSE(ws->isKeyDown(uint32_t(c.expect[0].second))) << c.name;
    }

    // With Ctrl held: Ctrl+Z types character 26; Ctrl+O is taken by the accelerator.
    ws->injectKey(0xFFE3, 0, true);  // left Control
    EXPECT_TRUE(ws->isKeyDown(0x11));
    EXPECT_TRUE(ws->isKeyDown(0xA2));
    got.clear();
    ws->injectKey(0x7A, 2, true);
    EXPECT_EQ(got, (Sent{{wm::KeyDown, 'Z'}, {wm::Char, 26}}));
    ws->injectKey(0x7A, 2, false);
    got.clear();
    ws->injectKey(0x6F, 2, true);
    EXPECT_EQ(got, Sent{});
    ws->injectKey(0x6F, 2, false);
    ws->injectKey(0xFFE3, 2, false);
    EXPECT_FALSE(ws->isKeyDown(0x11));

    // Shift with keypad 1 gives End; Shift let go first, the key comes up as keypad 1
    // yet it is End that is let go.
    ws->injectKey(0xFFE1, 0, true);  // left Shift
    got.clear();
    ws->injectKey(0xFF9C, 1, true);  // keypad End
    ws->injectKey(0xFFE1, 1, false);
    EXPECT_TRUE(ws->isKeyDown(0x23));
    ws->injectKey(0xFFB1, 0, false);  // keypad 1
    EXPECT_FALSE(ws->isKeyDown(0x23));
    EXPECT_EQ(got, (Sent{{wm::KeyDown, 0x23}, {wm::KeyUp, 0x10}, {wm::KeyUp, 0x23}}));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The top-level window of the title (null when none shows it).
GtkWidget* windowTitled(const char* title)
{
    GtkWidget* window = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l && !window; l = l->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            window = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return window;
}

// Answers every dialog still showing (the rescue of a test whose dialog did not end).
gboolean answerShownDialogs(gpointer)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

// A movie of a few pixels makes a view and a surface of a few pixels: its picture, stored
// bottom-up as the player's surface is, reaches the window as well as a large one.
TEST_F(GtkSmoke, KeysOfOtherLayoutsGoDownAndTypeTheirOwnCharacters)
{
    // The display's keyboard becomes German (where the tool to switch it exists): "#" has
    // no virtual key of its own and goes down by its place; "+" and "<" are told with what
    // they type there, and with Shift. Then Russian: Control with the letter key at Z's
    // place is Ctrl+Z.
    if (std::system("setxkbmap -layout de >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the keyboard layout cannot be switched";
    struct Restore {
        ~Restore() { (void)std::system("setxkbmap -layout us >/dev/null 2>&1"); }
    } restore;
    using Sent = std::vector<std::pair<uint32_t, uintptr_t>>;
    Sent got;
    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        if (m.message == wm::KeyDown || m.message == wm::Char)
            got.emplace_back(m.message, m.wParam);
        return 0;
    });
    MainWindowOptions o;
    o.clientWidth = 100;
    o.clientHeight = 80;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    runUntil([&] { return ws->clientRect().width > 0; });
    // The toolkit hears of the new layout.
    auto layoutHas = [](guint symbol) {
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        const bool found = gdk_keymap_get_entries_for_keyval(keymap, symbol, &keys, &count);
        g_free(keys);
        return found && count > 0;
    };
    runUntil([&] { return layoutHas(GDK_KEY_udiaeresis); });
    struct Case {
        uint32_t symbol, vk, plain, shifted;
    } cases[] = {
        {GDK_KEY_numbersign, 0xDC, '#', '\''},
        {GDK_KEY_plus, 0xBB, '+', '*'},
        {GDK_KEY_less, 0xBC, '<', '>'},
    };
    for (const Case& c : cases) {
        got.clear();
        ASSERT_TRUE(ws->injectKey(c.symbol, 0, true));
        ws->injectKey(c.symbol, 0, false);
        EXPECT_EQ(got, (Sent{{wm::KeyDown, c.vk}, {wm::Char, c.plain}})) << c.symbol;
        EXPECT_EQ(ws->keyCharacter(c.vk, false), c.plain) << c.symbol;
        EXPECT_EQ(ws->keyCharacter(c.vk, true), c.shifted) << c.symbol;
    }

    ASSERT_EQ(std::system("setxkbmap -layout ru >/dev/null 2>&1"), 0);
    runUntil([&] { return layoutHas(GDK_KEY_Cyrillic_ya); });
    ws->injectKey(0xFFE3, 0, true);  // left Control
    got.clear();
    ws->injectKey(GDK_KEY_Cyrillic_ya, 2, true);
    ws->injectKey(GDK_KEY_Cyrillic_ya, 2, false);
    ws->injectKey(0xFFE3, 2, false);
    EXPECT_EQ(got, (Sent{{wm::KeyDown, 'Z'}, {wm::Char, 26}}));
}

TEST_F(GtkSmoke, ATinyBottomUpPictureIsShown)
{
    int paints = 0;
    ws->setMessageHandler([&](WindowMessage& m) {
        paints += m.message == wm::Paint;
        return intptr_t(0);
    });
    MainWindowOptions o;
    o.title = "tiny";
    o.clientWidth = 120;
    o.clientHeight = 90;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    ASSERT_TRUE(runUntil([&] { return paints > 0; }));
    // Two by two pixels: the top row red, the bottom row blue (memory holds the bottom row first).
    const uint32_t px[4] = {0x000000FF, 0x000000FF, 0x00FF0000, 0x00FF0000};
    const SurfacePixels pixels{reinterpret_cast<const uint8_t*>(px), 2, 2, 8, true, SurfacePixels::Layout::Xrgb32,
                               nullptr};
    ASSERT_TRUE(ws->blit(pixels, {0, 0, 2, 2}));
    std::vector<uint32_t> shot;
    int32_t sw = 0, sh = 0;
    ASSERT_TRUE(runUntil([&] { return ws->captureView(shot, sw, sh) && sw >= 2 && sh >= 2; }));
    EXPECT_EQ(shot[1], 0x00FF0000u);
    EXPECT_EQ(shot[size_t(sw) + 1], 0x000000FFu);
}

TEST_F(GtkSmoke, DialogsEndWithTheMainWindow)
{
    MainWindowOptions o;
    o.title = "owner";
    o.clientWidth = 120;
    o.clientHeight = 90;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    bool destroyed = false;
    ws->setMessageHandler([&](WindowMessage& m) {
        destroyed = destroyed || m.message == wm::Destroy;
        return intptr_t(0);
    });
    // A movie's quit destroys the window while the About box is up: the box goes too,
    // and the program can end, not wait for someone to answer a box without a window.
    g_timeout_add(300, [](gpointer w) -> gboolean {
        static_cast<GtkWindowSystem*>(w)->destroyMainWindow();
        return G_SOURCE_REMOVE;
    }, ws.get());
    const guint rescue = g_timeout_add(4000, answerShownDialogs, nullptr);
    auto start = std::chrono::steady_clock::now();
    ws->aboutDialog("About", "text");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(destroyed);
    EXPECT_LT(waited, std::chrono::milliseconds(3000));

    // A box told after the window went (trouble with a load that ends after the quit)
    // is not shown: nobody could see whose it is, and the program would wait for it.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ws->messageBox("The movie is damaged.", "Vexil Player", MessageBoxKind::WarningOk),
              MessageBoxAnswer::Cancel);
    waited = std::chrono::steady_clock::now() - start;
    g_source_remove(rescue);
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

// The texts of every label in a widget, its menus' items included.
void collectLabels(GtkWidget* widget, std::vector<std::string>& labels)
{
    if (GTK_IS_LABEL(widget))
        labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_MENU_ITEM(widget))
        if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            collectLabels(menu, labels);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next)
            collectLabels(GTK_WIDGET(c->data), labels);
        g_list_free(children);
    }
}

// The text of the message box shown, then the box is answered.
gboolean readAndAnswerMessageBox(gpointer shown)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            gchar* text = nullptr;
            g_object_get(w->data, "text", &text, nullptr);
            *static_cast<std::string*>(shown) = text ? text : "";
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
        }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

// A file name that is not UTF-8 (a folder of an older system) still shows as a recent movie
// and in a message box, what cannot be read of it as replacement characters.
TEST_F(GtkSmoke, NamesThatAreNotUtf8ShowInMenusAndMessageBoxes)
{
    MainWindowOptions o;
    o.title = "names";
    o.clientWidth = 120;
    o.clientHeight = 90;
    o.menuBar.items = {MenuItem::popup("&File", {MenuItem::commandItem(20007, "E&xit")})};
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    const std::string name = "/tmp/caf\xE9 movie.qvm";
    const std::string shownName = "/tmp/caf\xEF\xBF\xBD movie.qvm";
    ASSERT_TRUE(ws->insertMenuItem(20007, MenuItem::commandItem(20092, "&1 " + name)));
    EXPECT_EQ(ws->menuItemText(20092), "&1 " + name);
    std::vector<std::string> labels;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_WINDOW(w->data) && !GTK_IS_MENU(w->data))
            collectLabels(GTK_WIDGET(w->data), labels);
    g_list_free(windows);
    EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                           [&](const std::string& l) { return l.find("1 " + shownName) != std::string::npos; }),
              labels.end());

    std::string shown;
    const guint answer = g_timeout_add(200, readAndAnswerMessageBox, &shown);
    ws->messageBox("The movie " + name + " could not be opened.", "Vexil Player", MessageBoxKind::WarningOk);
    g_source_remove(answer);
    EXPECT_EQ(shown, "The movie " + shownName + " could not be opened.");
}

// What the desktop does to the window on its own (as its window manager tells the state:
// maximized, full screen) is what the window system reports, not what it asked last.
TEST_F(GtkSmoke, TheDesktopsMaximizeAndFullScreenAreWhatTheWindowReports)
{
    MainWindowOptions o;
    o.title = "desktop states";
    o.clientWidth = 160;
    o.clientHeight = 120;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    ASSERT_TRUE(runUntil([&] { return ws->clientRect().width == 160; }));
    std::vector<uintptr_t> changes;
    ws->setMessageHandler([&](WindowMessage& m) {
        if (m.message == wm::FullScreenChanged)
            changes.push_back(m.wParam);
        return intptr_t(0);
    });
    GtkWidget* window = windowTitled("desktop states");
    ASSERT_TRUE(window);
    // The window manager's report of a new state (no window manager runs here).
    const auto desktopSets = [&](guint changed, guint state) {
        GdkEvent* e = gdk_event_new(GDK_WINDOW_STATE);
        e->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        e->window_state.changed_mask = GdkWindowState(changed);
        e->window_state.new_window_state = GdkWindowState(state);
        gtk_widget_event(window, e);
        gdk_event_free(e);
    };

    // Maximized, the window keeps its size: a movie's size asked for now is not the view's.
    desktopSets(GDK_WINDOW_STATE_MAXIMIZED, GDK_WINDOW_STATE_MAXIMIZED);
    ws->resizeClient(300, 200);
    EXPECT_EQ(ws->clientRect().width, 160);
    EXPECT_EQ(ws->clientRect().height, 120);
    desktopSets(GDK_WINDOW_STATE_MAXIMIZED, 0);

    // Full screen asked for and shown: left again, the size asked for before the desktop
    // answers is the one the view is about to get.
    ws->setFullScreen(true);
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, GDK_WINDOW_STATE_FULLSCREEN);
    ws->setFullScreen(false);
    ws->resizeClient(200, 100);
    EXPECT_EQ(ws->clientRect().width, 200);
    EXPECT_EQ(ws->clientRect().height, 100);
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, 0);
    ASSERT_TRUE(runUntil([&] { return ws->clientRect().width == 200 && ws->clientRect().height == 100; }));
    // Shown again, then left with the desktop's own command.
    ws->setFullScreen(true);
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, GDK_WINDOW_STATE_FULLSCREEN);
    EXPECT_TRUE(changes.empty());
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, 0);
    EXPECT_FALSE(ws->isFullScreen());
    EXPECT_EQ(changes, std::vector<uintptr_t>{0});
    // And entered with it.
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, GDK_WINDOW_STATE_FULLSCREEN);
    EXPECT_TRUE(ws->isFullScreen());
    EXPECT_EQ(changes, (std::vector<uintptr_t>{0, 1}));
    // Asked to leave and to enter again at once: the states on the way change nothing.
    ws->setFullScreen(false);
    ws->setFullScreen(true);
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, 0);
    desktopSets(GDK_WINDOW_STATE_FULLSCREEN, GDK_WINDOW_STATE_FULLSCREEN);
    EXPECT_TRUE(ws->isFullScreen());
    EXPECT_EQ(changes.size(), 2u);
    ws->destroyMainWindow();
}

// A touchpad scrolls in small smooth steps; the view hears them as whole wheel notches,
// the unit the player scrolls by, up or down as the fingers went.
TEST_F(GtkSmoke, SmoothScrollingAddsUpToWholeNotches)
{
    MainWindowOptions o;
    o.title = "scrolling";
    o.clientWidth = 160;
    o.clientHeight = 120;
    ASSERT_TRUE(ws->createMainWindow(o));
    ws->showMainWindow();
    ASSERT_TRUE(runUntil([&] { return ws->clientRect().width == 160; }));
    std::vector<int> deltas;
    ws->setMessageHandler([&](WindowMessage& m) {
        if (m.message == wm::MouseWheel)
            deltas.push_back(int16_t(uint16_t(m.wParam >> 16)));
        return intptr_t(0);
    });
    GtkWidget* view = nullptr;
    GtkWidget* window = windowTitled("scrolling");
    ASSERT_TRUE(window);
    if (GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))))) {
        view = GTK_WIDGET(g_list_last(children)->data);  // below the menu bar
        g_list_free(children);
    }
    ASSERT_TRUE(view && GTK_IS_DRAWING_AREA(view));
    const auto scroll = [&](double dy) {
        GdkEvent* e = gdk_event_new(GDK_SCROLL);
        e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
        e->scroll.direction = GDK_SCROLL_SMOOTH;
        e->scroll.delta_y = dy;
        e->scroll.x = 20;
        e->scroll.y = 30;
        gtk_widget_event(view, e);
        gdk_event_free(e);
    };
    for (int i = 0; i < 7; ++i)
        scroll(0.3);  // down: two notches and a part
    EXPECT_EQ(deltas, (std::vector<int>{-120, -120}));
    for (int i = 0; i < 4; ++i)
        scroll(-0.3);  // back up past the part left over
    EXPECT_EQ(deltas, (std::vector<int>{-120, -120, 120}));
    scroll(-3.0);  // a fast flick: three notches at once
    EXPECT_EQ(deltas.back(), 360);
    ws->destroyMainWindow();
}

// The desktop's font settings decide whether text is smoothed in colour stripes: only
// smoothing on with stripes red, green, blue from the left is that layout.
TEST_F(GtkSmoke, SubpixelTextFollowsTheDesktopFontSettings)
{
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    struct Case {
        int antialias;
        const char* rgba;
        bool striped;
    };
    const Case cases[] = {
        {1, "rgb", true}, {0, "rgb", false}, {-1, "rgb", false}, {1, "bgr", false},
        {1, "vrgb", false}, {1, "vbgr", false}, {1, "none", false},
    };
    for (const Case& c : cases) {
        g_object_set(settings, "gtk-xft-antialias", c.antialias, "gtk-xft-rgba", c.rgba, nullptr);
        EXPECT_EQ(ws->subpixelTextLayout(), c.striped) << c.antialias << " " << c.rgba;
    }
}

// GTK waits for the clipboard's owner in a loop of its own: the player's messages (its
// frames, its loads) wait until the paste has its text, so no frame runs in the middle of
// one.
TEST_F(GtkSmoke, NoQueuedMessageRunsWhileTheClipboardIsRead)
{
    int delivered = 0;
    ws->setMessageHandler([&](WindowMessage& m) -> intptr_t {
        if (m.message == wm::Tick)
            ++delivered;
        return 0;
    });
    // Nothing in this process owns the clipboard: GTK asks the display and waits.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_TRUE(ws->queue().post(WindowMessage(wm::Tick, 1, 0)));
    std::string text;
    EXPECT_TRUE(platform::clipboardHost().readText(text));
    EXPECT_EQ(delivered, 0);
    platform::clipboardHost().hasText();
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(runUntil([&] { return delivered == 1; }));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// While the input method shows a composition (a dead key's accent, in the toolkit's own
// input method), Backspace, Escape, Return and the arrows are its keys: they edit, cancel
// or commit the composition and do not reach the player as keys or characters as well.
// Once the composition is over they are the player's again, and a composition cancelled
// has no result: the next character typed is told as typed only.
TEST_F(GtkSmoke, KeysGoToTheInputMethodWhileItComposes)
{
    TypingRecord typed;
    ASSERT_TRUE(showSmallWindow(std::ref(typed)));
    auto& [keys, compositions, results] = typed;
    constexpr uint32_t kDeadAcute = 0xFE51;
    tap(kDeadAcute);
    if (compositions.empty() || compositions.back().empty())
        GTEST_SKIP() << "the input method shows no composition for a dead key";
    tap(0xFF08);  // Backspace
    struct Case {
        uint32_t symbol;
        uint32_t vk;
    };
    for (const Case& c : {Case{0xFF08, 0x08}, Case{0xFF1B, 0x1B}, Case{0xFF0D, 0x0D}, Case{0xFF51, 0x25}}) {
        compositions.clear();
        tap(kDeadAcute);
        ASSERT_EQ(compositions, std::vector<std::string>{"\xC2\xB4"});
        keys.clear();
        tap(c.symbol);
        for (const auto& [message, value] : keys)
            EXPECT_NE(value, c.vk) << std::hex << c.symbol << " reached the player as " << message;
        // The input method ended the composition one way or another.
        ASSERT_FALSE(compositions.empty());
        EXPECT_EQ(compositions.back(), "");
    }
    // Cancelled with Backspace: the "e" typed next is no composition's result.
    tap(kDeadAcute);
    tap(0xFF08);
    results.clear();
    keys.clear();
    tap(0x65);
    EXPECT_EQ(results, std::vector<std::string>{});
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uintptr_t>>{{wm::KeyDown, 'E'}, {wm::Char, 'e'}, {wm::KeyUp, 'E'}}));
    keys.clear();
    tap(0xFF08);
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uintptr_t>>{{wm::KeyDown, 8}, {wm::Char, 8}, {wm::KeyUp, 8}}));
}

// The movie's typing focus moves on while the input method composes (a dead key's accent
// typed into one field): the composition goes with the field left, so the letter typed
// next is that letter alone, told as a key and a character, not the accented letter.
TEST_F(GtkSmoke, AFocusMoveDropsTheComposition)
{
    TypingRecord typed;
    ASSERT_TRUE(showSmallWindow(std::ref(typed)));
    auto& [keys, compositions, results] = typed;
    constexpr uint32_t kDeadAcute = 0xFE51;
    tap(kDeadAcute);
    if (compositions.empty() || compositions.back().empty())
        GTEST_SKIP() << "the input method shows no composition for a dead key";
    ws->inputMethodFocusMoved();
    keys.clear();
    tap(0x65);
    EXPECT_EQ(results, std::vector<std::string>{});
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uintptr_t>>{{wm::KeyDown, 'E'}, {wm::Char, 'e'}, {wm::KeyUp, 'E'}}));
}

// A password field is told to the input method as one (input methods that know it show
// its characters in no window of their own), and typing into it still composes: a dead
// accent and a letter give the accented letter. A plain field is told as plain again.
TEST_F(GtkSmoke, PasswordFieldsAreToldToTheInputMethodAndStillCompose)
{
    std::vector<uint32_t> characters;
    ASSERT_TRUE(showSmallWindow([&](WindowMessage& m) -> intptr_t {
        if (m.message == wm::Char)
            characters.push_back(uint32_t(m.wParam));
        return 0;
    }));
    EXPECT_FALSE(ws->inputMethodTakesPassword());
    ws->inputMethodFocusMoved();
    ws->setInputMethodPassword(true);
    EXPECT_TRUE(ws->inputMethodTakesPassword());
    tap(0xFE51);  // a dead acute
    tap(0x65);
    EXPECT_EQ(characters, std::vector<uint32_t>{0xE9});
    ws->inputMethodFocusMoved();
    ws->setInputMethodPassword(false);
    EXPECT_FALSE(ws->inputMethodTakesPassword());
}

}  // namespace
}  // namespace vx
