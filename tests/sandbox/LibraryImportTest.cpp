// Movies that import symbols from a library movie served by the loopback servers: the
// importer's tags and actions wait until the library has loaded and its names are bound,
// the library's init actions (class registrations) run for the importer, names are found
// without regard to case, and a library that never arrives does not hold the importer.

#include "movie/player/MoviePlayer.h"
#include "movie/records/Character.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

namespace vx::test {
namespace {

class LibraryImportTest : public NetworkMovieTest {
protected:
    void serveLibrary(const std::string& path, const std::string& initScript = R"(
              _global.Ball = function() { trace("ctor " + this._name); };
              Object.registerClass("Ball", Ball); trace("library init");)")
    {
        const std::vector<uint8_t> library = assembleMovie(R"(
            movie version=8
            sprite 3
              frame
            end
            export 3 Ball
            initscript 3
            )" + MiniScript::compile(initScript) + R"(
            end
            frame
        )");
        servers.serveFile("127.0.0.1", path, std::string(library.begin(), library.end()));
    }
    void playMain(const std::string& imports, const std::string& script)
    {
        const std::string header = imports.rfind("movie ", 0) == 0 ? "" : "movie version=8\n";
        const std::string source = header + imports + "\nscript\n" +
                                   MiniScript::compile(script) + "  ClipStop\nend\nframe\nframe\n";
        play(assembleMovie(source), servers.url("a.test", "/lib/main.qvm"));
        nextFrame();
        nextFrame();
    }
};

TEST_F(LibraryImportTest, ImporterWaitsForTheLibraryThenUsesItsClasses)
{
    serveLibrary("lib/library.qvm");
    playMain("import library.qvm flag=1 7 BALL\nplace2 1 id=7 name=placed",
             R"(trace("main frame"); b = this.attachMovie("ball", "b1", 1); trace(b.__proto__ == Ball.prototype);
                trace(placed._name);)");
    EXPECT_EQ(traced, "library init\nctor placed\nmain frame\nctor b1\ntrue\nplaced\n");
    EXPECT_NE(servers.requestLog("a.test").find("/lib/library.qvm"), std::string::npos);
}

TEST_F(LibraryImportTest, LibraryInitActionsRunOnTheImportersMainTimeline)
{
    // Init actions that keep their state on the timeline they run on, as a component set
    // does with _root: the importer's timeline, not the hidden one of the library.
    serveLibrary("lib/library.qvm", R"(_root.registry = "lib"; shared = 1; trace("init on " + this + " root " + _root);)");
    playMain("import library.qvm flag=1 7 Ball", R"(trace(registry + " " + shared + " " + _level0.shared);)");
    EXPECT_EQ(traced, "init on _level0 root _level0\nlib 1 1\n");
}

TEST_F(LibraryImportTest, LaterImportOfALoadedLibraryBindsAtOnceAndOwnIdsStay)
{
    serveLibrary("lib/library.qvm");
    // Frame 2 imports again from the library loaded for frame 1: no wait, and its id 8,
    // which the movie defines itself, stays the movie's own sprite.
    const std::string source = R"(
        movie version=8
        import library.qvm flag=1 7 Ball
        frame
        sprite 8
          frame
        end
        import library.qvm flag=1 8 Ball 9 ball
        place2 1 id=8 name=own
        place2 2 id=9 name=imported
        script
        )" + MiniScript::compile(R"(trace(own.__proto__ == Ball.prototype); trace(imported.__proto__ == Ball.prototype);)") + R"(
          ClipStop
        end
        frame
    )";
    play(assembleMovie(source), servers.url("a.test", "/lib/main.qvm"));
    nextFrame();
    nextFrame();
    EXPECT_EQ(traced, "library init\nctor imported\nfalse\ntrue\n");
}

TEST_F(LibraryImportTest, OlderImporterBindsNothingFromANewerLibrary)
{
    serveLibrary("lib/library.qvm");
    playMain("movie version=5\nimport library.qvm 7 Ball", R"(this.attachMovie("Ball", "b", 1); trace("got " + b._name);)");
    EXPECT_EQ(traced, "got \n");
}

TEST_F(LibraryImportTest, ALibraryDefinesItsCharactersWhenItsLoadEnds)
{
    // Loaded for its exports with no importer asking yet: its characters are there as soon
    // as the whole file is.
    serveLibrary("lib/alone.qvm");
    play(assembleMovie("movie version=8\nscript\n  ClipStop\nend\nframe\n"), servers.url("a.test", "/lib/main.qvm"));
    const int32_t number = host->loadImportMovie(servers.url("a.test", "/lib/alone.qvm"));
    nextFrame();
    MoviePlayer* library = host->findImportMovie(number);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->intake().loadFinished());
    const Character* ball = library->dictionary().findCharacter(3);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->type, CharacterType::Sprite);
}

