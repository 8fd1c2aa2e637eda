// Embedded video played by the player: pictures that follow the timeline, seeking both ways,
// damaged frames and the frame table of the stream definition.

#include "movie/player/CorePlayer.h"
#include "movie/records/Dictionary.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/StageRepaint.h"
#include "movie/records/VideoStreamCharacter.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/qvmasm/VideoStreams.h"
#include "tools/video/TestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

// A 96 x 64 stage showing stream 1 at its own size; frame i shows frame i of the stream.
// `script` runs in the last frame.
std::string videoMovie(const std::string& codec, int32_t frames, const std::string& script,
                       const std::string& frameOptions = "")
{
    std::string s = "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n";
    s += "video 1 codec=" + codec + " width=96 height=64 frames=" + std::to_string(frames) + " keyinterval=4\n";
    for (int32_t i = 0; i < frames; ++i) {
        s += "videoframe 1 " + std::to_string(i) + (i == frames - 1 ? frameOptions : "") + "\n";
        s += i == 0 ? "place2 1 id=1 ratio=0\n" : "place2 1 move ratio=" + std::to_string(i) + "\n";
        if (i == frames - 1 && !script.empty())
            s += "script\n" + script + "\nend\n";
        s += "frame\n";
    }
    return s;
}

std::vector<uint32_t> stage(test::ScriptedPlayer<>& player)
{
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(renderStagePixels(player.host, pixels, width, height));
    return pixels;
}

// The screen-video stream is lossless: frame i shows the test scene's frame i exactly.
std::vector<uint32_t> scene(int32_t frame)
{
    const testvideo::Picture p = testvideo::movingScene(kWidth, kHeight, frame, 4, 4);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = 0xff000000u | uint32_t(p.pixels[4 * k + 2]) << 16 | uint32_t(p.pixels[4 * k + 1]) << 8 |
                 p.pixels[4 * k];
    return out;
}

TEST(EmbeddedVideo, PicturesFollowTheTimeline)
{
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(videoMovie("screen", 6, "ClipStop")), "file:///video.qvm"));
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(stage(player), scene(frame));
        player.tick();
    }
}

// Seeking decodes from the nearest key frame (every fourth frame here) up to the frame
// shown, and shows what playing straight to that frame shows. (Each run's pictures are
// compared with its own: the H.263 encoder's refresh generator is one per process, so two
// assemblies of a movie need not hold the same stream.)
TEST(EmbeddedVideo, SeekingShowsTheFrameSoughtBothWays)
{
    for (const char* codec : {"screen", "h263", "vp6alpha"}) {
        SCOPED_TRACE(codec);
        // Played to frame 6, then the last frame goes back to frame 2 (from frame 6 the
        // decoder starts again at key frame 0).
        test::ScriptedPlayer<> back;
        ASSERT_TRUE(back.open(assembleMovie(videoMovie(codec, 8, "FrameGoto 2\nClipStop")), "file:///back.qvm"));
        std::vector<std::vector<uint32_t>> played;
        for (int32_t frame = 0; frame < 7; ++frame) {
            played.push_back(stage(back));
            back.tick();
        }
        if (std::string(codec) == "screen") {
            EXPECT_EQ(played[2], scene(2));
            EXPECT_EQ(played[6], scene(6));
        }
        EXPECT_EQ(stage(back), played[2]) << "back to frame 2";

        // The first frame jumps ahead to frame 6 once (decoded from key frame 4) and plays
        // on; the timeline then loops and plays every frame in turn.
        std::string forward = videoMovie(codec, 8, "");
        forward.insert(forward.find("frame\n"), "script\npush \"seen\"\nVarRead\nBranchIf done\npush \"seen\" 1\n"
                                                "VarWrite\nFrameGoto 6\nClipPlay\ndone:\nend\n");
        test::ScriptedPlayer<> ahead;
        ASSERT_TRUE(ahead.open(assembleMovie(forward), "file:///ahead.qvm"));
        const std::vector<uint32_t> jumped = stage(ahead);
        ahead.tick();
        const std::vector<uint32_t> after = stage(ahead);
        for (int32_t frame = 0; frame < 8; ++frame) {
            ahead.tick();
            played[size_t(frame % 7)] = stage(ahead);
            if (frame == 6) {
                EXPECT_EQ(played[6], jumped) << "ahead to frame 6";
            } else if (frame == 7) {
                EXPECT_EQ(played[0], after) << "on to frame 7";
            }
        }
        if (std::string(codec) == "screen") {
            EXPECT_EQ(jumped, scene(6));
        }
    }
}

