/*
 * Checks the player's menu descriptions and shortcut table against fixed lists, then the path from
 * a key message to a command. The first two tests read the descriptions alone: the commands they
 * hold, their order and the shortcut text shown for them. The third looks up message, key and
 * modifiers directly in the table. The last installs that table in a null window system and sends
 * keys through preTranslate; its held keys and trap flag carry over from one step to the next, so
 * the order of the steps matters.
 */
#include "shell/MenuResources.h"

#include "platform/NullWindowSystem.h"
#include "platform/WindowSystemMessage.h"

#include <gtest/gtest.h>

#include <set>

namespace vx {
namespace {

// Flattens one level of a menu to numbers that can be compared in one go. A nested pop-up becomes
// a single 1, so what it holds is not compared.
std::vector<uint32_t> commands(const MenuItem& popup)
{
    std::vector<uint32_t> c;
    for (const MenuItem& i : popup.items)
        c.push_back(i.kind == MenuItem::Kind::Popup ? 1 : i.command);
    return c;
}

TEST(MenuResources, ItemsAndOrderOfEachMenu)
{
    MenuDescription main = mainMenu();
    ASSERT_FALSE(main.items.empty());
    // The ASSERT above guards this index: with an empty menu it ends the test before items[0] is
    // read.
    EXPECT_EQ(commands(main.items[0]), (std::vector<uint32_t>{20002, 20051, 0, 20054, 0, 20047, 0, 20007}));
    // These are checked for presence alone; moving one to another place or menu does not fail
    // here.
    for (uint32_t c : {20046u, 20034u, 20033u, 20030u, 20048u, 20035u, 20036u, 20037u, 20039u, 20025u, 20040u,
                       20041u, 20043u, 20017u})
        EXPECT_TRUE(findMenuItem(main.items, c)) << c;

    // The context menu's 22 positions, the quality pop-up (1 here) counting as three.
    EXPECT_EQ(commands(playerContextMenu().items[0]),
              (std::vector<uint32_t>{20042, 20030, 20046, 20034, 0, 1, 0, 20039, 20043, 0, 20025, 20040, 20041,
                                     20045, 0, 20058, 0, 20054, 0, 20044}));
    EXPECT_EQ(commands(editContextMenu().items[0]), (std::vector<uint32_t>{57635, 57634, 57637, 57632, 0, 57642}));
    EXPECT_EQ(commands(linkContextMenu().items[0]), (std::vector<uint32_t>{57645, 57647}));

    // Every item has a caption that stays non-empty without its marks.
    for (const MenuDescription& m : {main, playerContextMenu(), editContextMenu(), linkContextMenu()})
        for (const MenuItem& popup : m.items)
            for (const MenuItem& i : popup.items)
                if (i.kind != MenuItem::Kind::Separator) {
                    // A caption made of nothing but marks would show as a blank entry. The loops
                    // go two levels deep, so items inside the nested quality pop-up are not
                    // visited.
                    EXPECT_FALSE(menuTextWithoutMarks(i.text).empty()) << i.command;
                }
}

// The shortcuts of the key table are shown beside the items they stand for, in the menu
// bar and in the right-click menu; items without one show none.
TEST(MenuResources, ShortcutsShownBesideTheirItems)
{
    // Both menus are named locals because the cases below keep pointers to their item lists.
    MenuDescription main = mainMenu();
    MenuDescription context = playerContextMenu();
    struct Case {
        const std::vector<MenuItem>* items;
        uint32_t command;
        const char* shown;
    } cases[] = {
        {&main.items, cmd::OpenLocation, "Ctrl+O"}, {&main.items, cmd::Close, "Ctrl+W"},
        {&main.items, cmd::Exit, "Ctrl+Q"},         {&main.items, cmd::FullScreen, "Ctrl+F"},
        {&main.items, cmd::Play, "Ctrl+Enter"},     {&main.items, cmd::Rewind, "Ctrl+R"},
        {&main.items, cmd::Forward, "Ctrl+Right"},  {&main.items, cmd::Back, "Ctrl+Left"},
        {&main.items, cmd::QualityHigh, "Ctrl+H"},  {&main.items, cmd::About, "Alt+/"},
        {&main.items, cmd::Loop, ""},               {&main.items, cmd::ZoomIn, ""},
        {&context.items, cmd::Play, "Ctrl+Enter"},  {&context.items, cmd::AboutFromContextMenu, "Alt+/"},
        {&context.items, cmd::ZoomInAtPoint, ""},
    };
    for (const Case& c : cases) {
        const MenuItem* item = findMenuItem(*c.items, c.command);
        // Must be an ASSERT: the next line dereferences the item.
        ASSERT_TRUE(item) << c.command;
        EXPECT_EQ(shortcutText(*item), c.shown) << c.command;
    }
}

TEST(Accelerators, MainTableWithExactModifiers)
{
    using A = Accelerator;
    const auto& t = mainAccelerators();
    // Catches an entry added or dropped; the cases below expect a command for just eleven
    // combinations.
    EXPECT_EQ(t.size(), 16u);
    struct Case {
        uint32_t message, key;
        uint8_t mods;
        uint32_t command;
    };
    // An expected command of 0 means that no entry matches. Since modifiers match exactly, '?'
    // typed with Shift needs its own entry beside '/'.
    const Case cases[] = {
        {wm::KeyDown, 'O', A::Control, cmd::OpenLocation},
        {wm::KeyDown, 'Q', A::Control, cmd::Exit},
        {wm::KeyDown, 'W', A::Control, cmd::Close},
        {wm::KeyDown, 'F', A::Control, cmd::FullScreen},
        {wm::KeyDown, 'H', A::Control, cmd::QualityHigh},
        {wm::KeyDown, 0x1B, 0, cmd::LeaveFullScreen},
        {wm::KeyDown, 0x0D, A::Control, cmd::Play},
        {wm::KeyDown, 0x25, A::Control, cmd::Back},
        {wm::KeyDown, 0x27, A::Control, cmd::Forward},
        {wm::SysChar, '/', A::Alt, cmd::About},
        {wm::SysChar, '?', A::Alt | A::Shift, cmd::About},
        {wm::KeyDown, 'O', A::Control | A::Shift, 0},  // modifiers must match exactly
        {wm::KeyDown, 'O', 0, 0},
        {wm::KeyDown, 0x1B, A::Shift, 0},
        {wm::KeyDown, 0x0D, 0, 0},
        {wm::Char, '/', 0, 0},        // a plain slash is typed text
        {wm::KeyUp, 'Q', A::Control, 0},
        {wm::Char, 'Q', A::Control, 0},  // a character entry is not a key entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateAccelerator(t, c.message, c.key, c.mods), c.command)
            << std::hex << c.message << " " << c.key << " " << int(c.mods);
}

// In the key path: Ctrl+Q becomes the exit command; with all keys trapped it stays a key.
TEST(Accelerators, InstalledInTheKeyPathUnlessKeysAreTrapped)
{
    NullWindowSystem ws;
    // Hides the helper function of the same name within this test.
    std::vector<uintptr_t> commands;
    ws.setMessageHandler([&](WindowMessage& m) -> intptr_t {
        if (m.message == wm::Command)
            commands.push_back(m.wParam);
        return 0;
    });
    bool trap = false;
    // The flag is captured by reference, so changing it later takes effect without installing
    // again.
    installAccelerators(ws, mainAccelerators(), [&] { return trap; });
    // Modifiers come from the keys held here, not from the message. Ctrl stays held until the set
    // is emptied below, so 'P' is tried with Ctrl too.
    ws.keysDown = {0x11};
    WindowMessage ctrlQ(wm::KeyDown, 'Q');
    EXPECT_TRUE(ws.preTranslate(ctrlQ));
    EXPECT_EQ(commands, std::vector<uintptr_t>{cmd::Exit});
    WindowMessage plainKey(wm::KeyDown, 'P');
    EXPECT_FALSE(ws.preTranslate(plainKey));
    trap = true;
    EXPECT_FALSE(ws.preTranslate(ctrlQ));
    // Esc is listed without modifiers; with Ctrl still held it would not match even once the trap
    // is off.
    ws.keysDown = {};
    WindowMessage esc(wm::KeyDown, 0x1B);
    EXPECT_FALSE(ws.preTranslate(esc));
    trap = false;
    EXPECT_TRUE(ws.preTranslate(esc));
    ws.keysDown = {0x12};
    WindowMessage altSlash(wm::SysChar, '/');
    EXPECT_TRUE(ws.preTranslate(altSlash));
    // Three commands in order: 'P' and the trapped presses added none.
    EXPECT_EQ(commands, (std::vector<uintptr_t>{cmd::Exit, cmd::LeaveFullScreen, cmd::About}));
}

}  // namespace
}  // namespace vx
