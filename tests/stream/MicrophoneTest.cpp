// Microphone as movies use it, played through the headless player whose synthetic
// recording device hears a tone or silence as the virtual clock passes: the device list,
// the settings and their limits, the activity level and onActivity with the silence
// time-out, the encoded messages a clip receives, the user's answer, and two players
// sharing one device.

#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "net/PlayerGlobals.h"
#include "stream/StorageServices.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

struct MicPlayer : test::ScriptedPlayer<> {
    explicit MicPlayer(bool allow = true) { storage().settings().setAutomaticAnswer(allow); }

    StorageServices& storage() { return *player.assembly().storage(); }
    MediaRegistry& media() { return *player.assembly().globals().media(); }
    NullWaveSystem& input() { return dynamic_cast<NullWaveSystem&>(media().inputSystem()); }

    // A movie whose frames run the scripts, one each; the last one stops.
    void play(const std::vector<std::string>& frames)
    {
        std::string s = "movie version=8 rate=12\n";
        for (size_t i = 0; i < frames.size(); ++i) {
            s += "script\n" + MiniScript::compile(frames[i]);
            if (i + 1 == frames.size())
                s += "  ClipStop\n";
            s += "end\nframe\n";
        }
        ASSERT_TRUE(open(assembleMovie(s), "http://www.site.example/mic.qvm"));
    }
    // The formats and lengths of the messages a clip was given, in order ("52:65|...").
    void recordMessages()
    {
        storage().microphones().setClipPlayer([this](ScriptObject*, const MicrophoneMessage& m) {
            messages.push_back(m.payload.empty() ? std::string("end")
                                                 : hex(m.payload[0]) + ":" + std::to_string(m.payload.size()));
        });
    }
    static std::string hex(uint8_t b)
    {
        static const char* digits = "0123456789ABCDEF";
        return std::string{digits[b >> 4], digits[b & 15]};
    }
    std::vector<std::string> messages;
};

// Traces every event of `mic` and attaches it to the root clip.
const std::string kListen = R"(
    mic = Microphone.get();
    mic.onActivity = function(on) { trace('activity ' + on); };
    mic.onStatus = function(info) { trace(info.code); };
    _root.attachAudio(mic);
)";

