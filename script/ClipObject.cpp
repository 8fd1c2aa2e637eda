/*
 * Allocates a clip's script object from the collector, ties it to its timeline, and on destruction
 * has the owning host told that the timeline lost it.
 */
#include "script/ClipObject.h"

#include "runtime/GCRef.h"

#include <new>

namespace vx {

ClipObject* ClipObject::create(GC* gc, Timeline* timeline)
{
    void* memory = gcAllocWithExtra(sizeof(ClipObject), gc, 0);
    if (!memory)
        return nullptr;
    auto* object = ::new (memory) ClipObject();
    // On failure the object is deleted before it has a timeline, so its destructor notifies no
    // host.
    if (!object->initSlots(4)) {
        delete object;
        return nullptr;
    }
    object->setTimeline(timeline);
    return object;
}

ClipObject::~ClipObject()
{
    GC* gc = GC::ofObject(this);
    if (m_timeline && gc && !gc->isCollecting()) {
        if (ScriptHost* host = static_cast<ScriptHost*>(gc->owner()))
            host->clipObjectDestroyed(m_timeline, this);
    }
    m_timeline = nullptr;
}

void ClipObject::setTimeline(Timeline* timeline)
{
    GCPointer::assign(m_timeline, timeline);
}

}  // namespace vx
