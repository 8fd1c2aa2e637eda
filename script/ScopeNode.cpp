/*
 * Builds, searches and unwinds linked scope records whose counts are kept by hand. push raises the
 * counts of the scope object and of the next node. popTo gives back the scope's count for ranged
 * nodes once the position leaves their range, and the destructor does so for nodes with end 0.
 */
#include "script/ScopeNode.h"

#include "movie/player/LevelNumbers.h"
#include "runtime/GCRef.h"
#include "script/ObjectReference.h"
#include "script/ScriptObject.h"

#include <new>

namespace vx {

namespace {

bool sweeping(const void* object)
{
    GC* gc = GC::ofObject(object);
    return gc && gc->isCollecting();
}

}  // namespace

ScopeNode* ScopeNode::push(ScriptObject* scope, ScopeNode* next, int32_t start, int32_t end)
{
    int length = 0;
    for (ScopeNode* node = next; node; node = node->m_next) {
        // A next heading 15 nodes still gets a 16th in front; one heading 16 passes the limit and
        // comes back unchanged.
        if (++length > kMaxChainLength)
            return next;
    }
    ClipReference* reference = scope ? scope->clipReference() : nullptr;
    if (!reference)
        return next;
    void* memory = gcAllocBeside(sizeof(ScopeNode), scope, 0);
    if (!memory)
        return next;
    auto* node = ::new (memory) ScopeNode();
    GCPointer::assign(node->m_reference, reference);
    scope->addRef();
    if (next) {
        GCPointer::assign(node->m_next, next);
        next->addRef();
    }
    node->m_start = start;
    node->m_end = end;
    return node;
}

ScopeNode::~ScopeNode()
{
    if (sweeping(this))
        return;  // the sweep decides about the records this node points at
    // popTo releases the scopes of ranged nodes, so releasing them here as well would count them
    // down twice.
    if (m_end == 0 && m_reference) {
        if (ScriptObject* scope = m_reference->clipObject())
            scope->release();
    }
    if (m_next)
        m_next->release();
}

ScriptObject* ScopeNode::object() const
{
    return m_reference ? m_reference->resolve(false) : nullptr;
}

Timeline* ScopeNode::firstClip() const
{
    for (const ScopeNode* node = this; node; node = node->m_next) {
        ScriptObject* scope = node->object();
        Timeline* clip = scope ? scope->clip() : nullptr;
        if (clip && scope->host()->clipLevel(clip) != kBootstrapLevel)
            return clip;
    }
    return nullptr;
}

ScopeNode* ScopeNode::popTo(int32_t position)
{
    ScopeNode* node = this;
    for (; node; node = node->m_next) {
        // Both bounds are inclusive: a node for 10 to 20 stays at position 20 and is dropped at
        // 21.
        if (node->m_start == 0 || (node->m_start <= position && position <= node->m_end))
            return node;
        if (ScriptObject* scope = node->m_reference ? node->m_reference->clipObject() : nullptr)
            scope->release();
        node->m_start = 0;
    }
    return nullptr;
}

}  // namespace vx
