#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// ======================================================================================
// Member access
// ======================================================================================

// Built-in members belong to the movie versions that know them: a slot can be hidden from
// code below version 6, 7 or 8, or from version 6 on.
static bool hiddenFromVersion(uint32_t attributes, int32_t version)
{
    if (!(attributes & (kHiddenBelow6 | kHiddenFrom6 | kHiddenBelow7 | kHiddenBelow8)))
        return false;
    return (version < 6 && (attributes & kHiddenBelow6)) || (version >= 6 && (attributes & kHiddenFrom6)) ||
           (version < 7 && (attributes & kHiddenBelow7)) || (version < 8 && (attributes & kHiddenBelow8));
}

// A hooked slot's getter, when it has one and its guard lets it run (a getter that reads
// its own property is not re-entered without end: older code runs it once, a running flag;
// newer code up to 65 levels deep, a nesting count). False when the plain slot value
// answers.
bool Interpreter::runGetter(ScriptObject* holder, ScriptValue name, ScriptObject* self, int32_t version,
                            ScriptValue& out)
{
    HookRecord* record = holder->hookFor(name);
    if (!record || record->busy || record->depth > 64)
        return false;
    ScriptObject* getter = toObject(record->getter);
    if (!getter)
        return false;
    if (m_hooksHeld && getter->asScriptFunction()) {
        out = ScriptValue::undefined();
        return true;
    }
    const bool older = version < 7;
    if (older)
        record->busy = 1;
    else
        ++record->depth;
    out = call(getter, self, nullptr, 0);
    if (older)
        record->busy = 0;
    else
        --record->depth;
    return true;
}

// A name a clip answers without slots, other than its properties by number: `_global`
// is answered by the caller; here children, `_root`, `_parent`, levels.
bool Interpreter::clipRelativeName(ScriptObject* clip, const ClipName& name, bool exact, ScriptValue& out)
{
    // A getter run by the host may refill the cache entry: the text is copied first.
    return m_player->clipRelative(clip, std::string(name.text).c_str(), exact, true, out);
}

// Nothing on the chain holds the name: the first `__resolve` member on the same chain
// answers for it.
ScriptValue Interpreter::resolveMember(ScriptObject* start, ScriptObject* self, ScriptValue name, int32_t version,
                                       bool* found)
{
    ScriptValue resolveName = intern("__resolve");
    ScriptValue resolver;
    ScriptObject* o = start;
    for (int walked = 0; o && walked < ScriptObject::kMaxPrototypeDepth; ++walked, o = o->proto()) {
        PropertySlot* slot = o->findSlotByAtom(resolveName);
        if (slot && !hiddenFromVersion(slot->attributes(), version)) {
            resolver = slot->value.content();
            break;
        }
    }
    ScriptObject* function = toObject(resolver);
    if (!function)
        return ScriptValue::undefined();
    if (found)
        *found = true;
    return call(function, self, &name, 1);
}

