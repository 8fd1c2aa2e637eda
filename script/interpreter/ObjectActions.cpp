#include "script/interpreter/InterpreterFrame.h"

#include "script/ActionCodes.h"
#include <algorithm>
#include <new>

// Actions of the execute loop that make objects and classes: object and array literals,
// try blocks, declared interfaces and inheritance.

namespace vx {

using namespace interp;

// A try block begins: its record (the ranges of try, catch and finally, where the caught
// value goes) joins the frame's list.
void Interpreter::openTry(Frame& f, const uint8_t* payload, uint32_t plen, uint32_t pos)
{
    if (plen < 7)
        return;
    uint8_t flags = payload[0];
    uint32_t trySize = readU16(payload + 1), catchSize = readU16(payload + 3), finallySize = readU16(payload + 5);
    bool hasCatch = flags & kTryHasCatch;
    bool hasFinally = (flags & kTryHasFinally) && finallySize != 0;
    if (!hasCatch && !hasFinally)
        return;
    auto* t = new (std::nothrow) TryRecord();
    if (!t)
        return;
    t->tryStart = pos;
    t->tryEnd = pos + trySize;
    t->hasCatch = hasCatch;
    t->catchStart = t->tryEnd;
    t->catchEnd = t->catchStart + (hasCatch ? catchSize : 0);
    t->hasFinally = hasFinally;
    t->finallyStart = hasCatch ? t->catchEnd : t->tryEnd;
    t->finallyEnd = t->finallyStart + finallySize;
    t->depth = m_stack.count();
    if (flags & kTryCatchInRegister) {
        t->catchRegister = plen >= 8 ? payload[7] : 0xFF;
    } else {
        const uint8_t* p = payload + 7;
        t->catchName = readText(p, payload + plen);
    }
    t->next = f.tries;
    f.tries = t;
}

// An object literal: a count, then that many value and name pairs popped into a new Object.
void Interpreter::buildObject()
{
    const int32_t n = m_stack.pop().toInteger(m_host);
    if (n < 0) {
        m_stack.push(ScriptValue::undefined());
        return;
    }
    ScriptObject* object = m_host->newObject(uint32_t(std::min(n, 1024)) + 2);
    m_player->attachClass(object, "Object");
    for (int32_t i = 0; i < n && m_stack.count() >= 2; ++i) {
        ScriptValue v = m_stack.pop();
        ScriptValue name = m_stack.pop();
        setMember(object, name, v);
    }
    ScriptValue result;
    result.setObject(object);
    m_stack.push(result);
}

// An array literal: a count, then that many values popped into a new Array, in pop order.
void Interpreter::buildArray()
{
    const int32_t n = m_stack.pop().toInteger(m_host);
    if (n < 0) {
        m_stack.push(ScriptValue::undefined());
        return;
    }
    ScriptObject* array = m_host->newArray();
    for (int32_t i = 0; i < n && m_stack.count() > 0; ++i) {
        ScriptValue v = m_stack.pop();
        if (array)
            array->push(v, 0);
    }
    ScriptValue result;
    result.setObject(array);
    m_stack.push(result);
}

// The interfaces a class implements are kept on its constructor's own prototype.
void Interpreter::declareImplements()
{
    ScriptObject* constructor = toObject(m_stack.pop());
    const int32_t n = m_stack.pop().toInteger(m_host);
    if (!constructor || n <= 0)
        return;
    PropertySlot* slot = constructor->findSlotByAtom(intern("prototype"));
    ScriptObject* prototype = slot ? toObject(slot->value.content()) : nullptr;
    if (!prototype)
        return;
    // The interfaces are worked out where they lie on the operand stack (which the
    // collector scans), put in pop order, copied by the list, then popped.
    const uint32_t count = std::min<uint32_t>(uint32_t(n), m_stack.count());
    const uint32_t base = m_stack.count() - count;
    const ScriptValue prototypeName = intern("prototype");
    for (uint32_t i = base; i < m_stack.count(); ++i) {
        ScriptObject* object = toObject(m_stack.at(i));
        PropertySlot* own = object ? object->findSlotByAtom(prototypeName) : nullptr;
        m_stack.at(i) = own && toObject(own->value.content()) ? own->value.content() : ScriptValue::undefined();
    }
    std::reverse(&m_stack.at(base), &m_stack.at(base) + count);
    if (count)
        prototype->setInterfaces(&m_stack.at(base), count);
    m_stack.truncate(base);
}

// A subclass gets a fresh prototype whose own prototype is the base class's.
void Interpreter::inherit()
{
    ScriptObject* base = toObject(m_stack.pop());
    ScriptObject* sub = toObject(m_stack.pop());
    if (!base || !sub)
        return;
    ScriptObject* prototype = m_host->newObject(4);
    if (!prototype)
        return;
    if (ScriptObject* baseProto = toObject(getMember(base, intern("prototype"), 0)))
        prototype->setProto(ScriptValue::fromPointer(baseProto, kTypeObject), 0);
    prototype->setSlot(intern("__constructor__"), ScriptValue::fromPointer(base, kTypeObject), kDontEnum);
    sub->setSlot(intern("prototype"), ScriptValue::fromPointer(prototype, kTypeObject), kDontEnum | kDontDelete);
}

}  // namespace vx
