#pragma once
// What the core player asks of the sound, streaming and storage, and shell subsystems
// during its tick and unloads, as small interfaces. Each has a null implementation that
// answers "nothing there", used until its subsystem installs its own.

#include <cstdint>

namespace vx {

class Display;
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
};

// Streaming, remoting and storage.
class StreamingServices {
public:
    virtual ~StreamingServices() = default;
    // Once per tick before the frames: connections, streams and devices.
    virtual void serviceConnections() {}
    // Writes persistent shared objects (mode 1 at unload, 2 after frames).
    virtual void serviceSharedObjects(int32_t mode) {}
    // At unload: closes connections (bounded waits) and releases shared objects.
    virtual void closeAll() {}
};

// Shell and printing.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void finishPrintJob() {}
};

// The process-wide state the players share: built by the first player's acquire,
// released by the last (the shared player state of the loading subsystem derives from it).
class SharedPlayerState {
public:
    virtual ~SharedPlayerState() = default;
    virtual void acquire() = 0;
    virtual void release() = 0;
    // The administrator's collector switches, read while the state is held: collect in
    // slices (unless "DisableIncrementalGC" is set), and write the collector's statistics
    // when a player is torn down ("DumpGCStats").
    virtual bool incrementalCollection() const { return true; }
    virtual bool dumpCollectorStats() const { return false; }
};

// The null implementations.
SoundServices& nullSoundServices();
StreamingServices& nullStreamingServices();
ShellServices& nullShellServices();

} // namespace vx