ScriptValue Interpreter::getMember(ScriptObject* object, ScriptValue name, uint32_t search, bool* found,
                                   ScriptObject** foundIn)
{
    if (found)
        *found = false;
    if (foundIn)
        *foundIn = nullptr;
    if (!object)
        return ScriptValue::undefined();
    name = toAtom(name);
    if (!name.isValidName())
        return ScriptValue::undefined();
    const int32_t version = frameVersion();
    const bool old = legacy();
    // Getters and `__resolve` run with the object read from as `this`; a `super` value
    // stands for the object it refers to and reads from above the prototype it keeps.
    ScriptObject* self = object;
    ScriptObject* start = object;
    if (object->kind() == kKindSuper) {
        self = toObject(object->valueWord());
        ScriptObject* base = object->proto();
        start = base ? base->proto() : nullptr;
    }
    // From version 7 a read reports the object passed just below the one that holds the
    // member (method calls build `super` from it).
    const bool reportBelow = foundIn && version >= 7;
    // The host is asked once per object whether the code may look into it; the slot and
    // prototype look-ups then go without asking (the case rule is the running block's, as
    // the host's own answer is).
    const bool caseSensitive = activeVersion() >= 7;
    ScriptString* const atom = name.getString();
    ScriptString* const protoAtom = m_names->protoAtom().getString();
    ScriptObject* below = nullptr;
    ScriptObject* o = start;
    for (int walked = 0; o; ++walked) {
        if (walked >= ScriptObject::kMaxPrototypeDepth) {
            abort(StopReason::PrototypeChain);
            m_host->requestScriptAbort();
            return ScriptValue::undefined();
        }
        const bool allowed = objectOpenTo(m_host, o, kAccessMember);
        PropertySlot* slot = allowed ? o->findSlotAllowed(atom, caseSensitive) : nullptr;
        if (slot) {
            if (reportBelow)
                *foundIn = below;
            // A member of another version's classes is as if it were not there.
            if (!hiddenFromVersion(slot->attributes(), version)) {
                if (found)
                    *found = true;
                ScriptValue value;
                if (slot->isHooked() && runGetter(o, name, self, version, value))
                    return value;
                return slot->value.content();
            }
        }
        // Names a clip answers without slots.
        if (!old && o->clip()) {
            const ClipName& clip = clipName(name);
            const bool exact = caseSensitive;
            ScriptValue out;
            if (m_global && version >= 6 && (exact ? clip.globalExact : clip.globalBlind)) {
                out.setObject(m_global);
                if (found)
                    *found = true;
                return out;
            }
            const int32_t property = clip.property(exact);
            if (property >= 0 ? m_player->getClipProperty(o, property, out) : clipRelativeName(o, clip, exact, out)) {
                if (found)
                    *found = true;
                return out;
            }
        }
        if (old)
            return ScriptValue::undefined();  // old code sees only the object's own members
        below = o;
        o = allowed ? o->protoAllowed(protoAtom, caseSensitive) : nullptr;
    }
    if (!(search & kSearchResolve))
        return ScriptValue::undefined();
    return resolveMember(start, self, name, version, found);
}

void Interpreter::setMember(ScriptObject* object, ScriptValue name, ScriptValue value)
{
    if (!object)
        return;
    name = toAtom(name);
    if (!name.isValidName())
        return;
    if (object->clip() && !legacy()) {
        const int32_t property = clipName(name).property(activeVersion() >= 7);
        if (property >= 0) {
            m_player->setClipProperty(object, property, value.content());
            return;
        }
    }
    object->setSlot(name, value.content(), 0);
}

ScriptValue Interpreter::callMethod(ScriptObject* object, const char* name, const ScriptValue* arguments,
                                    uint32_t count, bool* found)
{
    CallObject callObject{object, nullptr};
    ScriptObject* function = toObject(getMember(object, intern(name), kSearchResolve, nullptr, &callObject.foundIn));
    if (found)
        *found = isFunctionObject(function);
    if (!isFunctionObject(function))
        return ScriptValue::undefined();
    ScriptObject* thisObject = object && object->kind() == kKindSuper ? toObject(object->valueWord()) : object;
    return callFrom(function, thisObject, callObject, arguments, count);
}

void Interpreter::enumerate(ScriptObject* object)
{
    // The object's own names, then each prototype's that were not pushed already; members
    // the running version does not see are passed over as reads pass them, and a DontEnum
    // member hides nothing further up.
    const int32_t version = frameVersion();
    std::vector<uintptr_t> pushed;
    std::unordered_set<uintptr_t> seen;
    int walked = 0;
    for (ScriptObject* o = object; o; o = o->proto(), ++walked) {
        if (walked >= ScriptObject::kMaxPrototypeDepth) {
            abort(StopReason::PrototypeChain);
            m_host->requestScriptAbort();
            return;
        }
        SlotIterator it(o, false);
        while (PropertySlot* slot = it.next()) {
            if ((slot->attributes() & kDontEnum) || hiddenFromVersion(slot->attributes(), version))
                continue;
            ScriptValue name = slot->nameAtom();
            if (o == object) {
                pushed.push_back(name.word);  // one object's names are distinct
            } else {
                if (seen.empty())
                    seen.insert(pushed.begin(), pushed.end());
                if (!seen.insert(name.word).second)
                    continue;
            }
            m_stack.push(name);
        }
    }
}

}  // namespace vx
