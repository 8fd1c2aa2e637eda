#pragma once

// Where a played stream's sound goes besides its buffer: the clips that play it
// (MovieClip.attachAudio with the stream) and, for a stream of a server played without a
// buffer time, the audio stream players that play each message as it arrives, one for each
// clip, shaped by the clip's sound transform, else the stream's own.
//
// UI thread only (the players' devices report on their own threads).

#include "media/sound/SoundHost.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vx {

class AudioStreamPlayer;
class ProcessMixer;
class ScriptObject;
class WeakHandle;

class StreamSoundOutputs {
public:
    // The combined sound transform of a clip (null: the player's global transform).
    using TransformOf = std::function<SoundTransform(ScriptObject* clip)>;
    using Clock = std::function<uint32_t()>;

    // Without a mixer (a player without sound) the clips are listed and nothing is heard.
    StreamSoundOutputs(ProcessMixer* mixer, bool playNative, Clock clock, TransformOf transformOf);
    ~StreamSoundOutputs();
    StreamSoundOutputs(const StreamSoundOutputs&) = delete;
    StreamSoundOutputs& operator=(const StreamSoundOutputs&) = delete;

    // The clip plays the stream's sound; with `clearFirst` the clips that played it before
    // stop. False when it was listed already.
    bool addClip(ScriptObject* clip, bool clearFirst);
    // The clip stops playing the stream: its player hears the end of the stream and plays
    // out what it holds.
    void removeClip(ScriptObject* clip);
    bool hasClip(ScriptObject* clip) const;
    bool hasClips() const { return !m_clips.empty(); }
    // The transform of the first clip that plays the stream, else the global one.
    SoundTransform transform() const;

    // Plays an audio message at once: on each clip's player, else on the stream's own.
    void play(const kvsp::KvspMessage& message);
    // What the players hold is dropped (the stream paused, sought or stopped).
    void silence();
    // Once a tick: clips that went are dropped, players that played out their end go.
    void service();
    // The stream time of the player in use while its device plays it (false otherwise).
    bool playbackTime(uint32_t& ms);
    // Milliseconds of sound the player in use holds.
    int32_t queuedMs();

private:
    class Shape;
    struct ClipOutput {
        std::unique_ptr<WeakHandle> clip;
        std::unique_ptr<AudioStreamPlayer> player;  // made on its first message
        std::unique_ptr<Shape> shape;               // the clip's transform for the player
    };
    std::unique_ptr<AudioStreamPlayer> makePlayer();
    AudioStreamPlayer* playerInUse();
    void retire(std::unique_ptr<AudioStreamPlayer> player);
    ScriptObject* clipOf(const ClipOutput& output) const;

    ProcessMixer* m_mixer;
    bool m_playNative;
    Clock m_clock;
    TransformOf m_transformOf;
    std::vector<ClipOutput> m_clips;
    std::unique_ptr<AudioStreamPlayer> m_own;
    std::vector<std::unique_ptr<AudioStreamPlayer>> m_ending;  // play out, then go
};

}  // namespace vx
