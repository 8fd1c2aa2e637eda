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
// Variables and scope chains
// ======================================================================================

ScopeNode* Interpreter::pushScope(ScriptObject* object, ScopeNode* next, uint32_t start, uint32_t end)
{
    return ScopeNode::push(object, next, static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// Undeclared variables go to the timeline at the far end of the chain (the block's
// target, also for the functions defined there).
ScriptObject* Interpreter::storeObject(Frame& f)
{
    ScriptObject* last = nullptr;
    for (ScopeNode* node = f.scope; node; node = node->next())
        if (ScriptObject* object = scopeObject(m_host, node))
            last = object;
    if (last && last != f.activation)
        return last;
    return f.target ? f.target : m_global;
}

ScriptObject* Interpreter::activation(Frame& f) { return f.activation ? f.activation : storeObject(f); }


// The scope list: a legacy block sees its target only; a block or function sees its scope
// chain (the timeline entry replaced by T while a target action is in force), then
// `_global`. Without a target (a tellTarget that named no clip) level 0's root stands in.
uint32_t Interpreter::buildScopeList(Frame* f, ScriptObject* target, ScriptObject** list)
{
    uint32_t n = 0;
    if (!target)
        target = m_root;
    if (f && f->legacy) {
        if (target)
            list[n++] = target;
        return n;
    }
    if (f && f->scope) {
        // The far end of the chain is the timeline the code was defined on; when that clip
        // is gone (a function kept after its clip was removed), the target stands in for it.
        bool farEndGone = false;
        for (ScopeNode* node = f->scope; node && n < kMaxScopeNodes; node = node->next()) {
            ScriptObject* object = scopeObject(m_host, node);
            if (object)
                list[n++] = object;
            farEndGone = !object;
        }
        if (farEndGone && target && target->clip() && n < kMaxScopeNodes && (n == 0 || list[n - 1] != target))
            list[n++] = target;
        else if (n >= 1 && target && list[n - 1] != target && list[n - 1]->clip() && target->clip())
            list[n - 1] = target;
    } else if (target) {
        list[n++] = target;
    }
    if (m_global && (n == 0 || list[n - 1] != m_global))
        list[n++] = m_global;
    return n;
}

bool Interpreter::splitVariableName(const std::string& name, std::string& path, std::string& variable)
{
    const char* text = name.c_str();
    const char* at = splitVariablePath(text, legacy(), activeVersion() >= 7);
    if (!at)
        return false;
    const size_t separator = static_cast<size_t>(at - text);
    path = name.substr(0, separator);
    variable = name.substr(separator + 1);
    return true;
}

namespace {

// A name without path separators that is not `this`: it names a variable of the scope list
// directly, so its lookup needs no text.
bool isPlainName(ScriptValue value)
{
    if (!value.isString())
        return false;
    ScriptString* text = value.getString();
    if (!text)
        return false;
    const char16_t* units = text->chars();
    const int32_t length = text->length();
    if (length == 4 && units[0] == u't' && units[1] == u'h' && units[2] == u'i' && units[3] == u's')
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (units[i] == u'/' || units[i] == u':' || units[i] == u'.')
            return false;
    return true;
}

}  // namespace

// A variable name that is an object becomes its name once: its toString may have effects,
// and the lookup reads the name both as text and as an atom.
ScriptValue Interpreter::nameOnce(ScriptValue nameValue)
{
    nameValue = nameValue.content();
    return nameValue.isObject() ? toAtom(nameValue) : nameValue;
}

bool Interpreter::lookupVariable(Frame* f, ScriptObject* target, ScriptValue nameValue, uint32_t search,
                                 ScriptValue& out, ScriptObject** holder)
{
    out = ScriptValue::undefined();
    if (holder)
        *holder = nullptr;
    nameValue = nameOnce(nameValue);
    const bool old = f ? f->legacy : false;
    if (isPlainName(nameValue)) {
        // The common case: no path, so the scope list is walked with the atom alone and
        // the name's text is made only for the names clips answer.
        ScriptValue atom = toAtom(nameValue);
        if (!atom.isValidName())
            return false;
        ScriptObject* list[kMaxScopeNodes + 1];
        const uint32_t count = buildScopeList(f, target, list);
        std::string text;
        for (uint32_t k = 0; k < count; ++k)
            if (variableInEntry(list[k], atom, old, search, text, out)) {
                if (holder)
                    *holder = list[k];
                return true;
            }
        ScriptString* units = nameValue.getString();
        return !old && units->length() > 0 && units->chars()[0] == u'_' && rootName(toText(nameValue), out);
    }
    std::string name = toText(nameValue);
    // A slash path alone names a clip.
    if (!old && name.find('/') != std::string::npos && name.find_first_of(".:") == std::string::npos && target) {
        if (ScriptObject* clip = resolveTargetPath(target, name, 0); clip && clip->clip()) {
            out.setObject(clip);
            return true;
        }
    }
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(f, target, list);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    if (split && path.empty() && !variable.empty() && name[0] != '/')
        return false;  // a separator at the very start
    if (!split && name == "this" && f) {
        // A function's `this` is what it was called on, none when it was called as a
        // plain value; a frame or event block's is its clip.
        out.setObject(f->function ? f->thisObject : f->thisObject ? f->thisObject : f->target);
        return true;
    }
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = list[k];
        if (split) {
            entry = path.empty() ? entry : resolveTargetPath(entry, path, 0);
            if (!entry)
                continue;
            if (variable.empty()) {
                out.setObject(entry);
                return true;
            }
        }
        std::string text;
        if (variableInEntry(entry, atom, old, search, text, out)) {
            if (holder)
                *holder = entry;
            return true;
        }
    }
    return !split && !old && rootName(name, out);
}

// One scope entry's answer for a variable: its member (own or inherited), else a name its
// clip answers without slots (`_root`, `_parent`, `_levelN`, children). The name's text is
// made only when a clip needs it and kept in `text` for the next entry.
bool Interpreter::variableInEntry(ScriptObject* entry, ScriptValue atom, bool old, uint32_t search,
                                  std::string& text, ScriptValue& out)
{
    bool found = false;
    ScriptValue v = getMember(entry, atom, search, &found);
    if (found || !v.isUndefined()) {
        out = v;
        return true;
    }
    if (entry->clip() && !old) {
        if (text.empty())
            text = toText(atom);
        if (m_player->clipRelative(entry, text.c_str(), activeVersion() >= 7, true, out))
            return true;
        out = ScriptValue::undefined();
    }
    return false;
}

// Names the root clip answers even where the scope holds no clip (functions called from
// native code, an engine without a stage).
bool Interpreter::rootName(const std::string& name, ScriptValue& out)
{
    if (name.empty() || name[0] != '_')
        return false;
    const bool exact = activeVersion() >= 7;
    if (m_global && frameVersion() >= 6 && sameName(name.c_str(), "_global", exact)) {
        out.setObject(m_global);
        return true;
    }
    if (m_root && (sameName(name.c_str(), "_root", exact) || sameName(name.c_str(), "_level0", exact))) {
        out.setObject(m_root);
        return true;
    }
    return false;
}

ScriptValue Interpreter::getVariable(Frame& f, ScriptValue nameValue, ScriptObject** holder)
{
    ScriptValue out;
    lookupVariable(&f, currentTarget(f), nameValue, kSearchResolve, out, holder);
    return out;
}

void Interpreter::storeVariable(Frame* f, ScriptObject* target, ScriptValue nameValue, ScriptValue value)
{
    const bool old = f ? f->legacy : false;
    nameValue = nameOnce(nameValue);
    std::string name = toText(nameValue);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return;
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(f, target, list);
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = list[k];
        if (split && !path.empty()) {
            entry = resolveTargetPath(entry, path, 0);
            if (!entry)
                continue;
        }
        // Clip properties by name.
        if (!old && entry->clip()) {
            const int32_t property = clipName(atom).property(activeVersion() >= 7);
            if (property >= 0) {
                m_player->setClipProperty(entry, property, value.content());
                return;
            }
        }
        bool here = split || k + 2 >= count || entry->findSlotByAtom(atom);
        if (!here) {
            // An inherited getter/setter pair takes the store on this entry.
            int walked = 0;
            for (ScriptObject* o = entry->proto(); o && !here; o = o->proto()) {
                if (++walked > ScriptObject::kMaxPrototypeDepth) {
                    abort(StopReason::PrototypeChain);
                    here = true;
                    break;
                }
                if (PropertySlot* slot = o->findSlotByAtom(atom); slot && slot->isHooked()) {
                    HookRecord* record = o->hookFor(atom);
                    here = record && !record->getter.isUndefined();
                }
            }
        }
        if (here) {
            setMember(entry, atom, value);
            return;
        }
    }
}

