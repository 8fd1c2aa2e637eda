// Local shared objects and the settings, as movies use them: files written by one player
// and read by the next, where they live and what their bytes are, the storage question
// answered both ways, damaged files, typed objects made by their classes when read, and the
// paths of long and odd names and domains.

#include "stream/StorageServices.h"

#include "script/PlayerScriptRunner.h"
#include "stream/sharedobject/SharedObjectPaths.h"
#include "stream/sharedobject/SolFile.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/KeyInput.h"
#include "movie/player/LevelNumbers.h"
#include "movie/player/MouseInput.h"
#include "runtime/CString.h"
#include "tests/stream/PointClass.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

// A player with local storage, its data folder pointed at a folder of the test's own.
struct StoragePlayer : test::ScriptedPlayer<> {
    explicit StoragePlayer(std::optional<bool> answer = false) : storage(*player.assembly().storage())
    {
        storage.settings().setAutomaticAnswer(answer);
    }
    // Runs a frame script (and ticks) in a movie of the URL.
    std::string play(const std::string& body, const std::string& url = "http://example.test/games/one.qvm",
                     int ticks = 3)
    {
        const std::string source = "movie version=8 rect=0,8000,0,6000\nscript\n" + body + "\nClipStop\nend\nframe\n";
        EXPECT_TRUE(open(assembleMovie(source), url));
        tick(ticks);
        return take();
    }
    StorageServices& storage;  // the assembly's
};

struct DataFolder {
    DataFolder() : saved(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "")
    {
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    }
    ~DataFolder() { setenv("XDG_DATA_HOME", saved.c_str(), 1); }
    std::string find(const std::string& fileName) const
    {
        for (const auto& e : fs::recursive_directory_iterator(folder.path()))
            if (e.path().filename() == fileName)
                return e.path().string();
        return {};
    }
    test::TempDir folder;
    std::string saved;
};

// so = getLocal("prefs"); trace its `n`; store n + 1; trace the flush's answer.
const char* kCounter = R"(
    push "so" "prefs" 1 "SharedObject"
    VarRead
    push "getLocal"
    MethodCall
    VarWrite
    push "so"
    VarRead
    push "data"
    MemberRead
    push "n"
    MemberRead
    TraceValue
    push "so"
    VarRead
    push "data"
    MemberRead
    push "n" "so"
    VarRead
    push "data"
    MemberRead
    push "n"
    MemberRead
    push 1
    ValueAdd
    MemberWrite
    push 0 "so"
    VarRead
    push "flush"
    MethodCall
    TraceValue
)";

TEST(SharedObjectTest, ADataValueSurvivesTheRunThatStoredIt)
{
    DataFolder data;
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(kCounter), "undefined|true|");
    }
    const std::string file = data.find("prefs.sol");
    ASSERT_FALSE(file.empty());
    // <store root>/<domain>/<path>/<name>.sol
    EXPECT_NE(file.find("/#SharedObjects/"), std::string::npos);
    const std::string tail = "/example.test/games/one.qvm/prefs.sol";
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SolFile::readWhole(file, bytes));
    const std::vector<uint8_t> expected = {
        0x00, 0xBF, 0, 0, 0, 0x22, 'W', 'X', 'S', 'O', 0, 4, 0, 0, 0, 0, 0, 5, 'p', 'r', 'e', 'f', 's',
        0, 0, 0, 0, 0, 1, 'n', 0, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);  // n is NaN: undefined + 1
    {
        StoragePlayer second;
        EXPECT_EQ(second.play(kCounter), "NaN|true|");
    }
    // Two getLocal calls with one name meet one object.
    StoragePlayer third;
    EXPECT_EQ(third.play(R"(
        push "prefs" 1 "SharedObject"
        VarRead
        push "getLocal"
        MethodCall
        push "prefs" 1 "SharedObject"
        VarRead
        push "getLocal"
        MethodCall
        StrictEqual
        TraceValue
        push true "/" "prefs" 3 "SharedObject"
        VarRead
        push "getLocal"
        MethodCall
        TraceValue
    )"),
              "true|null|");
}

// A name, or a folder of the movie's address, spelled in another case names the same object
// in the next run as it does within one run: the stored file is found, read and written
// again where it is.
TEST(SharedObjectTest, ANameInAnotherCaseFindsTheStoredObject)
{
    DataFolder data;
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(test::MiniScript::compile(R"(
            so = SharedObject.getLocal("Prefs");
            so.data.v = "kept";
            trace(so.flush());
            trace(SharedObject.getLocal("prefs") === so);)"),
                             "http://example.test/Games/One.qvm"),
                  "true|true|");
    }
    {
        StoragePlayer second;
        EXPECT_EQ(second.play(test::MiniScript::compile(R"(
            so = SharedObject.getLocal("prefs");
            trace(so.data.v);
            so.data.w = 2;
            trace(so.flush());)"),
                              "http://example.test/games/one.qvm"),
                  "kept|true|");
    }
    StoragePlayer third;
    EXPECT_EQ(third.play(test::MiniScript::compile(R"(
        so = SharedObject.getLocal("PREFS");
        trace(so.data.v + so.data.w);)"),
                         "http://example.test/GAMES/one.qvm"),
              "kept2|");
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(data.folder.path()))
        files += e.path().filename() == "Prefs.sol" || e.path().filename() == "prefs.sol" ||
                 e.path().filename() == "PREFS.sol";
    EXPECT_EQ(files, 1);
}

