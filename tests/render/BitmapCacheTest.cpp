// Bitmap caches on the stage: which objects get a cached picture, and when it is rendered
// again. Pixels are checked by the example movies' goldens; here the cache records are.

#include <gtest/gtest.h>

#include "movie/display/BitmapCache.h"
#include "movie/display/CachedRender.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/Raster.h"
#include "render/StageRenderer.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr const char* kCacheShadow = "0100000000ff000004000000040010c9000000000400000121";

// A sprite 2 holding a square of `side` twips, placed at each depth given with `extra`.
std::vector<uint8_t> cacheClipsMovie(int32_t side, const std::vector<std::string>& placements)
{
    const std::string s = std::to_string(side);
    std::string text = "movie version=8 rect=0,8000,0,6000\nshape 1 form=3 bounds=0," + s + ",0," + s +
                       "\n  fill solid #3060C0FF\n  style move=0,0 fill0=1\n  edge " + s + " 0\n  edge 0 " + s +
                       "\n  edge -" + s + " 0\n  edge 0 -" + s + "\nend\nsprite 2\n  place 1 1\n  frame\nend\n";
    for (const std::string& p : placements)
        text += p + "\n";
    text += "script\nClipStop\nend\nframe\n";
    return assembleMovie(text);
}

struct CacheStage {
    HeadlessPlayer<> player;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(400 * 300);
    RasterSurface surface;
    StageRenderer stage;
    std::unique_ptr<DisplayRender> tree;

    explicit CacheStage(const std::vector<uint8_t>& movie)
    {
        player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///cache.qvm");
        player.tick();
        surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
        surface.stride = 400 * 4;
        surface.width = 400;
        surface.height = 300;
        surface.format = kFormat32;
        MoviePlayer* m = player.host.level0();
        stage.movieVersion = m->movieVersion();
        Rect view;
        view.set(0, 0, 400, 300);
        stage.setRenderTarget(&surface);
        stage.setView(m->intake().frameRect(), view, 2, 0, m->usesFloatMatrices());
        tree = std::make_unique<DisplayRender>(player.host.display(), true);
        stage.invalidateAll();
        stage.renderDirtyToTarget(tree.get());
    }
    DisplayObject* clip(int depth) { return Display::findChild(player.host.level0()->object(), depth); }
    uint32_t renders(int depth)
    {
        DisplayObject* o = clip(depth);
        return o && o->bitmapCache() && o->bitmapCache()->pixels ? o->bitmapCache()->pixels->renders : 0;
    }
    void redraw() { stage.renderDirtyToTarget(tree.get()); }
};

TEST(BitmapCache, OnlyTheChangedObjectRendersItsCacheAgain)
{
    CacheStage s(cacheClipsMovie(600, {std::string("place3 1 id=2 translate=200,200 filters=") + kCacheShadow,
                             std::string("place3 2 id=2 translate=2200,200 filters=") + kCacheShadow,
                             "place3 3 id=2 translate=4200,200 cache=1"}));
    ASSERT_EQ(s.renders(1), 1u);
    ASSERT_EQ(s.renders(2), 1u);
    ASSERT_EQ(s.renders(3), 1u);
    // Drawn again with nothing changed: every cache is shown as it is.
    s.stage.invalidateAll();
    s.redraw();
    EXPECT_EQ(s.renders(1) + s.renders(2) + s.renders(3), 3u);
    // One clip moved: its cache alone is rendered again.
    DisplayObject* moved = s.clip(2);
    moved->matrix.tx += 20;
    moved->flags |= DisplayObject::kScriptMatrix;
    moved->markDirty();
    s.redraw();
    EXPECT_EQ(s.renders(1), 1u);
    EXPECT_EQ(s.renders(2), 2u);
    EXPECT_EQ(s.renders(3), 1u);
    // A change inside a cached clip renders that clip's cache again.
    s.clip(3)->firstChild->markDirty();
    s.redraw();
    EXPECT_EQ(s.renders(1), 1u);
    EXPECT_EQ(s.renders(3), 2u);
}

TEST(BitmapCache, PicturesOnlyWithinTheSizeLimitAndNeverForMasks)
{
    struct Case {
        const char* what;
        int32_t side;  // twips
        std::string placement;
        bool cached;
        bool shows;
    } cases[] = {
        {"2880 pixels a side", 2880 * 20, "place3 1 id=2 cache=1", true, true},
        {"2881 pixels: drawn directly", 2881 * 20, "place3 1 id=2 cache=1", false, true},
        {"a mask", 600, "place3 1 id=2 cache=1 clipdepth=5", false, false},
        {"an empty filter list", 600, "place3 1 id=2 filters=00", false, true},
    };
    for (const Case& c : cases) {
        HeadlessPlayer<> player;
        const std::vector<uint8_t> movie = cacheClipsMovie(c.side, {c.placement});
        player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///cache.qvm");
        player.tick();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, pixels, w, h)) << c.what;
        DisplayObject* o = Display::findChild(player.host.level0()->object(), 1);
        ASSERT_TRUE(o && o->bitmapCache()) << c.what;
        const CachePixels* px = o->bitmapCache()->pixels.get();
        EXPECT_EQ(px && px->rendered, c.cached) << c.what;
        // Drawn directly or through the cache, the square shows.
        if (c.shows) {
            EXPECT_EQ(pixels[size_t(5) * size_t(w) + 5] & 0xFFFFFFu, 0x3060C0u) << c.what;
        }
    }
}

} // namespace
} // namespace vx