// The window repaints the stage after every frame. Seeking back replaces the video object
// (it was placed with another frame), and the repaint after it holds the last draw's
// sources of the old object's picture until it has drawn the new one: it must still be
// able to let them go, and shows what a whole render shows.
TEST(EmbeddedVideo, SeekingBackOnARepaintedStage)
{
    for (const char* codec : {"screen", "h263", "vp6alpha"}) {
        SCOPED_TRACE(codec);
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(assembleMovie(videoMovie(codec, 8, "FrameGoto 2\nClipStop")), "file:///back.qvm"));
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
        RasterSurface surface = RasterSurface::words(pixels.data(), kWidth, kHeight);
        player.host.stageRepaint().setSurface(&surface);
        player.host.repaint();
        player.tick(9);
        for (uint32_t& p : pixels)
            p |= 0xff000000u;
        EXPECT_EQ(pixels, stage(player));
        player.host.stageRepaint().setSurface(nullptr);
    }
}

// The window draws only what changed after each frame. A video whose bitmap is made while
// it is drawn (its first picture, a new picture size) leaves the stage's change marks as
// they should be: every frame after it is drawn, the video's and a shape's moving beside it.
TEST(EmbeddedVideo, RepaintsAfterTheFirstPictureFollowTheFrames)
{
    for (const char* codec : {"screen", "h263", "vp6alpha"}) {
        SCOPED_TRACE(codec);
        std::string movie = "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n"
                            "video 1 codec=" + std::string(codec) + " width=48 height=32 frames=5\n"
                            "shape 2 form=1 bounds=0,200,0,200\n  fill solid #FF0000\n  style move=0,0 fill0=1\n"
                            "  edge 200 0\n  edge 0 200\n  edge -200 0\n  edge 0 -200\nend\n";
        for (int32_t i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            movie += "videoframe 1 " + n + "\n";
            movie += i == 0 ? "place2 1 id=1 ratio=0\nplace2 2 id=2 translate=0,800\n"
                            : "place2 1 move ratio=" + n + "\nplace2 2 move translate=" + std::to_string(200 * i) +
                                  ",800\n";
            movie += i == 4 ? "script\nClipStop\nend\nframe\n" : "frame\n";
        }
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(assembleMovie(movie), "file:///repainted.qvm"));
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
        RasterSurface surface = RasterSurface::words(pixels.data(), kWidth, kHeight);
        player.host.stageRepaint().setSurface(&surface);
        player.host.repaint();
        for (int32_t frame = 1; frame < 5; ++frame) {
            SCOPED_TRACE(frame);
            player.tick();
            std::vector<uint32_t> shown = pixels;
            for (uint32_t& p : shown)
                p |= 0xff000000u;
            EXPECT_EQ(shown, stage(player));
        }
        player.host.stageRepaint().setSurface(nullptr);
    }
}

// A damaged frame keeps the last good picture and says so, whether its header or its
// picture data was cut short; the next key frame recovers.
TEST(EmbeddedVideo, DamagedFrameKeepsTheLastPicture)
{
    for (const char* codec : {"screen", "h263", "vp6", "vp6alpha"})
        for (const char* cut : {" cut=5", " cut=30"}) {
            SCOPED_TRACE(std::string(codec) + cut);
            test::ScriptedPlayer<> player;
            ASSERT_TRUE(player.open(assembleMovie(videoMovie(codec, 3, "ClipStop", cut)), "file:///damaged.qvm"));
            player.tick();
            const std::vector<uint32_t> good = stage(player);
            player.take();
            player.tick();
            EXPECT_EQ(stage(player), good);
            EXPECT_NE(player.take().find("Video frame 2 of character 1 could not be decoded"), std::string::npos);
        }
}