// The host's name in another case is the same domain: its objects count against the one
// limit of 100 KB, and each movie finds what the other stored.
TEST(SharedObjectTest, AHostNameInAnotherCaseSharesTheDomainsLimit)
{
    DataFolder data;
    const std::string store = R"(
        s = "abcdefgh";
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        so.data.text = s;
        trace(so.flush());)";
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(test::MiniScript::compile("so = SharedObject.getLocal(\"one\", \"/\");" + store),
                             "http://Example.Test/a.qvm"),
                  "true|");
    }
    StoragePlayer second;
    EXPECT_EQ(second.play(test::MiniScript::compile(R"(
        trace(SharedObject.getLocal("one", "/").data.text.length);
        so = SharedObject.getLocal("two", "/");)" + store),
                          "http://example.test/b.qvm"),
              "65536|pending|");
}

// Every spelling of a host reaches every object its domain stored: two movies of two
// spellings that start before either has stored anything store into one folder, and objects
// that earlier runs left in two folders of two spellings are both found from either.
TEST(SharedObjectTest, EverySpellingOfAHostReachesAllTheDomainsObjects)
{
    DataFolder data;
    const std::string readBoth = R"(
        trace(SharedObject.getLocal("one", "/").data.n);
        trace(SharedObject.getLocal("two", "/").data.n);)";
    auto domainFolders = [&] {
        std::vector<std::string> names;
        const std::string one = data.find("one.sol");
        if (one.empty())
            return names;
        const fs::path root = fs::path(one).parent_path().parent_path();
        for (const auto& e : fs::directory_iterator(root))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    {
        // Both stay open, so neither file is written before both objects are made.
        StoragePlayer upper;
        EXPECT_EQ(upper.play(test::MiniScript::compile("so = SharedObject.getLocal(\"one\", \"/\"); so.data.n = 1;"),
                             "http://WWW.A.TEST/g.qvm"),
                  "");
        StoragePlayer lower;
        EXPECT_EQ(lower.play(test::MiniScript::compile("so = SharedObject.getLocal(\"two\", \"/\"); so.data.n = 2;"),
                             "http://www.a.test/g.qvm"),
                  "");
    }
    EXPECT_EQ(domainFolders(), std::vector<std::string>{"www.a.test"});
    for (const char* url : {"http://WWW.A.TEST/g.qvm", "http://www.a.test/g.qvm", "http://Www.A.Test/g.qvm"}) {
        StoragePlayer p;
        EXPECT_EQ(p.play(test::MiniScript::compile(readBoth), url), "1|2|") << url;
    }

    // As an earlier run left them: "one" under one spelling, "two" under another.
    const fs::path lowerFolder = fs::path(data.find("one.sol")).parent_path();
    const fs::path upperFolder = lowerFolder.parent_path() / "WWW.A.TEST";
    fs::create_directory(upperFolder);
    fs::rename(lowerFolder / "one.sol", upperFolder / "one.sol");
    ASSERT_EQ(domainFolders(), (std::vector<std::string>{"WWW.A.TEST", "www.a.test"}));
    for (const char* url : {"http://WWW.A.TEST/g.qvm", "http://www.a.test/g.qvm", "http://Www.A.Test/g.qvm"}) {
        StoragePlayer p;
        EXPECT_EQ(p.play(test::MiniScript::compile(readBoth), url), "1|2|") << url;
    }

    // Both folders are the domain's: the settings panel counts them both, and a limit of
    // nothing chosen there deletes them both.
    {
        StoragePlayer p;
        EXPECT_EQ(p.play(test::MiniScript::compile(readBoth + "System.showSettings(1);"), "http://www.a.test/g.qvm"),
                  "1|2|");
        MoviePlayer* dialog = CorePlayer::findLevel(p.host.levels(), kReservedLevel);
        ScriptObject* root = dialog ? p.runner.sandbox().clipObjectFor(dialog) : nullptr;
        PropertySlot* slot = root ? root->findSlotByName("panelMessage") : nullptr;
        char* message = slot ? slot->value.toUtf8Copy() : nullptr;
        EXPECT_STREQ(message ? message : "", "Stored by www.a.test: 2 KB. It may keep 100 KB.");
        textFree(message);
        // "None", the first of the limits in the dialog centred in the 400 x 300 stage.
        const int32_t x = (400 - 215) / 2 + 5 + 20, y = (300 - 138) / 2 + 86 + 9;
        p.host.handleMouseMove(x, y);
        p.host.handleMouseDown(x, y);
        p.host.handleMouseUp(x, y);
        p.tick();
    }
    EXPECT_TRUE(data.find("one.sol").empty());
    EXPECT_TRUE(data.find("two.sol").empty());
}

// Spellings of one local path name one object: what each of them stores is kept.
TEST(SharedObjectTest, SpellingsOfOneLocalPathMeetOneObject)
{
    DataFolder data;
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(test::MiniScript::compile(R"(
            a = SharedObject.getLocal("s", "/games");
            b = SharedObject.getLocal("s", "/games/");
            c = SharedObject.getLocal("s", "games");
            trace(a === b);
            trace(a === c);
            a.data.fromA = 1;
            b.data.fromB = 2;
            trace(b.flush());
            r = SharedObject.getLocal("r", "/");
            trace(SharedObject.getLocal("r", "") === r);)")),
                  "true|true|true|true|");
    }
    StoragePlayer next;
    EXPECT_EQ(next.play(test::MiniScript::compile(R"(
        so = SharedObject.getLocal("s", "/games");
        trace(so.data.fromA + so.data.fromB);)")),
              "3|");
}

