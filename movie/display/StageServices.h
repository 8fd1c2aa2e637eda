#pragma once
// What the stage asks of the player that runs it: the display list, the button machine,
// the clip events and the action queues reach the player only through this interface, so
// they stand below the timelines and the player; the timelines reach the player through it
// too. CorePlayer is the one implementation. None of these calls sits in a rendering inner
// loop.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

class ActionQueues;
class CorePlayer;
class Display;
class DisplayObject;
class MovieContext;
class ScriptRunner;
class SoundServices;
class StageTimeline;
class Timeline;
struct Bitmap;
struct Character;
struct SoundInfo;

class StageServices {
public:
    // ---- The player
    // The player the script runner's calls name (handed on unread by the stage).
    virtual CorePlayer& player() = 0;
    virtual Display& display() = 0;
    // The display's action queues, which the clip events fill.
    virtual ActionQueues& actionQueues() = 0;
    // The installed script runner; null when none is.
    virtual ScriptRunner* scriptRunner() const = 0;
    // A damaged movie asks the player to quit (a malformed record, a missing character).
    virtual void requestQuit() = 0;
    // The running content's matrices are float (version 8 and later).
    virtual bool usesFloatMatrices() const = 0;
    // Trace output (a damaged video frame).
    virtual void trace(const char* text) = 0;
    // The movie's script limits: the recursion depth and the time limit in milliseconds.
    virtual void setScriptLimits(int32_t recursion, int32_t timeLimitMs) = 0;
    // The sound subsystem (movie/timeline/SoundServices.h), a null one until it installs its own.
    virtual SoundServices& soundServices() = 0;

    // ---- Input and scripts
    // Content that is not trusted hears no mouse or key clip events while this is set.
    virtual bool inputRestricted() const = 0;
    // The object that holds the keyboard focus (null for none) and the focus rectangle drawn
    // around it (stage twips; empty when none shows).
    virtual DisplayObject* focusObject() = 0;
    virtual Rect focusRect() = 0;
    // Runs the queued actions (nothing while a run is in progress) and repaints.
    virtual void runQueues() = 0;
    virtual void repaint() = 0;

    // ---- Timelines and movies
    // A new timeline of the movie for a placed clip, not yet bound (null when memory is out).
    virtual StageTimeline* newTimeline(MovieContext* movie) = 0;
    // The stage's view of a timeline the scripts name.
    virtual StageTimeline* stageTimeline(Timeline* timeline) = 0;
    // A timeline is being destroyed: the scripts let go of it.
    virtual void timelineDestroyed(Timeline* timeline) = 0;
    // Starts a button's transition sound on the timeline the button lives in.
    virtual void startSound(Timeline& owner, Character* sound, const SoundInfo& info) = 0;
    // The picture of a bitmap character, decoded by its movie on first use; null when it
    // is no bitmap.
    virtual Bitmap* decodeBitmap(Character& bitmap) = 0;

protected:
    StageServices() = default;
    ~StageServices() = default;
};

} // namespace vx
