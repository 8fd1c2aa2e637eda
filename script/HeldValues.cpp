/*
 * Keeps script values in a plain vector and tells the collector's root where that storage lies
 * after each change, because a push can move the storage and a clear empties the range to scan.
 */
#include "script/HeldValues.h"

#include "runtime/ScanRoot.h"
#include "script/ScriptSandbox.h"

namespace vx {

HeldValues::HeldValues(GC* gc) : m_root(std::make_unique<ScanRoot>(gc, nullptr, 0)) {}

HeldValues::HeldValues(ScriptSandbox& engine) : HeldValues(engine.gc()) {}

HeldValues::~HeldValues() { clear(); }

void HeldValues::push(ScriptValue value)
{
    ScriptValue held;
    held.initCopy(value);
    m_values.push_back(held);
    sync();
}

void HeldValues::clear()
{
    for (ScriptValue& v : m_values)
        v.clear();
    m_values.clear();
    sync();
}

void HeldValues::sync() { m_root->set(m_values.data(), m_values.size() * sizeof(ScriptValue)); }

}  // namespace vx
