// Movies loading movies and pictures into clips and levels, as authors write them: loaders
// and their listeners, preloaders, unloading, and loads that go wrong.

#include "tests/support/ImageFixtures.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

class MovieLoader : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return "file://" + dir.file(name);
    }
    // A movie whose first frame runs the script, followed by `frames` empty frames.
    // Raw lines of script (qvmasm) may follow the compiled ones.
    static std::vector<uint8_t> movie(const std::string& script, int frames = 8,
                                      const std::string& head = "movie version=8\n", const std::string& raw = "")
    {
        std::string source = head + "script\n" + MiniScript::compile(script) + raw + "end\nframe\n";
        for (int i = 0; i < frames; ++i)
            source += "frame\n";
        return assembleMovie(source);
    }
    std::string play(const std::vector<uint8_t>& root, int frames = 8)
    {
        EXPECT_TRUE(player.open(root, write("root.qvm", root)));
        player.tick(frames);
        return player.take();
    }

    test::TempDir dir;
    test::ScriptedPlayer<> player;
};

// The loader of these tests: a MovieClipLoader with a listener that traces its events, and
// an empty clip "box" to load into.
const char* const kLoader = R"(
    l = new MovieClipLoader();
    o = new Object();
    o.onLoadStart = function(c) { trace('start ' + c); };
    o.onLoadComplete = function(c) { trace('complete ' + c); };
    o.onLoadInit = function(c) { trace('init ' + c + ' ' + c.x); };
    o.onLoadError = function(c, e) { trace('error ' + c + ' ' + e); };
    l.addListener(o);
    this.createEmptyMovieClip('box', 1);
)";

TEST_F(MovieLoader, NoInitNoticeComesForAMovieThatWentBeforeIt)
{
    // onLoadInit tells of the movie the load brought, once its first frame ran: when that
    // movie is unloaded or replaced first, its notice goes with it.
    write("child.qvm", movie("x = 5; this.stop();", 1));
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"l.loadClip('child.qvm', box);", "start _level0.box|complete _level0.box|init _level0.box 5|"},
        {"o.onLoadComplete = function(c) { trace('complete ' + c); c.removeMovieClip(); }; l.loadClip('child.qvm', box);",
         "start _level0.box|complete _level0.box|"},
        {"l.loadClip('child.qvm', box); l.unloadClip(box);", "start _level0.box|complete _level0.box|"},
        {"l.loadClip('child.qvm', box); box.unloadMovie();", "start _level0.box|complete _level0.box|"},
        // The second load replaces the first's movie: one notice, for the second.
        {"l.loadClip('child.qvm', box); l.loadClip('child.qvm', box);",
         "start _level0.box|complete _level0.box|start _level0.box|complete _level0.box|init _level0.box 5|"},
        {"l.loadClip('child.qvm', 2); l.loadClip('child.qvm', 2);",
         "start _level2|complete _level2|start _level2|complete _level2|init _level2 5|"},
    };
    for (const Case& c : cases) {
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root = movie(std::string(kLoader) + c.script);
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(4);
        EXPECT_EQ(p.take(), c.expected) << c.script;
    }
}

TEST_F(MovieLoader, LoadsOutliveTheMovieWhoseScriptAskedForThem)
{
    // A movie in level 1 asks for loads and unloads itself in the same frame: the loads go
    // on, and its loader's listeners still hear of them.
    write("child.qvm", movie("x = 5; this.stop();", 1));
    const std::string unloadItself = "  UrlRequest \"\" \"_level1\"\n";
    write("loader.qvm", movie(std::string(kLoader) + "l.loadClip('child.qvm', _level0.box);", 1, "movie version=8\n", unloadItself));
    write("next.qvm", movie("", 1, "movie version=8\n", unloadItself + "  UrlRequest \"child.qvm\" \"_level2\"\n"));
    struct Case {
        const char* first;
        const char* expected;
    } cases[] = {
        {"loader.qvm", "undefined|undefined|start _level0.box|complete _level0.box|undefined|init _level0.box 5|"},
        {"next.qvm", "undefined|undefined|5|"},
    };
    for (const Case& c : cases) {
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root = movie(
            "this.createEmptyMovieClip('box', 1); this.onEnterFrame = function() { trace(_level2.x); };", 8,
            "movie version=8\n", std::string("  UrlRequest \"") + c.first + "\" \"_level1\"\n");
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(3);
        EXPECT_EQ(p.take(), c.expected) << c.first;
    }
}

