/*
 * Sets up the interpreter's long-lived state and the memory of a constant pool. The constructor
 * registers member arrays with the collector as roots by address and size; two of these roots span
 * a pair of object pointers starting at m_global and m_argumentsGetter, so the second pointer of
 * each pair must stay declared right after the first.
 */
#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

ConstantPool* ConstantPool::create(GC* gc, uint32_t count)
{
    // One entry is part of the object itself, so 3 entries need room for 2 more, while 0 and 1
    // need none.
    size_t extra = count > 1 ? (count - 1) * sizeof(ScriptValue) : 0;
    auto* pool = new (gc, extra) ConstantPool();
    if (!pool)
        return nullptr;
    pool->count = count;
    // Every entry gets a value before the pool is handed out, as filling it with atoms comes
    // later.
    for (uint32_t i = 0; i < count; ++i)
        pool->atoms[i] = ScriptValue::undefined();
    return pool;
}

uint32_t InterpreterHost::clockMs()
{
    // Dropping the top bit keeps the time non-negative as a signed 32-bit integer; it starts again
    // at zero after about 24.8 days.
    return millisecondClock() & 0x7fffffffu;
}


// ======================================================================================
// Construction and versions
// ======================================================================================

Interpreter::Interpreter(ScriptHost* host, InterpreterHost* player, GC* gc, NameTable* names)
    : m_host(host),
      m_player(player),
      m_gc(gc),
      m_names(names),
      m_stack(gc),
      m_exceptions(gc),
      m_keep(gc),
      m_objectsRoot(gc, &m_global, 2 * sizeof(ScriptObject*)),
      m_pushedTextsRoot(gc, m_pushedTexts, sizeof(m_pushedTexts)),
      m_clipNameAtomsRoot(gc, m_clipNameAtoms, sizeof(m_clipNameAtoms)),
      m_accessorsRoot(gc, &m_argumentsGetter, 2 * sizeof(ScriptObject*))
{
}

Interpreter::~Interpreter() = default;

}  // namespace vx
