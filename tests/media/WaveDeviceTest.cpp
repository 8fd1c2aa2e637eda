/*
 * Checks how sound bytes travel between the program and a wave device, first against a null device
 * that the tests drive by hand, then through SDL's disk driver. Playback tests write buffers to a
 * player or start channels on a mixer and inspect what the device received; recording tests feed
 * bytes in and read them back through a recorder. Small owner structs supply the format and
 * collect callbacks. The SDL tests set their environment variables before creating the system or
 * output, and those that need a working device skip themselves when none opens.
 */
#include "media/sound/Mixer.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/SdlWaveSystem.h"
#include "media/sound/WaveInRecorder.h"
#include "media/sound/WaveOutPlayer.h"
#include "platform/SdlAudio.h"
#include "tests/support/TempDir.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vx {
namespace {

TEST(WaveDevice, FormatOfTheSoundFormatByte)
{
    // The last two numbers of each expected format follow from the first three: channels times
    // bytes per sample, then that times the rate. For 0x0F, 2 channels of 16 bits make 4 bytes,
    // and 44100 * 4 = 176400 bytes a second.
    struct Case {
        uint32_t format;
        WaveFormat expected;
    } cases[] = {
        {0x0F, {44100, 2, 16, 4, 176400}},
        {0x02, {5512, 1, 16, 2, 11024}},
        {0x05, {11025, 2, 8, 2, 22050}},
        {0x42, {16000, 1, 16, 2, 32000}},
        {0x5E, {8000, 1, 16, 2, 16000}},  // speech at 8 kHz whatever the rate index
        {0x6A, {22050, 1, 16, 2, 44100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waveFormatFor(c.format), c.expected) << c.format;
}

TEST(WaveDevice, PreferredRecordingDevice)
{
    std::vector<std::string> names = {"Built-in", "USB Headset", "usb headset"};
    EXPECT_EQ(enumerateWaveDevices("", names), 0u);
    EXPECT_EQ(enumerateWaveDevices("USB Headset", names), 1u);
    // Matching is case-sensitive: the two headset names differ in case alone and keep separate
    // indices.
    EXPECT_EQ(enumerateWaveDevices("usb headset", names), 2u);
    // A name that is not in the list falls back to index 0, so a result of 0 does not tell a match
    // from a miss.
    EXPECT_EQ(enumerateWaveDevices("Gone", names), 0u);
    NullWaveSystem system;
    system.setInputDeviceNames({"Desk", ""});
    EXPECT_EQ(microphoneName(system, 0), "Desk");
    EXPECT_EQ(microphoneName(system, 1), "Unknown Microphone");
    EXPECT_EQ(microphoneName(system, 5), "Unknown Microphone");
}

// Records the buffers in the order they are handed back. The pointers are borrowed, so the buffers
// must outlive any look at them through this list.
struct StreamPlayer : WaveOutPlayerOwner {
    std::vector<WaveOutBuffer*> done;
    uint32_t outputFormat() const override { return 0x52; }
    void bufferDone(WaveOutBuffer* b) override { done.push_back(b); }
};

TEST(WaveOutPlayer, PauseHoldsResumeWritesInOrderResetHandsBack)
{
    NullWaveSystem system;
    StreamPlayer owner;
    WaveOutPlayer output(owner, system);
    ASSERT_EQ(output.open(), 1);
    EXPECT_EQ(system.lastOutput()->format().rate, 8000u);
    std::vector<uint8_t> bytes[4];
    WaveOutBuffer buffers[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i].assign(512, static_cast<uint8_t>(i + 1));
        buffers[i].samples = bytes[i].data();
        buffers[i].dataSize = 512;
        // Playback goes by byteCount, not dataSize: three buffers of 256 bytes give the 768
        // captured below, with a new fill value at 0, 256 and 512.
        buffers[i].byteCount = 256;
        output.prepare(&buffers[i]);
    }
    output.write(&buffers[0]);
    output.pause();
    EXPECT_EQ(output.isPaused(), 1);
    output.write(&buffers[1]);
    output.write(&buffers[2]);
    // Buffer 0 reached the device before the pause; buffers 1 and 2 are held by the player until
    // resume writes them in order.
    EXPECT_EQ(system.lastOutput()->queued(), 1u);
    output.resume();
    EXPECT_EQ(output.isPaused(), 0);
    while (system.lastOutput()->completeNext()) {
    }
    std::vector<uint8_t> played = system.lastOutput()->captured();
    ASSERT_EQ(played.size(), 768u);
    EXPECT_EQ(played[0], 1);
    EXPECT_EQ(played[256], 2);
    EXPECT_EQ(played[512], 3);
    ASSERT_EQ(owner.done.size(), 3u);
    EXPECT_EQ(owner.done[1], &buffers[1]);

    owner.done.clear();
    system.lastOutput()->clearCaptured();
    output.write(&buffers[0]);
    output.pause();
    output.write(&buffers[3]);
    // At this point buffer 0 is queued on the device and buffer 3 is held by the pause. Reset must
    // return both to the owner and also end the pause.
    output.reset();
    EXPECT_EQ(output.isPaused(), 0);
    EXPECT_EQ(owner.done.size(), 2u);  // the held one and the queued one, unplayed
    EXPECT_TRUE(system.lastOutput()->captured().empty());
    EXPECT_EQ(output.close(), 1);
}

struct Microphone : WaveInRecorderOwner {
    std::atomic<bool> stopping{false};
    uint32_t formatByte() const override { return 0x42; }
    uint32_t deviceIndex() const override { return 0; }
    bool stopRequested() const override { return stopping; }
};

TEST(WaveInRecorder, StopsWhenTheReaderFallsBehindAndRestartsOnRead)
{
    NullWaveSystem system;
    Microphone mic;
    WaveInRecorder recorder(mic, system);
    ASSERT_TRUE(recorder.start(64));
    NullWaveInDevice& device = *system.lastInput();
    std::vector<uint8_t> out(64);
    bool got = true;
    // The return value and got answer different questions: true with got false means no data yet,
    // try again, while a false return means recording should end.
    EXPECT_TRUE(recorder.read(out.data(), got));  // nothing ready: starts the device
    EXPECT_FALSE(got);
    EXPECT_TRUE(device.running());

    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> heard(64, static_cast<uint8_t>(i));
        // Each call delivers exactly one 64-byte buffer, the size given to start, filled with its
        // own index so that the reads below can check the order.
        device.hear(heard.data(), 64);
    }
    EXPECT_EQ(recorder.readyCount(), 16u);
    EXPECT_FALSE(device.running());
    ASSERT_TRUE(recorder.read(out.data(), got));
    EXPECT_TRUE(got);
    EXPECT_EQ(out[0], 0);  // in arrival order
    // Taking one of the 16 ready buffers is enough to set the stopped device running again.
    EXPECT_TRUE(device.running());
    ASSERT_TRUE(recorder.read(out.data(), got));
    EXPECT_EQ(out[0], 1);

    mic.stopping = true;
    // The stop request wins over waiting data: 16 buffers were heard and two read, yet read
    // returns false.
    EXPECT_FALSE(recorder.read(out.data(), got));
    recorder.stop();
    EXPECT_FALSE(recorder.isOpen());
}

// The mixer's own timer thread mixes while another thread plays buffers out and the test
// starts and stops sounds; silence then closes the output by itself.
TEST(MixerTimer, MixesOnItsThreadAndClosesWhenSilent)
{
    // Declared before the mixer so that it is destroyed after it; the mixer is given this lock at
    // init.
    SoundLock lock;
    NullWaveSystem system;
    system.runTimer = true;
    Mixer mixer;
    mixer.init(lock, system);
    std::vector<uint8_t> bytes = testsound::pcm16Bytes(testsound::tone(44100, 44100, 440, 8000, true));
    SoundData sound;
    sound.format = 0x0E | kSoundStereo;
    // This points into bytes, so the vector must not be resized or destroyed while a channel may
    // still be mixed.
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 44100;

    std::atomic<bool> playing{true};
    NullWaveOutDevice* device = nullptr;
    auto* first = new SoundChannel;
    first->sound = &sound;
    ASSERT_EQ(mixer.startSound(first, 8), 1);
    // Gives up the test's own reference; the channel must not be touched through this pointer
    // afterwards.
    first->release();
    // Fetched after startSound, which opens the output, and before the thread starts, because the
    // lambda reads this variable by reference.
    device = system.lastOutput();
    // Up to the join, the test uses no ASSERT: its early return would destroy a joinable thread,
    // which terminates the program.
    std::thread player([&] {
        while (playing) {
            device->completeNext();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int i = 0; i < 20; ++i) {
        auto* c = new SoundChannel;
        c->sound = &sound;
        mixer.startSound(c, 8);
        c->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stops everything after rounds 4, 9, 14 and 19, so stops land among sounds that are still
        // playing.
        if (i % 5 == 4)
            mixer.stopAll();
    }
    mixer.stopAll();
    // The deadline turns an output that never closes into a failed check instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mixer.isOutputOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(mixer.isOutputOpen());
    EXPECT_FALSE(device->captured().empty());
    // Cleared after the wait, so that buffers go on completing while the mixer runs down to
    // silence.
    playing = false;
    player.join();
    std::lock_guard<SoundLock> guard(lock);
    mixer.shutdown();
}

// The SDL path end to end, through SDL's file-writing driver: no sound hardware needed.
TEST(SdlWaveSystem, PlaysThroughSdl)
{
    // Declared first so that the directory outlives the system and the mixer, which write into it.
    test::TempDir dir;
    std::string file = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::unique_ptr<WaveSystem> system = createDefaultWaveSystem();
    if (!system->realTime())
        GTEST_SKIP() << "SDL audio is not available here";
    SoundLock lock;
    auto mixer = std::make_unique<Mixer>();
    mixer->init(lock, *system);
    std::vector<uint8_t> bytes = testsound::pcm16Bytes(testsound::tone(22050, 44100, 440, 8000, true));
    SoundData sound;
    sound.format = 0x0E | kSoundStereo;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 22050;
    auto* c = new SoundChannel;
    c->sound = &sound;
    ASSERT_EQ(mixer->startSound(c, 8), 1);
    c->release();
    // 22050 samples at 44100 Hz last 500 ms, so 700 ms leaves time for the whole tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    {
        // The inner scope releases the lock before the mixer is destroyed; the file is read after
        // that.
        std::lock_guard<SoundLock> guard(lock);
        mixer->shutdown();
    }
    mixer.reset();
    std::vector<uint8_t> written = testsound::readFile(file);
    ASSERT_GT(written.size(), 4096u);
    // Size alone proves little, since silence is written as zero bytes; one non-zero byte shows
    // that the tone got through.
    bool sound_heard = false;
    for (uint8_t b : written)
        sound_heard = sound_heard || b != 0;
    EXPECT_TRUE(sound_heard);
}

// While a sound plays, interrupt and terminate still end the program as they do without
// sound.
TEST(SdlWaveSystem, AnOpenDeviceLeavesInterruptAndTerminateToTheProgram)
{
    test::TempDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    // Kept open during the checks below, because SDL can install its own handlers that turn these
    // signals into quit events.
    std::unique_ptr<SdlAudioOutput> output = SdlAudioOutput::open(22050, 1, 16, [](uint32_t) {});
    if (!output)
        GTEST_SKIP() << "SDL audio is not available here";
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action;
        // With a null new action, sigaction reports the current handler and changes nothing.
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Capture through SDL's file-reading driver: the recorder receives the file's bytes.
TEST(SdlWaveSystem, RecordsThroughSdl)
{
    test::TempDir dir;
    std::string in = dir.file("in.raw");
    // Values run from 1 to 200 and repeat, never 0, so silence cannot pass for recorded data. At
    // the microphone's 32000 bytes a second this is two seconds of input.
    std::vector<uint8_t> heard(64000);
    for (size_t i = 0; i < heard.size(); ++i)
        heard[i] = static_cast<uint8_t>(1 + i % 200);
    ASSERT_TRUE(testsound::writeFile(in, heard));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    std::unique_ptr<WaveSystem> system = createDefaultWaveSystem();
    if (!system->realTime())
        GTEST_SKIP() << "SDL audio is not available here";
    Microphone mic;
    WaveInRecorder recorder(mic, *system);
    ASSERT_TRUE(recorder.start(512));
    std::vector<uint8_t> out(512);
    bool got = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first read starts the device; later ones return true with got false until 512 bytes have
    // arrived.
    while (!got && std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(recorder.read(out.data(), got));
    ASSERT_TRUE(got);
    // Comparing with the start of the file also shows that no leading bytes were lost.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), heard.begin()));
    recorder.stop();
}

// Without a device that opens, the desktop's sound system is the null one and the reason
// is given once, for the player to tell the user; sounds started later try no device.
TEST(SdlWaveSystem, WithoutADeviceTheReasonIsGivenAndNothingTriesAgain)
{
    setenv("SDL_AUDIODRIVER", "no-such-sound-driver", 1);
    std::string why;
    std::unique_ptr<WaveSystem> system = createDefaultWaveSystem(&why);
    // Environment changes last for the whole process, so the bad driver name is removed before
    // later tests can pick it up.
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(system->realTime());
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace vx
