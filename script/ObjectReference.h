#pragma once

// Weak references to script objects. An ObjectReference follows its target while it lives;
// for a clip object it also keeps the clip's dot path, so a clip that was replaced or
// reloaded is found again under that path. A ClipReference adds a strong pointer to the
// clip object: it is what every movie-clip value points at.

#include "runtime/GC.h"
#include "runtime/WeakHandle.h"

namespace vx {

class ScriptObject;

class ObjectReference : public GCObject {
public:
    // A reference beside the target; null when memory is exhausted.
    static ObjectReference* create(ScriptObject* target);
    ~ObjectReference() override;

    // The target (found again by its path when it is gone); unless trusted, null when the
    // running code may not use it.
    ScriptObject* resolve(bool trusted) const;
    ScriptObject* target() const { return m_handle ? static_cast<ScriptObject*>(m_handle->target()) : nullptr; }
    const char* path() const { return m_path; }
    // Forgets the target (its object is going away).
    void clearTarget();

protected:
    ObjectReference() = default;
    bool init(ScriptObject* target);

private:
    WeakHandle* m_handle = nullptr;
    char* m_path = nullptr;  // textAlloc
};

class ClipReference : public ObjectReference {
public:
    static ClipReference* create(ScriptObject* clipObject);
    ScriptObject* clipObject() const { return m_clipObject; }
    void clearClipObject() { m_clipObject = nullptr; }

private:
    ClipReference() = default;
    ScriptObject* m_clipObject = nullptr;
};

}  // namespace vx
