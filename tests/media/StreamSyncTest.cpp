// The picture following the stream sound: movies of our writer played in-process by the
// headless player on its virtual clock, its capture stepping the mixer like a device that
// plays each buffer as soon as it is written (or not at all, for a stalled one).

#include "media/sound/ProcessMixer.h"
#include "net/PlayerGlobals.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/MovieSound.h"
#include "movie/records/MovieIntake.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/sound/TestSounds.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/SoundRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vx {
namespace {

constexpr uint8_t kPcm44kMono16 = 0x30 | 0x0C | 0x02;
constexpr uint32_t kRate = 44100;

// A movie whose every frame carries a block of `blockFrames` samples at 44.1 kHz, the
// block of frame f a tone of 200 + 100 f Hz so the sound tells which block plays.
std::vector<uint8_t> streamMovie(uint16_t frameRate88, int frames, uint16_t blockFrames, uint8_t version = 8)
{
    MovieHeaderSpec header;
    header.frameRate = frameRate88;
    header.version = version;
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kMono16 & 0x0F, kPcm44kMono16, blockFrames);
    for (int f = 0; f < frames; ++f) {
        writeStreamSoundBlock(m, sineTone16(kRate, 200.0 + 100.0 * f, blockFrames, 12000));
        m.frameBreak();
    }
    return m.finish();
}

// The loudest sample of a side between two times.
int32_t peak(const std::vector<int16_t>& side, double fromMs, double toMs)
{
    int32_t p = 0;
    for (size_t i = size_t(fromMs * 44.1); i < std::min(side.size(), size_t(toMs * 44.1)); ++i)
        p = std::max(p, std::abs(int32_t{side[i]}));
    return p;
}

class StreamSync : public ::testing::Test {
protected:
    StreamSync() { newPlayer(); }

    // A player of its own (the sound heard so far starts again).
    void newPlayer()
    {
        player.reset();
        player = std::make_unique<HeadlessPlayer<>>();
        player->capture.keepSamples();
        host = &player->host;
        sound = player->assembly().sound();
        heard.clear();
        heardRight.clear();
    }

    // The device plays buffers until `ms` of sound has been heard.
    void hearUntil(uint64_t ms)
    {
        player->capture.playUntil(ms);
        const std::vector<int16_t>& both = player->capture.samples();
        heard.resize(both.size() / 2);
        heardRight.resize(both.size() / 2);
        for (size_t i = 0; i < both.size() / 2; ++i) {
            heard[i] = both[2 * i];
            heardRight[i] = both[2 * i + 1];
        }
    }
    uint64_t heardMs() const { return heard.size() * 1000 / kRate; }

    // One tick of the player `ms` after the last, the device keeping up or stalled.
    void tick(uint32_t ms, bool deviceKeepsUp = true)
    {
        host->advanceClock(ms);
        if (deviceKeepsUp)
            hearUntil(host->clockMs());
        host->doPlay();
    }

    int32_t frame() const { return host->level0()->frame(); }

    // Frequency of the heard sound between two times, from its rising zero crossings.
    double pitch(double fromMs, double toMs) const
    {
        const size_t a = static_cast<size_t>(fromMs * 44.1), e = std::min(heard.size(), size_t(toMs * 44.1));
        int crossings = 0;
        for (size_t i = a + 1; i < e; ++i)
            crossings += heard[i - 1] < 0 && heard[i] >= 0;
        return crossings * 1000.0 / (toMs - fromMs);
    }

    std::unique_ptr<HeadlessPlayer<>> player;
    NullHost* host = nullptr;
    MovieSound* sound = nullptr;
    std::vector<int16_t> heard;  // left
    std::vector<int16_t> heardRight;
};

TEST_F(StreamSync, PictureFollowsASoundSlowerThanTheFrameRate)
{
    // 30 frames per second, but every frame's block lasts 100 ms: the frames keep to the
    // sound, a frame every 100 ms, instead of racing ahead of it.
    const std::vector<uint8_t> movie = streamMovie(0x1E00, 40, 4410);
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///sync.qvm"));
    ASSERT_TRUE(sound->streamPlaying(*host->level0()));
    for (int t = 0; t < 60; ++t) {
        tick(33);
        SCOPED_TRACE(host->clockMs());
        const int32_t soundFrame = static_cast<int32_t>(heardMs() / 100);
        EXPECT_GE(frame(), soundFrame - 1);
        EXPECT_LE(frame(), soundFrame + 1);
    }
    EXPECT_GE(frame(), 18);
    // What is heard is the block of the frame the sound has reached.
    EXPECT_NEAR(pitch(1210, 1290), 200.0 + 100.0 * 12, 40.0);
}