void Interpreter::setVariable(Frame& f, ScriptValue nameValue, ScriptValue value)
{
    storeVariable(&f, currentTarget(f), nameValue, value);
}

bool Interpreter::deleteVariable(Frame& f, ScriptValue nameValue)
{
    nameValue = nameOnce(nameValue);
    std::string name = toText(nameValue);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return false;
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(&f, currentTarget(f), list);
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = split && !path.empty() ? resolveTargetPath(list[k], path, 0) : list[k];
        if (entry && entry->findSlotByAtom(atom))
            return entry->deleteMember(atom);
    }
    return false;
}

ScriptValue Interpreter::readVariable(ScriptObject* target, const std::string& name, bool* found)
{
    ScriptValue out;
    // Bound text fields and loaded variables read without `__resolve`.
    bool hit = lookupVariable(m_frame, target ? target : m_root, makeString(name), 0, out);
    if (found)
        *found = hit;
    return out;
}

bool Interpreter::writeVariable(ScriptObject* target, const std::string& name, ScriptValue value)
{
    target = target ? target : m_root;
    std::string path, variable;
    if (splitVariableName(name, path, variable) && !path.empty() && !resolveTargetPath(target, path, 0))
        return false;
    storeVariable(m_frame, target, makeString(name), value);
    return true;
}

}  // namespace vx
