#pragma once
// What timelines and the core player ask of the sound subsystem: the mixer, the stream
// sounds that synchronise frames and the sounds the timelines' tags and scripts start.

#include <cstdint>
#include <memory>

#include "media/sound/SoundTransform.h"

namespace vx {

class Display;
class SoundObjectLink;
class Timeline;
struct Character;
struct SoundInfo;

// Sound: the mixer and the stream sounds that synchronise frames.
class SoundServices {
public:
    virtual ~SoundServices() = default;
    // The process has a sound mixer (without one no stream sound synchronises).
    virtual bool hasMixer() { return false; }
    // The first timeline whose stream sound is active, not ended, not paused and not
    // exempt from synchronisation; null when none.
    virtual Timeline* synchronisingTimeline(Display&) { return nullptr; }
    // The frame the timeline's stream sound has reached.
    virtual int32_t soundFramePosition(Timeline*) { return 0; }
    // The stream's samples per frame converted to 44.1 kHz samples.
    virtual int32_t samplesPerFrame44k(Timeline*) { return 0; }
    // Stops every stream and event sound (the frame timer is the core's).
    virtual void stopAllSounds() {}
    // Raises onSoundComplete for the sounds that finished.
    virtual void dispatchSoundComplete() {}
    // The timeline's sound tags as its frames play: a SoundStart with its character (null
    // when the id names nothing) and record; a stream head's body; one frame's stream
    // block body. Bodies point into the movie's bytes and are valid during the call.
    virtual void startSound(Timeline&, Character*, const SoundInfo&) {}
    virtual void streamSoundHead(Timeline&, const uint8_t*, int32_t) {}
    virtual void streamSoundBlock(Timeline&, const uint8_t*, int32_t) {}
    // The timeline goes: its stream and the sounds it started stop.
    virtual void forgetTimeline(Timeline&) {}
    // The timeline's stream sound stops: it stopped, jumped, rewound or reached its end.
    virtual void stopStreamSound(Timeline&) {}
    // A timeline other than the synchronising one whose stream sound has not yet reached
    // its frame waits for it this frame.
    virtual bool holdsFrame(Timeline&) { return false; }
    // A script starts a sound character on a timeline: the offset in seconds becomes the
    // in point and a positive count the loops.
    virtual void startScriptSound(Timeline&, Character*, double secondOffset, int32_t loops) {}
    // The same for a script Sound object: the sound's channel keeps the link, which hears
    // its position and its completion.
    virtual void startObjectSound(Timeline& timeline, Character* sound, double secondOffset, int32_t loops,
                                  std::shared_ptr<SoundObjectLink> link)
    {
        (void)link;
        startScriptSound(timeline, sound, secondOffset, loops);
    }
    // Stops the sounds the timeline started (only those exported under the linkage name when
    // one is given); a null timeline without a name stops every sound.
    virtual void stopClipSounds(Timeline* timeline, const char* linkageName) { (void)timeline; (void)linkageName; }
    // The stream-sound buffer time in seconds (`_soundbuftime`).
    virtual void setBufferTime(int32_t seconds) { (void)seconds; }
    // The sound transform of a clip's sounds (null: the player's global transform).
    virtual SoundTransform soundTransform(const Timeline* timeline) const { (void)timeline; return {}; }
    // The transform that shapes the sounds a clip plays: its own combined with those of the
    // clips around it, then the player's global one (null: the global one).
    virtual SoundTransform effectiveSoundTransform(const Timeline* timeline) const { return soundTransform(timeline); }
    virtual void setSoundTransform(Timeline* timeline, const SoundTransform& transform)
    {
        (void)timeline; (void)transform;
    }
};

} // namespace vx