// The flush asks for more room than the domain's 100 KB; the answer arrives as onStatus.
TEST(SharedObjectTest, AFlushOverTheLimitAsksAndIsAnsweredBothWays)
{
    const char* body = R"(
        push "so" "big" 1 "SharedObject"
        VarRead
        push "getLocal"
        MethodCall
        VarWrite
        push "so"
        VarRead
        push "onStatus"
        FuncDefine "" "info"
          push "info"
          VarRead
          push "code"
          MemberRead
          TraceValue
        end
        MemberWrite
        push "so"
        VarRead
        push "data"
        MemberRead
        push "x" "ab"
        MemberWrite
        push 200000 1 "so"
        VarRead
        push "flush"
        MethodCall
        TraceValue
    )";
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        DataFolder data;
        StoragePlayer player(yes);
        EXPECT_EQ(player.play(body),
                  yes ? "pending|SharedObject.Flush.Success|" : "pending|SharedObject.Flush.Failed|");
        // The answer is kept for the domain: 200,000 bytes need the 1,000 KB step.
        StorageServices& s = player.storage;
        const SecurityContext* context = player.host.level0()->securityContext();
        EXPECT_EQ(s.settings().storageLimit(context), yes ? 1000 * 1024 : 100 * 1024);
    }
}

// A Point stored in a local shared object comes back in the next run made by its class: the
// constructor, run as getLocal reads the file, sees the movie's globals, its root and the
// members read.
TEST(SharedObjectTest, ATypedObjectStoredIsMadeByItsClassInTheNextRun)
{
    DataFolder data;
    // so = getLocal("shapes"); trace data.p's x and whether it is a Point; store pt as p.
    const std::string body = test::kPointClass + R"(
        push "so" "shapes" 1 "SharedObject"
        VarRead
        push "getLocal"
        MethodCall
        VarWrite
        push "p" "so"
        VarRead
        push "data"
        MemberRead
        push "p"
        MemberRead
        VarWrite
        push "read " "p"
        VarRead
        push "Point"
        VarRead
        IsInstance
        ValueAdd
        push " "
        ValueAdd
        push "p"
        VarRead
        push "x"
        MemberRead
        ValueAdd
        TraceValue
        push "so"
        VarRead
        push "data"
        MemberRead
        push "p" "pt"
        VarRead
        MemberWrite
    )";
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(body), "ctor function 2 g undefined r|read false undefined|");
    }
    StoragePlayer second;
    EXPECT_EQ(second.play(body), "ctor function 2 g undefined r|ctor function 2 g 4 r|read true 4|");
}

// An XML document kept in a shared object comes back as a document of the same markup, and
// a value whose conversion changes the object being written (an array length's valueOf
// adding members) is written without reading the object's old slots.
TEST(SharedObjectTest, DocumentsAndObjectsChangedWhileWrittenAreKept)
{
    DataFolder data;
    const std::string body = test::MiniScript::compile(R"(
        so = SharedObject.getLocal("docs");
        d = so.data.doc;
        trace(d instanceof XML);
        trace(d.firstChild.nodeName);
        trace(d.firstChild.attributes.b);
        trace(d.firstChild.firstChild.nodeName);
        trace(so.data.grown.a + so.data.grown.z + so.data.grown.i1);
        so.data.doc = new XML("<a b='1'><c/></a>");
        grown = { a: 1 };
        length = new Object();
        n = 0;
        length.valueOf = function() {
            n = n + 1; grown["b" + n] = n; grown["c" + n] = n; grown["d" + n] = n; grown["e" + n] = n;
            grown["f" + n] = n; grown["g" + n] = n; grown["h" + n] = n; grown["i" + n] = n;
            return 1;
        };
        list = new Array();
        list.length = length;
        grown.list = list;
        grown.z = 26;
        so.data.grown = grown;
        trace(so.flush());
    )");
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(body), "false|undefined|undefined|undefined|NaN|true|");
    }
    StoragePlayer second;
    EXPECT_EQ(second.play(body), "true|a|1|c|28|true|");
}

TEST(SharedObjectTest, SettingsSurviveARestart)
{
    DataFolder data;
    {
        StoragePlayer player;
        player.play("push 1\nDiscard");
        SettingsManager& settings = player.storage.settings();
        EXPECT_EQ(settings.getGlobalInt("gain"), 50);
        EXPECT_EQ(settings.storageLimit(player.host.level0()->securityContext()), 102400);
        settings.setGlobalSetting("gain", ScriptValue::smallInteger(75));
    }
    StoragePlayer player;
    player.play("push 1\nDiscard");
    EXPECT_EQ(player.storage.settings().getGlobalInt("gain"), 75);
}

