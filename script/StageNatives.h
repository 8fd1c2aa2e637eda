#pragma once

// What the natives of the display classes share (MovieClip, its drawing members, Color,
// ColorTransform, Transform): finding clips from the calling code, reading members of
// argument objects, building the geometry values through their script constructors
// (`vexil.geom.Point`, `Rectangle`, `Matrix`, `ColorTransform`), the blend-mode words, and
// installing these dispatchers in every player with a stage.

#include "script/NativeRegistry.h"

#include <cstdint>
#include <string>

namespace vx {

class CorePlayer;
struct Character;
class DisplayObject;
class StageScriptHost;
class Timeline;
struct ColorTransform;
struct Matrix;
struct Rect;

namespace StageNatives {

// Installs the dispatchers of the classes the stage serves (process-wide, once).
void install();

StageScriptHost* stage(NativeCall& call);
CorePlayer* core(NativeCall& call);

// The clip of the this value (a live clip object or clip value); null otherwise.
Timeline* thisClip(NativeCall& call);
// The clip of the this value found again by its target path from the calling code (clip
// values carry their path, so a clip replaced under the same path is found).
Timeline* thisClipByPath(NativeCall& call);
// The clip a value names: a live clip, or its text as a target path from the calling
// timeline (level 0's root when native code calls); null when nothing resolves.
Timeline* clipOfValue(NativeCall& call, ScriptValue value);

// The bytes a clip has loaded, or will have when total is set (getBytesLoaded and
// getBytesTotal, and a loader's progress): a picture or MP3 file wrapped into a movie counts
// the transfer's bytes (the total -1 while unknown), a movie its own (uncompressed) length
// (-1 until its header came), a clip defined inside a movie its definition's length.
double clipBytes(const Timeline* t, bool total);

// The atom of a name for member look-ups.
ScriptValue atom(NativeCall& call, const char* name);
// A member read through the prototype chain (getters run).
ScriptValue member(NativeCall& call, ScriptObject* object, const char* name);
// An own member of the object; false when it has none.
bool ownMember(NativeCall& call, ScriptObject* object, const char* name, ScriptValue& out);
// An own member's number; false when missing.
bool ownNumber(NativeCall& call, ScriptObject* object, const char* name, double& out);

// Builds `new <dotted class>(arguments...)` into the call's result; the result stays
// undefined when the class is missing or no function.
void construct(NativeCall& call, const char* dottedClass, const ScriptValue* arguments, int32_t count);
void makePointObject(NativeCall& call, double x, double y);
void makeRectangleObject(NativeCall& call, double x, double y, double width, double height);
// A `vexil.geom.Matrix` of a display matrix (translation in pixels).
void makeMatrixObject(NativeCall& call, const Matrix& m);
// A `vexil.geom.ColorTransform` of a display colour transform.
void makeColorTransformObject(NativeCall& call, const ColorTransform& cx);

// A matrix object with own a, b, c, d, tx, ty (tx and ty in pixels, stored in twips), in
// float form when useFloat; false when a member is missing.
bool readMatrix(NativeCall& call, ScriptValue value, Matrix& out, bool useFloat);
// A rectangle object with own x, y, width, height (pixels) into twips; false when a member
// is missing.
bool readRectangle(NativeCall& call, ScriptValue value, Rect& out);

// A blend mode argument: null or undefined 1, a number its truncation, a string its place
// in the blend-mode names (exact case); false for anything else.
bool parseEnumArgument(NativeCall& call, ScriptValue value, int32_t& index);

// Places a character under the clip at the depth with the instance name, as scripts make
// objects (identity transforms, the clip's own clip depth), removing what stood there;
// the placed object, or null.
DisplayObject* placeByScript(CorePlayer& player, Timeline* clip, Character* character, int32_t depth,
                             const std::string& name);
// A text field's bounds in its own twips as they are now (after its auto-size); false for
// every other object.
bool textFieldBounds(const DisplayObject* o, Rect& bounds);

}  // namespace StageNatives

// Dispatchers of the stage classes.
namespace MovieClipStage { void dispatchNative(NativeCall& call); }   // class 900
namespace MovieClipDrawing { void dispatchNative(NativeCall& call); } // class 901
namespace ColorNatives {
void dispatchColor(NativeCall& call);           // class 700
void dispatchColorTransform(NativeCall& call);  // class 1105
void dispatchTransform(NativeCall& call);       // class 1106
// The clip a Transform object was made for (null for other objects or a clip gone).
Timeline* transformClip(NativeCall& call, ScriptObject* transform);
}

}  // namespace vx