std::string hexOf(const std::vector<uint8_t>& bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// A key frame of another size that is cut short: the picture shown is still the one before.
// The H.263 frames that follow it predict from the pictures before it, as if it had never
// come; the VP6 decoder has made its frames over for the new size when the frame fails.
TEST(EmbeddedVideo, DamagedKeyFrameOfAnotherSizeKeepsTheLastPicture)
{
    for (const char* codec : {"vp6", "h263"}) {
        SCOPED_TRACE(codec);
        qvmasm::VideoStreamSpec spec;
        spec.codecId = qvmasm::videoCodecByName(codec);
        spec.width = 96;
        spec.height = 64;
        spec.frames = 3;
        const std::vector<std::vector<uint8_t>> frames = qvmasm::makeVideoStream(spec);
        spec.width = 160;
        spec.height = 128;
        spec.frames = 1;
        const std::vector<uint8_t> key = qvmasm::makeVideoStream(spec)[0];
        // The same stream with the damaged frame and without it.
        auto movie = [&](const std::string& second) {
            return "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n"
                   "video 1 codec=" + std::string(codec) + " width=96 height=64 frames=3\n"
                   "tag 61 0100 0000 " + hexOf(frames[0], frames[0].size()) + "\n" + second +
                   "tag 61 0100 0200 " + hexOf(frames[2], frames[2].size()) + "\n"
                   "place2 1 id=1 ratio=0\nframe\nplace2 1 move ratio=1\nframe\n"
                   "place2 1 move ratio=2\nscript\nClipStop\nend\nframe\n";
        };
        test::ScriptedPlayer<> player, without;
        ASSERT_TRUE(player.open(assembleMovie(movie("tag 61 0100 0100 " + hexOf(key, 20) + "\n")),
                                "file:///resized.qvm"));
        ASSERT_TRUE(without.open(assembleMovie(movie("")), "file:///without.qvm"));
        const std::vector<uint32_t> good = stage(player);
        EXPECT_NE(good[10 * kWidth + 10], 0xff000000u);
        player.tick();
        EXPECT_EQ(stage(player), good);
        EXPECT_NE(player.take().find("Video frame 1 of character 1 could not be decoded"), std::string::npos);
        player.tick();
        if (std::string(codec) == "vp6") {
            EXPECT_EQ(stage(player), good);
            EXPECT_NE(player.take().find("Video frame 2 of character 1 could not be decoded"), std::string::npos);
        } else {
            without.tick(2);
            EXPECT_EQ(stage(player), stage(without));
            EXPECT_NE(stage(player), good);
            EXPECT_EQ(player.take(), "");
        }
    }
}

// A move may put another stream, or a video where a shape was, at a depth: the object
// stays and then shows the new stream's frames as a fresh placement of it shows them.
TEST(EmbeddedVideo, AnotherStreamMovedToTheDepthShowsItsOwnFrames)
{
    struct Case {
        const char* before; // what frames 0 and 1 show at depth 1
        const char* after;  // the stream that frames 2 and 3 show there
    };
    for (const Case& c :
         {Case{"video 1 codec=screen", "vp6"}, Case{"video 1 codec=h263", "screen"}, Case{"shape", "screen"}}) {
        SCOPED_TRACE(std::string(c.before) + " then " + c.after);
        std::string defs = "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n";
        if (std::string(c.before) == "shape")
            defs += "shape 1 form=1 bounds=0,1920,0,1280\n  fill solid #FF0000\n  style move=0,0 fill0=1\n"
                    "  edge 1920 0\n  edge 0 1280\n  edge -1920 0\n  edge 0 -1280\nend\n";
        else
            defs += std::string(c.before) + " width=96 height=64 frames=4 keyinterval=3\n";
        defs += std::string("video 2 codec=") + c.after + " width=80 height=48 frames=4 keyinterval=3\n";
        for (int32_t i = 0; i < 4; ++i)
            defs += "videoframe 2 " + std::to_string(i) + "\n" +
                    (std::string(c.before) == "shape" ? "" : "videoframe 1 " + std::to_string(i) + "\n");
        const std::string ratio = std::string(c.before) == "shape" ? "" : " ratio=0";
        const std::string moved = defs + "place2 1 id=1" + ratio + "\nframe\nplace2 1 move" + ratio +
                                  "\nframe\nplace2 1 move id=2 ratio=2\nframe\nplace2 1 move ratio=3\n"
                                  "script\nClipStop\nend\nframe\n";
        const std::string fresh = defs + "frame\nframe\nplace2 1 id=2 ratio=2\nframe\nplace2 1 move ratio=3\n"
                                         "script\nClipStop\nend\nframe\n";
        test::ScriptedPlayer<> swapped, placed;
        ASSERT_TRUE(swapped.open(assembleMovie(moved), "file:///moved.qvm"));
        ASSERT_TRUE(placed.open(assembleMovie(fresh), "file:///fresh.qvm"));
        swapped.tick(2);
        placed.tick(2);
        for (int32_t frame = 2; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            const std::vector<uint32_t> expected = stage(placed);
            EXPECT_NE(expected[10 * kWidth + 10], 0xff000000u);
            EXPECT_EQ(stage(swapped), expected);
            swapped.tick();
            placed.tick();
        }
        EXPECT_EQ(swapped.take(), "");
    }
}

TEST(EmbeddedVideo, FrameTableAndCodecsWithoutEmbeddedPlayback)
{
    // Frame 7 of a 5-frame stream lands in slot 2. A frame tag cut off before its frame
    // number (one byte of it, or none) names no frame: frame 0 keeps its bytes.
    const std::string movie = "video 1 codec=screen width=32 height=32 frames=5\n"
                              "tag 61 0100 0700 AABBCC\ntag 61 0100 0000 DDEE\ntag 61 0100 01\ntag 61 0100\n"
                              "frame\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(movie), "file:///table.qvm"));
    const VideoStreamPayload* stream = videoStreamOf(player.host.level0()->dictionary().findCharacter(1));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->frames.size(), 5u);
    EXPECT_EQ(stream->frames[2].length, 3);
    EXPECT_EQ(stream->frames[2].data[0], 0xAA);
    EXPECT_EQ(stream->frames[0].length, 2);
    EXPECT_EQ(stream->frames[1].data, nullptr);

    // Second-version screen video is decoded over streams only: embedded, it shows nothing.
    test::ScriptedPlayer<> second;
    ASSERT_TRUE(second.open(assembleMovie(videoMovie("screen2", 2, "ClipStop")), "file:///second.qvm"));
    second.tick();
    EXPECT_EQ(stage(second), std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xff000000u));
}

