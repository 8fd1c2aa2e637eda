// Arbitrary text as the input script of vexil-headless: the line reader, and the mouse and
// key steps it gives applied to a player with an empty stage.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::InputScript script;
    std::string error;
    if (!script.parse(std::string(reinterpret_cast<const char*>(data), size), error))
        return 0;
    vx::HeadlessPlayer<> player;
    script.applyThrough(player.host, 0x7fffffff);
    return 0;
}
