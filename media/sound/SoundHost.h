#pragma once

// What the mixer needs of the rest of the player: the timelines that start sounds and
// shape them, the sound characters, the script Sound objects and the owners of streams.
// The movie core and the stream classes implement these; tests implement small ones.

#include "media/sound/SoundTransform.h"

#include <cstdint>

namespace vx {

class SoundChannel;

class SoundTimeline {
public:
    virtual ~SoundTimeline() = default;
    // The transform for sounds shaped by this timeline: its own and those of the clips
    // around it (the stage root excluded), each outer one combined after the inner, and
    // last the player's global transform.
    virtual SoundTransform effectiveSoundTransform() const = 0;
};

class SoundCharacter {
public:
    virtual ~SoundCharacter() = default;
    // The linkage name the sound was exported under, or null.
    virtual const char* linkageName() const = 0;
    // False once the character's movie has gone; an ending sound then raises no
    // onSoundComplete.
    virtual bool belongsToMovie() const = 0;
};

// The script Sound object that started a sound, through a weak reference.
class SoundObjectLink {
public:
    virtual ~SoundObjectLink() = default;
    // The sound's position in 44.1 kHz frames.
    virtual uint32_t position() const = 0;
    virtual void setPosition(uint32_t position44) = 0;
    // Queues onSoundComplete on the player that owns the object (run in its tick).
    virtual void queueSoundComplete() = 0;
};

// The timeline or stream that feeds a streaming channel block by block.
class SoundStreamFeed {
public:
    virtual ~SoundStreamFeed() = default;
    // Supplies the channel's next block: sets the sound's data, length and sample count,
    // starts the channel's decoder on it, sets `available` (and `blockSeek` with
    // `seekPending` for MP3 blocks). Returns true when a block was supplied.
    virtual bool feed(SoundChannel& channel) = 0;
    // True once the stream has stopped: the channel then ends.
    virtual bool streamStopped() const = 0;
};

}  // namespace vx
