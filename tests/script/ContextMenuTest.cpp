// The right-click menu as the core builds it for movies played through the headless
// player: the player's own entries for each state of the movie and the view, the movie's
// ContextMenu items with their caption rules, and their handlers.

#include "movie/player/ContextMenuModel.h"
#include "movie/player/CorePlayer.h"
#include "shell/PlayerAssembly.h"
#include "stream/StorageServices.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

struct MenuPlayer : test::ScriptedPlayer<> {
    ContextMenuModel& menu = host.contextMenu;

    void play(const std::string& source, int frames = 0)
    {
        ASSERT_TRUE(open(assembleMovie(source), "file:///menu.qvm"));
        tick(frames);
    }
    // The shown entries after the edit marker, "(off)" after a greyed one.
    std::string entries()
    {
        const MenuEntryTable table = menu.build(false, 5, 5);
        std::string out;
        for (size_t i = 1; i < table.size(); ++i)
            if (table[i].shown)
                out += std::string(out.empty() ? "" : ",") + table[i].caption + (table[i].enabled ? "" : "(off)");
        return out;
    }
    std::string captions()
    {
        std::string out;
        for (const CustomMenuItem& item : menu.customItems())
            out += item.caption + (item.enabled ? "" : "(off)") + (item.visible ? "" : "(hidden)") +
                   (item.separatorBefore ? "(sep)" : "") + "|";
        return out;
    }
};

// A movie of `frames` frames whose first frame runs `script`.
std::string movie(int version, int frames, const std::string& script, const std::string& firstFrame = "")
{
    std::string s = "movie version=" + std::to_string(version) + " rect=0,4000,0,3000\n" + firstFrame;
    if (!script.empty())
        s += "script\n" + script + "end\n";
    for (int i = 0; i < frames; ++i)
        s += "frame\n";
    return s;
}

// Script lines that make `cm` a ContextMenu whose own handler traces "menu".
const std::string kNewMenu = R"(
  push "cm"
  push 0 "ContextMenu"
  FuncConstruct
  VarWrite
  push "cm"
  VarRead
  push "onSelect"
  FuncDefine ""
    push "menu"
    TraceValue
  end
  MemberWrite
)";

// Adds an item to cm: new ContextMenuItem(caption, handler tracing "chose CAPTION",
// separatorBefore, enabled, visible); without a handler the second argument is a number.
std::string addItem(const std::string& caption, bool handler = true, bool separator = false, bool enabled = true,
                    bool visible = true)
{
    auto b = [](bool v) { return v ? "true" : "false"; };
    std::string s = std::string("  push ") + b(visible) + " " + b(enabled) + " " + b(separator) + "\n";
    s += handler ? "  FuncDefine \"\"\n    push \"chose " + caption + "\"\n    TraceValue\n  end\n" : "  push 7\n";
    s += "  push \"" + caption + "\" 5 \"ContextMenuItem\"\n  FuncConstruct\n";
    s += "  push 1 \"cm\"\n  VarRead\n  push \"customItems\"\n  MemberRead\n  push \"push\"\n  MethodCall\n  Discard\n";
    return s;
}

// _root.menu = cm
const std::string kUseMenu = R"(
  push "_root"
  VarRead
  push "menu" "cm"
  VarRead
  MemberWrite
)";

std::string builtIn(const char* name, bool on)
{
    return std::string("  push \"cm\"\n  VarRead\n  push \"builtInItems\"\n  MemberRead\n  push \"") + name +
           "\" " + (on ? "true" : "false") + "\n  MemberWrite\n";
}

TEST(ContextMenu, PlayerEntriesFollowTheMovieAndTheMenuSwitch)
{
    const std::string all = "Zoom In,Zoom Out,100%,Show All,--sep0--,High,Med,Low";
    const std::string tail = "--sep3--,Settings...(off),--sep3a--,Print,--sep5--,About Kestravoni Vexil Player 8...";
    struct Case {
        const char* what;
        std::string source;  // empty: no movie
        std::string expected;
    } cases[] = {
        {"no movie", "", "Movie Not Loaded...(off),--sep5--,About Kestravoni Vexil Player 8..."},
        {"one frame", movie(8, 1, ""), all + "," + tail},
        {"three frames", movie(8, 3, ""), all + ",--sep1--,Play,Loop,--sep2--,Rewind,Forward,Back," + tail},
        {"menu off", movie(8, 3, "  push \"Stage\"\n  VarRead\n  push \"showMenu\" false\n  MemberWrite\n"),
         "Settings...(off),--sep3a--,About Kestravoni Vexil Player 8..."},
        {"no printing", movie(8, 1, "", "label !#p\n"), all + ",--sep3--,Settings...(off),--sep3a--,Print(off),"
                                                            "--sep5--,About Kestravoni Vexil Player 8..."},
    };
    for (const Case& c : cases) {
        MenuPlayer p;
        if (!c.source.empty())
            p.play(c.source);
        EXPECT_EQ(p.entries(), c.expected) << c.what;
        EXPECT_TRUE(p.menu.customItems().empty()) << c.what;
    }
}

