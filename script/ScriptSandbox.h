#pragma once

// A script engine without a stage: a collector, a name table, `_global`, one root object
// standing for the root timeline, and the interpreter. It serves the engine's own tests,
// its fuzz target and its benchmark, and any tool that runs action bytes without movies.

#include "runtime/GC.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/NativeRegistry.h"
#include "script/ScriptHost.h"

#include <functional>
#include <memory>
#include <string>

namespace vx {

class ScriptSandbox : public ScriptHost, public InterpreterHost, public NativeServices {
public:
    ScriptSandbox();
    ~ScriptSandbox();
    ScriptSandbox(const ScriptSandbox&) = delete;
    ScriptSandbox& operator=(const ScriptSandbox&) = delete;

    // Runs action bytes as a frame script of a movie of the given version.
    bool run(const uint8_t* code, size_t length, int32_t version);

    Interpreter& interpreter() { return *m_interpreter; }
    GC* gc() { return m_gc.get(); }
    ScriptObject* root() const { return m_roots[0]; }
    ScriptObject* globalObject() const { return m_roots[1]; }

    // Trace lines of the scripts run so far.
    std::string traced;
    void setTraceSink(std::function<void(const char*)> sink) { m_traceSink = std::move(sink); }
    // Where the timeline actions go (none: they do nothing).
    using ClipActionSink = std::function<void(ScriptObject*, ClipOp, int32_t, const char*, bool)>;
    void setClipActionSink(ClipActionSink sink) { m_clipActionSink = std::move(sink); }
    // Where the get-URL actions go (none: they do nothing).
    using UrlRequestSink = std::function<void(const char*, const char*, uint8_t, bool, ScriptObject*)>;
    void setUrlRequestSink(UrlRequestSink sink) { m_urlRequestSink = std::move(sink); }
    // A fixed clock for the time-limit tests (0 uses the real one).
    uint32_t fakeClockStep = 0;
    bool continueAfterLimit = false;

    // ScriptHost
    GC* stringCollector() override { return m_gc.get(); }
    ScriptString* emptyString() override { return m_names->emptyString(); }
    ScriptString* internScriptString(ScriptString* text) override { return m_names->internScriptString(text); }
    int32_t scriptVersion() override;
    int32_t activeMovieVersion() override { return scriptVersion(); }
    // Without movies there is one security domain: every object is open (the stage host
    // decides between the domains of its movies).
    bool canAccessObject(ScriptObject*, int32_t) override { return true; }
    void requestScriptAbort() override { m_interpreter->abort(); }
    NameTable* nameTable() override { return m_names.get(); }
    bool scriptRunning() override { return m_interpreter->running(); }
    ScriptObject* toObject(ScriptValue value) override;
    ScriptValue callFunction(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                             uint32_t count) override;
    ClipReference* clipReferenceOf(ScriptObject*) override { return nullptr; }
    char* clipTargetPath(ScriptObject*) override { return nullptr; }
    ScriptObject* resolveClipPath(const char*) override { return nullptr; }
    int32_t clipLevel(Timeline*) override { return 0; }
    ScriptObject* clipObjectOf(Timeline*) override { return nullptr; }
    void clipObjectDestroyed(Timeline*, ScriptObject*) override {}
    double toNumber(ScriptValue value) override { return m_interpreter->toNumber(value, false); }
    ScriptObject* newObject(uint32_t capacity) override;
    ScriptObject* newArray() override;

    // InterpreterHost
    void traceText(const char* text) override;
    bool continueAfterTimeLimit() override { return continueAfterLimit; }
    uint32_t clockMs() override;
    // Milliseconds since the sandbox (the player's script engine) was made.
    uint32_t elapsedMs() override { return (clockMs() - m_startTime) & 0x7fffffffu; }
    void clipAction(ScriptObject* clip, ClipOp op, int32_t frame, const char* label, bool play) override
    {
        if (m_clipActionSink)
            m_clipActionSink(clip, op, frame, label, play);
    }
    void urlRequest(const char* url, const char* target, uint8_t flags, bool valueForm, ScriptObject* clip) override
    {
        if (m_urlRequestSink)
            m_urlRequestSink(url, target, flags, valueForm, clip);
    }
    bool withinTimeLimit() override { return m_interpreter->withinTimeLimit(); }
    void attachClass(ScriptObject* object, const char* className) override
    {
        NativeRegistry::makeInstanceOf(this, this, object, className, false);
    }
    // Native functions: the dispatcher of the function object with its member index.
    bool callNative(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments, uint32_t count,
                    bool constructing, Timeline* caller, ScriptValue& result) override;

    // NativeServices
    ScriptObject* global() override { return m_roots[1]; }
    ScriptString* toScriptString(ScriptHost*, ScriptValue value, int32_t) override
    {
        return m_interpreter->toScriptString(value);
    }
    ScriptValue getMember(ScriptObject* object, ScriptValue name) override
    {
        return m_interpreter->getMember(object, name);
    }
    ScriptObject* wrapPrimitive(ScriptHost*, ScriptValue value) override { return m_interpreter->wrapPrimitive(value); }
    InterpreterHost* clipServices() override { return this; }

private:
    std::unique_ptr<GC> m_gc;
    std::unique_ptr<NameTable> m_names;
    std::unique_ptr<Interpreter> m_interpreter;
    ScriptObject* m_roots[2] = {nullptr, nullptr};
    std::unique_ptr<ScanRoot> m_rootsScan;
    std::function<void(const char*)> m_traceSink;
    ClipActionSink m_clipActionSink;
    UrlRequestSink m_urlRequestSink;
    int32_t m_version = 8;
    uint32_t m_startTime = 0;
    uint32_t m_fakeClock = 0;  // starts at m_startTime
};

}  // namespace vx
