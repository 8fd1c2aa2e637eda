/*
 * Plays a two-frame movie written in memory, with one trace per frame, and checks that both texts
 * reach the host's trace sink in frame order and that the interpreter has not aborted.
 */
#include "script/PlayerScriptRunner.h"

#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

std::vector<uint8_t> traceScript(const char* text)
{
    ActionWriter w;
    w.push({PushItem::string(text)});
    w.op(ActionCode::TraceValue);
    return w.finish();
}

TEST(PlayerScriptRunner, FrameScriptsTraceThroughThePlayer)
{
    MovieHeaderSpec header;
    header.version = 7;
    MovieWriter movie(header);
    movie.frameScript(traceScript("first"));
    movie.frameBreak();
    movie.frameScript(traceScript("second"));
    movie.frameBreak();
    std::vector<uint8_t> bytes = movie.finish();

    HeadlessPlayer<> player;
    NullHost& host = player.host;
    PlayerScriptRunner& runner = player.scripts();
    std::string traced;
    // Installed before the movie opens, because opening already shows the first frame; the single
    // tick below then brings only the second.
    host.setTraceSink([&](const char* text) { traced += std::string(text) + "\n"; });
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///runner.qvm"));
    player.tick();
    EXPECT_EQ(traced, "first\nsecond\n");
    EXPECT_FALSE(runner.sandbox().interpreter().aborted());
}

}  // namespace
}  // namespace vx