// The settings entry is offered when the settings panel (215 by 138 pixels) fits the stage,
// centred on whole pixels (one pixel short still fits, its centring offset rounding to
// nothing), and choosing it puts the panel on the stage.
TEST(ContextMenu, TheSettingsEntryOpensThePanelWhenTheStageHoldsIt)
{
    struct Case {
        const char* rect;
        bool offered;
    } cases[] = {{"0,4000,0,3000", false}, {"0,4300,0,2760", true},  {"0,4280,0,2740", true},
                 {"0,4260,0,4800", false}, {"0,6400,0,2720", false}, {"0,6400,0,4800", true}};
    for (const Case& c : cases) {
        MenuPlayer p;
        p.play(std::string("movie version=8 rect=") + c.rect + "\nframe\nframe\n");
        const std::string entries = p.entries();
        EXPECT_NE(entries.find(c.offered ? "Settings...," : "Settings...(off),"), std::string::npos) << c.rect;
        EXPECT_EQ(p.menu.showSettings(), c.offered) << c.rect;
        EXPECT_FALSE(p.menu.showSettings()) << c.rect;  // the menu closed with the choice
        p.tick();
        EXPECT_EQ(p.player.assembly().storage()->settings().dialogShown(), c.offered) << c.rect;
    }
}

TEST(ContextMenu, TheMoviesItemsObeyTheCaptionRulesAndRunTheirHandlers)
{
    MenuPlayer p;
    const std::string longCaption(150, 'x');
    p.play(movie(8, 3,
                 kNewMenu + addItem("  Go  ") + addItem("go") + addItem("Save") + addItem("zoom") +
                     addItem("Zoom In please", true, true) + addItem("My Settings") + addItem("&Stop", true, false, false) +
                     addItem("No handler", false) + addItem("Hidden", true, false, true, false) + addItem(longCaption) +
                     addItem("PRINT.x") + kUseMenu));
    p.entries();
    EXPECT_EQ(p.take(), "menu|");  // the menu's own handler runs before it is shown
    EXPECT_EQ(p.captions(), "Go|Zoom In please(sep)|Stop(off)|Hidden(hidden)|" + std::string(100, 'x') + "|");
    // An item with a separator before it takes one number more; hidden items none.
    EXPECT_EQ(p.menu.customItemPositions(),
              (std::vector<uint32_t>{0, 1, 3, ContextMenuModel::kHidden, 4}));
    // Every host shows them with the separator before the item that asks for it and one
    // after them all.
    std::string lines;
    for (const ContextMenuModel::CustomMenuLine& line : p.menu.customMenuLines())
        lines += line.separator ? std::string("-|") : std::to_string(line.number) + "|";
    EXPECT_EQ(lines, "0|-|1|3|4|-|");
    EXPECT_FALSE(p.menu.selectCustomItem(2));  // the separator's number
    EXPECT_TRUE(p.menu.selectCustomItem(1));
    EXPECT_EQ(p.take(), "chose Zoom In please|");
    EXPECT_TRUE(p.menu.customItems().empty());  // chosen: the list is let go
}

TEST(ContextMenu, AGreyedItemCannotBeChosen)
{
    // A greyed item is shown but does not answer: its handler does not run and the menu
    // stays open with every item, so another one may still be chosen.
    MenuPlayer p;
    p.play(movie(8, 3, kNewMenu + addItem("Go") + addItem("Stop", true, false, false) + kUseMenu));
    p.entries();
    EXPECT_EQ(p.take(), "menu|");
    EXPECT_FALSE(p.menu.selectCustomItem(1));
    EXPECT_EQ(p.take(), "");
    EXPECT_EQ(p.captions(), "Go|Stop(off)|");
    EXPECT_TRUE(p.menu.selectCustomItem(0));
    EXPECT_EQ(p.take(), "chose Go|");
}

