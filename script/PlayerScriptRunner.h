#pragma once

// The interpreter installed in a core player: works off the display's queues (init, then
// construct, then main) block by block on a stage-less script engine, and hands the Trace
// action's texts to the player's trace sink. Every block is read only within its movie's
// bytes. Until timelines carry script objects, the blocks share one root object.

#include "movie/ActionQueue.h"
#include "script/ScriptSandbox.h"

namespace vx {

class CorePlayer;

class PlayerScriptRunner : public ScriptRunner {
public:
    PlayerScriptRunner();
    void doActions(CorePlayer& core) override;

    ScriptSandbox& sandbox() { return m_sandbox; }

private:
    ScriptSandbox m_sandbox;
    CorePlayer* m_core = nullptr;
};

}  // namespace vx
