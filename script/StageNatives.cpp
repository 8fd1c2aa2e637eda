/*
 * Turns script values into display-side values and back on behalf of the stage's native methods.
 * Reads go from the call to a script object, then through ownMember and ownNumber into a Matrix or
 * Rect, with pixels becoming twips (20 to the pixel). Results go the other way: numbers are scaled
 * to script units and handed to construct, which leaves the new object in call.result. Nothing is
 * kept between calls; the engine, the player and the calling clip are all reached through the
 * NativeCall, and a missing one gives null, false or an untouched result.
 */
#include "script/StageNatives.h"

#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/timeline/Timeline.h"
#include "render/Blend.h"
#include "render/ColorTransform.h"
#include "runtime/CString.h"
#include "runtime/Geometry.h"
#include "script/IntervalTimers.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/ScriptFunction.h"
#include "script/StageScriptHost.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace vx {

namespace StageNatives {

// Each StageScriptHost runs this from its constructor, so call_once does the work for the first
// host and makes the others wait until the entries are in place.
void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        NativeRegistry::installDispatcher(250, IntervalTimers::dispatchNative);
        NativeRegistry::installDispatcher(700, ColorNatives::dispatchColor);
        NativeRegistry::installDispatcher(900, MovieClipStage::dispatchNative);
        NativeRegistry::installDispatcher(901, MovieClipDrawing::dispatchNative);
        NativeRegistry::installDispatcher(1105, ColorNatives::dispatchColorTransform);
        NativeRegistry::installDispatcher(1106, ColorNatives::dispatchTransform);
    });
}

StageScriptHost* stage(NativeCall& call) { return call.services ? call.services->stage() : nullptr; }

// Null has two ordinary causes: the call has no stage engine behind it, or the engine has no
// player set. Callers must test for it.
CorePlayer* core(NativeCall& call)
{
    StageScriptHost* s = stage(call);
    return s ? s->core() : nullptr;
}

Timeline* thisClip(NativeCall& call)
{
    ScriptObject* object = nativeThisObject(call);
    return object ? object->clip() : nullptr;
}

// Tries the live object first and the value's text second. An object that is not a clip stops
// before the text step, so its toString is not run to find a path. A clip value that no longer
// resolves does go on to its text.
Timeline* clipOfValue(NativeCall& call, ScriptValue value)
{
    value = value.content();
    if (ScriptObject* object = call.host->toObject(value); object && object->clip())
        return object->clip();
    StageScriptHost* s = stage(call);
    if (!s || value.isNullOrUndefined() || (value.isObject() && !value.object()->clip()))
        return nullptr;
    char* text = call.toText(value);
    if (!text)
        return nullptr;
    // Empty text must be stopped here: findClip answers an empty path with its starting clip, so
    // "" would otherwise name the caller's own timeline.
    Timeline* found = *text ? s->findClip(call.callerTimeline, text) : nullptr;
    textFree(text);
    return found;
}

Timeline* thisClipByPath(NativeCall& call)
{
    if (Timeline* t = thisClip(call))
        return t;
    // A clip value whose clip went away: its path may name the clip that replaced it.
    if (call.thisValue.content().type() != kTypeMovieClip)
        return nullptr;
    return clipOfValue(call, call.thisValue);
}

// Names are interned under version 8 whatever version the calling code has.
ScriptValue atom(NativeCall& call, const char* name) { return call.host->nameTable()->internName(name, 8); }

ScriptValue member(NativeCall& call, ScriptObject* object, const char* name)
{
    if (!object || !call.services)
        return ScriptValue::undefined();
    return call.services->getMember(object, atom(call, name));
}

// The slot look-up only proves that the object itself has the member; the value is then read
// through the services, which may run script. When there is no such member, out is left alone.
bool ownMember(NativeCall& call, ScriptObject* object, const char* name, ScriptValue& out)
{
    PropertySlot* slot = object ? object->findSlotExact(atom(call, name)) : nullptr;
    if (!slot)
        return false;
    // Properties with a getter read through it.
    out = call.services ? call.services->getMember(object, atom(call, name)) : slot->value;
    return true;
}