TEST(ContextMenu, HandlersGetTheClipTheMenuBelongsTo)
{
    // The menu's handler and an item's both get the clip as itself, printing as its path.
    MenuPlayer p;
    p.play(movie(8, 3, test::MiniScript::compile(R"(
        cm = new ContextMenu();
        cm.onSelect = function(o, m) { trace("menu " + o); trace(m == cm); };
        cm.customItems.push(new ContextMenuItem("Go", function(o, item) { trace("chose " + o); }));
        _root.menu = cm;)")));
    p.entries();
    EXPECT_TRUE(p.menu.selectCustomItem(0));
    EXPECT_EQ(p.take(), "menu _level0|true|chose _level0|");
}

TEST(ContextMenu, AMenuHandlerMayRemoveTheClipItBelongsTo)
{
    // The clip under the pointer goes while its menu is being built: the menu is still
    // built from that ContextMenu, and the next right click finds no clip there.
    MenuPlayer p;
    p.play(movie(8, 3, test::MiniScript::compile(R"(
        _root.createEmptyMovieClip("c", 5);
        c.beginFill(16711680);
        c.moveTo(0, 0);
        c.lineTo(100, 0);
        c.lineTo(100, 100);
        c.lineTo(0, 100);
        c.endFill();
        cm = new ContextMenu(function(o, m) { trace("menu " + o); o.removeMovieClip(); });
        cm.customItems.push(new ContextMenuItem("Go", function(o, item) { trace("chose"); }));
        c.menu = cm;)")));
    p.entries();
    EXPECT_EQ(p.take(), "menu _level0.c|");
    EXPECT_EQ(p.captions(), "Go|");
    EXPECT_TRUE(p.menu.selectCustomItem(0));
    EXPECT_EQ(p.take(), "chose|");
    p.entries();
    EXPECT_EQ(p.take(), "");
    EXPECT_EQ(p.captions(), "");
}

TEST(ContextMenu, AnItemOfAMovieUnloadedWhileTheMenuIsOpenDoesNothing)
{
    // The movies play on while the menu is open: the one on level 1, whose menu it is,
    // may be gone when its item is chosen.
    test::TempDir dir;
    const std::string child = dir.file("child.qvm");
    const std::vector<uint8_t> bytes = assembleMovie(movie(8, 1, test::MiniScript::compile(R"(
        _root.beginFill(255);
        _root.moveTo(0, 0);
        _root.lineTo(200, 0);
        _root.lineTo(200, 150);
        _root.lineTo(0, 150);
        _root.endFill();
        cm = new ContextMenu();
        cm.customItems.push(new ContextMenuItem("Go", function(o, item) { trace("chose " + o); }));
        this.menu = cm;)")));
    std::ofstream(child, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    MenuPlayer p;
    p.play(movie(8, 3, "  push \"file://" + child + "\" \"_level1\"\n  UrlRequestValue 0\n"), 3);
    p.entries();
    ASSERT_EQ(p.captions(), "Go|");
    p.host.unloadLevel(1);
    p.tick();
    EXPECT_TRUE(p.menu.selectCustomItem(0));
    EXPECT_EQ(p.take(), "");
}

TEST(ContextMenu, ACopyKeepsTheHandlerSwitchesAndItemsApart)
{
    // A copied menu and copied items are new objects with the same values: changing the
    // original afterwards leaves the copy as it was.
    MenuPlayer p;
    p.play(movie(8, 3, test::MiniScript::compile(R"(
        cm = new ContextMenu(function(o, m) { trace("menu"); });
        cm.builtInItems.zoom = false;
        cm.customItems.push(new ContextMenuItem("Go", function(o, item) { trace("go " + item.caption); }, true, false));
        cm.customItems.push(new ContextMenuItem("Hidden", function() {}, false, true, false));
        c = cm.copy();
        cm.customItems[0].caption = "Changed";
        cm.builtInItems.zoom = true;
        cm.customItems.push(new ContextMenuItem("Later", function() {}));
        item = c.customItems[0].copy();
        trace(c.customItems.length + " " + (c.customItems[0] == cm.customItems[0]) + " " + item.caption +
              " " + (item == c.customItems[0]) + " " + c.builtInItems.zoom + " " + c.builtInItems.loop);
        item.onSelect(_root, item);
        _root.menu = c;)")));
    EXPECT_EQ(p.take(), "2 false Go false false true|go Go|");
    EXPECT_EQ(p.entries().rfind("Play,", 0), 0u);  // zoom and quality stay off in the copy
    EXPECT_EQ(p.take(), "menu|");
    EXPECT_EQ(p.captions(), "Go(off)(sep)|Hidden(hidden)|");
    EXPECT_FALSE(p.menu.selectCustomItem(0));  // greyed, as in the original
    EXPECT_EQ(p.take(), "");
}

TEST(ContextMenu, AListClaimingAHugeLengthGivesTheItemsItHolds)
{
    // The right click must not read four billion missing elements; the ones the list
    // holds, even far apart or from its prototype, are the menu's items.
    MenuPlayer p;
    p.play(movie(8, 3, test::MiniScript::compile(R"(
        cm = new ContextMenu();
        items = new Array();
        items.push(new ContextMenuItem("First", function() {}));
        items.length = 70000;
        items.push(new ContextMenuItem("Far", function() {}));
        list = new Object();
        list.__proto__ = items;
        list.length = 4000000000;
        cm.customItems = list;
        _root.menu = cm;)")));
    p.entries();
    EXPECT_EQ(p.captions(), "First|Far|");
}

TEST(ContextMenu, AtMostFifteenItemsAndTheBuiltInSwitches)
{
    std::string items;
    for (int i = 0; i < 20; ++i)
        items += addItem("Item " + std::to_string(i));
    MenuPlayer p;
    p.play(movie(8, 3, kNewMenu + items + builtIn("zoom", false) + builtIn("quality", true) + builtIn("loop", false) +
                           builtIn("print", false) + kUseMenu));
    const std::string entries = p.entries();
    EXPECT_EQ(p.menu.customItems().size(), 15u);
    EXPECT_EQ(p.menu.customItems().back().caption, "Item 14");
    // Quality goes with zoom; play stays, so its separator goes (nothing is before it).
    EXPECT_EQ(entries, "Play,--sep2--,Rewind,Forward,Back,--sep3--,Settings...(off),--sep5--,"
                       "About Kestravoni Vexil Player 8...");
    // In a movie of one frame, with zoom and quality switched off nothing stands above
    // the trailing entries, so no separator leads them.
    MenuPlayer single;
    single.play(movie(8, 1, kNewMenu + builtIn("zoom", false) + builtIn("quality", false) + kUseMenu));
    EXPECT_EQ(single.entries(), "Settings...(off),--sep3a--,Print,--sep5--,About Kestravoni Vexil Player 8...");
}

TEST(ContextMenu, MoviesBeforeVersionSevenHaveNoMenuOfTheirOwn)
{
    MenuPlayer p;
    p.play(movie(6, 3, kNewMenu + addItem("Go") + builtIn("zoom", false) + kUseMenu));
    EXPECT_EQ(p.entries().rfind("Zoom In,", 0), 0u);
    EXPECT_TRUE(p.menu.customItems().empty());
    EXPECT_EQ(p.take(), "");
}

TEST(ContextMenu, ReservedCaptionsAreTheBuiltInNamesAndTheirBeginnings)
{
    for (const char* reserved : {"", "zoom", "Zoom In", "ZOOM OUT", "100", "print", "PRINT.x", "Settings.", "copy l",
                                 "Movie not"})
        EXPECT_TRUE(ContextMenuModel::isReservedMenuCaption(reserved)) << reserved;
    for (const char* free : {"Zoom In please", "Printer", "Settings x", "Go", "Copy links"})
        EXPECT_FALSE(ContextMenuModel::isReservedMenuCaption(free)) << free;
}

TEST(ContextMenu, ViewMenuStateFollowsZoomQualityAndPlaying)
{
    MenuPlayer p;
    // Without a movie only the quality choices can be made.
    ViewMenuState none{};
    none[8] = none[10] = none[12] = 1;
    none[9] = p.host.quality() == 2 ? 1 : 0;
    none[11] = p.host.quality() == 0 ? 1 : 0;
    none[13] = p.host.quality() == 1 ? 1 : 0;
    EXPECT_EQ(p.menu.viewMenuState(), none);
    p.play(movie(8, 3, ""));
    ViewMenuState s = p.menu.viewMenuState();
    EXPECT_EQ(s[0], 1);  // show all: enabled and checked, not zoomed
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[4], 0);  // zoom out needs a zoom
    EXPECT_EQ(s[15], 1); // playing
    EXPECT_EQ(s[16], 0); // rewind: on the first frame
    EXPECT_EQ(s[9], p.host.quality() == 2 ? 1 : 0);
    p.host.stageLayout().zoomBy(StageLayout::kZoomInFactor, nullptr);
    p.tick();
    s = p.menu.viewMenuState();
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[4], 1);
    EXPECT_EQ(s[16], 1);
}

}  // namespace
}  // namespace vx
