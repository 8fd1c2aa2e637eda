#pragma once

// The interpreter installed in a core player: works off the display's queues (init, then
// construct, then main) block by block on a stage-less script engine, and hands the Trace
// action's texts to the player's trace sink. Every block is read only within its movie's
// bytes. Until timelines carry script objects, the blocks share one root object.

#include "movie/ActionQueue.h"
#include "script/ScriptSandbox.h"

namespace vx {

class CorePlayer;
class Timeline;

class PlayerScriptRunner : public ScriptRunner {
public:
    PlayerScriptRunner();
    void doActions(CorePlayer& core) override;

    ScriptSandbox& sandbox() { return m_sandbox; }

    // The clip a target path names from a timeline: "/a/b", "a/b", "_root.a.b", "../x",
    // "_levelN", "_parent"; null when nothing resolves.
    static Timeline* findClip(CorePlayer& core, Timeline* from, const char* path);

private:
    void clipAction(const char* targetPath, InterpreterHost::ClipOp op, int32_t frame, const char* label, bool play);

    ScriptSandbox m_sandbox;
    CorePlayer* m_core = nullptr;
    Timeline* m_blockTarget = nullptr;  // the running block's timeline
};

}  // namespace vx