// A game keeps its moves as a linked list, each move holding the one before. A list that
// nests deeper than a file may hold is refused whole: flush answers false and the last
// save stays as it was, rather than a save cut at that depth being reported written.
TEST(SharedObjectTest, DataNestedTooDeepIsRefusedNotCut)
{
    DataFolder data;
    // list = null; for (i = 0; i < count; i++) list = {move: i, prev: list};
    auto movesList = [](int count) {
        const std::string n = std::to_string(count);
        return "push \"list\" null\nVarWrite\npush \"i\" 0\nVarWrite\nloop" + n + ":\npush \"i\"\nVarRead\npush " +
               n + "\nValueLess\nBoolNot\nBranchIf done" + n + "\npush \"list\" \"move\" \"i\"\nVarRead\npush \"prev\" "
               "\"list\"\nVarRead\npush 2\nObjectBuild\nVarWrite\npush \"i\" \"i\"\nVarRead\nInc\nVarWrite\n"
               "Branch loop" + n + "\ndone" + n + ":\n";
    };
    {
        StoragePlayer player;
        EXPECT_EQ(player.play(test::MiniScript::compile(R"(
            so = SharedObject.getLocal("moves");
            so.data.saved = "first";
            trace(so.flush());)") +
                                  movesList(100) + test::MiniScript::compile(R"(
            so.data.last = list;
            trace(so.flush());
            so.data.saved = "second";)") +
                                  movesList(1500) + test::MiniScript::compile(R"(
            so.data.last = list;
            trace(so.flush());)")),
                  "true|true|false|");
    }
    StoragePlayer next;
    EXPECT_EQ(next.play(test::MiniScript::compile(R"(
        so = SharedObject.getLocal("moves");
        trace(so.data.saved);
        trace(so.data.last.move);
        trace(so.data.last.prev.move);)")),
              "first|99|98|");
}

// Twelve saves each ask for more room than the domain has. The first answer (yes) gives
// room for six; the other questions are then answered at once, and the saves told they
// failed try again from their status handlers, which asks anew (yes again: all are kept).
TEST(SharedObjectTest, SavesThatFailedMayAskAgainFromTheirStatusHandlers)
{
    DataFolder data;
    StoragePlayer player(true);
    std::string script = R"(
        s = "0123456789";
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        save = function(name) {
            var so = SharedObject.getLocal(name);
            so.data.s = s;
            so.onStatus = function(info) { trace(info.code); this.flush(); };
            trace(so.flush());
        };)";
    for (int i = 0; i < 12; ++i)
        script += "save(\"o" + std::to_string(i) + "\");";
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += "pending|";
    for (const char* code : {"Success", "Success", "Success", "Success", "Success", "Success", "Failed", "Failed",
                             "Failed", "Failed", "Failed", "Failed", "Success", "Success", "Success", "Success",
                             "Success", "Success"})
        expected += std::string("SharedObject.Flush.") + code + "|";
    EXPECT_EQ(player.play(test::MiniScript::compile(script), "http://example.test/games/one.qvm", 8), expected);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(data.find("o" + std::to_string(i) + ".sol").empty()) << i;
}

// The settings live in shared objects of the settings site's folder. A movie of that
// folder that is not the trusted settings site itself (here one loaded over http) may use
// no shared object of the site's domain: it would meet the player's own settings.
TEST(SharedObjectTest, OnlyTheSettingsSiteUsesObjectsOfItsFolder)
{
    DataFolder data;
    StoragePlayer player;
    // The store holds the user's settings (a trusted folder among them).
    player.play("push 1\nDiscard");
    player.storage.settings().initGlobalDefaults();
    ASSERT_FALSE(data.find("settings.sol").empty());
    const std::string siteMovie = "http://www.kestravo.example/support/vexilplayer/sys/own.qvm";
    // (A version-6 movie traces undefined as an empty text.)
    using Case = std::pair<const char*, const char*>;  // version, trace
    for (const auto& [version, expected] : {Case{"6", "SharedObject.Failed|null||SharedObject.Failed|null|"},
                                            Case{"8", "SharedObject.Failed|null|undefined|SharedObject.Failed|null|"}}) {
        StoragePlayer other;
        const std::string source = std::string("movie version=") + version +
                                   " rect=0,8000,0,6000\nscript\n" + test::MiniScript::compile(R"(
            System.exactSettings = false;
            System.onStatus = function(info) { trace(info.code); };
            so = SharedObject.getLocal("settings", "/support/vexilplayer/sys");
            trace(so);
            trace(so.data.trustedPaths);
            other = SharedObject.getLocal("other", "/support/vexilplayer/sys");
            trace(other);)") + "\nClipStop\nend\nframe\n";
        ASSERT_TRUE(other.open(assembleMovie(source), siteMovie));
        other.tick(2);
        EXPECT_EQ(other.take(), expected) << version;
    }
    // Elsewhere on that host, or in a folder of that name on another host, objects work.
    StoragePlayer elsewhere;
    EXPECT_EQ(elsewhere.play(test::MiniScript::compile(R"(
        trace(SharedObject.getLocal("prefs") == null);)"),
                             "http://www.kestravo.example/games/one.qvm"),
              "false|");
    StoragePlayer otherHost;
    EXPECT_EQ(otherHost.play(test::MiniScript::compile(R"(
        trace(SharedObject.getLocal("settings", "/support/vexilplayer/sys") == null);)"),
                             "http://example.test/support/vexilplayer/sys/own.qvm"),
              "false|");
}

// System.exactSettings = false before the first shared object: the movie of www.d.test
// keeps its objects under its superdomain d.test, where its sister sites find them; the
// choice is then fixed.
TEST(SharedObjectTest, ExactSettingsChooseTheDomainOfTheObjects)
{
    for (const char* version : {"7", "8"}) {
        SCOPED_TRACE(version);
        DataFolder data;
        StoragePlayer player;
        const std::string source = std::string("movie version=") + version + " rect=0,8000,0,6000\nscript\n" +
                                   test::MiniScript::compile(R"(
            System.exactSettings = false;
            so = SharedObject.getLocal("prefs", "/");
            so.data.x = 1;
            trace(so.flush());
            System.exactSettings = true;
            trace(System.exactSettings);
            System.showSettings(1);)") +
                                   "\nClipStop\nend\nframe\n";
        ASSERT_TRUE(player.open(assembleMovie(source), "http://www.d.test/games/one.qvm"));
        player.tick(2);
        EXPECT_EQ(player.take(), "true|false|");
        // The settings panel speaks of that domain and what it keeps.
        MoviePlayer* dialog = CorePlayer::findLevel(player.host.levels(), kReservedLevel);
        ScriptObject* root = dialog ? player.runner.sandbox().clipObjectFor(dialog) : nullptr;
        PropertySlot* slot = root ? root->findSlotByName("panelMessage") : nullptr;
        char* text = slot ? slot->value.toUtf8Copy() : nullptr;
        EXPECT_STREQ(text, "Stored by d.test: 1 KB. It may keep 100 KB.");
        textFree(text);
        const std::string file = data.find("prefs.sol");
        const std::string tail = "/d.test/prefs.sol";
        ASSERT_GT(file.size(), tail.size());
        EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    }
}

// A game on the maker's own host keeps its objects under the maker's domain, beside the
// player's settings. When the user lowers its limit below what it keeps, its objects go;
// the settings stay.
TEST(SharedObjectTest, ALimitLoweredOnTheMakersDomainKeepsTheSettings)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    player.play(test::MiniScript::compile(R"(
        System.exactSettings = false;
        so = SharedObject.getLocal("big");
        s = "0123456789";
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        so.data.s = s;
        trace(so.flush());
        System.showSettings(1);)"),
                "http://www.kestravo.example/games/one.qvm", 2);
    ASSERT_TRUE(player.storage.settings().dialogShown());
    ASSERT_FALSE(data.find("big.sol").empty());
    ASSERT_FALSE(data.find("settings.sol").empty());
    const int32_t left = (400 - 215) / 2, top = (300 - 138) / 2;
    const int32_t x = left + 5 + 41 + 20, y = top + 86 + 9;  // "10 KB"
    player.host.handleMouseMove(x, y);
    player.host.handleMouseDown(x, y);
    player.host.handleMouseUp(x, y);
    player.tick();
    EXPECT_TRUE(data.find("big.sol").empty());
    EXPECT_FALSE(data.find("settings.sol").empty());
    EXPECT_EQ(player.storage.settings().storageLimit(player.storage.objects().objects().back()->context), 10 * 1024);
}