TEST(Microphone, ListsDevicesAndKeepsItsSettingsWithinTheirLimits)
{
    MicPlayer p;
    p.input().setInputDeviceNames({"Desk", "Headset"});
    p.play({R"(
        names = Microphone.names;
        trace(names.length + ' ' + names[0] + ' ' + names[1]);
        mic = Microphone.get();
        trace(mic.index + ' ' + mic.name + ' ' + mic.rate + ' ' + mic.gain + ' ' + mic.silenceLevel + ' ' + mic.silenceTimeOut);
        trace(mic.activityLevel + ' ' + mic.muted + ' ' + mic.useEchoSuppression);
        trace(Microphone.get() == mic);
        trace(Microphone.get(1).name + ' ' + Microphone.get(1).index);
        trace(Microphone.get(2));
        trace(Microphone.get(0) == mic);
        mic.setRate(10); trace(mic.rate);
        mic.setRate(100); trace(mic.rate);
        mic.setRate(16); trace(mic.rate);
        mic.setSilenceLevel(150); trace(mic.silenceLevel + ' ' + mic.silenceTimeOut);
        mic.setSilenceLevel(5, 0 / 0); trace(mic.silenceLevel + ' ' + mic.silenceTimeOut);
        mic.setSilenceLevel('x', 300); trace(mic.silenceLevel + ' ' + mic.silenceTimeOut);
        mic.setGain(0); trace(mic.gain);
        mic.setGain(1000); trace(mic.gain);
        mic.setUseEchoSuppression('yes'); trace(mic.useEchoSuppression);
        mic.index = 7; trace(mic.index);
    )"});
    EXPECT_EQ(p.take(),
              "2 Desk Headset|0 Desk 8 50 10 2000|-1 true 0|true|Headset 1|null|false|11|44|16|100 2000|5 0|"
              "0 300|0|100|1|0|");
}

TEST(Microphone, TheObjectOfADeviceOutlivesTheScriptsThatDroppedIt)
{
    // Microphone.get hands out the same object each time: a movie that did not keep it
    // finds it again, with its settings, after the collector has run.
    MicPlayer p;
    p.play({"Microphone.get().setGain(80);", "trace(Microphone.get().name + ' ' + Microphone.get().gain);"});
    p.runner.sandbox().gc()->collect();
    p.tick();
    EXPECT_EQ(p.take(), "Null Microphone 80|");
}

TEST(Microphone, ActivityRisesWithALoudToneAndSilenceEndsItAfterTheTimeOut)
{
    MicPlayer p;
    p.recordMessages();
    p.input().setInputSignal(16000);
    p.play({kListen + "mic.setSilenceLevel(10, 500);"
                      "mic.onActivity = function(on) { trace('activity ' + on + ' ' + mic.activityLevel); };"});
    EXPECT_EQ(p.take(), "");
    p.tick(4);  // the user allows the device: it captures and hears the tone
    EXPECT_EQ(p.take(), "Microphone.Unmuted|activity true 100|");
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.front(), "52:65");  // 256 samples of 8 kHz speech in one frame

    p.input().setInputSignal(0);
    p.tick(3);  // 250 ms of silence: still talking
    EXPECT_EQ(p.take(), "");
    p.messages.clear();
    p.tick(6);  // past the half-second time-out: one end message, then nothing
    EXPECT_EQ(p.take(), "activity false 0|");
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.back(), "end");
    const size_t sent = p.messages.size();
    p.tick(4);
    EXPECT_EQ(p.messages.size(), sent);

    // The block that crosses the silence level is mostly the silence before the tone: the
    // event comes in the step that made it and reads its level.
    p.input().setInputSignal(8000);
    p.tick(2);
    EXPECT_EQ(p.take(), "activity true 19|");
}

TEST(Microphone, SetRateChangesTheEncodedMessages)
{
    MicPlayer p;
    p.recordMessages();
    p.input().setInputSignal(12000);
    // An object that is no sound source changes nothing.
    p.play({kListen + "mic.setSilenceLevel(0);", "", "", "", "mic.setRate(16);", "_root.attachAudio(new Object());", "",
            "", "mic.setRate(10);", "", "", "", "", "", "", "_root.attachAudio(null);"});
    p.tick(11);
    // The clip plays them through a stream player of its own.
    EXPECT_EQ(p.storage().microphones().clipStreamCount(), 1u);
    EXPECT_EQ(p.player.assembly().globals().mixer()->media().streamPlayerCount(), 1u);
    p.tick(5);  // detached: the stream and the capture stop
    EXPECT_EQ(p.storage().microphones().clipStreamCount(), 0u);
    EXPECT_EQ(p.player.assembly().globals().mixer()->media().streamPlayerCount(), 0u);
    EXPECT_FALSE(p.media().microphones().front()->running());
    // 256 samples of 8 kHz speech in one frame, 768 of 16 kHz in three, 512 at 11 kHz in two.
    std::vector<std::string> formats;
    for (const std::string& m : p.messages)
        if (formats.empty() || formats.back() != m)
            formats.push_back(m);
    EXPECT_EQ(formats, (std::vector<std::string>{"52:65", "42:193", "66:129"}));
}

TEST(Microphone, StaysMutedWhenTheUserSaysNo)
{
    MicPlayer p(false);
    p.recordMessages();
    p.input().setInputSignal(16000);
    p.play({kListen + "mic.onStatus = function(info) { trace(info.code + ' ' + mic.muted + ' ' + mic.activityLevel); };"});
    p.tick(4);
    EXPECT_EQ(p.take(), "Microphone.Muted true -1|");
    EXPECT_TRUE(p.messages.empty());
    for (MicrophoneDevice* device : p.media().microphones())
        EXPECT_FALSE(device->running());
}

