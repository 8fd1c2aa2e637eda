/*
 * Runs action bytes by wiring a collector, name table and interpreter together and acting as host
 * to all of them. A run goes to the interpreter, which calls back here for objects, natives, time
 * and trace output. Two objects, the root and the global, stay alive through a scanned array, and
 * everything else depends on the collector, which is therefore made first and destroyed last.
 */
#include "script/ScriptSandbox.h"

#include "runtime/Clock.h"

namespace vx {

namespace {

// No movie's context is ever current here: every object is open at once.
SecurityContext* const kNoContext = nullptr;

}  // namespace

ScriptSandbox::ScriptSandbox() : m_gc(new GC())
{
    m_openContext = &kNoContext;
    // Both start equal, so elapsed time under a fake clock counts from zero: with a step of 5, the
    // first elapsedMs() gives 5.
    m_startTime = m_fakeClock = millisecondClock();
    m_gc->setOwner(static_cast<ScriptHost*>(this));
    m_names = std::make_unique<NameTable>(m_gc.get());
    m_names->init();
    m_interpreter = std::make_unique<Interpreter>(this, this, m_gc.get(), m_names.get());
    // Registered while both slots are still null, so the first object is already covered when the
    // second is allocated.
    m_rootsScan = std::make_unique<ScanRoot>(m_gc.get(), m_roots, sizeof(m_roots));
    m_roots[0] = newObject(8);
    m_roots[1] = newObject(8);
    m_interpreter->setRoot(m_roots[0]);
    m_interpreter->setGlobal(m_roots[1]);
}

ScriptSandbox::~ScriptSandbox()
{
    // The interpreter goes while the names and the scanned roots still exist; the collector goes
    // last because the others were built on its pointer.
    m_interpreter.reset();
    m_rootsScan.reset();
    m_names.reset();
    m_gc.reset();
}

bool ScriptSandbox::run(const uint8_t* code, size_t length, int32_t version)
{
    m_version = version;
    return m_interpreter->runBlock(code, length, version, m_roots[0]);
}

int32_t ScriptSandbox::scriptVersion()
{
    // The interpreter is null during part of construction and teardown; the stored version answers
    // then, and also between runs.
    return m_interpreter && m_interpreter->running() ? m_interpreter->runningVersion() : m_version;
}

ScriptObject* ScriptSandbox::toObject(ScriptValue value)
{
    // Primitives are not wrapped here; they give null.
    return value.type() == kTypeObject ? value.object() : nullptr;
}

ScriptValue ScriptSandbox::callFunction(ScriptObject* function, ScriptObject* thisObject,
                                        const ScriptValue* arguments, uint32_t count)
{
    // Script functions with code and native functions run; a function object without
    // either has nothing to run (and the interpreter would hand it back here).
    auto* scripted = dynamic_cast<ScriptFunction*>(function);
    // A null function also casts to null, so the first test must come before native() is reached.
    if (!function || (scripted ? !scripted->definition() : !function->native()->dispatcher))
        return ScriptValue::undefined();
    return m_interpreter->call(function, thisObject, arguments, count);
}

ScriptObject* ScriptSandbox::newObject(uint32_t capacity)
{
    ScriptObject* object = ScriptObject::create(m_gc.get(), capacity);
    if (object)
        stampContexts(object);
    return object;
}

ScriptObject* ScriptSandbox::newArray()
{
    ScriptObject* array = ScriptObject::create(m_gc.get(), 4);
    if (array) {
        stampContexts(array);
        array->setKind(kKindArray);
        array->setArrayLength(0, true);
        // Every array is an Array, whether script or a native made it.
        NativeRegistry::makeInstanceOf(this, this, array, "Array", false);
    }
    return array;
}

void ScriptSandbox::traceText(const char* text)
{
    traced += text;
    traced += '\n';
    if (m_traceSink)
        m_traceSink(text);
}

bool ScriptSandbox::callNative(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                               uint32_t count, bool constructing, Timeline* caller, ScriptValue& result)
{
    // A missing this becomes undefined, not an object value holding a null pointer.
    ScriptValue self = thisObject ? ScriptValue::fromPointer(thisObject, kTypeObject) : ScriptValue::undefined();
    return NativeRegistry::callNative(this, this, function, self, arguments, static_cast<int32_t>(count),
                                      constructing, caller, result);
}

uint32_t ScriptSandbox::clockMs()
{
    if (!fakeClockStep)
        return millisecondClock();
    // Each reading advances the time, so a step of 10 gives start plus 10, 20, 30. Only the result
    // is masked to 31 bits; the counter keeps all 32.
    m_fakeClock += fakeClockStep;
    return m_fakeClock & 0x7fffffff;
}

}  // namespace vx
