// The build-time pipeline: a .qasm source assembled, compressed and compiled in.

#include <gtest/gtest.h>

#include "movie/records/MovieIntake.h"
#include "resources/tinyMovie.h"

namespace vx {
namespace {

TEST(EmbeddedMovieTest, TinyMovieIsBuiltInAndLoads)
{
    const EmbeddedResource& r = resources::tinyMovie;
    ASSERT_TRUE(r.compressed);
    std::vector<uint8_t> bytes = resourceBytes(r);
    ASSERT_EQ(bytes.size(), r.inflatedSize);
    // Asserted before the signature is compared, as that reads three bytes from the start.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "CVQ");

    IntakeHooks hooks;
    MovieIntake intake(hooks);
    // The whole movie goes in with one call, so the intake must be complete and know its frame
    // count and stage size right after it, with no player involved.
    intake.streamData(bytes.data(), bytes.size());
    ASSERT_EQ(intake.status(), kIntakeOk);
    EXPECT_TRUE(intake.isComplete());
    EXPECT_EQ(intake.frameCount(), 1);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(intake.movieSizePixels(w, h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
}

} // namespace
} // namespace vx
