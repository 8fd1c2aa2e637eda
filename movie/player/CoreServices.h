#pragma once
// What the core player asks of the sound, streaming and storage, and shell subsystems
// during its tick and unloads, as small interfaces. Each has a null implementation that
// answers "nothing there", used until its subsystem installs its own.

#include <cstdint>

#include "movie/timeline/SoundServices.h"

namespace vx {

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
    // The player's settings panel, as the menu's settings command opens it: whether it can
    // show now (the stage holds it and no other panel keeps it out), and the request.
    virtual bool canShowSettings() { return false; }
    virtual void showSettings() {}
    // The settings panel (or one of its questions) is up.
    virtual bool settingsShown() { return false; }
    // The stage was mapped to the view anew (a resize, a zoom, a scale mode): the settings
    // panel, shown unscaled in the middle of the view, is placed again.
    virtual void stageMapped() {}
    // MovieClip.attachAudio: the clip (its script object) plays the sound of the source, a
    // NetStream or a microphone of this player; a value that is no object stops what it
    // played.
    virtual void attachClipAudio(class ScriptObject* clip, const struct ScriptValue& source) { (void)clip; (void)source; }
};

// The file references' dialogs and transfers: their results and progress reach the
// movie from here, once per tick after the connections and before the frames.
class FileTransferServices {
public:
    virtual ~FileTransferServices() = default;
    virtual void pollTransfers() {}
};

// Shell and printing.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    // Once per tick after the frames: a print job of a script that was left unsent.
    virtual void finishPrintJob() {}
    // The print operation: the frames of a clip (null: the root movie) printed as the print
    // flags say, after the print dialog.
    virtual void printMovie(class Timeline* clip, int32_t flags) { (void)clip; (void)flags; }
    // Printing is under way: the frame tick plays nothing.
    virtual bool printing() const { return false; }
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
    // The administrator's script time limit ("ScriptStuckTimeout") in milliseconds; 0: the
    // movie's own limit holds.
    virtual int32_t scriptStuckTimeoutMs() const { return 0; }
    // The administrator's switches the capabilities report: "AVHardwareDisable",
    // "LocalFileReadDisable" and "WindowlessDisable".
    virtual void capabilitySwitches(bool& avHardware, bool& localFileRead, bool& windowless) const
    {
        avHardware = localFileRead = windowless = false;
    }
};

// The null implementations.
SoundServices& nullSoundServices();
StreamingServices& nullStreamingServices();
ShellServices& nullShellServices();

} // namespace vx