TEST_F(StreamSync, PictureFollowsSpeechStreamedAtItsOwnRate)
{
    // 30 frames per second over speech coded at 8 kHz, 800 samples (100 ms) a frame: each
    // block the whole speech frames that fall in its frame. The frames keep to 100 ms.
    MovieHeaderSpec header;
    header.frameRate = 0x1E00;
    MovieWriter m(header);
    writeStreamSoundHead(m, 0x02, 0x52, 800);
    const std::vector<uint8_t> speech = testsound::encodeSpeech(testsound::tone(32000, 8000, 500.0, 12000, false));
    for (int f = 0; f < 40; ++f) {
        const size_t from = size_t(f) * 800 / 256 * 64, to = size_t(f + 1) * 800 / 256 * 64;
        writeStreamSoundBlock(m, std::vector<uint8_t>(speech.begin() + from, speech.begin() + to));
        m.frameBreak();
    }
    const std::vector<uint8_t> movie = m.finish();
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///speech.qvm"));
    ASSERT_TRUE(sound->streamPlaying(*host->level0()));
    for (int t = 0; t < 60; ++t) {
        tick(33);
        SCOPED_TRACE(host->clockMs());
        const int32_t soundFrame = static_cast<int32_t>(heardMs() / 100);
        EXPECT_GE(frame(), soundFrame - 1);
        EXPECT_LE(frame(), soundFrame + 1);
    }
    EXPECT_GE(frame(), 18);
    EXPECT_NEAR(pitch(300, 1700), 500.0, 10.0);
}

TEST_F(StreamSync, AStreamStartedAfterTheFirstFrameKeepsItsFramesWithTheirBlocks)
{
    // A stream whose first block comes on a later frame, and one that a script sends
    // elsewhere with gotoAndPlay: from the block that starts it on, the frame shown is
    // the frame whose block is heard (or the next, once half of it has played), never
    // the one before.
    struct Case {
        const char* name;
        int firstBlock;   // frames before it carry no block
        int jumpFrom;     // -1: no jump
        int jumpTo;
    };
    const Case cases[] = {{"first block on frame 6", 6, -1, 0}, {"gotoAndPlay(21) on frame 8", 0, 7, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newPlayer();
        MovieHeaderSpec header;
        header.frameRate = 0x0A00;  // 10 fps, 100 ms blocks
        MovieWriter m(header);
        writeStreamSoundHead(m, kPcm44kMono16 & 0x0F, kPcm44kMono16, 4410);
        for (int f = 0; f < 40; ++f) {
            if (f >= c.firstBlock)
                writeStreamSoundBlock(m, sineTone16(kRate, 200.0 + 100.0 * f, 4410, 12000));
            if (f == c.jumpFrom)
                m.frameScript({0x81, 0x02, 0x00, static_cast<uint8_t>(c.jumpTo), 0x00, 0x06, 0x00});
            m.frameBreak();
        }
        const std::vector<uint8_t> movie = m.finish();
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///later.qvm"));
        int checked = 0;
        for (int t = 0; t < 200 && frame() < 30; ++t) {
            tick(10);
            const double ms = static_cast<double>(heardMs());
            const double hz = pitch(ms - 40, ms);
            // Only once the stream's own blocks play: the block heard by its tone.
            const int heardBlock = static_cast<int>(std::lround((hz - 200.0) / 100.0));
            const int firstHeard = c.jumpFrom >= 0 ? c.jumpTo + 1 : c.firstBlock;
            if (hz < 150.0 || heardBlock < firstHeard || frame() < firstHeard)
                continue;
            SCOPED_TRACE(host->clockMs());
            EXPECT_LE(heardBlock, frame());
            EXPECT_GE(heardBlock, frame() - 1);
            ++checked;
        }
        EXPECT_GT(checked, 50);
    }
}

TEST_F(StreamSync, ANewStreamHeadEndsTheBlocksOfTheStreamBeforeIt)
{
    // Ten frames of a 16-bit stream, then a head of 8-bit samples and ten frames of them.
    // The device holds four buffers, mixed well before they are heard, as a real one
    // does: the blocks after the new head never play as the old stream's samples (noise
    // at full scale), only as their own.
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kMono16 & 0x0F, kPcm44kMono16, 4410);
    for (int f = 0; f < 10; ++f) {
        writeStreamSoundBlock(m, sineTone16(kRate, 500.0, 4410, 12000));
        m.frameBreak();
    }
    constexpr uint8_t kPcm44kMono8 = 0x30 | 0x0C;
    writeStreamSoundHead(m, kPcm44kMono8 & 0x0F, kPcm44kMono8, 4410);
    const std::vector<int16_t> high = testsound::tone(4410, kRate, 1000.0, 12000, false);
    for (int f = 10; f < 20; ++f) {
        writeStreamSoundBlock(m, testsound::pcm8Bytes(high));
        m.frameBreak();
    }
    m.frameScript({0x07, 0x00});  // stop on the last frame
    m.frameBreak();
    const std::vector<uint8_t> movie = m.finish();

    // The device plays on the host's clock and reports each buffer done once heard.
    ProcessMixer& process = *player->assembly().globals().mixer();
    Mixer& mixer = process.mixer();
    mixer.setClock([this] { return host->clockMs(); });
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///scenes.qvm"));
    const uint32_t frames = mixer.samplesPerBuffer();
    std::deque<uint32_t> queued;
    uint32_t next = 0;
    double playedUntil = host->clockMs();
    for (int t = 0; t < 400 && frame() < 20; ++t) {
        host->advanceClock(10);
        while (!queued.empty() && playedUntil + frames * 1000.0 / kRate <= host->clockMs()) {
            playedUntil += frames * 1000.0 / kRate;
            mixer.bufferDone(queued.front());
            queued.pop_front();
            mixer.reapChannels();
        }
        while (queued.size() < 4 && mixer.isOutputOpen()) {
            std::lock_guard<SoundLock> guard(process.lock());
            mixer.mixBuffer(next);
            const uint8_t* bytes = mixer.bufferData(next);
            for (uint32_t i = 0; i < frames; ++i)
                heard.push_back(static_cast<int16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8));
            queued.push_back(next);
            next = (next + 1) % 4;
        }
        host->doPlay();
    }
    ASSERT_EQ(frame(), 20);
    EXPECT_LE(peak(heard, 0, static_cast<double>(heardMs())), 12100);
    // Both streams were heard.
    EXPECT_NEAR(pitch(300, 700), 500.0, 30.0);
    size_t last = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::abs(heard[i]) > 1000)
            last = i;
    EXPECT_NEAR(pitch(last / 44.1 - 400, last / 44.1 - 50), 1000.0, 40.0);
    mixer.setClock(nullptr);
}

