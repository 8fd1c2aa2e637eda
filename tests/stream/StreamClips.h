#pragma once

// The clips the NetStream tests play: screen-video frames of a moving scene every 100 ms
// (key frames every fourth), after a metadata message, with cue points as data messages;
// or with sound whose every message is one steady level, so a recording tells which
// message plays.

#include "tests/support/KvdWriter.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/sound/TestSounds.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

constexpr int32_t kClipWidth = 96, kClipHeight = 64;

// The picture of frame i as 0xRRGGBB pixels.
inline std::vector<uint32_t> clipScene(int32_t frame)
{
    const testvideo::Picture p = testvideo::movingScene(kClipWidth, kClipHeight, frame, 4, 4);
    std::vector<uint32_t> out(size_t(kClipWidth) * kClipHeight);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = uint32_t(p.pixels[4 * k + 2]) << 16 | uint32_t(p.pixels[4 * k + 1]) << 8 | p.pixels[4 * k];
    return out;
}

// A 96 x 64 stage at 10 frames a second with a Video named vid; script i runs in frame
// i + 1 and the movie stops in the last.
inline std::vector<uint8_t> videoStageMovie(const std::vector<std::string>& scripts, int32_t version = 8)
{
    std::string s = "movie version=" + std::to_string(version) + " rect=0,1920,0,1280 rate=10\nbackground #000000\n";
    s += "video 1 codec=screen width=96 height=64 frames=1\nplace2 1 id=1 name=vid\n";
    for (size_t i = 0; i < scripts.size(); ++i) {
        s += "script\n" + MiniScript::compile(scripts[i]);
        s += i + 1 == scripts.size() ? "ClipStop\nend\nframe\n" : "end\nframe\n";
    }
    return assembleMovie(s);
}

// A KVD file of `frames` frames with cue points at the given times (ms).
inline std::vector<uint8_t> clipFile(int32_t frames, const std::vector<uint32_t>& cues = {})
{
    KvdWriter kvd;
    kvd.data(0, "onMetaData", {{"duration", frames / 10.0}, {"width", kClipWidth}});
    testvideo::ScreenVideoWriter writer(1, kClipWidth, kClipHeight, 32, 32);
    for (int32_t i = 0; i < frames; ++i) {
        kvd.video(uint32_t(i) * 100, writer.frame(clipScene(i), i % 4 == 0, testvideo::ScreenBlockCoding::Plain));
        for (uint32_t cue : cues)
            if (cue == uint32_t(i) * 100)
                kvd.data(cue, "onCuePoint", {{"time", cue / 1000.0}});
    }
    return kvd.bytes();
}

// ---- Clips with sound: 50 ms messages of 44.1 kHz mono PCM, message k at one level

constexpr uint8_t kPcm44kMono16 = 0x3E;
constexpr uint32_t kMessageMs = 50;
constexpr uint32_t kMessageFrames = 2205;

inline int16_t levelOf(int32_t message) { return int16_t(1000 + 200 * message); }
inline int32_t messageOf(int16_t level) { return level <= 0 ? -1 : (level - 1000 + 100) / 200; }

inline std::vector<uint8_t> levelMessage(int32_t message)
{
    return testsound::pcm16Bytes(std::vector<int16_t>(kMessageFrames, levelOf(message)));
}

// The clip's pictures every 100 ms, each followed by the sound messages of its time.
inline std::vector<uint8_t> clipWithSound(int32_t frames)
{
    KvdWriter kvd;
    testvideo::ScreenVideoWriter writer(1, kClipWidth, kClipHeight, 32, 32);
    for (int32_t i = 0; i < frames; ++i) {
        kvd.video(uint32_t(i) * 100, writer.frame(clipScene(i), i % 4 == 0, testvideo::ScreenBlockCoding::Plain));
        for (int32_t m = 2 * i; m < 2 * i + 2; ++m)
            kvd.audio(uint32_t(m) * kMessageMs, kPcm44kMono16, levelMessage(m));
    }
    return kvd.bytes();
}

// The messages heard in a recording's left channel, in order, each once however long it
// lasted (a level held for a while: not the ramp of a channel fading in).
inline std::vector<int32_t> messagesHeard(const std::vector<int16_t>& left, size_t from = 0, size_t to = SIZE_MAX)
{
    std::vector<int32_t> out;
    to = std::min(to, left.size());
    for (size_t i = from; i < to;) {
        size_t run = i + 1;
        while (run < to && left[run] == left[i])
            ++run;
        const int32_t m = messageOf(left[i]);
        if (run - i >= 64 && m >= 0 && levelOf(m) == left[i] && (out.empty() || out.back() != m))
            out.push_back(m);
        i = run;
    }
    return out;
}

inline std::vector<int32_t> messageRange(int32_t first, int32_t last)
{
    std::vector<int32_t> out;
    for (int32_t m = first; m <= last; ++m)
        out.push_back(m);
    return out;
}

}  // namespace vx::test
