// Camera objects of movies played through the headless player, whose cameras are the
// synthetic ones ("Test pattern", a square moving over colour bars, and "Still test
// pattern", the bars alone): finding them, their settings, showing their pictures in a
// Video (as captured and decoded back from the camera's encoded stream), motion and
// onActivity, and the user's camera answer.

#include "platform/CameraSource.h"
#include "platform/ThreadStart.h"
#include "shell/PlayerAssembly.h"
#include "stream/StorageServices.h"
#include "runtime/GC.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A 320 x 240 stage at 10 frames a second with a 160 x 120 Video named vid at its corner;
// script i runs in frame i + 1 and the movie stops in the last.
std::vector<uint8_t> movie(const std::vector<std::string>& scripts)
{
    std::string s = "movie version=8 rect=0,6400,0,4800 rate=10\nbackground #808080\n";
    s += "video 1 codec=h263 width=160 height=120 frames=1\nplace2 1 id=1 name=vid\n";
    for (size_t i = 0; i < scripts.size(); ++i) {
        s += "script\n" + test::MiniScript::compile(scripts[i]);
        s += i + 1 == scripts.size() ? "ClipStop\nend\nframe\n" : "end\nframe\n";
    }
    return assembleMovie(s);
}

struct CameraPlayer : test::ScriptedPlayer<> {
    // The user answers the camera question as given (no answer: the question stays up).
    explicit CameraPlayer(std::optional<bool> answer = true)
    {
        player.assembly().storage()->settings().setAutomaticAnswer(answer);
    }
    void play(const std::vector<std::string>& scripts, int frames = 1)
    {
        ASSERT_TRUE(open(movie(scripts), "file:///work/camera.qvm"));
        tick(frames);
    }
    // The stage's pixels as 0xRRGGBB.
    std::vector<uint32_t> stage()
    {
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(renderStagePixels(host, pixels, width, height));
        EXPECT_EQ(width, 320);
        for (uint32_t& p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
};

uint32_t at(const std::vector<uint32_t>& stage, int x, int y) { return stage[size_t(y) * 320 + size_t(x)]; }

// Channels within a few steps of each other (the encoded picture is not exact).
bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

TEST(Camera, NamesGetAndTheSettingsOfADevice)
{
    CameraPlayer p;
    p.play({R"(
        trace(Camera.names.length + " " + Camera.names[0] + " / " + Camera.names[1]);
        cam = Camera.get();
        trace(cam.name + " " + cam.index + " " + cam.width + "x" + cam.height + " " + cam.fps);
        trace(cam.bandwidth + " " + cam.quality + " " + cam.keyFrameInterval + " " + cam.motionLevel + " " +
              cam.motionTimeOut + " " + cam.loopback + " " + cam.activityLevel + " " + cam.nativeModes);
        trace((Camera.get() == cam) + " " + (Camera.get(0) == cam) + " " + (Camera.get("1") == Camera.get(1)));
        trace(Camera.get(1).name + " " + Camera.get(2) + " " + Camera.get("x"));
        cam.setKeyFrameInterval(100); trace(cam.keyFrameInterval);
        cam.setKeyFrameInterval(-3); trace(cam.keyFrameInterval);
        cam.setQuality(0, 0); trace(cam.bandwidth + " " + cam.quality);
        cam.setQuality(-5, 150); trace(cam.bandwidth + " " + cam.quality);
        cam.setMotionLevel(30); trace(cam.motionLevel + " " + cam.motionTimeOut);
        cam.setMotionLevel(120, -1); trace(cam.motionLevel + " " + cam.motionTimeOut);
        cam.setMotionLevel(10, -7); trace(cam.motionLevel + " " + cam.motionTimeOut);
        cam.setLoopback(1); trace(cam.loopback);
        cam.width = 5; trace(cam.width);
    )"});
    EXPECT_EQ(p.take(),
              "2 Test pattern / Still test pattern|"
              "Test pattern 0 160x120 15|"
              "16384 0 15 50 2000 false -1 undefined|"
              "true false true|"
              "Still test pattern null null|"
              "48|1|16384 0|0 100|30 2000|100 2000|10 0|true|160|");
}

TEST(Camera, SetModePicksTheNearestModeOfTheDevice)
{
    // The device offers 160x120 and 320x240 at 30 and 640x480 at 15 frames a second.
    CameraPlayer p;
    p.play({R"(
        cam = Camera.get();
        cam.setMode(320, 240, 15); trace(cam.width + "x" + cam.height + " " + cam.fps);
        cam.setMode(600, 400, 60); trace(cam.width + "x" + cam.height + " " + cam.fps);
        cam.setMode(300, 240, 30, false); trace(cam.width + "x" + cam.height + " " + cam.fps);
        cam.setMode(100, 100, 24); trace(cam.width + "x" + cam.height + " " + cam.fps);
        cam.setMode(20000, 15000, 5); trace(cam.width + "x" + cam.height + " " + cam.fps);
        cam.setMode(160, 120); trace(cam.width + "x" + cam.height + " " + cam.fps);
    )"});
    EXPECT_EQ(p.take(), "320x240 15|600x400 15|300x240 30|100x100 24|480x480 5|480x480 5|");
}

TEST(Camera, AVideoShowsTheCapturedPicture)
{
    CameraPlayer p;
    p.play({R"(
        cam = Camera.get(1);
        cam.onStatus = function(info) { trace(info.code + " " + info.level); };
        vid.attachVideo(cam);
    )"}, 4);
    EXPECT_EQ(p.take(), "Camera.Unmuted status|");
    // The still pattern's eight bars, 20 pixels each, fill the Video's 160 x 120 pixels.
    std::vector<uint8_t> pattern(160 * 120 * 3);
    platform::drawTestPattern(pattern.data(), 160, 120, 0, false);
    const std::vector<uint32_t> stage = p.stage();
    for (int y : {0, 60, 119})
        for (int x = 0; x < 160; x += 7) {
            const uint8_t* px = &pattern[size_t(119 - y) * 480 + size_t(x) * 3];
            ASSERT_EQ(at(stage, x, y), uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]) << x << "," << y;
        }
    EXPECT_EQ(at(stage, 200, 100), 0x808080u);  // the stage around it
}

TEST(Camera, ACameraThatOnlyAVideoRefersToGoesOnPlaying)
{
    // No variable keeps the camera's object: the Video plays on after collections.
    CameraPlayer p;
    p.play({R"(vid.attachVideo(Camera.get(1));)", "", "", "", "", ""}, 2);
    EXPECT_EQ(at(p.stage(), 10, 60), 0xFFFFFFu);
    p.runner.sandbox().gc()->collect();
    p.tick(2);
    p.runner.sandbox().gc()->collect();
    p.tick(2);
    EXPECT_EQ(at(p.stage(), 10, 60), 0xFFFFFFu);
}

TEST(Camera, LoopbackShowsThePictureDecodedBackFromTheEncodedStream)
{
    CameraPlayer p;
    p.play({R"(
        cam = Camera.get(1);
        cam.setQuality(0, 90);
        cam.setLoopback(true);
        vid.attachVideo(cam);
    )"}, 4);
    const std::vector<uint32_t> stage = p.stage();
    // Close to the bars, though not exact: the picture went through the encoder. Well
    // inside each bar (away from the edges the coding blurs): white, cyan, magenta, black.
    EXPECT_TRUE(near(at(stage, 10, 60), 0xFFFFFF, 12)) << std::hex << at(stage, 10, 60);
    EXPECT_TRUE(near(at(stage, 50, 60), 0x00FFFF, 12)) << std::hex << at(stage, 50, 60);
    EXPECT_TRUE(near(at(stage, 90, 60), 0xFF00FF, 12)) << std::hex << at(stage, 90, 60);
    EXPECT_TRUE(near(at(stage, 150, 60), 0x000000, 12)) << std::hex << at(stage, 150, 60);
    EXPECT_EQ(at(stage, 200, 100), 0x808080u);
}

TEST(Camera, MotionRaisesTheActivityLevelAndOnActivity)
{
    // Frame 1 shows the moving pattern; frame 8 the still one instead.
    std::vector<std::string> scripts(16, "");
    scripts[0] = R"(
        moving = Camera.get(0); still = Camera.get(1);
        moving.setMotionLevel(20, 500); still.setMotionLevel(20, 500);
        moving.onActivity = function(on) { trace("moving " + on + " " + moving.activityLevel); };
        still.onActivity = function(on) { trace("still " + on); };
        vid.attachVideo(moving);
    )";
    scripts[7] = R"(
        trace("level " + moving.activityLevel + " " + still.activityLevel);
        vid.attachVideo(still);
    )";
    scripts[15] = R"(trace("level " + moving.activityLevel + " " + still.activityLevel);)";
    CameraPlayer p;
    p.play(scripts, 16);
    // The first picture of a camera counts as motion; the still pattern's activity ends
    // half a second later. Letting a camera go ends its activity at once.
    // The still pattern measures next to no activity (a little, from coding noise).
    const std::string traced = p.take();
    const std::string head = "moving true 100|level 35 -1|moving false -1|still true|still false|level -1 ";
    ASSERT_EQ(traced.substr(0, head.size()), head) << traced;
    EXPECT_LT(std::stoi(traced.substr(head.size())), 20) << traced;
}

TEST(Camera, AMotionLevelOf100RaisesNoActivity)
{
    CameraPlayer p;
    p.play({R"(
        cam = Camera.get(0);
        cam.setMotionLevel(100);
        cam.onActivity = function(on) { trace("activity " + on); };
        vid.attachVideo(cam);
    )", "", "", R"(trace(cam.activityLevel);)"}, 4);
    EXPECT_EQ(p.take(), "-1|");
}

TEST(Camera, ADeniedMovieGetsNoPictureAndItsCameraStaysMuted)
{
    std::vector<std::string> scripts(10, "");
    scripts[0] = R"(
        cam = Camera.get(1);
        cam.onStatus = function(info) { trace(info.code + " " + info.level); };
        cam.onActivity = function(on) { trace("activity " + on); };
        trace(cam.muted);
        vid.attachVideo(cam);
    )";
    scripts[3] = R"(trace(cam.muted + " " + cam.activityLevel + " " + cam.currentFps);)";
    scripts[5] = R"(trace(System.showSettings(-2));)";
    scripts[9] = R"(trace(cam.muted);)";
    CameraPlayer p(false);
    p.play(scripts, 4);
    EXPECT_EQ(p.take(), "true|Camera.Muted status|true -1 0|");
    EXPECT_EQ(at(p.stage(), 10, 60), 0x808080u);
    // Asked again after the denial, the user allows it: the picture comes.
    p.player.assembly().storage()->settings().setAutomaticAnswer(true);
    p.tick(6);
    EXPECT_EQ(p.take(), "true|Camera.Unmuted status|activity true|false|");
    EXPECT_EQ(at(p.stage(), 10, 60), 0xFFFFFFu);
}

TEST(Camera, DefaultCamerasFollowTheUsersChoice)
{
    CameraPlayer p;
    p.play({R"(
        cam = Camera.get(); cam.setMode(320, 240, 15); cam.setMotionLevel(70, 900);
        fixed = Camera.get(0);
        cam.onStatus = function(info) { trace(info.code); };
        trace(cam.name + " " + (fixed == cam));
    )", "", R"(trace(cam.name + " " + cam.index + " " + cam.width + " " + cam.motionLevel + " " +
                     cam.motionTimeOut + " / " + fixed.name);)"}, 1);
    // The user chooses the other camera in the settings.
    SettingsManager& settings = p.player.assembly().storage()->settings();
    ScriptValue name;
    name.setStringVersioned(&p.runner.sandbox(), "Still test pattern", 8);
    settings.setGlobalSetting("defaultcamera", name);
    settings.setPrivacyState(SettingsManager::kAllowed);
    p.tick(2);
    EXPECT_EQ(p.take(), "Test pattern false|Camera.Unmuted|Still test pattern 1 320 70 900 / Test pattern|");
}

TEST(Camera, APlayerClosedOrUnloadedWhileCapturing)
{
    {
        CameraPlayer p;
        p.play({R"(
            cam = Camera.get(0); cam.setMode(640, 480, 15); cam.setLoopback(true);
            vid.attachVideo(cam);
        )"}, 3);
        // Another movie: the cameras of the first go with it.
        p.play({R"(trace(Camera.get(0).activityLevel);)"}, 2);
        EXPECT_EQ(p.take(), "-1|");
        p.play({R"(cam = Camera.get(1); vid.attachVideo(cam);)"}, 2);
    }
    // The player went with the capture running; a new one starts afresh.
    CameraPlayer q;
    q.play({R"(cam = Camera.get(1); vid.attachVideo(cam);)", "", R"(trace(cam.width);)"}, 3);
    EXPECT_EQ(q.take(), "160|");
}

// A camera that captures only in motion JPEG, 160 x 120 at 30 frames a second: each
// moment the player settles it delivers the next of its pictures, the last one over again.
class MotionJpegCamera final : public platform::CameraSource {
public:
    explicit MotionJpegCamera(std::vector<std::vector<uint8_t>> pictures) : m_pictures(std::move(pictures)) {}
    std::string name() const override { return "Motion JPEG camera"; }
    std::vector<platform::CameraMode> modes() override
    {
        return {{160, 120, 30, platform::cameraFourcc('M', 'J', 'P', 'G')}};
    }
    bool start(const platform::CameraMode& mode, platform::CameraFrameSink sink) override
    {
        if (mode.fourcc != platform::cameraFourcc('M', 'J', 'P', 'G'))
            return false;
        m_sink = std::move(sink);
        return true;
    }
    void stop() override { m_sink = nullptr; }
    void settle(uint32_t) override
    {
        if (!m_sink)
            return;
        const std::vector<uint8_t>& picture = m_pictures[std::min(m_next++, m_pictures.size() - 1)];
        platform::CameraFrameData frame;
        frame.kind = platform::CameraPicture::Jpeg;
        frame.pixels = picture.data();
        frame.length = picture.size();
        frame.width = 160;
        frame.height = 120;
        frame.timeMs = uint32_t(m_next * 100);
        frame.adaptRate = false;
        m_sink(frame);
    }

private:
    std::vector<std::vector<uint8_t>> m_pictures;
    size_t m_next = 0;
    platform::CameraFrameSink m_sink;
};

class MotionJpegCameras final : public platform::CameraSystem {
public:
    explicit MotionJpegCameras(std::vector<std::vector<uint8_t>> pictures) : m_pictures(std::move(pictures)) {}
    int32_t deviceCount() override { return 1; }
    std::unique_ptr<platform::CameraSource> open(int32_t) override
    {
        return std::make_unique<MotionJpegCamera>(m_pictures);
    }

private:
    std::vector<std::vector<uint8_t>> m_pictures;
};

TEST(Camera, AMotionJpegCameraShowsItsPicturesAndKeepsTheLastWholeOne)
{
    // Red, green, blue and white bars, 40 pixels each; then another picture cut short, and
    // bytes that are no picture at all.
    std::vector<uint32_t> bars(160 * 120);
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i] = std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}[(i % 160) / 40];
    const std::vector<uint8_t> whole = fixtures::encodeJpegRgb(bars, 160, 120, 95, false);
    std::vector<uint8_t> cut = fixtures::encodeJpegRgb(fixtures::makePicture(160, 120, 7, false), 160, 120, 95, false);
    cut.resize(cut.size() * 2 / 3);
    const std::vector<std::vector<uint8_t>> pictures = {whole, cut, std::vector<uint8_t>(500, 0x3C)};

    CameraPlayer p;
    p.player.assembly().setCameraSystem([pictures] { return std::make_unique<MotionJpegCameras>(pictures); });
    p.play({R"(
        cam = Camera.get();
        trace(cam.name + " " + cam.width + "x" + cam.height);
        vid.attachVideo(cam);
    )", "", "", "", "", ""}, 2);
    EXPECT_EQ(p.take(), "Motion JPEG camera 160x120|");
    const auto showsBars = [&p] {
        const std::vector<uint32_t> stage = p.stage();
        for (int y : {5, 60, 115}) {
            EXPECT_TRUE(near(at(stage, 20, y), 0xFF0000, 8)) << std::hex << at(stage, 20, y);
            EXPECT_TRUE(near(at(stage, 60, y), 0x00FF00, 8)) << std::hex << at(stage, 60, y);
            EXPECT_TRUE(near(at(stage, 100, y), 0x0000FF, 8)) << std::hex << at(stage, 100, y);
            EXPECT_TRUE(near(at(stage, 140, y), 0xFFFFFF, 8)) << std::hex << at(stage, 140, y);
        }
        EXPECT_EQ(at(stage, 200, 100), 0x808080u);
    };
    showsBars();
    // Ticks on, the camera delivers only damaged pictures: the bars stay.
    p.tick(4);
    showsBars();
}

TEST(Camera, ASyntheticCameraHasThePictureOfTheMomentAsItStarts)
{
    // A camera that a script starts during a step must not race the rest of the step: two
    // cameras started together would otherwise deliver (and raise their activity events) in
    // an order that depends on the machine's load.
    std::unique_ptr<platform::CameraSystem> system = platform::makeSyntheticCameraSystem([] { return 1234u; });
    for (int32_t index : {0, 1}) {
        std::unique_ptr<platform::CameraSource> camera = system->open(index);
        ASSERT_TRUE(camera);
        std::atomic<int32_t> frames{0};
        std::atomic<uint32_t> time{0};
        ASSERT_TRUE(camera->start({160, 120, 15}, [&](const platform::CameraFrameData& frame) {
            time = frame.timeMs;
            ++frames;
        }));
        EXPECT_EQ(frames.load(), 1) << index;
        EXPECT_EQ(time.load(), 1200u) << index;  // frame 18 of 15 a second starts at 1200 ms
        camera->stop();
    }
}

TEST(Camera, ACameraTheSystemGivesNoThreadRefusesToStartAndStartsLater)
{
    std::unique_ptr<platform::CameraSystem> system = platform::makeSyntheticCameraSystem([] { return 1234u; });
    std::unique_ptr<platform::CameraSource> camera = system->open(0);
    ASSERT_TRUE(camera);
    std::atomic<int32_t> frames{0};
    const auto sink = [&](const platform::CameraFrameData&) { ++frames; };
    platform::failNextThreadStartsForTesting(1);
    EXPECT_FALSE(camera->start({160, 120, 15}, sink));
    EXPECT_EQ(frames.load(), 0);
    ASSERT_TRUE(camera->start({160, 120, 15}, sink));
    EXPECT_EQ(frames.load(), 1);
    camera->stop();
}

}  // namespace
}  // namespace vx
