#pragma once

// A script host that makes real objects and runs native functions, with a `_global` of its
// own: enough of a core player to call natives directly and to declare the built-in classes
// through the registry built-ins.

#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/NativeRegistry.h"
#include "script/NumberText.h"
#include "tests/script/TestHost.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace vx::test {

class NativeTestHost : public TestHost, public NativeServices {
public:
    NativeTestHost()
    {
        m_global = ScriptObject::create(gc(), 0);
        m_root.set(&m_global, sizeof(m_global));
    }

    // ---- ScriptHost ----
    ScriptObject* newObject(uint32_t capacity) override { return ScriptObject::create(gc(), capacity); }
    // As the player's engine makes them: an array object (the natives give it no class
    // of their own), and no object for a value that is not one.
    ScriptObject* newArray() override
    {
        ScriptObject* array = ScriptObject::create(gc(), 0);
        if (!array)
            return nullptr;
        array->setKind(kKindArray);
        array->setArrayLength(0, true);
        return array;
    }
    double toNumber(ScriptValue value) override
    {
        value = value.content();
        switch (value.type()) {
        case kTypeBoolean: return value.booleanValue() ? 1 : 0;
        case kTypeNull: return 0;
        case kTypeString:
        case kTypeAtom: {
            char* text = value.toCString();
            double x;
            if (!parseNumber(text, x, true))
                x = std::nan("");
            textFree(text);
            return x;
        }
        default: return std::nan("");
        }
    }
    ScriptValue callFunction(ScriptObject* function, ScriptObject* self, const ScriptValue* arguments,
                             uint32_t count) override
    {
        ScriptValue out;
        if (function->native()->dispatcher && !isScripted(function)) {
            NativeRegistry::callNative(this, this, function, self ? objectValue(self) : ScriptValue::undefined(),
                                       arguments, int32_t(count), false, nullptr, out);
            return out;
        }
        return TestHost::callFunction(function, self, arguments, count);
    }

    // ---- NativeServices ----
    ScriptObject* global() override { return m_global; }
    bool constructingRun() override { return constructing; }
    bool withinTimeLimit() override { return timeLeft; }
    bool timeLeft = true;  // false: the running script is past its time limit
    bool registerClass(const char* name, ScriptObject* classObject) override
    {
        registered.emplace_back(name, classObject);
        return true;
    }

    // ---- Helpers ----
    static ScriptValue objectValue(ScriptObject* object) { return ScriptValue::fromPointer(object, kTypeObject); }
    ScriptValue str(const char* text) { return ScriptValue::string(ScriptStringRef::fromText(this, text, version).get()); }
    ScriptValue num(double x) { return ScriptValue::fromDouble(x, this); }
    ScriptValue name(const char* text) { return nameTable()->internName(text, 8); }

    // Runs (class id, member) as a plain or constructing call and returns its value.
    ScriptValue call(uint32_t classId, int32_t member, ScriptValue self, std::initializer_list<ScriptValue> args,
                     bool constructingCall = false)
    {
        std::vector<ScriptValue> list(args);
        NativeCall record;
        record.host = this;
        record.services = this;
        record.argc = int32_t(list.size());
        record.args = list.data();
        record.constructing = constructingCall;
        record.thisValue = self;
        record.memberIndex = member;
        NativeDispatcher dispatcher = NativeRegistry::findDispatcher(classId);
        if (dispatcher)
            dispatcher(record);
        return constructingCall ? record.thisValue : record.result;
    }

    // The text of a value as the natives convert it (UTF-8).
    std::string text(ScriptValue value)
    {
        ScriptString* s = NativeServices::toScriptString(this, value, version);
        if (!s)
            return "<null>";
        char* utf8 = s->toUtf8();
        std::string out = utf8 ? utf8 : "";
        textFree(utf8);
        return out;
    }
    // An array's elements joined by '|' (so empty elements show).
    std::string elements(ScriptValue value)
    {
        if (!value.isObject())
            return "<no array>";
        ScriptObject* array = value.object();
        std::string out;
        for (int32_t i = 0; i < array->length(); ++i) {
            ScriptValue element;
            array->getElement(i, element);
            out += (i ? "|" : "") + text(element);
        }
        return out;
    }
    ScriptObject* arrayOf(std::initializer_list<ScriptValue> values)
    {
        ScriptObject* array = newArray();
        for (ScriptValue v : values)
            array->push(v, 0);
        return array;
    }
    // A script-style function: its calls run body.
    ScriptValue scripted(Body body)
    {
        ScriptValue f = function(std::move(body));
        m_scripted.push_back(f.object());
        return f;
    }
    ScriptValue member(ScriptObject* object, const char* memberName)
    {
        PropertySlot* slot = object->findSlotExact(name(memberName));
        return slot ? slot->value : ScriptValue::undefined();
    }

    bool constructing = false;
    std::vector<std::pair<std::string, ScriptObject*>> registered;

private:
    bool isScripted(ScriptObject* f) const
    {
        for (ScriptObject* s : m_scripted)
            if (s == f)
                return true;
        return false;
    }

    ScriptObject* m_global = nullptr;
    ScanRoot m_root{gc(), nullptr, 0};
    std::vector<ScriptObject*> m_scripted;
};

}  // namespace vx::test
