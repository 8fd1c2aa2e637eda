/*
 * Creates, resolves and destroys references that do not keep their target alive. Each create
 * allocates beside the target, then init makes the weak handle and, for a clip, records its path.
 * resolve uses the live target first and falls back on the path once the handle is empty.
 */
#include "script/ObjectReference.h"

#include "runtime/CString.h"
#include "runtime/GCRef.h"
#include "script/ScriptObject.h"

#include <new>

namespace vx {

bool ObjectReference::init(ScriptObject* target)
{
    try {
        m_handle = new WeakHandle(GC::ofObject(target), target);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ScriptHost* host = target->host();
    // Other objects get no path, so their references resolve to null once the target is gone.
    if (host && target->clip())
        m_path = host->clipTargetPath(target);
    return true;
}

ObjectReference* ObjectReference::create(ScriptObject* target)
{
    void* memory = gcAllocBeside(sizeof(ObjectReference), target, 0);
    if (!memory)
        return nullptr;
    auto* reference = ::new (memory) ObjectReference();
    if (!reference->init(target)) {
        // The destructor also copes with a half-built reference, since both members start out
        // null.
        delete reference;
        return nullptr;
    }
    return reference;
}

ObjectReference::~ObjectReference()
{
    delete m_handle;
    textFree(m_path);
}

void ObjectReference::clearTarget()
{
    if (m_handle)
        m_handle->setTarget(nullptr);
}

ScriptObject* ObjectReference::resolve(bool trusted) const
{
    ScriptObject* object = target();
    if (!object) {
        ScriptHost* host = ScriptHost::ofRecord(this);
        return m_path && host ? host->resolveClipPath(m_path) : nullptr;
    }
    if (!trusted) {
        ScriptHost* host = object->host();
        if (host && !objectOpenTo(host, object, kAccessReference))
            return nullptr;
    }
    return object;
}

ClipReference* ClipReference::create(ScriptObject* clipObject)
{
    void* memory = gcAllocBeside(sizeof(ClipReference), clipObject, 0);
    if (!memory)
        return nullptr;
    auto* reference = ::new (memory) ClipReference();
    if (!reference->init(clipObject)) {
        delete reference;
        return nullptr;
    }
    // Assigned only after init succeeds, and through GCPointer because this is the strong pointer
    // that holds the clip object.
    GCPointer::assign(reference->m_clipObject, clipObject);
    return reference;
}

}  // namespace vx
