#pragma once

// The time value of a Date object: a script object of kind 8 whose native data word points
// to a separately allocated double (milliseconds since 1970-01-01 UTC, NaN for an invalid
// date), freed by its release callback. The Date class and the serializers that rebuild
// dates share these two operations.

#include <cstdint>

namespace vx {

class ScriptObject;

// Makes object a Date holding time (an existing time value is replaced); false when memory
// is exhausted.
bool setDateTime(ScriptObject* object, double time);
// The time value of a Date object; false for any other object.
bool dateTime(const ScriptObject* object, double& time);

}  // namespace vx
