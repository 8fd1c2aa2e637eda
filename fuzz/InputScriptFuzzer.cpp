// Arbitrary text as the input script of vexil-headless: the line reader either gives steps
// within their ranges or names the bad line, and the mouse, key and desktop steps it gives
// are applied to a player with an empty stage.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::InputScript script;
    std::string error;
    if (!script.parse(std::string(reinterpret_cast<const char*>(data), size), error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    using Step = vx::InputScript::Step;
    for (const Step& step : script.steps()) {
        const bool inRange = step.frame >= 1 &&
            (step.kind == Step::Resize ? step.x >= 1 && step.x <= 8000 && step.y >= 1 && step.y <= 8000
             : step.kind == Step::Menu ? step.x >= 0 && step.x <= 8000 && step.y >= 0 && step.y <= 8000
             : step.kind == Step::Choose ? step.n >= 0 && step.n <= 29
             : step.kind == Step::ChooseText ? step.n >= 0 && step.n <= 6
                                             : true);
        if (!inRange)
            std::abort();
    }
    vx::HeadlessPlayer<> player;
    script.applyThrough(player.host, 0x7fffffff);
    return 0;
}