TEST_F(StreamSync, AJumpPastANewStreamHeadPlaysTheBlocksAfterItInTheirFormat)
{
    // Scene one streams 16-bit samples; scene two, from frame 11, has a head of 8-bit
    // samples. A script on frame 3 jumps to frame 15: the head passed over on the way is
    // still read, so the blocks after the jump play as 8-bit sound, not as noise.
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kMono16 & 0x0F, kPcm44kMono16, 4410);
    for (int f = 0; f < 10; ++f) {
        writeStreamSoundBlock(m, sineTone16(kRate, 500.0, 4410, 12000));
        if (f == 2)
            m.frameScript({0x81, 0x02, 0x00, 14, 0x00, 0x06, 0x00});  // gotoAndPlay(15)
        m.frameBreak();
    }
    constexpr uint8_t kPcm44kMono8 = 0x30 | 0x0C;
    writeStreamSoundHead(m, kPcm44kMono8 & 0x0F, kPcm44kMono8, 4410);
    const std::vector<int16_t> high = testsound::tone(4410, kRate, 1000.0, 12000, false);
    for (int f = 10; f < 30; ++f) {
        writeStreamSoundBlock(m, testsound::pcm8Bytes(high));
        m.frameBreak();
    }
    const std::vector<uint8_t> movie = m.finish();
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///jump.qvm"));
    for (int t = 0; t < 300 && frame() < 25; ++t)
        tick(10);
    ASSERT_GE(frame(), 25);
    EXPECT_LE(peak(heard, 0, static_cast<double>(heardMs())), 12100);
    EXPECT_NEAR(pitch(static_cast<double>(heardMs()) - 500, static_cast<double>(heardMs()) - 100), 1000.0, 40.0);
}

TEST_F(StreamSync, AStalledDeviceHoldsTheFramesAndTheyCatchUpTogether)
{
    const std::vector<uint8_t> movie = streamMovie(0x0A00, 40, 4410);  // 10 fps, 100 ms blocks
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///sync.qvm"));
    for (int t = 0; t < 5; ++t)
        tick(100);
    const int32_t before = frame();
    EXPECT_NEAR(before, 5, 1);
    // The device stops taking buffers for a second: the picture waits for it.
    for (int t = 0; t < 10; ++t) {
        tick(100, false);
        EXPECT_EQ(frame(), before);
    }
    // It plays the second it owed at once; the next tick runs every frame the sound passed.
    hearUntil(host->clockMs());
    tick(0, false);
    EXPECT_NEAR(frame(), static_cast<int32_t>(heardMs() / 100), 1);
    EXPECT_GE(frame(), before + 9);
}

