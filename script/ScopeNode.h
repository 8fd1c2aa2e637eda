#pragma once

// One node of a scope chain: a scope object (held through its clip reference, its count
// raised while the node holds it), the next node, and for with- and catch-scopes the range
// of action positions during which the node applies. Permanent nodes have start 0.
// Variable lookup walks the chain from its head.

#include "runtime/GC.h"

#include <cstdint>

namespace vx {

class ClipReference;
class ScriptObject;
class Timeline;

class ScopeNode : public CountedObject {
public:
    // Chains hold at most 16 nodes: a push onto a longer chain gives the chain back as it was.
    static constexpr int kMaxChainLength = 15;

    // A node in front of next (next itself when its chain is already too long, or when
    // memory is exhausted).
    static ScopeNode* push(ScriptObject* scope, ScopeNode* next, int32_t start, int32_t end);
    ~ScopeNode() override;

    // The scope object, when its reference resolves for the running code.
    ScriptObject* object() const;
    // The clip of the first node whose object resolves, may be used and is a clip object
    // outside the `_global` pseudo-level.
    Timeline* firstClip() const;
    // Drops the ranged nodes that do not contain position (their start becomes 0) and returns
    // the first node that is permanent or contains it.
    ScopeNode* popTo(int32_t position);

    // The reference the node holds its object through.
    ClipReference* reference() const { return m_reference; }
    ScopeNode* next() const { return m_next; }
    int32_t start() const { return m_start; }
    int32_t end() const { return m_end; }

private:
    ScopeNode() = default;
    ClipReference* m_reference = nullptr;
    ScopeNode* m_next = nullptr;
    int32_t m_start = 0;
    int32_t m_end = 0;
};

}  // namespace vx
