#pragma once

// Script values kept in native memory for a while: gathered as the arguments of a call,
// or kept by native code between script runs. Collected pointers may live only in
// collected blocks, registered roots or the stack, never in a plain container: each value
// here is counted and the whole list is a root the collector scans.

#include <memory>
#include <vector>

#include "script/ScriptValue.h"

namespace vx {

class GC;
class ScanRoot;
class ScriptSandbox;

class HeldValues {
public:
    explicit HeldValues(GC* gc);
    explicit HeldValues(ScriptSandbox& engine);
    ~HeldValues();
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;

    void push(ScriptValue value);
    void clear();
    size_t size() const { return m_values.size(); }
    ScriptValue operator[](size_t i) const { return m_values[i]; }
    const ScriptValue* data() const { return m_values.data(); }

private:
    void sync();
    std::vector<ScriptValue> m_values;
    std::unique_ptr<ScanRoot> m_root;
};

}  // namespace vx
