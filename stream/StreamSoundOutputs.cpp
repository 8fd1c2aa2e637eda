/*
 * Plays a stream's sound messages, either through one player of its own or, once clips are
 * attached, through one player per clip with that clip's transform. play() makes players on
 * demand. A clip that is removed has its player retired, so the sound it holds is heard to the
 * end, while silence() cuts everything at once. Clips are held weakly, and service() has to run
 * regularly to drop collected clips and finished players.
 */
#include "stream/StreamSoundOutputs.h"

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/ProcessMixer.h"
#include "runtime/GC.h"
#include "runtime/WeakHandle.h"
#include "script/ScriptObject.h"

#include <algorithm>

namespace vx {

// Carries a clip's transform to its player. ClipOutput holds it by pointer, so its address stays
// the same when the vector moves its entries.
class StreamSoundOutputs::Shape final : public SoundTimeline {
public:
    SoundTransform effectiveSoundTransform() const override { return transform; }
    SoundTransform transform;
};

StreamSoundOutputs::StreamSoundOutputs(ProcessMixer* mixer, bool playNative, Clock clock, TransformOf transformOf)
    : m_mixer(mixer), m_playNative(playNative), m_clock(std::move(clock)), m_transformOf(std::move(transformOf))
{
}

StreamSoundOutputs::~StreamSoundOutputs() = default;

// Null once the clip was collected; the entry itself stays until service() removes it.
ScriptObject* StreamSoundOutputs::clipOf(const ClipOutput& output) const
{
    return static_cast<ScriptObject*>(output.clip->target());
}

// Gives null when there is no mixer, so callers must test the result; the message is then simply
// not heard.
std::unique_ptr<AudioStreamPlayer> StreamSoundOutputs::makePlayer()
{
    if (!m_mixer)
        return nullptr;
    return std::make_unique<AudioStreamPlayer>(m_mixer->system(), m_mixer->media(), m_playNative, m_clock);
}

void StreamSoundOutputs::retire(std::unique_ptr<AudioStreamPlayer> player)
{
    if (!player)
        return;
    // The end of the stream: what the player holds plays out.
    AudioMessage end;
    end.timestamp = m_clock ? m_clock() : 0;
    player->pushMessage(end);
    // Destroying the player here would cut its sound, so it is kept until service() finds it no
    // longer playing.
    m_ending.push_back(std::move(player));
}

// Returns true only when an entry was added. With clearFirst the other clips go, but an entry this
// clip already has keeps its player and its sound runs on. A new entry has no player until the
// next message.
bool StreamSoundOutputs::addClip(ScriptObject* clip, bool clearFirst)
{
    if (!clip)
        return false;
    if (clearFirst) {
        // The players are retired in a pass of their own, since the erase below would destroy them
        // with their entries. Entries of collected clips go here too.
        for (ClipOutput& o : m_clips)
            if (clipOf(o) != clip)
                retire(std::move(o.player));
        m_clips.erase(std::remove_if(m_clips.begin(), m_clips.end(),
                                     [&](const ClipOutput& o) { return clipOf(o) != clip; }),
                      m_clips.end());
    }
    if (hasClip(clip))
        return false;
    ClipOutput output;
    output.clip = std::make_unique<WeakHandle>(GC::ofObject(clip), clip);
    output.shape = std::make_unique<Shape>();
    m_clips.push_back(std::move(output));
    return true;
}

void StreamSoundOutputs::removeClip(ScriptObject* clip)
{
    for (auto it = m_clips.begin(); it != m_clips.end(); ++it) {
        if (clipOf(*it) != clip)
            continue;
        retire(std::move(it->player));
        m_clips.erase(it);
        // The erase invalidates the iterator, so the loop must end here; addClip() keeps a clip
        // from being listed twice.
        return;
    }
}

bool StreamSoundOutputs::hasClip(ScriptObject* clip) const
{
    // A null clip would match an entry whose clip was collected; addClip() turns null away before
    // it asks.
    return std::any_of(m_clips.begin(), m_clips.end(), [&](const ClipOutput& o) { return clipOf(o) == clip; });
}

// The first clip still alive speaks for the whole stream. With none, m_transformOf is asked with
// null.
SoundTransform StreamSoundOutputs::transform() const
{
    for (const ClipOutput& o : m_clips)
        if (ScriptObject* clip = clipOf(o))
            return m_transformOf(clip);
    return m_transformOf(nullptr);
}

void StreamSoundOutputs::play(const kvsp::KvspMessage& message)
{
    AudioMessage m;
    m.timestamp = message.timestamp();
    m.payload = message.length() > 0 ? message.payload() : nullptr;
    m.length = message.length();
    // The stream's own player is used only while no clip is listed. An entry whose clip was
    // collected still counts until service() removes it, and it is skipped below.
    if (m_clips.empty()) {
        if (!m_own)
            m_own = makePlayer();
        if (m_own)
            m_own->pushMessage(m);
        return;
    }
    for (ClipOutput& o : m_clips) {
        ScriptObject* clip = clipOf(o);
        if (!clip)
            continue;
        if (!o.player)
            o.player = makePlayer();
        if (!o.player)
            continue;
        // Read anew for each message, so a change to the clip's sound takes effect with the next
        // message.
        o.shape->transform = m_transformOf(clip);
        o.player->pushMessage(m, o.shape.get());
    }
}

void StreamSoundOutputs::silence()
{
    // The players go (a player that stays would count as a stream still heard), and the
    // next message makes new ones.
    m_own.reset();
    // The entries stay, so the clips remain attached without a player.
    for (ClipOutput& o : m_clips)
        o.player.reset();
    m_ending.clear();
}

void StreamSoundOutputs::service()
{
    // Unlike removeClip(), this destroys the player with its entry, so a collected clip's sound
    // does not play out.
    m_clips.erase(std::remove_if(m_clips.begin(), m_clips.end(), [&](const ClipOutput& o) { return !clipOf(o); }),
                  m_clips.end());
    m_ending.erase(std::remove_if(m_ending.begin(), m_ending.end(), [](const auto& p) { return !p->isPlaying(); }),
                   m_ending.end());
}

// Clip players come before the stream's own. With several clips the first that has a player stands
// for all in the time and queue queries below; the result may be null.
AudioStreamPlayer* StreamSoundOutputs::playerInUse()
{
    for (ClipOutput& o : m_clips)
        if (o.player)
            return o.player.get();
    return m_own.get();
}

bool StreamSoundOutputs::playbackTime(uint32_t& ms)
{
    AudioStreamPlayer* player = playerInUse();
    // On false, ms is left untouched: there is no player, or its position does not run.
    if (!player || !player->positionRuns())
        return false;
    ms = player->playbackTime();
    return true;
}

int32_t StreamSoundOutputs::queuedMs()
{
    AudioStreamPlayer* player = playerInUse();
    return player ? player->queuedTime() : 0;
}

}  // namespace vx