// Local movies share one limit, with network access or without: the settings panel counts
// what both kinds keep and lowering the limit deletes the objects of both.
TEST(SharedObjectTest, TheLocalLimitCoversBothLocalSandboxes)
{
    DataFolder data;
    const std::string store = test::MiniScript::compile(R"(
        so = SharedObject.getLocal(name);
        s = "0123456789";
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
        so.data.s = s;
        trace(so.flush());)");
    {
        StoragePlayer network;
        const std::string source = "movie version=8 rect=0,8000,0,6000\nattributes 1\nscript\npush \"name\" "
                                   "\"net\"\nVarWrite\n" + store + "\nClipStop\nend\nframe\n";
        ASSERT_TRUE(network.open(assembleMovie(source), "file:///games/net.qvm"));
        network.tick(2);
        EXPECT_EQ(network.take(), "true|");
    }
    StoragePlayer player(std::nullopt);
    EXPECT_EQ(player.play("push \"name\" \"file\"\nVarWrite\n" + store + test::MiniScript::compile(R"(
                              System.showSettings(1);)"),
                          "file:///games/file.qvm", 2),
              "true|");
    ASSERT_FALSE(data.find("net.sol").empty());
    ASSERT_FALSE(data.find("file.sol").empty());
    MoviePlayer* dialog = CorePlayer::findLevel(player.host.levels(), kReservedLevel);
    ScriptObject* root = dialog ? player.runner.sandbox().clipObjectFor(dialog) : nullptr;
    auto panelText = [&] {
        PropertySlot* slot = root ? root->findSlotByName("panelMessage") : nullptr;
        char* text = slot ? slot->value.toUtf8Copy() : nullptr;
        const std::string out = text ? text : "";
        textFree(text);
        return out;
    };
    EXPECT_EQ(panelText(), "Stored by local: 41 KB. It may keep 100 KB.");
    const int32_t left = (400 - 215) / 2, top = (300 - 138) / 2;
    const int32_t x = left + 5 + 41 + 20, y = top + 86 + 9;  // "10 KB"
    player.host.handleMouseMove(x, y);
    player.host.handleMouseDown(x, y);
    player.host.handleMouseUp(x, y);
    player.tick();
    EXPECT_TRUE(data.find("net.sol").empty());
    EXPECT_TRUE(data.find("file.sol").empty());
    EXPECT_EQ(panelText(), "Stored by local: 0 KB. It may keep 10 KB.");
}

// An invalid date (a time never set right) comes back invalid, not as the first moment
// of 1970.
TEST(SharedObjectTest, AnInvalidDateStaysInvalid)
{
    DataFolder data;
    {
        StoragePlayer player;
        EXPECT_EQ(player.play(test::MiniScript::compile(R"(
            so = SharedObject.getLocal("dates");
            so.data.never = new Date(NaN);
            so.data.start = new Date(0);
            trace(so.flush());)")),
                  "true|");
    }
    StoragePlayer next;
    EXPECT_EQ(next.play(test::MiniScript::compile(R"(
        so = SharedObject.getLocal("dates");
        trace(so.data.never instanceof Date);
        trace(so.data.never.getTime());
        trace(so.data.start.getTime());)")),
              "true|NaN|0|");
}

TEST(SharedObjectTest, ADamagedFileLoadsNothingAndIsReplaced)
{
    DataFolder data;
    {
        StoragePlayer first;
        first.play(kCounter);
    }
    const std::string file = data.find("prefs.sol");
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SolFile::readWhole(file, bytes));
    // Cut inside the member: the file is damaged, not short.
    for (size_t cut : {bytes.size() - 3, size_t(12), size_t(3)}) {
        SCOPED_TRACE(cut);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(cut));
        }
        StoragePlayer player;
        EXPECT_EQ(player.play(kCounter), "undefined|true|");
    }
}

