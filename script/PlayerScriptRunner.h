#pragma once

// The interpreter installed in a core player: works off the display's queues (init, then
// construct, then main) block by block, each with its timeline's clip object as this and
// scope and its security domain's `_global`, and hands the Trace action's texts to the
// player's trace sink. Every block is read only within its movie's bytes.

#include "movie/display/ScriptRunner.h"
#include "script/StageScriptHost.h"

namespace vx {

class CorePlayer;
class Timeline;

class PlayerScriptRunner : public ScriptRunner {
public:
    PlayerScriptRunner();
    ~PlayerScriptRunner() override;
    void doActions(CorePlayer& core) override;
    void runBlock(CorePlayer& core, ActionRunner& thread, const ActionEntry& entry) override;
    void runFunctionUrl(CorePlayer& core, Timeline* clip, const char* url, SecurityContext* context) override;
    bool scriptsAborted() override { return m_host.interpreter().aborted(); }
    void clearScriptAbort() override
    {
        m_host.interpreter().clearAbort();
        m_stopTold = false;
    }
    bool createGlobal(CorePlayer& core) override;
    void timelineDestroyed(Timeline* timeline) override;
    void movieClosed(Timeline* movie) override;
    void movieGoing(const SecurityContext* own) override;
    void contentLoaded(CorePlayer& core, Timeline* movie, bool unrecognised) override;
    VariableAccess* variableAccess() override { return &m_host; }
    bool useCodepage() override { return m_host.useCodepage(); }
    GC* collector() override { return m_host.gc(); }
    // The end of the outermost script thread: the engine reaps at its safe point.
    void safePoint() override { m_host.safePoint(); }
    void fireIntervals(CorePlayer& core, bool fastOnly) override;
    void clearIntervals() override;

    // ---- Events
    uint32_t clipHandlerMask(CorePlayer& core, Timeline* clip) override;
    void storeClipHandlerMasks(CorePlayer& core) override;
    bool readBoolProperty(CorePlayer& core, Timeline* clip, const char* name, bool fallback) override;
    bool broadcastToGlobals(CorePlayer& core, const char* path, const char* event, const EventArgument* arguments,
                            int32_t count) override;
    void dispatchSoundComplete(CorePlayer& core) override;
    Timeline* readClipMember(CorePlayer& core, Timeline* clip, const char* name) override;
    void callClipMethod(CorePlayer& core, Timeline* clip, const char* name, const EventArgument* arguments,
                        int32_t count) override;
    void callClipFrame(CorePlayer& core, Timeline* clip, int32_t frame) override;

    StageScriptHost& sandbox() { return m_host; }

    // The clip a target path names from a timeline: "/a/b", "a/b", "_root.a.b", "../x",
    // "_levelN", "_parent"; null when nothing resolves.
    Timeline* findClip(CorePlayer& core, Timeline* from, const char* path);

private:
    // A limit that stopped the scripts stops them for good: the host hears which, once,
    // whichever run met it (queued actions, intervals, listeners, clip events).
    void tellStop(CorePlayer& core);

    StageScriptHost m_host;
    bool m_stopTold = false;
};

}  // namespace vx