TEST_F(MovieLoader, AMovieThatPlacesAClipOverItsOwnClipEndsItsScriptAndThePlayerGoesOn)
{
    // The loaded movie's script places a new clip at the depth of the clip it was loaded
    // into: its own movie goes at once, while its script still runs.
    const char* const replacements[] = {
        "_root.createEmptyMovieClip('box', 1);",
        "_root.created = _root.createEmptyMovieClip('box', 1);",
        "_root.other.duplicateMovieClip('box', 1);",
    };
    for (const char* replace : replacements) {
        write("child.qvm", movie(std::string("x = 5; trace('child ' + x);") + replace + "trace('after');", 1));
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root = movie(
            "this.createEmptyMovieClip('other', 2); this.createEmptyMovieClip('box', 1); box.loadMovie('child.qvm');"
            "this.onEnterFrame = function() { trace(box + ' ' + box.x); };");
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(3);
        EXPECT_EQ(p.take(), "_level0.box undefined|child 5|_level0.box undefined|_level0.box undefined|") << replace;
    }
}

TEST_F(MovieLoader, AMovieWhoseFrameActionsTakeAwayItsOwnClipFinishesItsScript)
{
    // The loaded movie tells the root to go to a frame where the clip it was loaded into is
    // gone: its movie goes in the middle of the script, whose remaining actions still run
    // (its own variables went with the clip).
    write("child.qvm", assembleMovie("movie version=8\nscript\n" + MiniScript::compile("x = 5;") +
                                     "  TargetFromText \"_root\"\n  FrameGoto 1\n  TargetFromText \"\"\n" +
                                     MiniScript::compile("trace('after ' + x);") + "end\nframe\n"));
    const std::vector<uint8_t> root = assembleMovie("movie version=8\nsprite 3\n  frame\nend\nplace2 1 id=3 name=box\n"
                                                    "script\n" + MiniScript::compile("box.loadMovie('child.qvm');") +
                                                    "  ClipStop\nend\nframe\nremove 1\nscript\n" +
                                                    MiniScript::compile("trace('root ' + box);") + "end\nframe\n");
    EXPECT_EQ(play(root, 3), "after undefined|root undefined|");
}

TEST_F(MovieLoader, AMovieTakenAwayByARootFunctionItCalledLeavesNoContextOfItsOwnBehind)
{
    // A version-7 movie calls a function of the version-8 root (run under the root's
    // context) that removes the clip the movie was loaded into; the movie's code goes on.
    const char* const calls[] = {
        "a = new Array(2, 1); a.sort(_root.h); trace(a);",
        "o = {}; o.addProperty('p', _root.h, null); trace(o.p);",
        "o = {}; o.watch('p', _root.h); o.p = 1; trace(o.p);",
    };
    const char* const expected[] = {"child|h|", "child|h|4|after|", "child|h|undefined|after|"};
    for (size_t i = 0; i < std::size(calls); ++i) {
        write("child.qvm", movie(std::string("trace('child');") + calls[i] + "trace('after');", 1, "movie version=7\n"));
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root = movie(
            "this.createEmptyMovieClip('box', 1); box.loadMovie('child.qvm');"
            "_root.h = function() { trace('h'); _root.box.removeMovieClip(); return 4; };");
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(3);
        EXPECT_EQ(p.take(), expected[i]) << calls[i];
    }
}

