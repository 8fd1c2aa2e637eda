#pragma once
// The interpreter's running records (a block or function body and its try blocks) and the
// small byte and value helpers its parts share. Only the interpreter's own files include it.

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/CString.h"
#include "script/Interpreter.h"
#include "script/ObjectReference.h"

namespace vx {

// What a frame runs: frame or event actions, a function call or a construction.
enum class FrameKind : uint8_t { Actions, Call, Construct };

// What a frame still owes its try blocks: nothing, a thrown exception (on the exception
// stack) or a return (its value on the stack).
enum class FramePending : uint8_t { None, Exception, Return };

// One active try/catch/finally of a frame. Plain memory: the catch name is re-read from
// the action bytes when a catch starts.
struct Interpreter::TryRecord {
    uint32_t tryStart = 0, tryEnd = 0;
    uint32_t catchStart = 0, catchEnd = 0;
    uint32_t finallyStart = 0, finallyEnd = 0;
    bool hasCatch = false, hasFinally = false, inFinally = false;
    uint32_t depth = 0;
    int32_t catchRegister = -1;
    const char* catchName = nullptr;
    FramePending saved = FramePending::None;
    TryRecord* next = nullptr;
};

// One running block or function body. Lives on the machine stack, which the collector
// scans, so the collected pointers it holds stay alive.
struct Interpreter::Frame {
    const uint8_t* code = nullptr;
    uint32_t length = 0;
    int32_t version = 8;
    FrameKind kind = FrameKind::Actions;
    bool legacy = false;
    ConstantPool* pool = nullptr;
    ScopeNode* scope = nullptr;
    ScopeNode* baseScope = nullptr;  // nodes below this one are not the frame's own
    ScriptObject* target = nullptr;
    ScriptObject* thisObject = nullptr;
    ScriptObject* activation = nullptr;
    ScriptFunction* function = nullptr;
    ScriptValue* registers = nullptr;
    uint32_t registerCount = 0;
    // The call's arguments (held by the caller while the call runs) and the `arguments`
    // value: undefined until first read, or what script stored into `arguments`.
    const ScriptValue* arguments = nullptr;
    uint32_t argumentCount = 0;
    ScriptValue argumentsValue;
    TryRecord* tries = nullptr;
    FramePending pending = FramePending::None;
    bool returned = false;
    Frame* caller = nullptr;
    bool targetSet = false;  // a target action is in force: tellTarget is T
    bool clipTarget = false;  // a frame or event block whose target was a clip when it began
    ScriptObject* tellTarget = nullptr;
    uint32_t skip = 0;  // actions a frame wait skips

    // With- and catch-scopes end once the position leaves their range (the end counts as
    // inside).
    void leaveScopesOutside(uint32_t pos)
    {
        while (scope != baseScope && scope && scope->start() != 0 &&
               (pos < uint32_t(scope->start()) || pos > uint32_t(scope->end())))
            scope = scope->next();
    }

    ~Frame()
    {
        while (TryRecord* t = tries) {
            tries = t->next;
            delete t;
        }
    }
};

// The pools built from one movie's bytes, by the payload's position in them. The pools are
// collected records: the table keeps them alive through a root over its list.
struct Interpreter::MoviePools {
    explicit MoviePools(GC* gc, const uint8_t* bytes) : data(bytes), root(gc, nullptr, 0) {}
    const uint8_t* data;
    std::unordered_map<uint32_t, uint32_t> byPosition;  // position -> index in held
    std::vector<ConstantPool*> held;
    ScanRoot root;
};

inline int32_t Interpreter::activeVersion() const
{
    return m_frame ? m_frame->version : m_host->activeMovieVersion();
}

inline bool Interpreter::legacy() const { return m_frame && m_frame->legacy; }

// runningVersion() for the interpreter's own files.
inline int32_t Interpreter::frameVersion() const
{
    return m_frame ? m_frame->version : (m_host ? m_host->scriptVersion() : 8);
}

inline ScriptValue Interpreter::pushedTextCached(const char* text, int32_t version)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const PushedText& entry = m_pushedTexts[(address ^ (address >> 8)) % kPushedTextCache];
    if (entry.text == text && entry.bytes[0]) {
        size_t n = 0;
        while (n < sizeof(entry.bytes) && entry.bytes[n] == text[n] && entry.bytes[n])
            ++n;
        if (n < sizeof(entry.bytes) && entry.bytes[n] == 0 && text[n] == 0)
            return ScriptValue(entry.atom);
    }
    return pushedText(text, version);
}

inline const Interpreter::ClipName& Interpreter::clipName(ScriptValue atom)
{
    const uintptr_t word = atom.word;
    const uint32_t slot = static_cast<uint32_t>((word >> 3) ^ (word >> 11)) % kClipNameCache;
    if ((word & ScriptValue::kTagMask) == kTypeAtom && m_clipNameAtoms[slot] == word &&
        m_clipNames[slot].modernText == (frameVersion() >= 6))
        return m_clipNames[slot];
    return clipNameSlow(atom);
}

namespace interp {

inline bool sameName(const char* a, const char* b, bool exactCase)
{
    return equalsWithCase(a, b, exactCase);
}


inline uint32_t chainLength(const ScopeNode* node)
{
    uint32_t n = 0;
    for (; node; node = node->next())
        ++n;
    return n;
}


inline uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// Reads a NUL-terminated text inside [p, end); null when it runs past the end.
inline const char* readText(const uint8_t*& p, const uint8_t* end)
{
    const uint8_t* start = p;
    while (p < end && *p)
        ++p;
    if (p >= end)
        return nullptr;
    ++p;
    return reinterpret_cast<const char*>(start);
}

inline std::string takeText(char* text)
{
    if (!text)
        return std::string();
    std::string s(text);
    textFree(text);
    return s;
}

// The string a value holds: a string itself or a String object's own text; null for other
// values.
inline ScriptString* ownString(ScriptValue value)
{
    value = value.content();
    if (value.isString())
        return value.getString();
    if (value.type() == kTypeObject && value.object()->kind() == kKindString)
        return reinterpret_cast<ScriptString*>(value.object()->native()->nativeData);
    return nullptr;
}

inline bool isFunctionObject(ScriptObject* object) { return object && object->isFunction(); }

// What a clip reference stands for, as ClipReference::resolve(false) answers: a live object
// open to the running code at once, anything else through the reference itself (an object
// found again by its path, or one of another domain). The host is the one the objects live
// under.
inline ScriptObject* resolvedReference(ScriptHost* host, const ClipReference* reference)
{
    ScriptObject* object = reference->target();
    if (object && host->openContextSlot() && objectOpenTo(host, object, kAccessReference))
        return object;
    return reference->resolve(false);
}

// A scope node's object (ScopeNode::object).
inline ScriptObject* scopeObject(ScriptHost* host, const ScopeNode* node)
{
    const ClipReference* reference = node->reference();
    return reference ? resolvedReference(host, reference) : nullptr;
}


}  // namespace interp

}  // namespace vx
