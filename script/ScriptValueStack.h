#pragma once

// The interpreter's operand stack (and its exception stack): a growable array of value
// words in a plain block that the collector scans as a root, so every value on the stack
// keeps its target alive. Stack items hold no references. Every item at or above the
// count is undefined.

#include "runtime/ScanRoot.h"
#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

class ScriptValueStack : public ScanRoot {
public:
    static constexpr uint32_t kInitialCapacity = 128;
    // Growth stops here (2^26 items, 512 MB of words); a push beyond it is dropped.
    static constexpr uint32_t kMaxCapacity = 1u << 26;

    explicit ScriptValueStack(GC* gc);
    ~ScriptValueStack() override;

    // False (nothing stored, the old block kept) when the stack cannot grow.
    bool push(ScriptValue value)
    {
        if (m_count >= m_capacity)
            return pushGrowing(value);
        m_items[m_count++] = value;
        return true;
    }
    // Undefined from an empty stack.
    ScriptValue pop()
    {
        if (m_count == 0)
            return ScriptValue::undefined();
        ScriptValue value = m_items[--m_count];
        m_items[m_count].makeUndefined();
        return value;
    }
    // Removes the top item; nothing on an empty stack.
    void drop()
    {
        if (m_count)
            m_items[--m_count].makeUndefined();
    }
    ScriptValue& top() { return m_items[m_count - 1]; }
    ScriptValue& at(uint32_t index) { return m_items[index]; }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    const ScriptValue* items() const { return m_items; }
    // Pops down to the given count, making the vacated items undefined.
    void truncate(uint32_t count);

    bool grow(uint32_t capacity);

private:
    bool pushGrowing(ScriptValue value);
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    ScriptValue* m_items = nullptr;
};

}  // namespace vx
