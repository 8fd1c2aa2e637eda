// The activation scan of a function definition from a movie: it must stay inside the bytes
// it is given whatever the parameter list, lengths and body hold.

#include "script/ScriptFunction.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the definition is caught.
    std::vector<uint8_t> bytes(data, data + size);
    vx::ScriptFunction::needsActivation(bytes.data(), bytes.size(), true);
    return 0;
}