// A library with a stage of its own size and a sprite exported as "Ball"; the importer
// imports it in its second frame, after `firstFrame` ran, and attaches it in its third.
std::string smallLibraryImporter(NetTestServers& servers, const std::string& firstFrame,
                                 const std::string& secondFrame)
{
    const std::vector<uint8_t> library = assembleMovie(R"(
        movie version=8 rect=0,2000,0,1000
        sprite 3
          frame
        end
        export 3 Ball
        frame
    )");
    servers.serveFile("127.0.0.1", "lib/small.qvm", std::string(library.begin(), library.end()));
    return R"(
        movie version=8 rect=0,8000,0,6000
        script
        )" + MiniScript::compile(firstFrame + R"(trace("first");)") + R"(
        end
        frame
        import small.qvm flag=1 7 Ball
        script
        )" + MiniScript::compile(secondFrame + R"(trace("imported");)") + R"(
        end
        frame
        script
        )" + MiniScript::compile(R"(b = this.attachMovie("Ball", "b", 1); trace(b._name);)") + R"(
          ClipStop
        end
        frame
    )";
}

TEST_F(LibraryImportTest, ALibraryLeavesTheImportersStageSizeAlone)
{
    play(assembleMovie(smallLibraryImporter(servers, "", "")), servers.url("a.test", "/lib/main.qvm"));
    for (int i = 0; i < 3; ++i)
        nextFrame();
    EXPECT_EQ(traced, "first\nimported\nb\n");
    EXPECT_EQ(host->window().movieWidth, 400);
    EXPECT_EQ(host->window().movieHeight, 300);
}

TEST_F(LibraryImportTest, ASoundLoadedBeforeALibraryKeepsItsOwnData)
{
    // The movie the player keeps for the sound and the library are two movies: the sound
    // counts its own 18 bytes, not the library's.
    servers.serveFile("127.0.0.1", "lib/tune.mp3", "not a sound at all");
    play(assembleMovie(smallLibraryImporter(servers, R"(s = new Sound(); s.loadSound("tune.mp3", false);)",
                                            R"(trace(s.getBytesTotal());)")),
         servers.url("a.test", "/lib/main.qvm"));
    for (int i = 0; i < 3; ++i)
        nextFrame();
    EXPECT_EQ(traced, "first\n18\nimported\nb\n");
}

TEST_F(LibraryImportTest, ALibraryReachedThroughARedirectIsLoadedOnceForAllItsImports)
{
    // The library's address answers with a redirect. A later import naming the same address
    // binds the library already loaded: nothing is fetched again, and its init actions do
    // not run again to make a second class that the first frame's clip is no instance of.
    serveLibrary("lib/library.qvm");
    const std::string address = "/redirect?to=" + servers.url("a.test", "/lib/library.qvm");
    const std::string source = "movie version=8\nimport " + address + " flag=1 7 Ball\nplace2 1 id=7 name=p\nscript\n" +
                               MiniScript::compile(R"(trace("f1 " + p); first = p;)") + "end\nframe\nimport " + address +
                               " flag=1 8 Ball\nplace2 2 id=8 name=q\nscript\n" +
                               MiniScript::compile(R"(trace("f2 " + (q instanceof Ball) + " " + (first instanceof Ball));)") +
                               "  ClipStop\nend\nframe\n";
    play(assembleMovie(source), servers.url("a.test", "/lib/main.qvm"));
    for (int i = 0; i < 3; ++i)
        nextFrame();
    EXPECT_EQ(traced, "library init\nctor p\nf1 _level0.p\nctor q\nf2 true true\n");
    const std::string log = servers.requestLog("a.test");
    const std::string fetched = "\"path\": \"/lib/library.qvm\"";
    ASSERT_NE(log.find(fetched), std::string::npos) << log;
    EXPECT_EQ(log.find(fetched), log.rfind(fetched)) << log;
}