TEST_F(MovieLoader, ALoadIntoALevelBelowZeroLeavesTheRootMovieAlone)
{
    // Levels count from 0 up. A load aimed at level -1 loads nothing; the movie of level 0
    // plays on (a loader hears of a failed load).
    write("other.qvm", movie("trace('other ' + this);", 1));
    struct Case {
        const char* script;
        const char* raw;
        const char* expected;
    } cases[] = {
        {"", "  UrlRequest \"other.qvm\" \"_level-1\"\n", "root|root|root|"},
        {"l.loadClip('other.qvm', -1);", "", "root|error undefined URLNotFound|root|root|"},
        {"l.loadClip('other.qvm', '_level-1');", "", "root|error undefined URLNotFound|root|root|"},
    };
    for (const Case& c : cases) {
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root =
            movie(std::string(kLoader) + c.script + "this.onEnterFrame = function() { trace('root'); };", 8,
                  "movie version=8\n", c.raw);
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(3);
        EXPECT_EQ(p.take(), c.expected) << c.script << c.raw;
    }
}

TEST_F(MovieLoader, RemovingTheRootClipOfALevelAtAScriptDepthUnloadsTheLevel)
{
    // A movie loaded at level 16384 has its root clip at a depth that removeMovieClip
    // accepts: removing it unloads that level (from the level's own code too), and a movie
    // loaded there afterwards plays.
    write("child.qvm", movie("trace('child ' + this); this.stop();", 1));
    const std::string removals[] = {
        MiniScript::compile("_level16384.removeMovieClip();"),
        "  push \"_level16384\"\n  ClipRemove\n",
        MiniScript::compile("_level16384.f = function() { this.removeMovieClip(); trace('still ' + this._currentframe); };"
                            "_level16384.f();"),
    };
    for (const std::string& removal : removals) {
        test::ScriptedPlayer<> p;
        const std::string load = "  push \"child.qvm\" \"_level16384\"\n  UrlRequestValue 0\n";
        const std::vector<uint8_t> root = assembleMovie(
            "movie version=8\nscript\n" + load + "end\nframe\nframe\nscript\n" + removal +
            "end\nframe\nscript\n" + MiniScript::compile("trace('gone ' + _level16384);") + load +
            "end\nframe\nframe\nscript\n" + MiniScript::compile("trace('back ' + _level16384);") +
            "  ClipStop\nend\nframe\n");
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(6);
        const std::string still = removal.find("still") != std::string::npos ? "still 1|" : "";
        EXPECT_EQ(p.take(), "child _level16384|" + still + "gone undefined|child _level16384|back _level16384|")
            << removal;
    }
}

