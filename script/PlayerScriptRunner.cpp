#include "script/PlayerScriptRunner.h"

#include "movie/CorePlayer.h"
#include "movie/Display.h"
#include "movie/MoviePlayer.h"
#include "movie/Timeline.h"

#include <algorithm>

namespace vx {

namespace {

// The bytes the block may use: up to its entry's limit and never past its movie's data.
int64_t blockLength(const ActionEntry& entry)
{
    MoviePlayer* movie = entry.target ? entry.target->movie() : nullptr;
    const uint8_t* data = movie ? movie->intake().data() : nullptr;
    if (!data)
        return -1;
    const uint8_t* end = data + std::max(0, movie->intake().present());
    if (entry.actions < data || entry.actions >= end)
        return -1;
    return std::min<int64_t>(entry.lengthLimit, end - entry.actions);
}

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
    m_host.setTraceSink([this](const char* text) {
        if (m_host.core())
            m_host.core()->trace(text);
    });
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

void PlayerScriptRunner::timelineDestroyed(CorePlayer& core, Timeline* timeline)
{
    (void)core;
    m_host.forgetTimeline(timeline);
}

void PlayerScriptRunner::movieClosed(CorePlayer& core, Timeline* movie)
{
    // The emptied movie's clip gets a fresh object when its next movie's scripts run.
    (void)core;
    m_host.forgetTimeline(movie);
}

void PlayerScriptRunner::doActions(CorePlayer& core)
{
    m_host.setCore(&core);
    Interpreter& interpreter = m_host.interpreter();
    interpreter.setRecursionLimit(core.recursionLimit());
    interpreter.setTimeLimit(static_cast<uint32_t>(core.timeLimitMs()));
    const bool wasAborted = interpreter.aborted();
    interpreter.beginRun();
    core.runScriptThreads(*this);
    interpreter.endRun();
    m_host.traced.clear();
    // A limit that stops the scripts stops them for good: the host hears which, once.
    if (!wasAborted && interpreter.aborted())
        core.movieTrouble(troubleFor(interpreter.stopReason()));
}

void PlayerScriptRunner::runBlock(CorePlayer& core, ActionRunner& thread, const ActionEntry& entry)
{
    (void)core;
    // Construct entries carry no actions: this engine builds no registered classes yet.
    if (!entry.actions)
        return;
    int64_t length = blockLength(entry);
    if (length <= 0)
        return;
    // The fields are read now: removing the target's clip during the block blanks the entry.
    const uint8_t* actions = entry.actions;
    Timeline* target = entry.target;
    SecurityContext* context = entry.context;
    m_host.runBlock(actions, static_cast<size_t>(length), thread.version(), target, context);
}

}  // namespace vx