TEST(SharedObjectTest, PathsOfNamesAndDomains)
{
    DataFolder data;
    struct Case {
        const char* url;
        const char* name;
        const char* localPath;  // null: none
        const char* relative;   // unescaped relative path; null: refused
        const char* key;
    };
    const Case cases[] = {
        {"http://d.example/games/one.qvm", "prefs", nullptr, "d.example/games/one.qvm/prefs.sol",
         "/d.example/prefs/games/one.qvm"},
        {"http://d.example/games/one.qvm?x=1", "a/b", "/games", "d.example/games/#a/b.sol", "/d.example/#a/b/games"},
        {"http://localhost/x.qvm", "p", nullptr, "#localhost/x.qvm/p.sol", "/#localhost/p/x.qvm"},
        {"file:///home/u/g/one.qvm", "p", nullptr, "localhost/home/u/g/one.qvm/p.sol", "/localhost/p/home/u/g/one.qvm"},
        {"file:///home/u/g/one.qvm", "p", "/home/u", "localhost/home/u/p.sol", "/localhost/p/home/u"},
        // A local path must be the movie's own folder (case counts for local files).
        {"file:///home/u/g/one.qvm", "p", "/home/U", nullptr, nullptr},
        {"http://d.example/games/one.qvm", "p", "/other", nullptr, nullptr},
        // Names that could leave the folder, or that the rule refuses.
        {"http://d.example/g.qvm", "../p", nullptr, nullptr, nullptr},
        {"http://d.example/g.qvm", "a/../../p", nullptr, nullptr, nullptr},
        {"http://d.example/g.qvm", "a b", nullptr, nullptr, nullptr},
        {"http://d.example/g.qvm", "a#b", nullptr, nullptr, nullptr},
        {"http://d.example/g.qvm", "a//b", nullptr, nullptr, nullptr},
        {"http://d.example/g.qvm", "", nullptr, nullptr, nullptr},
        // A host that is no folder name.
        {"http://../g.qvm", "p", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.name);
        SecurityContext context;
        context.url = c.url;
        ObjectPaths paths;
        const bool ok = SharedObject::resolvePath(&context, std::string(), c.name,
                                                  c.localPath ? std::optional<std::string>(c.localPath) : std::nullopt,
                                                  false, false, paths);
        ASSERT_EQ(ok, c.relative != nullptr);
        if (!ok)
            continue;
        EXPECT_EQ(paths.relativePath, c.relative);
        EXPECT_EQ(paths.key, c.key);
        EXPECT_EQ(paths.currentFile.compare(0, data.folder.path().size(), data.folder.path()), 0);
    }
}

// A movie from a host given by its address in brackets has the default limit of any domain,
// so its saves need no question and are read back by the next run, and the settings panel
// shows and changes that domain's limit.
TEST(SharedObjectTest, AMovieOfAnAddressHostKeepsItsData)
{
    DataFolder data;
    const std::string url = "http://[::1]:8080/games/one.qvm";
    {
        StoragePlayer first;
        EXPECT_EQ(first.play(kCounter + test::MiniScript::compile("System.showSettings(1);"), url),
                  "undefined|true|");
        const SecurityContext* context = first.host.level0()->securityContext();
        EXPECT_EQ(first.storage.settings().storageLimit(context), 100 * 1024);
        MoviePlayer* dialog = CorePlayer::findLevel(first.host.levels(), kReservedLevel);
        ScriptObject* root = dialog ? first.runner.sandbox().clipObjectFor(dialog) : nullptr;
        PropertySlot* slot = root ? root->findSlotByName("panelMessage") : nullptr;
        char* text = slot ? slot->value.toUtf8Copy() : nullptr;
        EXPECT_STREQ(text ? text : "", "Stored by [::1]: 1 KB. It may keep 100 KB.");
        textFree(text);
        // "1 MB" in the dialog, centred in the 400 x 300 stage.
        const int32_t x = (400 - 215) / 2 + 5 + 3 * 41 + 20, y = (300 - 138) / 2 + 86 + 9;
        first.host.handleMouseMove(x, y);
        first.host.handleMouseDown(x, y);
        first.host.handleMouseUp(x, y);
        first.tick();
        EXPECT_EQ(first.storage.settings().storageLimit(context), 1000 * 1024);
    }
    EXPECT_FALSE(data.find("prefs.sol").empty());
    StoragePlayer second;
    EXPECT_EQ(second.play(kCounter, url), "NaN|true|");
}

TEST(SharedObjectTest, EscapingAndLongPaths)
{
    EXPECT_EQ(SharedObjectPaths::escapePath("d/caf\xE9.sol"), "d/cafE#9.sol");
    EXPECT_EQ(SharedObjectPaths::escapePath("\xE9\xE8"), "\xE9\xE8");
    const std::string cut = SharedObjectPaths::escapePath(std::string(600, 'a'));
    std::string pieces(89, 'a');
    pieces.append("#/").append(255, 'a').append("#/").append(256, 'a');
    EXPECT_EQ(cut, pieces);
    EXPECT_EQ(SharedObjectPaths::pathHash("Ab"), SharedObjectPaths::pathHash("aB"));
    EXPECT_EQ(SharedObjectPaths::pathHash("a").size(), 16u);
    EXPECT_EQ(SharedObjectPaths::pathHash("a"), "0000006100000061");

    // A path past the limit is stored in the hashed form, found again by its tag 3.
    DataFolder data;
    const std::string folder(240, 'f');
    const std::string url = "http://d.example/" + folder + "/one.qvm";
    {
        StoragePlayer player;
        EXPECT_EQ(player.play(kCounter, url), "undefined|true|");
    }
    const std::string file = data.find("00000001.sol");
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.find("/d.example/##"), std::string::npos);
    std::string stored;
    ASSERT_TRUE(SolFile::readTag3Path(file, stored));
    EXPECT_EQ(stored, "d.example/" + folder + "/one.qvm/prefs.sol");
    StoragePlayer again;
    EXPECT_EQ(again.play(kCounter, url), "NaN|true|");
}

// A stage too small for the dialog answers the question at once: the flush fails.
TEST(SharedObjectTest, ASmallStageAnswersTheStorageQuestionAtOnce)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    const std::string source = R"(movie version=8 rect=0,4000,0,2000
script
  push "so" "big" 1 "SharedObject"
  VarRead
  push "getLocal"
  MethodCall
  VarWrite
  push "so"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "info"
    VarRead
    push "code"
    MemberRead
    TraceValue
  end
  MemberWrite
  push 200000 1 "so"
  VarRead
  push "flush"
  MethodCall
  TraceValue
  ClipStop
end
frame
)";
    ASSERT_TRUE(player.open(assembleMovie(source), "http://d.example/g.qvm"));
    player.tick(3);
    EXPECT_EQ(player.take(), "pending|SharedObject.Flush.Failed|");
}

