// The headless player's --input file is text from the command line: any bytes either
// parse into lines within their ranges or name the first bad line, without reading
// outside them.
#include "tools/headless/InputScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<vx::InputLine> lines;
    size_t bad = 0;
    const bool ok = vx::parseInputScript(reinterpret_cast<const char*>(data), size, lines, bad);
    if (ok == (bad != 0) || (!ok && bad != lines.size() + 1))
        std::abort();
    using Kind = vx::InputLine::Kind;
    for (const vx::InputLine& line : lines) {
        const bool inRange =
            line.kind == Kind::None     ? line.x == 0 && line.y == 0
            : line.kind == Kind::Resize ? line.x >= 1 && line.x <= 8000 && line.y >= 1 && line.y <= 8000
            : line.kind == Kind::Menu   ? line.x >= 0 && line.x <= 8000 && line.y >= 0 && line.y <= 8000
                                        : line.x >= 0 && line.x <= 29 && line.y == 0;
        if (!inRange)
            std::abort();
    }
    return 0;
}
