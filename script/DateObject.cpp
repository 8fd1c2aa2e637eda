/*
 * Keeps a Date's time in a heap double that the object's native data points to. The release
 * callback doubles as the type tag, so the double is touched only when kind, callback and pointer
 * all match.
 */
#include "script/DateObject.h"

#include "runtime/SizeClassHeap.h"
#include "script/ScriptObject.h"

namespace vx {

namespace {

void releaseTime(ScriptObject*, intptr_t data) { memFree(reinterpret_cast<double*>(data)); }

}  // namespace

bool setDateTime(ScriptObject* object, double time)
{
    if (!object)
        return false;
    if (object->kind() == kKindDate && object->native()->release == releaseTime && object->native()->nativeData) {
        *reinterpret_cast<double*>(object->native()->nativeData) = time;
        return true;
    }
    auto* value = static_cast<double*>(memAlloc(sizeof(double)));
    if (!value)
        return false;
    *value = time;
    // Read back afterwards: when the object did not take the pointer, nothing else owns the
    // double, so it is freed here and the object's kind stays as it was.
    object->setNativeData(reinterpret_cast<intptr_t>(value));
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(value)) {
        memFree(value);
        return false;
    }
    object->setNativeRelease(releaseTime);
    object->setKind(kKindDate);
    return true;
}

bool dateTime(const ScriptObject* object, double& time)
{
    if (!object || object->kind() != kKindDate || object->native()->release != releaseTime ||
        !object->native()->nativeData)
        return false;
    time = *reinterpret_cast<const double*>(object->native()->nativeData);
    return true;
}

}  // namespace vx