// Script lines tracing `vid.NAME`, setting `OBJECT.NAME = VALUE` and calling `vid.NAME(ARG)`.
std::string traceMember(const std::string& object, const std::string& name)
{
    return "push \"" + object + "\"\nVarRead\npush \"" + name + "\"\nMemberRead\nTraceValue\n";
}
std::string setMember(const std::string& object, const std::string& name, const std::string& value)
{
    return "push \"" + object + "\"\nVarRead\npush \"" + name + "\" " + value + "\nMemberWrite\n";
}
std::string callMethod(const std::string& name, const std::string& argument)
{
    return "push " + argument + " 1 \"vid\"\nVarRead\npush \"" + name + "\"\nMethodCall\nDiscard\n";
}

// The Video members of a placed video: the picture size, the stream's smoothing and
// deblocking settings shared by every object of the stream, clear, and members that do
// nothing on objects of other kinds.
TEST(EmbeddedVideo, VideoObjectsInScripts)
{
    std::string movie = "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n"
                        "video 1 codec=h263 width=96 height=64 frames=3 deblocking=2\n"
                        "sprite 5\nframe\nend\n"
                        "videoframe 1 0\nplace2 1 id=1 ratio=0 name=vid\nplace2 2 id=1 ratio=0 name=other "
                        "translate=4000,0\nplace2 3 id=5 name=clip\nframe\n"
                        "script\n";
    movie += traceMember("vid", "width") + traceMember("vid", "height");
    movie += setMember("vid", "width", "5") + traceMember("vid", "width");
    movie += traceMember("vid", "deblocking") + setMember("vid", "deblocking", "12") + traceMember("vid", "deblocking");
    movie += setMember("vid", "deblocking", "-1") + traceMember("vid", "deblocking");
    movie += setMember("vid", "deblocking", "3.9") + traceMember("other", "deblocking");
    movie += traceMember("other", "smoothing") + setMember("vid", "smoothing", "true") + traceMember("other", "smoothing");
    // A clip is no Video: the members answer nothing for it.
    movie += "push \"clip\"\nVarRead\npush \"width\"\nMemberRead\nTraceValue\n";
    movie += callMethod("attachVideo", "null") + callMethod("clear", "0");
    movie += "end\nframe\nvideoframe 1 1\nvideoframe 1 2\nplace2 1 move ratio=2\nscript\nClipStop\nend\nframe\n";

    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(movie), "file:///members.qvm"));
    const std::vector<uint32_t> first = stage(player);
    player.tick();
    EXPECT_EQ(player.take(), "96|64|96|2|7|0|3|false|true|undefined|");
    // Cleared: the picture is gone until another frame is decoded.
    const std::vector<uint32_t> cleared = stage(player);
    EXPECT_EQ(cleared[10 * kWidth + 10], 0xff000000u);
    player.tick();
    EXPECT_NE(stage(player)[10 * kWidth + 10], 0xff000000u);
    EXPECT_NE(first[10 * kWidth + 10], 0xff000000u);
}

