#pragma once
// What the core player's parts (pointer and keyboard input, the stage layout and repaint,
// the URL queue, the levels' movies) ask of the player they belong to, beyond what the
// stage asks (StageServices): the parts hold this interface, so they stand below the core
// and build without it. CorePlayer is the one implementation.

#include <cstdint>
#include <string>

#include "movie/display/StageServices.h"

namespace vx {

class HostInterface;
class KeyInput;
class MouseInput;
class MoviePlayer;
class RampCache;
class SecurityServices;
class StageLayout;
class ShellServices;
class StreamingServices;
struct SecurityContext;

class PlayerServices : public StageServices {
public:
    // ---- The host the player serves (window, cursor, browser, printing)
    virtual HostInterface& host() = 0;
    // A host command such as "QXCommand:quit" (the core's part, then the window's).
    virtual void handleHostCommand(const char* command, const char* argument) = 0;
    // The millisecond clock of the tick (masked to 31 bits).
    virtual uint32_t clockMs() = 0;
    // Invalidates the stage's changed areas in the view.
    virtual void invalidateDirty() = 0;
    // Obeys a pending quit request; answers whether it is still pending.
    virtual bool obeyQuit() = 0;

    // ---- The player's state
    virtual bool playing() const = 0;
    virtual void setPlaying(bool on) = 0;
    virtual void startFrameTimer() = 0;
    virtual int32_t scriptVersion() const = 0;
    virtual bool scriptRunning() const = 0;
    virtual int32_t quality() const = 0;
    virtual bool bestQuality() const = 0;
    // Set while every level is being unloaded.
    virtual bool unloading() const = 0;
    virtual SecurityServices& security() = 0;
    // Streaming, remoting and storage (shared objects, the settings and their panel).
    virtual StreamingServices& streamingServices() = 0;
    // Printing (print targets and the print job of scripts).
    virtual ShellServices& shellServices() = 0;
    // Calls broadcastMessage(event) on the object at a dotted path from `_global` in every
    // security domain; true when any answered true.
    virtual bool broadcastToGlobals(const char* path, const char* event) = 0;

    // ---- Its parts
    virtual StageLayout& stageLayout() = 0;
    virtual MouseInput& mouseInput() = 0;
    // The keyboard's focus rectangle gives way to the pointer: hidden when the pointer
    // leaves the view, given up when a button takes the pointer (KeyInput).
    virtual void hideFocusRect() = 0;
    virtual void mouseTookOver() = 0;
    // The gradient ramps the player's renders share.
    virtual RampCache& rampCache() = 0;

    // ---- Levels and movies
    virtual MoviePlayer* level0() const = 0;
    virtual void unloadLevel(int32_t level) = 0;
    // An import source or a movie kept for a script object, by its number.
    virtual MoviePlayer* findImportMovie(int32_t number) const = 0;
    // A movie's main timeline reached an import tag, and whether the movie's tags may go on.
    virtual void handleAssetImport(MoviePlayer& movie, int32_t code, int32_t bodyOffset, int32_t length) = 0;
    virtual bool resolveImports(MoviePlayer& movie) = 0;
    // The root movie's header gave the stage's size and rate.
    virtual void syncStageSize(MoviePlayer* movie) = 0;
    // A movie is going: its queued requests forget it, and its script object follows it.
    virtual void movieGoing(MoviePlayer* movie) = 0;
    virtual void movieClosed(Timeline* movie) = 0;
    // The level that the movie of this context held before it went (unloaded or replaced,
    // its clips still waiting for their unload work); -1 for any other context.
    virtual int32_t goingLevelOf(const SecurityContext* context) const = 0;
    // The movie's bytes turned out to be a picture or a sound (unrecognised: bytes of no
    // known kind at the end of the load): its clip object takes the context of content.
    virtual void contentLoaded(MoviePlayer* movie, bool unrecognised) = 0;

protected:
    PlayerServices() = default;
    ~PlayerServices() = default;
};

// Tells the player's trace that a load was refused, and why.
void reportRefusal(StageServices& services, const std::string& url, const char* why);

} // namespace vx
