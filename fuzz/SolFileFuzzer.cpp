// Arbitrary bytes read as a shared-object file of the object "prefs", as a player reads a
// ".sol" file when the object is made: a damaged or foreign file must load nothing and
// leave the data empty. The tag-3 path reader of hashed files reads the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <cstdlib>

#include "fuzz/ScriptFuzzing.h"
#include "stream/sharedobject/SolFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vx::fuzzing::ScriptEngine e("movie version=8\nscript\npush 1\nDiscard\nend\nframe\n");
    vx::StageScriptHost& engine = e.engine();
    vx::ZdeSharedData shared;
    shared.data = engine.newObject(4);
    shared.localObject = true;
    uint32_t server = 0;
    vx::SolFile::read(data, static_cast<uint32_t>(size), "prefs", &engine, &engine, shared, server);

    static const std::string path = [] {
        char name[] = "/tmp/fuzz_sol_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::string stored;
        vx::SolFile::readTag3Path(path, stored);
    }
    e.afterRun();
    return 0;
}
