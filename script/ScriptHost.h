#pragma once

// What script values, atoms and objects need from the core player that owns them. The core
// player implements this interface and makes itself the owner of its collector
// (`gc->setOwner(static_cast<ScriptHost*>(player))`), so that the player of any collected
// script record can be found from the record's heap page.

#include "runtime/GC.h"
#include "runtime/ScriptString.h"

#include <cstdint>

namespace vx {

class ScriptObject;
class ClipReference;
class NameTable;
class Timeline;
struct ScriptValue;
struct SecurityContext;

// Why the running code wants an object: 0 a value or reference to it is made, 1 a member is
// looked up or stored, 2 always allowed.
enum AccessPurpose : int32_t {
    kAccessReference = 0,
    kAccessMember = 1,
    kAccessAlways = 2,
};

class ScriptHost : public StringOwner {
public:
    // The movie version of the running script (the root movie's when no script runs).
    virtual int32_t scriptVersion() = 0;
    // The version of the movie of the running block's target: from 7 names are
    // case-sensitive.
    virtual int32_t activeMovieVersion() = 0;
    // Whether the running code may use the object (security domains).
    virtual bool canAccessObject(ScriptObject* object, int32_t purpose) = 0;
    // For the look-ups that ask on every step (objectOpenTo, script/ScriptObject.h): the
    // word that holds the running code's context, when this host answers yes, for every
    // purpose, about an object that records no creating context, about every object while
    // no context is current and about an object made under the current context or one of
    // its domain. Null: every question goes to canAccessObject. A host that sets it and
    // makes movie-clip values answers toObject for them as ClipReference::resolve(false)
    // does (the interpreter finds a live, open clip object without asking).
    SecurityContext* const* openContextSlot() const { return m_openContext; }
    // Ends the running scripts (a prototype walk passed its limit).
    virtual void requestScriptAbort() = 0;
    // The player's name table.
    virtual NameTable* nameTable() = 0;
    // Whether a script thread is running now.
    virtual bool scriptRunning() = 0;
    // The object a value stands for (clips through their clip reference); null for values
    // that are no objects.
    virtual ScriptObject* toObject(ScriptValue value) = 0;
    // Calls a script or native function with this object and the arguments, running it to
    // its end, and returns its result (undefined when it could not run).
    virtual ScriptValue callFunction(ScriptObject* function, ScriptObject* thisObject,
                                     const ScriptValue* arguments, uint32_t count) = 0;
    // The reference that stands for a clip object in values (made on first use); null for
    // objects that are not clip objects.
    virtual ClipReference* clipReferenceOf(ScriptObject* object) = 0;
    // The dot path of a clip object (a textAlloc text the caller frees); null for other
    // objects.
    virtual char* clipTargetPath(ScriptObject* object) = 0;
    // The object a dot path names from the root movie's root clip (the path may not continue
    // into object members); null when none or when there is no root clip.
    virtual ScriptObject* resolveClipPath(const char* path) = 0;
    // The script object of a timeline (made on first use); null when it cannot be had.
    virtual ScriptObject* clipObjectOf(Timeline* clip) = 0;
    // A clip object is being destroyed: its timeline must drop its pointer to it.
    virtual void clipObjectDestroyed(Timeline* clip, ScriptObject* object) = 0;
    // The level number of the clip's movie (kBootstrapLevel for the `_global` pseudo-level).
    virtual int32_t clipLevel(Timeline* clip) = 0;
    // The general conversion of a value that is not a number.
    virtual double toNumber(ScriptValue value) = 0;
    // A new plain object with room for capacity slots, and a new empty Array; null when
    // memory is exhausted. The result carries no reference yet.
    virtual ScriptObject* newObject(uint32_t capacity) = 0;
    virtual ScriptObject* newArray() = 0;
    // A new object (plain, array or function) records the security context of the code that
    // made it and the player's secondary context as its effective one.
    virtual void stampContexts(ScriptObject* object) { (void)object; }
    // No movie's security context is current until restoreSecurity gets back what this
    // gives (look-ups made for no movie in particular).
    virtual SecurityContext* suspendSecurity() { return nullptr; }
    virtual void restoreSecurity(SecurityContext* saved) { (void)saved; }
    // True while the player reads or writes a variable in the middle of work that scripts
    // must not disturb: a watcher is then not told of the write.
    virtual bool watchersHeld() { return false; }

    // ---- Clip events (the event-handler masks of script objects) ----
    // The player's handler-change flag: set when an object gains a clip-event handler.
    virtual bool handlersChanged() { return false; }
    virtual void setHandlersChanged() {}
    // What a clip's event-handler mask depends on: its movie's version and its character
    // type (-1 when the clip has no display object or character); false when unknown.
    virtual bool clipEventContext(Timeline* clip, int32_t& version, int32_t& characterType)
    {
        (void)clip; (void)version; (void)characterType;
        return false;
    }

    // The host that owns a collected record (null when its collector has no owner).
    static ScriptHost* ofRecord(const void* record)
    {
        GC* gc = GC::owning(record);
        return gc ? static_cast<ScriptHost*>(gc->owner()) : nullptr;
    }

protected:
    ~ScriptHost() = default;
    SecurityContext* const* m_openContext = nullptr;
};

}  // namespace vx
