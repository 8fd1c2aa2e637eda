/*
 * Checks the list of recently opened movies in its three forms: the pure reordering done by
 * insert, the entries kept in the settings store, and the items shown in the first menu. An update
 * with a path records it and rebuilds the items; an update with a null pointer only builds them
 * from what is stored. Menu commands are then turned back into paths.
 */
#include "shell/RecentMovies.h"

#include "platform/NullWindowSystem.h"
#include "platform/SettingsStore.h"
#include "shell/MenuResources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using Slots = std::vector<std::optional<std::string>>;

TEST(RecentMovies, InsertMovesEntriesDownToTheOldPlace)
{
    struct Case {
        Slots before;
        std::string path;
        Slots after;
    };
    const std::optional<std::string> none;
    // Every result has nine slots, however short the input. With nine full slots a new path pushes
    // out the last, "9"; with a gap, "a" moves into it and "c" keeps its place.
    const Case cases[] = {
        {{}, "a", {"a", none, none, none, none, none, none, none, none}},
        {{"a", "b", "c", "d"}, "c", {"c", "a", "b", "d", none, none, none, none, none}},  // third becomes first
        {{"a", "b"}, "a", {"a", "b", none, none, none, none, none, none, none}},          // already first
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "x", {"x", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {{"a", none, "c"}, "x", {"x", "a", "c", none, none, none, none, none, none}},  // a gap ends the move
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentMovies::insert(c.before, c.path), c.after) << c.path;
}

class RecentMoviesMenu : public testing::Test {
protected:
    void SetUp() override
    {
        MainWindowOptions o;
        o.menuBar = mainMenu();
        ASSERT_TRUE(ws.createMainWindow(o));
    }
    // Lists the first menu's command numbers in order; separators there show up as 0.
    std::vector<uint32_t> fileMenuCommands() const
    {
        std::vector<uint32_t> c;
        for (const MenuItem& i : ws.menuBar.items[0].items)
            c.push_back(i.command);
        return c;
    }
    test::TempDir dir;
    // Declared after dir because its path comes from dir, and members are initialised in order of
    // declaration.
    SettingsStore store{dir.file("settings.ini")};
    NullWindowSystem ws;
};

TEST_F(RecentMoviesMenu, TenMoviesListTheLastNineAboveExit)
{
    RecentMovies recent(store, ws);
    recent.update(nullptr);  // no list yet: no items, no separator
    EXPECT_EQ(fileMenuCommands(), (std::vector<uint32_t>{20002, 20051, 0, 20054, 0, 20047, 0, 20007}));

    for (int i = 0; i < 10; ++i) {
        std::string p = "/movies/m" + std::to_string(i) + ".qvm";
        recent.update(&p);
    }
    auto c = fileMenuCommands();
    std::vector<uint32_t> expected{20002, 20051, 0, 20054, 0, 20047, 0};
    // The nine movies take 20092 to 20100, and 20101 follows them above 20007. Ten updates must
    // still leave each number in the menu once.
    for (uint32_t k = 20092; k <= 20101; ++k)
        expected.push_back(k);
    expected.push_back(20007);
    EXPECT_EQ(c, expected);
    // The newest comes first, so 20092 + i shows m(9 - i): 20100 gives m1, and m0 has dropped out.
    EXPECT_EQ(ws.menuItemText(20092), "&1 /movies/m9.qvm");
    EXPECT_EQ(ws.menuItemText(20100), "&9 /movies/m1.qvm");
    EXPECT_EQ(store.read(RecentMovies::Key, "RecentMovie9"), "/movies/m1.qvm");
    EXPECT_FALSE(store.read(RecentMovies::Key, "RecentMovie10"));

    // A later start builds the same items from the file.
    NullWindowSystem other;
    MainWindowOptions o;
    o.menuBar = mainMenu();
    other.createMainWindow(o);
    RecentMovies again(store, other);
    again.update(nullptr);
    EXPECT_EQ(other.menuItemText(20092), "&1 /movies/m9.qvm");
    EXPECT_EQ(again.pathForCommand(20100), "/movies/m1.qvm");
}

// Long texts and texts with menu marks open exactly as recorded.
TEST_F(RecentMoviesMenu, ItemOpensTheWholeRecordedText)
{
    RecentMovies recent(store, ws);
    std::string longPath = "/" + std::string(400, 'x') + "/R&D_movie.qvm";
    recent.update(&longPath);
    // The path comes from the recorded entry, not from the item's text, which carries a number and
    // menu marks.
    EXPECT_EQ(recent.pathForCommand(20092), longPath);
    // 20093 belongs to the list, but its slot is empty; 20007 lies outside the list. Both give no
    // path.
    EXPECT_FALSE(recent.pathForCommand(20093));
    EXPECT_FALSE(recent.pathForCommand(20007));
    EXPECT_EQ(menuTextWithoutMarks(*ws.menuItemText(20092)), "1 " + longPath);
}

TEST_F(RecentMoviesMenu, WithoutAMenuTheListIsStillRecorded)
{
    NullWindowSystem bare;  // no window
    RecentMovies recent(store, bare);
    std::string p = "http://example.test/a.qvm";
    recent.update(&p);
    EXPECT_EQ(recent.entries(), std::vector<std::string>{p});
    // The entry exists, yet no command leads to it, because no menu was there to hold the item.
    EXPECT_FALSE(recent.pathForCommand(20092));
}

}  // namespace
}  // namespace vx