// While the dialog is up it has the keys: the focused field loses the focus and gets it
// back once the last question is answered.
TEST(SharedObjectTest, TheDialogTakesTheKeyboardFocusAndGivesItBack)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    const std::string source = "movie version=8 rect=0,8000,0,6000\n"
                               "font 1 chars=\" \" device\n"
                               "edittext 2 bounds=0,2000,0,400 font=1 height=300 text=\"\"\n"
                               "place2 1 id=2 name=\"f\"\n"
                               "script\n" +
                               test::MiniScript::compile(R"(Selection.setFocus("f"); System.showSettings(1);)") +
                               "ClipStop\nend\nframe\n";
    ASSERT_TRUE(player.open(assembleMovie(source), "http://example.test/f.qvm"));
    KeyInput& keys = player.host.keyInput();
    SettingsManager& settings = player.storage.settings();
    player.tick(2);
    ASSERT_TRUE(settings.dialogShown());
    EXPECT_EQ(keys.focusObject(), nullptr);
    ScriptValue ok;
    ok.setStringVersioned(&player.runner.sandbox(), "ok", 8);
    settings.answer(ok);
    player.tick(2);
    EXPECT_FALSE(settings.dialogShown());
    ASSERT_NE(keys.focusObject(), nullptr);
    EXPECT_EQ(keys.focusObject()->name, "f");
}

// While the dialog is up, Tab walks its controls only: the movie's button behind it is
// neither reached nor pressed by Enter.
TEST(SharedObjectTest, TabWalksOnlyTheDialogWhileItIsUp)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    player.play(test::MiniScript::compile(R"(
        c = _root.createEmptyMovieClip("c", 1);
        c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(60, 0); c.lineTo(60, 30); c.lineTo(0, 30);
        c.endFill();
        c.onRelease = function() { trace("pressed behind the dialog"); };
        System.showSettings(1);)"),
                "http://example.test/t.qvm", 2);
    ASSERT_TRUE(player.storage.settings().dialogShown());
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse("1 key 9\n1 key 13\n", error)) << error;
    input.applyThrough(player.host, 1);
    player.tick();
    EXPECT_EQ(player.take(), "");
    const DisplayObject* level = player.host.keyInput().keyboardFocus().object;
    while (level && level->parent && level->parent->parent)
        level = level->parent;
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->depth, kReservedLevel);
}

// The player's settings page opens in the user's language when the site has a page in it,
// else in English.
TEST(SharedObjectTest, TheSettingsPageOpensInTheUsersLanguage)
{
    // The locale the test found comes back however the test ends.
    struct LocaleScope {
        LocaleScope() : had(std::getenv("LC_ALL") != nullptr), saved(had ? std::getenv("LC_ALL") : "") {}
        ~LocaleScope() { had ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL"); }
        bool had;
        std::string saved;
    } scope;
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"zh_HK.UTF-8", "zh-TW"}, {"zh_CN", "zh-CN"}, {"ja_JP", "ja"},
        {"pt_BR.UTF-8", "en"}, {"el_GR.UTF-8", "en"},    {"C", "en"},
    };
    for (const auto& [locale, language] : cases) {
        setenv("LC_ALL", locale, 1);
        StoragePlayer player;
        player.play(test::MiniScript::compile("System.showSettings(4);"));
        ASSERT_EQ(player.host.window().hostOperations.size(), 1u) << locale;
        const std::string& line = player.host.window().hostOperations.front();
        const std::string page = std::string("/go/player_settings_") + language + " _blank";
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), page.size())), page) << locale;
    }
}

// A movie that hid the cursor (it draws its own) still shows the pointer while the
// settings dialog is up, and hides it again once the dialog is gone.
TEST(SharedObjectTest, TheDialogShowsTheCursorAMovieHid)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    player.play(test::MiniScript::compile(R"(Mouse.hide(); System.showSettings(1);)"), "http://example.test/h.qvm",
                2);
    SettingsManager& settings = player.storage.settings();
    ASSERT_TRUE(settings.dialogShown());
    EXPECT_NE(player.host.mouseInput().readUseHandCursor(), MouseInput::kHidden);
    ScriptValue ok;
    ok.setStringVersioned(&player.runner.sandbox(), "ok", 8);
    settings.answer(ok);
    player.tick(2);
    EXPECT_FALSE(settings.dialogShown());
    EXPECT_EQ(player.host.mouseInput().readUseHandCursor(), MouseInput::kHidden);
}