TEST_F(StreamSync, FramesWithoutBlocksKeepTimeAndTheStreamLoopsWithItsTimeline)
{
    // Blocks on the first 5 of 20 frames: the frames after them are silence that still
    // paces the picture; the looping movie starts its stream again from frame 0.
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeStreamSoundHead(m, kPcm44kMono16 & 0x0F, kPcm44kMono16, 4410);
    for (int f = 0; f < 20; ++f) {
        if (f < 5)
            writeStreamSoundBlock(m, sineTone16(kRate, 500.0, 4410, 12000));
        m.frameBreak();
    }
    const std::vector<uint8_t> movie = m.finish();
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///sync.qvm"));
    for (int t = 0; t < 25; ++t) {
        tick(100);
        const int32_t apart = std::abs(frame() - static_cast<int32_t>(heardMs() / 100) % 20);
        ASSERT_LE(std::min(apart, 20 - apart), 1) << host->clockMs();
    }
    EXPECT_TRUE(sound->streamPlaying(*host->level0()));
    EXPECT_NEAR(pitch(100, 450), 500.0, 20.0);
    EXPECT_LT(pitch(600, 1900), 1.0);
    EXPECT_NEAR(pitch(2100, 2450), 500.0, 20.0);
}

TEST_F(StreamSync, AStreamWaitsOutTheBufferTimeOfAMovieStillArriving)
{
    // 10 fps with a buffer time of 1 second: the stream waits until 10 frames past its
    // start have arrived, silent and holding the picture, then plays.
    sound->setBufferTime(1);
    const std::vector<uint8_t> movie = streamMovie(0x0A00, 30, 4410);
    LoadStream stream;
    stream.level = 0;
    ASSERT_TRUE(host->streamBegin(stream));
    host->announceTotalBytes(stream, static_cast<int32_t>(movie.size()));
    // The header and about five frames.
    const size_t firstPart = 21 + 5 * (8820 + 6 + 2) + 10;
    host->deliverStreamData(stream, movie.data(), firstPart);
    ASSERT_TRUE(sound->streamBuffering(*host->level0()));
    for (int t = 0; t < 5; ++t)
        tick(100);
    EXPECT_EQ(frame(), 0);
    EXPECT_TRUE(sound->streamBuffering(*host->level0()));
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << i;
    // The rest arrives: the stream plays from its first block and the frames follow.
    host->deliverStreamData(stream, movie.data() + firstPart, movie.size() - firstPart);
    host->completeStream(stream);
    const uint64_t startMs = heardMs();
    for (int t = 0; t < 10; ++t)
        tick(100);
    EXPECT_FALSE(sound->streamBuffering(*host->level0()));
    EXPECT_NEAR(frame(), static_cast<int32_t>((heardMs() - startMs) / 100), 1);
    // The sound sets in at the next tick, after the block of silence the starved stream
    // was playing.
    size_t onset = static_cast<size_t>(startMs * 44.1);
    while (onset < heard.size() && std::abs(heard[onset]) < 1000)
        ++onset;
    EXPECT_LT(onset / 44.1, startMs + 100.0 + 110.0);
    EXPECT_NEAR(pitch(onset / 44.1 + 10, onset / 44.1 + 90), 200.0, 30.0);  // frame 0's block
    EXPECT_NEAR(pitch(onset / 44.1 + 110, onset / 44.1 + 190), 300.0, 30.0);
}

