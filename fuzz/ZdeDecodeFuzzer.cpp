// Arbitrary bytes read as ZDE values by the player's script engine, as a message's values
// are (one reference table for all of them), then written again; or, when the first byte
// is odd, read as the members of a shared object's data. One player serves every input: a
// movie registers the class "P", so typed objects of that name run its constructor.

#include <cstddef>
#include <cstdint>

#include "fuzz/ScriptFuzzing.h"
#include "stream/ZdeStream.h"

namespace {

// Registers the class "P", whose constructor marks the object it makes.
constexpr const char* kMovie = R"(movie version=8
script
  push "P"
  FuncDefine ""
    push "this"
    VarRead
    push "made" true
    MemberWrite
  end
  VarWrite
  push "P"
  VarRead
  push "P" 2 "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
end
frame
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vx::fuzzing::ScriptEngine e(kMovie);
    const uint32_t runs = e.runs();
    vx::StageScriptHost& engine = e.engine();
    const bool shared = size > 0 && (data[0] & 1);
    if (shared) {
        ++data;
        --size;
    }
    const auto n = static_cast<uint32_t>(size);
    vx::ZdeStream in(data, n, &engine, &engine);
    vx::ZdeStream out(&engine, &engine, (runs & 2) != 0);
    if (shared) {
        vx::ZdeSharedData record;
        record.data = engine.newObject(4);
        in.readSharedData(record, n, false);
        vx::ZdeSharedData copy;
        copy.data = record.data;
        out.writeSharedData(copy, true);
        out.writeSharedChanges(copy, true);
    } else {
        for (int values = 0; values < 64 && in.buffer().position() < n && !in.buffer().error(); ++values) {
            vx::ScriptValue v;
            in.transferTopLevel(v, false);
            out.transferTopLevel(v, false);
        }
    }
    in.resetReferences();
    out.resetReferences();
    e.afterRun();
    return 0;
}
