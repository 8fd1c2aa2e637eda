#pragma once

// The dispatchers of the core script classes (one native class id each).

#include "script/NativeRegistry.h"

#include <string>

namespace vx {

namespace Conversions { void dispatchNative(NativeCall& call); }          // class 3
namespace GlobalFunctions { void dispatchNative(NativeCall& call); }      // class 100
namespace ObjectNatives { void dispatchNative(NativeCall& call); }        // class 101
namespace NumberNatives { void dispatchNative(NativeCall& call); }        // class 106
namespace BooleanNatives { void dispatchNative(NativeCall& call); }       // class 107
namespace MathNatives { void dispatchNative(NativeCall& call); }          // class 200
namespace StringNatives {
void dispatchNative(NativeCall& call);  // class 251
void dispatchCase(NativeCall& call);    // class 102
}
namespace ArrayNatives { void dispatchNative(NativeCall& call); }         // class 252
namespace MovieClipNatives { void dispatchNative(NativeCall& call); }     // class 900
namespace DateNatives { void dispatchNative(NativeCall& call); }          // class 103
namespace XmlNatives {
void dispatchNative(NativeCall& call);     // class 253: XMLNode, XML, the LoadVars constructor
void dispatchTokenizer(NativeCall& call);  // class 300
}

// Wraps a primitive in a new Number, Boolean or String object (objects stay themselves);
// null for null, undefined and when memory is exhausted.
ScriptObject* wrapValue(NativeCall& call, ScriptValue value);

// Makes object a Number object holding x; false when memory is exhausted.
bool setNumberObject(ScriptObject* object, double x);
// Writes the text of x in the radix into the call's result (the number's own text for
// radix 10 or a radix outside 2..36).
void setRadixText(NativeCall& call, double x, int32_t radix);
// The script truth of a value.
bool nativeToBoolean(NativeCall& call, ScriptValue value);
// The text of argument i (that of undefined when it is missing).
std::string nativeArgumentText(NativeCall& call, int32_t i);

}  // namespace vx