TEST(Microphone, TwoPlayersShareOneDeviceAndOneMayCloseWhileItCaptures)
{
    auto a = std::make_unique<MicPlayer>();
    MicPlayer b;
    ASSERT_EQ(&a->media(), &b.media());
    b.input().setInputSignal(16000);
    a->play({kListen + "mic.setGain(80);"});
    b.play({kListen + "trace(mic.gain);"});
    EXPECT_EQ(b.take(), "80|");
    ASSERT_EQ(b.media().microphones().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        a->tick();
        b.tick();
    }
    EXPECT_EQ(a->take(), "Microphone.Unmuted|activity true|");
    EXPECT_EQ(b.take(), "Microphone.Unmuted|activity true|");

    // One player goes while the device captures; the other keeps hearing it.
    a.reset();
    b.input().setInputSignal(0);
    b.tick(30);
    EXPECT_EQ(b.take(), "activity false|");
    EXPECT_TRUE(b.media().microphones().front()->running());
}

TEST(Microphone, TheClipsSoundTransformShapesWhatItPlays)
{
    // The loudest sample the clip's stream player put out, with the clip at each volume.
    auto loudest = [](int volume) {
        MicPlayer p;
        p.input().setInputSignal(12000);
        p.play({"mic = Microphone.get(); mic.setSilenceLevel(0);"
                "c = _root.createEmptyMovieClip('c', 1); s = new Sound(c); s.setVolume(" +
                std::to_string(volume) + "); c.attachAudio(mic);"});
        p.tick(8);
        auto& system = dynamic_cast<NullWaveSystem&>(p.player.assembly().globals().mixer()->system());
        NullWaveOutDevice* output = system.lastOutput();
        int32_t most = 0;
        if (!output || output->format().bitsPerSample != 16)
            return most;
        while (output->completeNext()) {
        }
        const std::vector<uint8_t> bytes = output->captured();
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            most = std::max(most, std::abs(int32_t(int16_t(bytes[i] | bytes[i + 1] << 8))));
        return most;
    };
    const int32_t full = loudest(100), quarter = loudest(25);
    ASSERT_GT(full, 4000);
    EXPECT_NEAR(double(quarter) / full, 0.25, 0.03) << quarter << " of " << full;
}

// Detached or replaced, the microphone ends the clip's stream: what its player holds (about
// the 80 ms of jitter allowance it gathers before it starts) is heard to the end, then it
// goes.
TEST(Microphone, AClipPlaysOutWhatItHeardWhenTheMicrophoneIsDetached)
{
    for (const std::string detach : {"_root.attachAudio(null);", "_root.attachAudio(Microphone.get(0));"}) {
        const bool replaced = detach.find("get") != std::string::npos;
        SCOPED_TRACE(detach);
        MicPlayer p;
        p.player.capture.keepSamples();
        p.input().setInputSignal(12000);
        p.play({std::string("mic = Microphone.get(); mic.setSilenceLevel(0); _root.attachAudio(mic);"
                            "detach = function() { ") +
                detach + " };"});
        p.tick(10);
        const uint64_t detachedAt = p.player.elapsedMs() * 441 / 10;  // in frames of the capture
        p.runner.runFunctionUrl(p.host, p.host.level0(), "asfunction:detach", nullptr);
        p.input().setInputSignal(0);
        p.tick(12);
        const std::vector<int16_t>& heard = p.player.capture.samples();
        uint64_t last = 0;
        for (size_t i = 0; i + 1 < heard.size(); i += 2)
            if (heard[i] != 0)
                last = i / 2;
        EXPECT_GE(int64_t(last) - int64_t(detachedAt), 50 * 441 / 10);
        // Played out, the stream's player went (a new one plays the new microphone).
        EXPECT_EQ(p.storage().microphones().clipStreamCount(), replaced ? 1u : 0u);
        EXPECT_EQ(p.player.assembly().globals().mixer()->media().streamPlayerCount(), replaced ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vx