TEST_F(MovieLoader, ALoaderCountsTheBytesOfACompressedMovieAsItsClipDoes)
{
    // A preloader may read the loader's progress, getProgress or the clip's own counts:
    // each tells the same numbers, those of the movie (uncompressed), for a compressed
    // movie as for a plain one.
    std::string text = "x = 5; s = '";
    for (int i = 0; i < 300; ++i)
        text += "abcdefghij";
    text += "';";
    const std::vector<uint8_t> packed = movie(text, 1, "movie compressed version=8\n");
    const std::vector<uint8_t> plain = movie(text, 1);
    ASSERT_LT(packed.size() + 1000, plain.size());
    write("packed.qvm", packed);
    write("plain.qvm", plain);
    const std::string size = std::to_string(plain.size());
    for (const char* file : {"packed.qvm", "plain.qvm"}) {
        test::ScriptedPlayer<> p;
        const std::vector<uint8_t> root = movie(std::string(kLoader) + R"(
            o.onLoadStart = null;
            o.onLoadComplete = null;
            o.onLoadProgress = function(c, loaded, total) { trace(loaded + ' ' + total); };
            o.onLoadInit = function(c) {
                var p = l.getProgress(c);
                trace(p.bytesLoaded + ' ' + p.bytesTotal + ' ' + c.getBytesLoaded() + ' ' + c.getBytesTotal());
            };
            l.loadClip(')" + std::string(file) + "', box);");
        ASSERT_TRUE(p.open(root, write("root.qvm", root)));
        p.tick(3);
        EXPECT_EQ(p.take(), size + " " + size + "|" + size + " " + size + " " + size + " " + size + "|") << file;
    }
}

TEST_F(MovieLoader, TextsOfAnOlderMovieAreTextsToTheNewerMovieThatLoadedIt)
{
    // A version-5 movie keeps its texts in the code page; the version-8 movie that loaded it
    // searches, cases and joins them as its own texts. The older movie takes the newer
    // one's texts as they are.
    write("old.qvm", assembleMovie("movie version=5\nscript\n"
                                   "  push \"_level0:word\" \"caf\\xE9\"\n  VarWrite\n"
                                   "  push \"_level0:seen\" \"_level0:greeting\"\n  VarRead\n"
                                   "  push \"length\"\n  MemberRead\n  VarWrite\n"
                                   "  push \"_level0:upper\" 0 \"_level0:greeting\"\n  VarRead\n"
                                   "  push \"toUpperCase\"\n  MethodCall\n  VarWrite\n"
                                   "end\nframe\n"));
    const std::vector<uint8_t> root = movie(std::string(kLoader) + R"(
        greeting = 'caf\xC3\xA9';
        o.onLoadStart = null;
        o.onLoadComplete = null;
        o.onLoadInit = function(c) {
            trace(word.length);
            trace('un caf\xC3\xA9'.indexOf(word));
            trace('caf\xC3\xA9'.lastIndexOf(word));
            trace(word.indexOf('\xC3\xA9'));
            trace(word.toUpperCase() == 'CAF\xC3\x89');
            trace(word.concat('!') == 'caf\xC3\xA9!');
            trace(word + '!' == 'caf\xC3\xA9!');
            trace(seen);
            trace(upper == 'CAF\xC3\x89');
        };
        l.loadClip('old.qvm', box);)");
    EXPECT_EQ(play(root, 3), "4|3|0|3|true|true|true|4|true|");
}

TEST_F(MovieLoader, AClipRemovedAsItsLoadedContentArrivesGoesCleanly)
{
    // The clip's data event, or its load event once it shows something, tells it of its
    // content as the content arrives, and its handler removes the clip there: the load ends
    // without touching the movie that went with it, whether the content is a picture (made
    // into a movie at the end of the load) or a movie.
    write("child.qvm", movie("trace('child');", 1));
    write("picture.png", fixtures::makePng(fixtures::PngSpec()));
    const std::string remove = MiniScript::compile("trace('removed ' + this); this.swapDepths(50); this.removeMovieClip();");
    const std::string onData = "  on 0x100\n" + remove + "  end\n";
    // At its placement the clip shows nothing yet: its load handler waits for a width.
    const std::string onLoad = "  on 0x1\n  push 0 \"this\"\n  VarRead\n  push \"_width\"\n  MemberRead\n  NumLess\n"
                               "  BoolNot\n  BranchIf empty\n" + remove + "empty:\n  end\n";
    struct Case {
        const char* file;
        const std::string& handler;
        const char* expected;
    } cases[] = {
        {"picture.png", onData, "removed _level0.holder|after undefined|"},
        {"child.qvm", onData, "child|removed _level0.holder|after undefined|"},
        {"picture.png", onLoad, "removed _level0.holder|after undefined|"},
    };
    for (const Case& c : cases) {
        const std::string source =
            "movie version=8\nsprite 2\nend\nplace2 1 id=2 name=holder events\n" + c.handler + "end\nscript\n" +
            MiniScript::compile(std::string("holder.loadMovie('") + c.file + "');") + "end\nframe\nframe\nscript\n" +
            MiniScript::compile("trace('after ' + holder);") + "  ClipStop\nend\nframe\n";
        EXPECT_EQ(play(assembleMovie(source), 4), c.expected) << c.file << c.handler;
    }
}

}  // namespace
}  // namespace vx
