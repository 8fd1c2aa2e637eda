#include "script/EventDelivery.h"

#include "movie/display/ActionQueue.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/SecurityContext.h"
#include "movie/timeline/Timeline.h"
#include "script/ClipEvents.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/StageScriptHost.h"

#include <string>
#include <vector>

namespace vx {

namespace EventDelivery {

namespace {

// The events of a text field's object, broadcast to its listeners.
constexpr int32_t kFieldChanged = 19, kFieldScrolled = 20;

// The clip object of a timeline when it has one already (handlers live only on objects
// that scripts have touched or that a class constructed).
ScriptObject* existingClipObject(StageScriptHost& host, Timeline* clip)
{
    return clip ? host.clipObjectIfAny(clip) : nullptr;
}

ScriptValue toScriptValue(StageScriptHost& host, const EventArgument& a, int32_t version)
{
    ScriptValue v;
    switch (a.kind) {
    case EventArgument::kText: v.setStringVersioned(&host, a.text ? a.text : "", version); break;
    case EventArgument::kNumber: v.setDouble(&host, a.number); break;
    case EventArgument::kClip: {
        // The code that receives it gets null for a clip it may not reach.
        ScriptObject* object = a.clip ? host.clipObjectFor(a.clip) : nullptr;
        if (object && host.canAccessObject(object, kAccessReference))
            v.setMovieClip(&host, a.clip);
        else
            v.setNull();
        break;
    }
    default: break;
    }
    return v;
}

// The object of a dotted path of own members under global: "Key", "System.IME".
ScriptObject* objectAtPath(Interpreter& in, ScriptObject* global, const char* path)
{
    ScriptObject* at = global;
    std::string name;
    for (const char* p = path;; ++p) {
        if (*p && *p != '.') {
            name += *p;
            continue;
        }
        if (!at)
            return nullptr;
        bool found = false;
        ScriptValue v = in.getMember(at, in.intern(name.c_str()), 0, &found);
        at = found ? in.toObject(v) : nullptr;
        name.clear();
        if (!*p)
            return at;
    }
}

}  // namespace

void callHandler(StageScriptHost& host, const ActionEntry& entry)
{
    const char* name = ClipEvents::handlerName(entry.event);
    if (!entry.target || !name || !*name)
        return;
    Timeline* target = entry.target;
    // A text field's change and scroll events go to every listener of the field (itself
    // first), with the field as the argument.
    if (entry.event == kFieldChanged || entry.event == kFieldScrolled) {
        host.inClipScope(target, entry.context, [&](ScriptObject* field) {
            ScriptValue arguments[2];
            arguments[0].setStringVersioned(&host, name, target->version());
            arguments[1].setObject(field);
            host.interpreter().callMethod(field, "broadcastMessage", arguments, 2);
            arguments[0].clear();
        });
        return;
    }
    host.inClipScope(target, entry.context, [&](ScriptObject* clip) {
        host.interpreter().callMethod(clip, name, nullptr, 0);
    });
}

void callClipMethod(StageScriptHost& host, Timeline* clip, const char* name, const EventArgument* arguments,
                    int32_t count)
{
    ScriptObject* object = existingClipObject(host, clip);
    if (!object)
        return;
    HeldValues values(host);
    host.inClipScope(clip, nullptr, [&](ScriptObject* o) {
        // The arguments are made under the handler's context, which decides what it may see.
        for (int32_t i = 0; i < count; ++i)
            values.push(toScriptValue(host, arguments[i], clip->version()));
        host.interpreter().callMethod(o, name, values.data(), static_cast<uint32_t>(values.size()));
    });
}

void callClipFrame(StageScriptHost& host, Timeline* clip, int32_t frame)
{
    host.inClipScope(clip, nullptr, [&](ScriptObject* o) { host.callClipFrame(o, frame); });
}

uint32_t handlerMask(StageScriptHost& host, Timeline* clip)
{
    ScriptObject* object = existingClipObject(host, clip);
    return object ? object->eventHandlerMask() : 0;
}

void storeHandlerMask(StageScriptHost& host, Timeline* clip)
{
    if (ScriptObject* object = existingClipObject(host, clip))
        object->updateEventHandlerMask();
}

bool readBoolProperty(StageScriptHost& host, Timeline* clip, const char* name, bool fallback)
{
    ScriptObject* object = existingClipObject(host, clip);
    if (!object)
        return fallback;
    bool result = fallback;
    host.inClipScope(clip, nullptr, [&](ScriptObject* o) {
        Interpreter& in = host.interpreter();
        bool found = false;
        ScriptValue v = in.getMember(o, in.intern(name), Interpreter::kSearchResolve, &found);
        if (found && !v.isUndefined())
            result = in.toBoolean(v);
    });
    return result;
}

Timeline* readClipMember(StageScriptHost& host, Timeline* clip, const char* name)
{
    ScriptObject* object = existingClipObject(host, clip);
    if (!object)
        return nullptr;
    Timeline* found = nullptr;
    host.inClipScope(clip, nullptr, [&](ScriptObject* o) {
        Interpreter& in = host.interpreter();
        bool present = false;
        ScriptValue v = in.getMember(o, in.intern(name), Interpreter::kSearchResolve, &present);
        ScriptObject* target = present ? in.toObject(v) : nullptr;
        found = target ? target->clip() : nullptr;
    });
    return found;
}

bool broadcastToGlobals(StageScriptHost& host, CorePlayer& core, const char* path, const char* event,
                        const EventArgument* arguments, int32_t count)
{
    // One broadcast per security domain that has a `_global` (none is made for it): the
    // first level of each domain runs it, in level order.
    std::vector<const SecurityDomain*> seen;
    std::vector<MoviePlayer*> levels;
    for (MoviePlayer* m = core.levels(); m; m = m->nextLevel) {
        SecurityContext* context = m->securityContext();
        const SecurityDomain* domain = context ? context->pickDomain(0) : nullptr;
        bool known = false;
        for (const SecurityDomain* d : seen)
            known = known || d == domain;
        if (known || !domain || !domain->global || !m->object())
            continue;
        seen.push_back(domain);
        levels.push_back(m);
    }
    bool answered = false;
    for (MoviePlayer* m : levels) {
        host.inClipScope(m, nullptr, [&](ScriptObject*) {
            Interpreter& in = host.interpreter();
            ScriptObject* target = objectAtPath(in, in.global(), path);
            if (!target)
                return;
            HeldValues values(host);
            ScriptValue name;
            name.setStringVersioned(&host, event, m->movieVersion());
            values.push(name);
            for (int32_t i = 0; i < count; ++i)
                values.push(toScriptValue(host, arguments[i], m->movieVersion()));
            ScriptValue r = in.callMethod(target, "broadcastMessage", values.data(),
                                          static_cast<uint32_t>(values.size()));
            answered = answered || (r.isBoolean() && r == ScriptValue::boolean(true));
        });
    }
    return answered;
}

}  // namespace EventDelivery

}  // namespace vx
