/*
 * Replaces a table entry in two steps, removing the old constructor before storing the new one, so
 * a failed store leaves the name unregistered.
 */
#include "script/RegisteredClasses.h"

#include "script/AtomTable.h"
#include "script/NameTable.h"
#include "script/ScriptObject.h"

namespace vx {

bool registerClass(AtomTable* table, NameTable& names, const char* name, ScriptObject* constructor,
                   int32_t version, bool caseSensitive)
{
    if (!table)
        return false;
    ScriptValue atom = names.internName(name, version);
    if (!atom.getString())
        return false;
    uintptr_t old = 0;
    if (table->get(atom, old, caseSensitive)) {
        // Must come before removeReleasing, which may drop the last reference to the old
        // constructor.
        if (old)
            reinterpret_cast<ScriptObject*>(old)->setRegisteredName(nullptr);
        table->removeReleasing(atom, caseSensitive);
    }
    if (!constructor)
        return true;
    if (!table->putCounted(atom, constructor, caseSensitive))
        return false;
    constructor->setRegisteredName(name);
    // setRegisteredName returns nothing, so a failed copy shows only as null here.
    return constructor->native()->registeredName != nullptr;
}

}  // namespace vx