// Only a missing member fails. One that holds something other than a number is converted and still
// returns true, so out may be NaN.
bool ownNumber(NativeCall& call, ScriptObject* object, const char* name, double& out)
{
    ScriptValue v;
    if (!ownMember(call, object, name, v))
        return false;
    out = v.content().toNumber(call.host);
    return true;
}

// Walks the dotted name from the global object, one member at a time: "vexil.geom.Point" looks up
// vexil, then geom in it, then Point in that. A part that is missing or no object makes scope
// null, which ends the walk and leaves the call's result as it was.
void construct(NativeCall& call, const char* dottedClass, const ScriptValue* arguments, int32_t count)
{
    ScriptObject* scope = call.services ? call.services->global() : nullptr;
    std::string path = dottedClass;
    size_t start = 0;
    while (scope && start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        scope = call.host->toObject(member(call, scope, part.c_str()));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (!scope || !scope->isFunction())
        return;
    ScriptObject* object = call.host->newObject(4);
    if (!object)
        return;
    // Counted by hand because the constructor may run script, and an object nobody counts can be
    // reaped at a safe point. The count is given back only after the result names the object.
    object->addRef();
    // If the class's prototype member is no object, the new object keeps the prototype that
    // newObject gave it.
    if (ScriptObject* prototype = call.host->toObject(member(call, scope, "prototype")))
        object->setProto(ScriptValue::fromPointer(prototype, kTypeObject), 0);
    object->setSlot(atom(call, "__constructor__"), ScriptValue::fromPointer(scope, kTypeObject), kDontEnum);
    if (call.version() < 6)
        object->setSlot(atom(call, "constructor"), ScriptValue::fromPointer(scope, kTypeObject), kDontEnum);
    // Native classes build their record only when called as constructors.
    if (scope->asScriptFunction()) {
        // Whatever the constructor returns is dropped on both branches; the result is the object
        // made above.
        call.host->callFunction(scope, object, arguments, static_cast<uint32_t>(count));
    } else {
        ScriptValue ignored;
        NativeRegistry::callNative(call.host, call.services, scope, ScriptValue::fromPointer(object, kTypeObject),
                                   arguments, count, true, call.callerTimeline, ignored);
    }
    call.result = ScriptValue::fromPointer(object, kTypeObject);
    object->release();
}

namespace {

// The array has room for eight numbers, which the colour transform fills completely; a class with
// more arguments needs a larger one.
void constructNumbers(NativeCall& call, const char* dottedClass, const double* values, int32_t count)
{
    ScriptValue arguments[8];
    for (int32_t i = 0; i < count && i < 8; ++i)
        arguments[i] = ScriptValue::fromDouble(values[i], call.host);
    construct(call, dottedClass, arguments, count);
}

}  // namespace

void makePointObject(NativeCall& call, double x, double y)
{
    const double values[2] = {x, y};
    constructNumbers(call, "vexil.geom.Point", values, 2);
}

void makeRectangleObject(NativeCall& call, double x, double y, double width, double height)
{
    const double values[4] = {x, y, width, height};
    constructNumbers(call, "vexil.geom.Rectangle", values, 4);
}

// Only the translation changes unit: a tx of 210 twips becomes 10.5 pixels, while a to d pass as
// they are.
void makeMatrixObject(NativeCall& call, const Matrix& m)
{
    const double values[6] = {m.getA(), m.getB(), m.getC(), m.getD(), m.tx * 0.05, m.ty * 0.05};
    constructNumbers(call, "vexil.geom.Matrix", values, 6);
}

// Multipliers are stored with 256 meaning 1, so an alphaMul of 128 is handed over as 0.5. The
// added offsets are not scaled.
void makeColorTransformObject(NativeCall& call, const ColorTransform& cx)
{
    const double values[8] = {cx.redMul / 256.0, cx.greenMul / 256.0, cx.blueMul / 256.0, cx.alphaMul / 256.0,
                              double(cx.redAdd), double(cx.greenAdd), double(cx.blueAdd), double(cx.alphaAdd)};
    constructNumbers(call, "vexil.geom.ColorTransform", values, 8);
}

// All six members are read before out is touched, so a failed read leaves the caller's matrix as
// it was. Getters of the members before the missing one have run by then.
bool readMatrix(NativeCall& call, ScriptValue value, Matrix& out, bool useFloat)
{
    ScriptObject* object = call.host->toObject(value.content());
    double v[6];
    static const char* const names[6] = {"a", "b", "c", "d", "tx", "ty"};
    for (int32_t i = 0; i < 6; ++i)
        if (!ownNumber(call, object, names[i], v[i]))
            return false;
    // The number form has to be picked first, since set is not told about useFloat.
    out.setIdentity(useFloat);
    out.set(v[0], v[1], v[2], v[3], doubleToInt32Wrap(v[4] * 20), doubleToInt32Wrap(v[5] * 20));
    return true;
}

bool readRectangle(NativeCall& call, ScriptValue value, Rect& out)
{
    ScriptObject* object = call.host->toObject(value.content());
    double x, y, w, h;
    if (!ownNumber(call, object, "x", x) || !ownNumber(call, object, "y", y) || !ownNumber(call, object, "width", w) ||
        !ownNumber(call, object, "height", h))
        return false;
    const int32_t xmin = doubleToInt32Wrap(x * 20);
    const int32_t ymin = doubleToInt32Wrap(y * 20);
    out.xmin = xmin;
    out.ymin = ymin;
    // The far edge is the truncated near edge plus the untruncated size. With x 1.03 and width
    // 2.03, xmin is 20 (from 20.6) and xmax is 60 (from 40.6 + 20); truncating x + width directly
    // would give 61.
    out.xmax = doubleToInt32Wrap(w * 20 + xmin);
    out.ymax = doubleToInt32Wrap(h * 20 + ymin);
    return true;
}

// A number is not checked against the list of names: 2.9 gives 2 and -1 stays -1, so the caller
// must check the range before using index as a subscript. A string of digits is compared as a
// word, not converted. On false, index is unchanged.
bool parseEnumArgument(NativeCall& call, ScriptValue value, int32_t& index)
{
    value = value.content();
    if (value.isNullOrUndefined()) {
        index = 1;
        return true;
    }
    if (value.isNumber()) {
        index = doubleToInt32Wrap(value.numberValue());
        return true;
    }
    if (!value.isString())
        return false;
    char* text = call.toText(value);
    if (!text)
        return false;
    bool found = false;
    for (int32_t i = 0; i < kBlendModeCount && !found; ++i)
        if (std::strcmp(text, kBlendModeNames[i]) == 0) {
            index = i;
            found = true;
        }
    textFree(text);
    return found;
}

// Gives null when the clip has no display object or there is no character, before anything on the
// display list has changed.
DisplayObject* placeByScript(CorePlayer& player, Timeline* clip, Character* character, int32_t depth,
                             const std::string& name)
{
    DisplayObject* o = clip ? clip->object() : nullptr;
    if (!o || !character)
        return nullptr;
    PlaceRecord record;
    record.initTransforms(player.usesFloatMatrices());
    // The kHas flags announce the fields filled in here. The one for the clip depth is added
    // further down only when the parent has such a depth, as 0 stands for none.
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                   PlaceRecord::kHasName | PlaceRecord::kCreatedByScript;
    record.character = character;
    record.depth = depth;
    record.hasName = true;
    record.name = name;
    record.version = clip->version();
    if (const uint16_t clipDepth = o->extras().clipDepth) {
        record.flags |= PlaceRecord::kHasClipDepth;
        record.clipDepth = clipDepth;
    }
    Display& display = player.display();
    // The depth is cleared before placing, so the new object does not meet the old one there.
    if (Display::findChild(o, depth))
        display.removeObject(o, depth);
    return display.placeObject(o, record);
}

}  // namespace StageNatives

}  // namespace vx
