#pragma once

// A function defined in script: a script object (always callable) that keeps its definition
// bytes (the parameter list on, then the body), the constant pool and scope chain in force
// where it was defined, and a share of the defining movie's data so the bytes stay readable
// while the function lives.

#include "runtime/GCRef.h"
#include "script/ScriptObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

class ConstantPool;
class ScopeNode;

class ScriptFunction : public ScriptObject {
public:
    // An empty function object with room for 4 slots; null when memory is exhausted.
    static ScriptFunction* create(GC* gc);

    bool isFunction() const override { return true; }
    ScriptFunction* asScriptFunction() override { return this; }

    // Whether a call must build an activation object. Old-style definitions always need one;
    // the extended form needs none when `this`, `arguments` and `super` are each preloaded
    // or suppressed, every parameter lives in a register and the body declares no locals
    // and defines no functions. A definition that ends early is taken to need one.
    static bool needsActivation(const uint8_t* definition, size_t length, bool newStyle);

    // Fills in a new function from a definition action: the definition bytes (length
    // checked by the caller to lie inside the running block), the pool and scope chain in
    // force and the movie version of the defining code.
    void define(const uint8_t* definition, uint32_t length, bool newStyle, ConstantPool* pool,
                ScopeNode* scope, int32_t version)
    {
        m_definition = definition;
        m_definitionLength = length;
        m_newStyle = newStyle;
        m_needsActivation = needsActivation(definition, length, newStyle);
        GCPointer::assign(m_constantPool, pool);
        GCPointer::assign(m_scope, scope);
        m_version = version;
    }
    uint32_t definitionLength() const { return m_definitionLength; }
    int32_t version() const { return m_version; }

    const uint8_t* definition() const { return m_definition; }
    bool isNewStyle() const { return m_newStyle; }
    bool needsActivationObject() const { return m_needsActivation; }
    int32_t position() const { return m_position; }
    ConstantPool* constantPool() const { return m_constantPool; }
    ScopeNode* scopeChain() const { return m_scope; }
    // A share of the buffer the definition bytes lie in (kept for the function's life).
    void keepBytes(std::shared_ptr<const uint8_t> owner) { m_bytesOwner = std::move(owner); }
    // Code that lies in no movie the player keeps (a caller's buffer, a movie held only
    // while it runs) is copied: the function then reads its own copy of the definition
    // bytes, with a terminating 0. False when memory ran out (the function keeps pointing
    // at the original bytes).
    bool keepPrivateCopy();
    const std::shared_ptr<const uint8_t>& bytesOwner() const { return m_bytesOwner; }

private:
    ScriptFunction() = default;

    const uint8_t* m_definition = nullptr;
    ConstantPool* m_constantPool = nullptr;
    ScopeNode* m_scope = nullptr;
    std::shared_ptr<const uint8_t> m_bytesOwner;
    bool m_newStyle = false;
    bool m_needsActivation = true;
    int32_t m_position = 0;
    uint32_t m_definitionLength = 0;
    int32_t m_version = 0;
};

}  // namespace vx