// A script reads the size of the picture its frame shows whether or not the stage was drawn
// (vexil-headless without pictures draws nothing, a hidden window neither).
TEST(EmbeddedVideo, ThePictureSizeIsKnownWithoutADraw)
{
    std::string movie = "movie version=8 rect=0,1920,0,1280 rate=12\nbackground #000000\n"
                        "video 1 codec=h263 width=96 height=64 frames=2\n"
                        "videoframe 1 0\nplace2 1 id=1 ratio=0 name=vid\nscript\n";
    movie += traceMember("vid", "width") + traceMember("vid", "height");
    movie += "end\nframe\n";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(movie), "file:///size.qvm"));
    player.tick();
    EXPECT_EQ(player.take(), "96|64|");
}

// Smoothing belongs to the stream: turned on through one object while another object of
// the stream shows a picture scaled up, that one is smoothed from its next frame as if the
// stream had been made smoothed.
TEST(EmbeddedVideo, SmoothingTurnedOnThroughAnotherObjectSmoothsEveryObject)
{
    auto movie = [](const std::string& smoothing, int32_t turnedOnAt) {
        std::string s = "movie version=8 rect=0,4000,0,3000 rate=12\nbackground #000000\n"
                        "video 1 codec=vp6 width=96 height=64 frames=4 keyinterval=0 " + smoothing + "\n";
        for (int32_t i = 0; i < 4; ++i)
            s += "videoframe 1 " + std::to_string(i) + "\n";
        s += "place2 1 id=1 ratio=0 name=big scale=1.7,1.7\nplace2 2 id=1 ratio=0 name=small translate=0,2400\n";
        for (int32_t f = 0; f < 4; ++f) {
            if (f > 0)
                s += "place2 1 move ratio=" + std::to_string(f) + "\nplace2 2 move ratio=" + std::to_string(f) + "\n";
            if (f == turnedOnAt)
                s += "script\n" + setMember("small", "smoothing", "true") + "end\n";
            s += f == 3 ? "script\nClipStop\nend\nframe\n" : "frame\n";
        }
        return s;
    };
    auto played = [](const std::string& qasm) {
        test::ScriptedPlayer<> player;
        EXPECT_TRUE(player.open(assembleMovie(qasm), "file:///smooth.qvm"));
        std::vector<std::vector<uint32_t>> frames;
        for (int32_t f = 0; f < 4; ++f) {
            frames.push_back(stage(player));
            player.tick();
        }
        return frames;
    };
    const auto smoothed = played(movie("smoothing", -1));
    const auto plain = played(movie("", -1));
    const auto turnedOn = played(movie("", 1));
    EXPECT_NE(smoothed[2], plain[2]);
    EXPECT_EQ(turnedOn[2], smoothed[2]);
    EXPECT_EQ(turnedOn[3], smoothed[3]);
}

}  // namespace
}  // namespace vx
