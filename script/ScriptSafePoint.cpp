/*
 * At the end of the outermost script thread, gathers the objects the operand stack refers to and
 * passes them to the collector as the set a reap must spare. A checked pass first searches for
 * uncounted holds, and runs a full collection after the reap. The reporting callback and the safe
 * point share one counter, passed as the callback's context.
 */
#include "script/ScriptSafePoint.h"

#include "runtime/Assert.h"
#include "runtime/GC.h"
#include "script/Interpreter.h"
#include "script/ScriptObject.h"

#include <cstdio>
#include <typeinfo>
#include <vector>

namespace vx {

namespace {

void reportUncountedHold(CountedObject* object, void* context)
{
    ++*static_cast<uint32_t*>(context);
    const auto* script = dynamic_cast<const ScriptObject*>(object);
    std::fprintf(stderr, "safe point: %s %p (kind %d%s) is held by a live record without a count\n",
                 typeid(*object).name(), static_cast<const void*>(object), script ? int(script->kind()) : -1,
                 script && script->clip() ? ", a clip's object" : "");
    object->refWordRef() |= CountedObject::kSticky;
}

}  // namespace

void ScriptSafePoint::reach(Interpreter& interpreter, GC* gc)
{
    if (!gc || interpreter.running())
        return;
    // What the operand stack holds, directly or through a named cell.
    std::vector<CountedObject*> kept;
    ScriptValueStack& stack = interpreter.stack();
    for (uint32_t i = 0; i < stack.count(); ++i) {
        const ScriptValue value = stack.at(i).content();
        if (value.tag() == kTypeObject && value.objectPointer())
            kept.push_back(value.object());
    }
    const bool checked = m_checked || gc->stressMode();
    if (checked) {
        // Stack items carry no counts, so temporary ones keep their objects out of the search. An
        // object listed twice gains two and loses two.
        for (CountedObject* object : kept)
            object->addRef();
        // The callback raises this same counter, so a difference afterwards means this pass
        // reported something.
        const uint32_t before = m_uncountedHolds;
        gc->findUncountedHolds(reportUncountedHold, &m_uncountedHolds);
        for (CountedObject* object : kept)
            object->release();
#if defined(VX_GC_STRESS) && VX_GC_STRESS
        VX_ASSERT(m_uncountedHolds == before);
#else
        (void)before;
#endif
    }
    gc->reapKeeping(kept.data(), kept.size());
    if (checked)
        gc->collect();
}

}  // namespace vx
