#pragma once

// A core player's script services in miniature for the value, atom and table tests: a
// collector it owns, a name table, and switches for the access and clip questions.

#include "movie/player/LevelNumbers.h"
#include "runtime/GC.h"
#include "script/NameTable.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"

#include "script/ScriptObject.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vx::test {

// Stands in for a script object: a counted collected record.
class FakeObject : public CountedObject {};

class TestHost : public ScriptHost {
public:
    TestHost() : m_gc(new GC()), m_names(m_gc.get())
    {
        m_gc->setOwner(static_cast<ScriptHost*>(this));
        m_names.init(1024);
    }

    GC* gc() { return m_gc.get(); }
    NameTable& names() { return m_names; }
    // The default of 8 does not follow the version field, so a test that changes that field must
    // also pass the version here.
    ScriptValue atom(const char16_t* text, int32_t version = 8) { return m_names.internWide(text, version); }
    FakeObject* newFake() { return new (m_gc.get()) FakeObject(); }

    GC* stringCollector() override { return m_gc.get(); }
    ScriptString* emptyString() override { return m_names.emptyString(); }
    ScriptString* internScriptString(ScriptString* text) override { return m_names.internScriptString(text); }
    int32_t scriptVersion() override { return version; }
    int32_t activeMovieVersion() override { return activeVersion; }
    // For kAccessMember the object is ignored and memberRefused alone decides; for other purposes
    // one object, matched by address, is refused. With refusedObject left null, every non-null
    // object passes. The counter rises on refusals too.
    bool canAccessObject(ScriptObject* object, int32_t purpose) override
    {
        ++accessChecks;
        return purpose == kAccessMember ? !memberRefused : object != refusedObject;
    }
    void requestScriptAbort() override { aborted = true; }
    NameTable* nameTable() override { return &m_names; }
    bool scriptRunning() override { return running; }
    ScriptObject* toObject(ScriptValue value) override
    {
        // Primitives are not wrapped: a number or string value yields null.
        return value.type() == kTypeObject ? value.object() : nullptr;
    }
    using Body = std::function<ScriptValue(ScriptObject* self, const ScriptValue* arguments, uint32_t count)>;
    ScriptValue callFunction(ScriptObject* function, ScriptObject* self, const ScriptValue* arguments,
                             uint32_t count) override
    {
        auto it = m_functions.find(function);
        // An object that function() did not register gives undefined instead of failing.
        return it == m_functions.end() ? ScriptValue::undefined() : it->second(self, arguments, count);
    }
    // A callable object whose calls run body.
    ScriptValue function(Body body)
    {
        ScriptObject* object = ScriptObject::create(m_gc.get(), 0);
        // The dispatcher does nothing; the body runs only through callFunction, which finds it in
        // m_functions.
        object->setNativeDispatcher([](NativeCall&) {});
        m_functions[object] = std::move(body);
        m_keep.push_back(object);
        // Growing the vector can move its buffer, so the root needs the new address and byte
        // length after each push. Three functions give 3 * sizeof(ScriptObject*) bytes.
        m_keepRoot.set(m_keep.data(), m_keep.size() * sizeof(ScriptObject*));
        return ScriptValue::fromPointer(object, kTypeObject);
    }
    ClipReference* clipReferenceOf(ScriptObject* object) override
    {
        // Any collected block serves as the clip's reference word in these tests.
        for (auto& [timeline, clipObjectOfTimeline] : clipObjects) {
            if (clipObjectOfTimeline == object)
                return object->clipReference();  // real clip objects keep their own reference
        }
        if (object != clipObject)
            return nullptr;
        // Allocated on first use and then reused, so repeated queries return the same reference.
        if (!m_clipReference)
            m_clipReference = static_cast<ClipReference*>(m_gc->alloc(16, kGCCleared));
        return m_clipReference;
    }
    char* clipTargetPath(ScriptObject*) override { return nullptr; }
    int32_t clipLevel(Timeline* clip) override { return clip == globalLevelClip ? kBootstrapLevel : 0; }
    ScriptObject* clipObjectOf(Timeline* clip) override
    {
        auto it = clipObjects.find(clip);
        return it == clipObjects.end() ? nullptr : it->second;
    }
    void clipObjectDestroyed(Timeline* clip, ScriptObject*) override { clipObjects.erase(clip); }
    ScriptObject* resolveClipPath(const char*) override { return nullptr; }
    // The argument is ignored; a test checks conversions to learn whether the runtime asked for a
    // number at all.
    double toNumber(ScriptValue) override
    {
        ++conversions;
        return 42;
    }
    // The result is a FakeObject behind a ScriptObject pointer: it has an identity to compare but
    // carries only what CountedObject provides.
    ScriptObject* newObject(uint32_t) override { return reinterpret_cast<ScriptObject*>(newFake()); }
    ScriptObject* newArray() override { return reinterpret_cast<ScriptObject*>(newFake()); }

    bool handlersChanged() override { return handlerChange; }
    // The flag stays set until a test clears handlerChange itself.
    void setHandlersChanged() override { handlerChange = true; }
    bool clipEventContext(Timeline* clip, int32_t& clipVersion, int32_t& characterType) override
    {
        auto it = clipEvents.find(clip);
        // The output parameters keep their old values when the clip has no entry.
        if (it == clipEvents.end())
            return false;
        clipVersion = it->second.first;
        characterType = it->second.second;
        return true;
    }
    bool handlerChange = false;
    std::map<Timeline*, std::pair<int32_t, int32_t>> clipEvents;  // version and character type

    int conversions = 0;
    int accessChecks = 0;
    int32_t version = 8;
    int32_t activeVersion = 8;
    bool memberRefused = false;
    bool aborted = false;
    bool running = false;
    const void* refusedObject = nullptr;  // the running code may not see it
    const void* clipObject = nullptr;     // it stands for a movie clip
    std::map<Timeline*, ScriptObject*> clipObjects;  // timelines and their clip objects
    Timeline* globalLevelClip = nullptr;

private:
    // Declared before m_names and m_keepRoot because both are initialized from it; reverse
    // destruction order also makes the collector outlive them.
    std::unique_ptr<GC> m_gc;
    NameTable m_names;
    ClipReference* m_clipReference = nullptr;
    std::map<ScriptObject*, Body> m_functions;
    std::vector<ScriptObject*> m_keep;  // the function objects, scanned through m_keepRoot
    // Covers zero bytes until function() first points it at m_keep.
    ScanRoot m_keepRoot{m_gc.get(), nullptr, 0};
};

inline ScriptValue objectValue(FakeObject* object) { return ScriptValue::fromPointer(object, kTypeObject); }
inline ScriptObject* asScriptObject(FakeObject* object) { return reinterpret_cast<ScriptObject*>(object); }

}  // namespace vx::test
