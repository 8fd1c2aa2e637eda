/*
 * Connects a core player to the script host and its interpreter. Calls that receive a core set it
 * on the host before work that depends on it, so that work acts on the calling player. Queued
 * actions run between beginRun and endRun and come back through runBlock, which sorts entries into
 * handlers, clip construction and bytecode. Timers, URLs, sounds and clip events enter by their
 * own methods, which pass through tellStop after running script so that a stop is reported
 * whichever way it arose.
 */
#include "script/PlayerScriptRunner.h"

#include "movie/display/ClipActions.h"
#include "movie/display/StageEvents.h"
#include "movie/display/ClipEvents.h"
#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "script/IntervalTimers.h"

#include "script/ClipLibrary.h"
#include "script/EventDelivery.h"
#include "script/FunctionUrls.h"
#include "script/InputNatives.h"
#include "script/SoundObjects.h"

#include <algorithm>

namespace vx {

namespace {

// The bytes the block may use: up to its entry's limit and never past its movie's data.
int64_t blockLength(const ActionEntry& entry)
{
    // The source timeline is preferred over the target because the bytes to be bounded are those
    // of the movie holding the actions.
    Timeline* holder = entry.source ? entry.source : entry.target;
    MoviePlayer* movie = holder ? holder->movie() : nullptr;
    const uint8_t* data = movie ? movie->intake().data() : nullptr;
    if (!data)
        return -1;
    // A negative count is taken as 0, which makes end equal data, so the next test refuses the
    // block.
    const uint8_t* end = data + std::max(0, movie->intake().present());
    if (entry.actions < data || entry.actions >= end)
        return -1;
    // With 1000 bytes present, a block at offset 900 and a limit of 500 gets 100.
    return std::min<int64_t>(entry.lengthLimit, end - entry.actions);
}

// Translates the interpreter's reason into the one the player's host is told; reasons without a
// case of their own become ScriptLimit.
MovieTrouble troubleFor(Interpreter::StopReason reason)
{
    switch (reason) {
    case Interpreter::StopReason::Recursion: return MovieTrouble::ScriptRecursion;
    case Interpreter::StopReason::Nesting: return MovieTrouble::ScriptNesting;
    case Interpreter::StopReason::Time: return MovieTrouble::ScriptTime;
    case Interpreter::StopReason::PrototypeChain: return MovieTrouble::ScriptPrototypes;
    default: return MovieTrouble::ScriptLimit;
    }
}

}  // namespace

PlayerScriptRunner::PlayerScriptRunner()
{
    InputNatives::install();
    m_host.setScriptClipSetUp(&ClipLibrary::setUpScriptClip);
    // The sink looks the core up at each trace instead of capturing it, because the host's core is
    // set by later calls and may still be null. It captures this, so the runner must stay at its
    // address.
    m_host.setTraceSink([this](const char* text) {
        if (m_host.core())
            m_host.core()->trace(text);
    });
}

PlayerScriptRunner::~PlayerScriptRunner()
{
    // m_host is still whole here, as members are destroyed only after the destructor's body.
    SoundObjects::forget(m_host);
}

Timeline* PlayerScriptRunner::findClip(CorePlayer& core, Timeline* from, const char* path)
{
    m_host.setCore(&core);
    return m_host.findClip(from, path);
}

bool PlayerScriptRunner::createGlobal(CorePlayer& core)
{
    m_host.setCore(&core);
    return m_host.createGlobal();
}

void PlayerScriptRunner::timelineDestroyed(Timeline* timeline)
{
    m_host.forgetTimeline(timeline);
}

void PlayerScriptRunner::movieClosed(Timeline* movie)
{
    // The emptied movie's clip gets a fresh object when its next movie's scripts run.
    m_host.forgetTimeline(movie);
}

void PlayerScriptRunner::movieGoing(const SecurityContext* own)
{
    m_host.movieGoing(own);
}

void PlayerScriptRunner::contentLoaded(CorePlayer& core, Timeline* movie, bool unrecognised)
{
    m_host.setCore(&core);
    m_host.contentLoaded(movie, unrecognised);
}

void PlayerScriptRunner::doActions(CorePlayer& core)
{
    m_host.setCore(&core);
    Interpreter& interpreter = m_host.interpreter();
    // Both limits are taken from the core on each run, before beginRun, so a changed limit applies
    // from the next run.
    interpreter.setRecursionLimit(core.recursionLimit());
    interpreter.setTimeLimit(static_cast<uint32_t>(core.timeLimitMs()));
    interpreter.beginRun();
    core.runScriptThreads(*this);
    interpreter.endRun();
    // The clips kept for their unload work have had it run.
    removeLingeringClips(core.display());
    m_host.traced.clear();
    tellStop(core);
}

void PlayerScriptRunner::tellStop(CorePlayer& core)
{
    Interpreter& interpreter = m_host.interpreter();
    // The flag stays set until clearScriptAbort resets it, so one abort is reported once however
    // many entry points come by afterwards.
    if (m_stopTold || !interpreter.aborted())
        return;
    // Set before the host is called, so a call back into this runner from movieTrouble does not
    // report the stop again.
    m_stopTold = true;
    core.host().movieTrouble(troubleFor(interpreter.stopReason()));
}

void PlayerScriptRunner::fireIntervals(CorePlayer& core, bool fastOnly)
{
    m_host.setCore(&core);
    Interpreter& interpreter = m_host.interpreter();
    const bool wasAborted = interpreter.aborted();
    // After an abort no timer fires, and the safe point and the report are skipped as well.
    if (wasAborted)
        return;
    m_host.intervals().fire(core, fastOnly);
    // Timers do not run through doActions, so the engine gets its chance to reap here.
    m_host.safePoint();
    tellStop(core);
}

void PlayerScriptRunner::clearIntervals()
{
    m_host.intervals().clear();
}

// An entry without actions is a handler when its event is 0 or more, otherwise a construction if
// it has a target; with neither it does nothing. An entry with actions runs as bytecode, cut to
// the bytes its movie holds.
void PlayerScriptRunner::runBlock(CorePlayer& core, ActionRunner& thread, const ActionEntry& entry)
{
    (void)core;
    // A handler entry names its event; construct entries carry neither actions nor an
    // event: the clip becomes an instance of its symbol's registered class.
    if (!entry.actions) {
        if (entry.event >= 0)
            EventDelivery::callHandler(m_host, entry);
        else if (entry.target)
            ClipLibrary::constructClip(m_host, entry.target, entry.context);
        return;
    }
    int64_t length = blockLength(entry);
    // Covers both the -1 for a block outside its movie and an empty block, and keeps the cast to
    // size_t below from seeing a negative length.
    if (length <= 0)
        return;
    // The fields are read now: removing the target's clip during the block blanks the entry.
    const uint8_t* actions = entry.actions;
    Timeline* target = entry.target;
    SecurityContext* context = entry.context;
    m_host.runBlock(actions, static_cast<size_t>(length), thread.version(), target, context);
}

void PlayerScriptRunner::runFunctionUrl(CorePlayer& core, Timeline* clip, const char* url, SecurityContext* context)
{
    m_host.setCore(&core);
    // After an abort the URL's function is not run, but tellStop still follows and reports a stop
    // not yet told.
    if (!scriptsAborted())
        FunctionUrls::run(m_host, clip, url, context);
    tellStop(core);
}

// ---- Events ------------------------------------------------------------------------------

uint32_t PlayerScriptRunner::clipHandlerMask(CorePlayer& core, Timeline* clip)
{
    m_host.setCore(&core);
    return EventDelivery::handlerMask(m_host, clip);
}

void PlayerScriptRunner::storeClipHandlerMasks(CorePlayer& core)
{
    m_host.setCore(&core);
    // Entries of the list may be null and are passed over.
    for (StageTimeline* t : core.display().playingTimelines())
        if (t)
            EventDelivery::storeHandlerMask(m_host, Timeline::of(t));
}

bool PlayerScriptRunner::readBoolProperty(CorePlayer& core, Timeline* clip, const char* name, bool fallback)
{
    m_host.setCore(&core);
    return EventDelivery::readBoolProperty(m_host, clip, name, fallback);
}

bool PlayerScriptRunner::broadcastToGlobals(CorePlayer& core, const char* path, const char* event,
                                            const EventArgument* arguments, int32_t count)
{
    m_host.setCore(&core);
    // The answer is kept in a local so that a stop met by the listeners can be reported before
    // returning.
    const bool answered = EventDelivery::broadcastToGlobals(m_host, core, path, event, arguments, count);
    tellStop(core);
    return answered;
}

void PlayerScriptRunner::callClipMethod(CorePlayer& core, Timeline* clip, const char* name,
                                        const EventArgument* arguments, int32_t count)
{
    m_host.setCore(&core);
    EventDelivery::callClipMethod(m_host, clip, name, arguments, count);
    tellStop(core);
}

void PlayerScriptRunner::callClipFrame(CorePlayer& core, Timeline* clip, int32_t frame)
{
    m_host.setCore(&core);
    EventDelivery::callClipFrame(m_host, clip, frame);
    tellStop(core);
}

Timeline* PlayerScriptRunner::readClipMember(CorePlayer& core, Timeline* clip, const char* name)
{
    m_host.setCore(&core);
    return EventDelivery::readClipMember(m_host, clip, name);
}

void PlayerScriptRunner::dispatchSoundComplete(CorePlayer& core)
{
    m_host.setCore(&core);
    SoundObjects::dispatchSoundComplete(m_host, core);
    tellStop(core);
}

}  // namespace vx