TEST_F(LibraryImportTest, AnImportedShapeFillsWithTheBitmapsOfItsLibrary)
{
    // The library's square is filled with the library's green bitmap 1. The importer has a
    // blue bitmap 1 of its own: the square it shows is green all the same.
    const std::string bitmap = "lossless 1 format=5 width=2 height=2 pixels=";
    auto square = [](int id) {
        return "shape " + std::to_string(id) + " form=3 bounds=0,800,0,800\n"
               "  fill bitmap 1 clipped scale=400,400\n"
               "  style move=0,0 fill0=1\n  edge 800 0\n  edge 0 800\n  edge -800 0\n  edge 0 -800\nend\n";
    };
    const std::vector<uint8_t> library = assembleMovie("movie version=8\n" + bitmap +
                                                       "FF00FF00,FF00FF00,FF00FF00,FF00FF00\n" + square(3) +
                                                       "export 3 Square\nframe\n");
    servers.serveFile("127.0.0.1", "lib/squares.qvm", std::string(library.begin(), library.end()));
    playMain(bitmap + "FF0000FF,FF0000FF,FF0000FF,FF0000FF\n" + square(4) +
                 "import squares.qvm flag=1 7 Square\nplace2 1 id=4\nplace2 2 id=7 translate=1000,0",
             "");
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(*host, px, w, h));
    ASSERT_GT(w, 80);
    ASSERT_GT(h, 30);
    EXPECT_EQ(px[size_t(20) * size_t(w) + 20] & 0xffffff, 0x0000ffu);  // the importer's own square
    EXPECT_EQ(px[size_t(20) * size_t(w) + 70] & 0xffffff, 0x00ff00u);  // the library's
}

TEST_F(LibraryImportTest, MissingLibraryLetsTheImporterGoOn)
{
    playMain("import nothere.qvm flag=1 8 Ball", R"(trace("main frame " + this.attachMovie("Ball", "b1", 1));)");
    EXPECT_EQ(traced, "main frame undefined\n");
}

TEST_F(LibraryImportTest, LibrariesThatImportFromLibrariesLetTheImporterGoOn)
{
    // A library borrowing a symbol of a second library goes on once that one has loaded,
    // and so does its importer, which finds the borrowed symbol through the first library;
    // of two libraries borrowing from each other, the one whose import would close the
    // circle does without it.
    struct Case {
        const char* what;
        const char* secondImports;  // what the second library imports, if anything
    } cases[] = {{"chain", ""}, {"circle", "one.qvm one"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library whose sprite is exported as `name`; `imports` is "URL NAME" of a symbol it borrows.
        auto library = [&](const std::string& path, const std::string& imports, const std::string& name) {
            const std::string borrow = imports.empty() ? "" : "import " + imports.substr(0, imports.find(' ')) +
                                                                  " flag=1 5 " + imports.substr(imports.find(' ') + 1) + "\n";
            const std::vector<uint8_t> bytes = assembleMovie(
                "movie version=8\n" + borrow + "sprite 3\n  frame\nend\nexport 3 " + name + "\ninitscript 3\n" +
                MiniScript::compile("trace(\"" + name + " init\");") + "end\nframe\n");
            servers.serveFile("127.0.0.1", path, std::string(bytes.begin(), bytes.end()));
        };
        library("lib/one.qvm", "two.qvm two", "one");
        library("lib/two.qvm", c.secondImports, "two");
        traced.clear();
        playMain("import one.qvm flag=1 7 one 8 two",
                 R"(trace("main frame " + this.attachMovie("one", "b1", 1) + " " + this.attachMovie("two", "b2", 2));)");
        EXPECT_EQ(traced, "two init\none init\nmain frame _level0.b1 _level0.b2\n");
    }
}

TEST_F(LibraryImportTest, AGotoPastAnImportOfALibraryStillLoadingGoesOnOnceItIsBound)
{
    // Frame 3 imports from a library that is not loaded yet; a goto to frame 4 from frame
    // 2 (a frame script, or a clip's init block) stops at the import tag, and goes on to
    // frame 4 once the library is bound, passing over frame 3's actions; the init block
    // that asked runs once.
    struct Case {
        const char* what;
        const char* initScript;
        const char* frameScript;
        const char* expected;
    } cases[] = {
        {"frame script", R"(trace("own init");)", R"(trace("f2"); gotoAndStop(4);)",
         "own init\nf2\nlibrary init\nf4 4\n"},
        {"init block", R"(trace("own init"); _root.gotoAndStop(4);)", R"(trace("f2");)",
         "own init\nf2\nlibrary init\nf4 4\n"},
    };
    serveLibrary("lib/slow.qvm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            // A fresh player for each case.
            TearDown();
            SetUp();
            traced.clear();
        }
        const std::string source = R"(
            movie version=8
            frame
            sprite 5
              frame
            end
            initscript 5
            )" + MiniScript::compile(c.initScript) + R"(
            end
            script
            )" + MiniScript::compile(c.frameScript) + R"(
            end
            frame
            import slow.qvm flag=1 7 Ball
            script
            )" + MiniScript::compile(R"(trace("f3");)") + R"(
            end
            frame
            script
            )" + MiniScript::compile(R"(trace("f4 " + _currentframe);)") + R"(
            end
            frame
        )";
        play(assembleMovie(source), servers.url("a.test", "/lib/main.qvm"));
        for (int i = 0; i < 4; ++i)
            nextFrame();
        EXPECT_EQ(traced, c.expected);
    }
}

}  // namespace
}  // namespace vx::test
