// Movies as they arrive, played by the headless player: what plays of a movie while its
// bytes come in blocks, and of one whose bytes stop being readable part way.

#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// A movie of four frames, each tracing its number, the third made long by its script.
std::vector<uint8_t> fourFrameMovie()
{
    std::string padding;
    for (int i = 0; i < 400; ++i)
        padding += "  push \"" + std::to_string(i * 7919 % 100003) + "x" + std::to_string(i) + "\"\n  Discard\n";
    return assembleMovie(R"(movie version=8 rect=0,6000,0,4000
script
  push "frame 1"
  TraceValue
end
frame
script
  push "frame 2"
  TraceValue
end
frame
script
)" + padding + R"(
  push "frame 3"
  TraceValue
end
frame
script
  push "frame 4"
  TraceValue
  ClipStop
end
frame
)");
}

// The movie compressed, its deflate data cut inside the third frame's script and ended by
// a block of a type that does not exist: inflating fails there.
std::vector<uint8_t> damagedCompressed(const std::vector<uint8_t>& plain)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    std::vector<uint8_t> out(plain.size() * 2 + 64);
    const size_t keep = plain.size() - 300;
    z.next_in = const_cast<Bytef*>(plain.data() + 8);
    z.avail_in = uInt(keep - 8);
    z.next_out = out.data() + 8;
    z.avail_out = uInt(out.size() - 8);
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    std::copy(plain.begin(), plain.begin() + 8, out.begin());
    out[0] = 'C';
    for (uint8_t b : {0x07, 0xFF, 0xFF, 0xFF})
        out.push_back(b);
    return out;
}

TEST(MovieArrival, CompressedMoviePlaysTheFramesInflatedBeforeItsDataIsDamaged)
{
    // Whether the damage comes in the block that brings the first frames (a file read at
    // once) or later, the frames before it play and the movie stops where it can no longer
    // be read; the stage takes the movie's size.
    const std::vector<uint8_t> bytes = damagedCompressed(fourFrameMovie());
    for (size_t block : {bytes.size(), size_t(100)}) {
        test::ScriptedPlayer<> player;
        NullHost& host = player.host;
        LoadStream stream;
        ASSERT_TRUE(host.streamBegin(stream));
        host.announceTotalBytes(stream, int32_t(bytes.size()));
        for (size_t at = 0; at < bytes.size(); at += block)
            host.deliverStreamData(stream, bytes.data() + at, std::min(block, bytes.size() - at));
        host.completeStream(stream);
        player.tick(4);
        EXPECT_EQ(player.take(), "frame 1|frame 2|") << block;
        const MovieIntake& intake = host.level0()->intake();
        EXPECT_EQ(intake.status(), kIntakeInflateError) << block;
        EXPECT_EQ(intake.framesLoaded(), 1) << block;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(intake.movieSizePixels(width, height)) << block;
        EXPECT_EQ(width, 300);
        EXPECT_EQ(height, 200);
    }
}

} // namespace
} // namespace vx
