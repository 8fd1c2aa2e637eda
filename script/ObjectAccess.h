#pragma once

// The access test of look-ups that run on every step (members, prototype walks, clip
// references): the common answers are worked out on the object itself, and the host is
// asked only about an object of another domain.

#include "movie/records/SecurityContext.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"

namespace vx {

// The same answer as host->canAccessObject(object, purpose) for a non-null object.
inline bool objectOpenTo(ScriptHost* host, ScriptObject* object, int32_t purpose)
{
    if (SecurityContext* const* slot = host->openContextSlot()) {
        const SecurityContext* own = object->creatingContext();
        const SecurityContext* current = *slot;
        if (!own || !current || own == current || own->domain == current->domain)
            return true;
    }
    return host->canAccessObject(object, purpose);
}

}  // namespace vx
