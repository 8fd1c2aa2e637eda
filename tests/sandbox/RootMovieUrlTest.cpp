// A root movie opened by its URL (the command line's http or https location): the loader
// fetches it into level 0 and the URL's query gives the movie its variables.

#include "net/Sandbox.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

namespace vx {
namespace {

using RootMovieUrl = test::NetworkMovieTest;

// Traces the root's variables name and n2 and its member "a.b" (a name as it stands, never a
// path to another clip).
constexpr const char* kTracesItsVariables = R"(
    movie version=8 rect=0,2000,0,2000
    script
      push "name"
      VarRead
      TraceValue
      push "n2"
      VarRead
      TraceValue
      push "_root"
      VarRead
      push "a.b"
      MemberRead
      TraceValue
    end
    frame
)";

TEST_F(RootMovieUrl, TheLoaderFetchesItAndItsQueryBecomesVariables)
{
    const std::vector<uint8_t> movie = assembleMovie(kTracesItsVariables);
    servers.serveFile("127.0.0.1", "root/x.qvm", std::string(movie.begin(), movie.end()));
    const std::string url = servers.url("a.test", "/root/x.qvm") + "?name=v%20w&n2=2&a.b=3&=4";
    ASSERT_TRUE(player->openUrl(url));
    nextFrame();
    EXPECT_EQ(traced, "v w\n2\n3\n");
    EXPECT_EQ(host->level0()->url(), url);
    EXPECT_EQ(host->level0()->securityContext()->sandboxType(), kSandboxRemote);
}

TEST_F(RootMovieUrl, AMovieLoadedIntoAClipOrALevelTakesItsQueryAsVariables)
{
    const std::vector<uint8_t> child = assembleMovie(R"(
        movie version=8
        script
        )" + test::MiniScript::compile(R"(trace(this._name + " who " + who + " n " + n);)") + R"(
          ClipStop
        end
        frame
    )");
    servers.serveFile("127.0.0.1", "root/child.qvm", std::string(child.begin(), child.end()));
    const std::vector<uint8_t> main = assembleMovie(R"(
        movie version=8
        script
        )" + test::MiniScript::compile(R"(this.createEmptyMovieClip("holder", 1);
            holder.loadMovie("child.qvm?who=kid&n=1");)") + R"(
          UrlRequest "child.qvm?who=level" "_level2"
          ClipStop
        end
        frame
    )");
    play(main, servers.url("a.test", "/root/main.qvm"));
    nextFrame();
    nextFrame();
    EXPECT_NE(traced.find("holder who kid n 1\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(" who level n undefined\n"), std::string::npos) << traced;
}

TEST_F(RootMovieUrl, NothingThereIsNoMovie)
{
    EXPECT_FALSE(player->openUrl(servers.url("a.test", "/root/missing.qvm")));
    EXPECT_FALSE(player->openUrl(""));
}

}  // namespace
}  // namespace vx