TEST_F(StreamSync, AStreamedMp3WaitsItsBufferTimeOnTheClockAndNeverHoldsTheStage)
{
    // A 12 fps stage; an MP3 streamed into level 5 as a streaming sound load arrives in
    // part and stalls. Its stream waits one second from its first frame (not for frames
    // past its start, of which it has plenty), and the stage's frames never wait for it.
    MovieHeaderSpec header;
    header.frameRate = 0x0C00;
    MovieWriter w(header);
    for (int f = 0; f < 60; ++f)
        w.frameBreak();
    const std::vector<uint8_t> root = w.finish();
    ASSERT_TRUE(host->openRootMovieBytes(root.data(), root.size(), "file:///stage.qvm"));
    sound->setBufferTime(1);
    const uint8_t mpeg1[4] = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes, 26 ms
    const std::vector<uint8_t> mp3 = testsound::silentMp3Frames(200, mpeg1);
    LoadStream stream;
    stream.level = 5;
    stream.flags = MovieIntake::kLoadStreamingSound;
    ASSERT_TRUE(host->streamBegin(stream));
    host->announceTotalBytes(stream, static_cast<int32_t>(mp3.size()));
    host->deliverStreamData(stream, mp3.data(), mp3.size() / 2);
    MoviePlayer* level5 = CorePlayer::findLevel(host->levels(), 5);
    ASSERT_TRUE(level5 && level5->exemptFromSoundSync());
    ASSERT_GE(level5->streamStartTime(), 0);
    tick(83);
    ASSERT_TRUE(sound->streamBuffering(*level5));
    for (int t = 0; t < 9; ++t)
        tick(83);
    EXPECT_TRUE(sound->streamBuffering(*level5)) << "830 ms after its first frame";
    EXPECT_EQ(frame(), 10);
    for (int t = 0; t < 3; ++t)
        tick(83);
    EXPECT_FALSE(sound->streamBuffering(*level5)) << "1079 ms after its first frame";
    EXPECT_EQ(frame(), 13);
    // The load ends: its start time no longer counts.
    host->deliverStreamData(stream, mp3.data() + mp3.size() / 2, mp3.size() - mp3.size() / 2);
    host->completeStream(stream);
    EXPECT_EQ(level5->streamStartTime(), -1);
}

TEST_F(StreamSync, SoundsTakeTheTransformsOfTheirClipTheClipsAroundItAndThePlayer)
{
    // A sprite placed on the second frame starts a 1 kHz tone; the root clip around it
    // halves the volume and the player's transform sends everything to the right.
    MovieHeaderSpec header;
    header.frameRate = 0x0A00;
    MovieWriter m(header);
    writeSoundDef(m, 1, kPcm44kMono16, 44100, sineTone16(kRate, 1000.0, 44100, 12000));
    TimelineWriter sprite(m.version());
    writeSoundStart(sprite, 1, SoundInfoRecord{});
    sprite.frameBreak();
    m.sprite(2, sprite);
    m.frameBreak();
    PlaceSpec place;
    place.id = 2;
    m.placeChar2(place);
    for (int f = 0; f < 10; ++f)
        m.frameBreak();
    const std::vector<uint8_t> movie = m.finish();
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///shaped.qvm"));
    sound->setSoundTransform(host->level0(), SoundTransform{50, 100, 0, 0, 100});
    sound->setSoundTransform(nullptr, SoundTransform{100, 0, 0, 0, 100});  // left silent
    EXPECT_EQ(sound->soundTransform(host->level0()).volume, 50);
    tick(100);
    tick(100);
    EXPECT_LT(peak(heard, 150, 200), 2);
    EXPECT_NEAR(peak(heardRight, 150, 200), 6000, 100);
    // Changing a transform reshapes the sound already playing.
    sound->setSoundTransform(nullptr, SoundTransform{});
    tick(100);
    EXPECT_NEAR(peak(heard, 260, 300), 6000, 100);
    EXPECT_NEAR(peak(heardRight, 260, 300), 6000, 100);
}

TEST_F(StreamSync, ScriptStartedSoundsTakeTheirOffsetAsInPointAndTheirLoops)
{
    struct Case {
        double offsetSeconds;
        int32_t loops;
        double heardMs;  // 0: nothing starts
    };
    const Case cases[] = {{0.05, 3, 150}, {0, 0, 100}, {-1, 2, 200}, {0.2, 1, 0}, {1e300, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        newPlayer();
        MovieWriter m;
        writeSoundDef(m, 1, kPcm44kMono16, 4410, sineTone16(kRate, 1000.0, 4410, 12000));  // 100 ms
        m.frameBreak();
        const std::vector<uint8_t> movie = m.finish();
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), "file:///script.qvm"));
        Character* tone = host->level0()->dictionary().findCharacter(1);
        ASSERT_NE(tone, nullptr);
        const size_t from = heard.size();
        sound->startScriptSound(*host->level0(), tone, c.offsetSeconds, c.loops);
        hearUntil(heardMs() + 600);
        size_t first = heard.size(), last = 0;
        for (size_t i = from; i < heard.size(); ++i) {
            if (std::abs(heard[i]) > 1000) {
                first = std::min(first, i);
                last = i;
            }
        }
        const double ms = last >= first ? (last - first) / 44.1 : 0;
        EXPECT_NEAR(ms, c.heardMs, 2.0);
    }
}

}  // namespace
}  // namespace vx