// The settings panel as a user works it: the local storage panel's choice of 10 KB
// becomes the domain's limit and deletes what the domain kept beyond it; the privacy tab
// and its Allow remember the answer for the domain; OK closes. All of it holds in the
// next run.
TEST(SharedObjectTest, TheSettingsPanelsChoicesBecomeTheDomainsSettings)
{
    DataFolder data;
    const std::string url = "http://example.test/games/one.qvm";
    // The dialog's corner in a 400 x 300 stage; its controls in dialog pixels.
    const int32_t left = (400 - 215) / 2, top = (300 - 138) / 2;
    // What the panel says (its text's variable on the dialog's root).
    auto panelText = [](StoragePlayer& player) {
        MoviePlayer* dialog = CorePlayer::findLevel(player.host.levels(), kReservedLevel);
        ScriptObject* root = dialog ? player.runner.sandbox().clipObjectFor(dialog) : nullptr;
        PropertySlot* slot = root ? root->findSlotByName("panelMessage") : nullptr;
        char* text = slot ? slot->value.toUtf8Copy() : nullptr;
        const std::string out = text ? text : "";
        textFree(text);
        return out;
    };
    auto click = [&](StoragePlayer& player, int32_t x, int32_t y) {
        player.host.handleMouseMove(left + x, top + y);
        player.host.handleMouseDown(left + x, top + y);
        player.host.handleMouseUp(left + x, top + y);
        player.tick();
    };
    {
        StoragePlayer player(std::nullopt);
        player.play(test::MiniScript::compile(R"(
            var so = SharedObject.getLocal("big");
            var s = "0123456789";
            s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
            s = s + s; s = s + s; s = s + s; s = s + s; s = s + s;
            so.data.s = s;
            trace(so.flush());
            System.showSettings(1);)"),
                    url, 2);
        SettingsManager& settings = player.storage.settings();
        ASSERT_TRUE(settings.dialogShown());
        ASSERT_FALSE(data.find("big.sol").empty());
        const SecurityContext* context = player.host.level0()->securityContext();
        EXPECT_EQ(panelText(player), "Stored by example.test: 21 KB. It may keep 100 KB.");
        click(player, 5 + 41 + 20, 86 + 9);  // "10 KB"
        EXPECT_EQ(settings.storageLimit(context), 10 * 1024);
        EXPECT_TRUE(data.find("big.sol").empty());
        EXPECT_EQ(panelText(player), "Stored by example.test: 0 KB. It may keep 10 KB.");
        EXPECT_TRUE(settings.dialogShown());
        click(player, 5 + 25, 24 + 9);   // the "Privacy" tab
        click(player, 5 + 20, 86 + 9);   // "Allow"
        EXPECT_TRUE(settings.getDomainSetting(context, "allow").content().booleanValue());
        EXPECT_EQ(panelText(player), "Camera and microphone for example.test: allowed.");
        click(player, 75 + 32, 108 + 11);  // "OK"
        player.tick();
        EXPECT_FALSE(settings.dialogShown());
    }
    StoragePlayer next(std::nullopt);
    next.play("push 1\nDiscard", url);
    SettingsManager& settings = next.storage.settings();
    const SecurityContext* context = next.host.level0()->securityContext();
    EXPECT_EQ(settings.storageLimit(context), 10 * 1024);
    settings.ensureDomainDefaults(context);
    EXPECT_TRUE(settings.getDomainSetting(context, "allow").content().booleanValue());
    EXPECT_EQ(settings.getGlobalInt("panel"), 0);  // the tab shown last
}

// In a view that scales the stage the dialog still shows one of its pixels per view
// pixel, centred in the view.
TEST(SharedObjectTest, TheDialogIsPlacedUnscaledInAScaledView)
{
    DataFolder data;
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        StoragePlayer player(std::nullopt);
        player.host.window().setViewSize(400 * scale, 300 * scale);
        const std::string source = "movie version=8 rect=0,8000,0,6000\nscript\n" +
                                   test::MiniScript::compile("System.showSettings(1);") + "ClipStop\nend\nframe\n";
        ASSERT_TRUE(player.open(assembleMovie(source), "http://example.test/s.qvm"));
        player.tick(3);
        MoviePlayer* dialog = CorePlayer::findLevel(player.host.levels(), kReservedLevel);
        ASSERT_TRUE(dialog && dialog->object());
        const Matrix& m = dialog->object()->matrix;
        // The dialog's corner at ((view - 215) / 2, (view - 138) / 2) view pixels is that
        // point of the stage, in twips of the movie.
        const int32_t cornerX = (400 * scale - 215) / 2, cornerY = (300 * scale - 138) / 2;
        EXPECT_NEAR(m.getA(), 1.0 / scale, 1e-3);
        EXPECT_NEAR(m.getD(), 1.0 / scale, 1e-3);
        EXPECT_NEAR(m.tx, cornerX * 20 / scale, 2);
        EXPECT_NEAR(m.ty, cornerY * 20 / scale, 2);
        // The view zooms in on the middle of the movie: the dialog is placed again, still
        // one of its pixels per view pixel in the middle of the view.
        player.host.stageLayout().zoomBy(StageLayout::kZoomInFactor, nullptr);
        EXPECT_NEAR(m.getA(), 0.5 / scale, 1e-3);
        EXPECT_NEAR(m.getD(), 0.5 / scale, 1e-3);
        EXPECT_NEAR(m.tx, 2000 + cornerX * 10 / scale, 2);  // the view shows x 2000 to 6000
        EXPECT_NEAR(m.ty, 1500 + cornerY * 10 / scale, 2);
    }
}

// The product download's panel: it comes first, keeps the settings panel out while it is
// up, and closes when its handler reports the end.
TEST(SharedObjectTest, TheProductDownloadPanelFollowsItsHandler)
{
    DataFolder data;
    StoragePlayer player(std::nullopt);
    player.play("push 1\nDiscard");
    SettingsManager& settings = player.storage.settings();
    std::vector<std::string> events;
    auto helper = [&](int32_t event, ScriptValue* value) -> int32_t {
        if (event == 0) {
            events.push_back("parameters");
            return 0;
        }
        events.push_back(value ? (value->content().isObject() ? "object" : "number") : "none");
        return value && value->content().isObject() ? 0 : 1;
    };
    const SecurityContext* context = player.host.level0()->securityContext();
    ASSERT_TRUE(settings.showProductDownload(context, helper));
    EXPECT_FALSE(settings.showProductDownload(context, helper));
    EXPECT_FALSE(settings.showSettings(0));
    EXPECT_FALSE(settings.canShowSettings());
    player.tick();
    EXPECT_TRUE(settings.dialogShown());
    ScriptObject* progress = player.runner.sandbox().newObject(2);
    settings.answer(ScriptValue::fromPointer(progress, kTypeObject));
    player.tick();
    EXPECT_TRUE(settings.dialogShown());
    settings.answer(ScriptValue::smallInteger(0));
    player.tick();
    EXPECT_FALSE(settings.dialogShown());
    EXPECT_TRUE(settings.requests().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"parameters", "object", "number"}));
}

}  // namespace
}  // namespace vx
