// Colour and geometry of clips: Color (class 700), which works on the clip its `target`
// names; vexil.geom.ColorTransform (class 1105), eight doubles of its own; and
// vexil.geom.Transform (class 1106), which follows the clip it was made for (by the clip's
// reference, so a clip replaced under the same path is followed too).

#include "movie/player/CorePlayer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ObjectBounds.h"
#include "movie/records/SecurityContext.h"
#include "movie/timeline/Timeline.h"
#include "render/ColorTransform.h"
#include "runtime/Geometry.h"
#include "runtime/Numeric.h"
#include "runtime/SizeClassHeap.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"

#include <cmath>

namespace vx {

namespace {

using namespace StageNatives;

// Kind tags given to objects at the end of a successful construction; recordOf and transformClip
// test them before they read an object's native data or value word.
constexpr uint8_t kKindColorTransform = 37;
constexpr uint8_t kKindTransform = 38;

// ---- Color ------------------------------------------------------------------------------

enum ColorMember : int32_t { kSetRGB = 0, kSetTransform = 1, kGetRGB = 2, kGetTransform = 3 };

// The display object a Color works on; null when its target names no clip or the clip
// belongs to a trusted movie and other code runs.
DisplayObject* colorTarget(NativeCall& call)
{
    // The target is read from the object on each call and nothing is cached, so a caller that has
    // run script can call this again to learn whether the clip still exists.
    ScriptObject* self = nativeThisObject(call);
    ScriptValue target;
    if (!self || !ownMember(call, self, "target", target) || target.content().isUndefined())
        return nullptr;
    Timeline* t = clipOfValue(call, target);
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o)
        return nullptr;
    StageScriptHost* s = stage(call);
    ScriptObject* clipObject = s ? s->clipObjectFor(t) : nullptr;
    SecurityContext* owner = clipObject ? clipObject->securityContext() : nullptr;
    SecurityContext* running = call.services->runningSecurityContext();
    // The refusal needs all of these together: an owning context that is trusted, a running
    // context, and the two being different. Code running in the clip's own context passes.
    if (owner && owner->isTrusted() && running && running != owner)
        return nullptr;
    return o;
}

void storeColor(DisplayObject* o, ColorTransform cx)
{
    // Callers write the channel fields directly, so the flags derived from them are recomputed
    // before the transform is stored. Takes a copy, so the caller's value keeps its old flags.
    cx.updateFlags();
    o->setColorTransform(cx);
    o->markDirty();
    o->flags |= DisplayObject::kScriptMatrix;
}

// ---- ColorTransform records ---------------------------------------------------------------

// redMultiplier, redOffset, greenMultiplier, greenOffset, blueMultiplier, blueOffset,
// alphaMultiplier, alphaOffset.
struct TransformRecord {
    // Channel i (red, green, blue, alpha) keeps its multiplier at 2 * i and its offset at 2 * i +
    // 1. Multipliers are plain ratios, with 1 for no change; the loops below rely on this
    // interleaving.
    double v[8];
};

// Pairs with the memAlloc in the ColorTransform constructor. Its address also serves as a mark:
// recordOf accepts native data only when this is the release function.
void releaseRecord(ScriptObject*, intptr_t data) { memFree(reinterpret_cast<TransformRecord*>(data)); }

TransformRecord* recordOf(ScriptObject* object)
{
    // Both the kind and the release function must match before the data is cast, since the kind
    // alone does not prove that the native data is a TransformRecord. Null objects are answered
    // with null.
    if (!object || object->kind() != kKindColorTransform || object->native()->release != releaseRecord)
        return nullptr;
    return reinterpret_cast<TransformRecord*>(object->native()->nativeData);
}

ColorTransform displayTransform(const TransformRecord& r)
{
    // Display multipliers count 256 as unchanged, so a ratio of 1 becomes 256 and 0.5 becomes 128.
    // Offsets are passed on unscaled.
    auto multiplier = [](double m) { return ColorTransform::fromNumber(m * 256); };
    auto offset = [](double a) { return ColorTransform::fromNumber(a); };
    ColorTransform cx;
    cx.redMul = multiplier(r.v[0]);
    cx.redAdd = offset(r.v[1]);
    cx.greenMul = multiplier(r.v[2]);
    cx.greenAdd = offset(r.v[3]);
    cx.blueMul = multiplier(r.v[4]);
    cx.blueAdd = offset(r.v[5]);
    cx.alphaMul = multiplier(r.v[6]);
    cx.alphaAdd = offset(r.v[7]);
    cx.updateFlags();
    return cx;
}

// Accessor order (from 101, getter then setter): alphaMultiplier, redMultiplier,
// greenMultiplier, blueMultiplier, alphaOffset, redOffset, greenOffset, blueOffset, rgb.
constexpr int32_t kAccessorField[8] = {6, 0, 2, 4, 7, 1, 3, 5};

}  // namespace

namespace ColorNatives {

void dispatchColor(NativeCall& call)
{
    // Resolving the target comes first for every member, so a Color without a usable clip returns
    // with the result untouched, getters included.
    DisplayObject* o = colorTarget(call);
    if (!o)
        return;
    // This copy serves the getters as it is. The setters load it again once script code may have
    // run, so that they build on the clip's current colour.
    ColorTransform cx = o->extras().colorTransform;
    switch (call.memberIndex) {
    case kSetRGB: {
        if (call.argc < 1)
            return;
        // The colour's valueOf may remove the clip: it is found again after.
        const int32_t c = call.args[0].toInteger(call.host);
        if (!(o = colorTarget(call)))
            return;
        cx = o->extras().colorTransform;
        // With the multipliers at 0 the clip's own colours vanish and the offsets alone give the
        // colour: 0x3366CC stores offsets 51, 102 and 204. The alpha pair keeps its values.
        cx.redMul = cx.greenMul = cx.blueMul = 0;
        cx.redAdd = static_cast<int16_t>((c >> 16) & 0xFF);
        cx.greenAdd = static_cast<int16_t>((c >> 8) & 0xFF);
        cx.blueAdd = static_cast<int16_t>(c & 0xFF);
        storeColor(o, cx);
        return;
    }
    case kSetTransform: {
        ScriptObject* settings = call.argc > 0 ? call.host->toObject(call.args[0].content()) : nullptr;
        if (!settings)
            return;
        // These point into the local cx, not into the clip. Assigning a fresh transform to cx
        // further down keeps its address, so the pointers stay valid and then write over the
        // reloaded values.
        int16_t* fields[4][2] = {{&cx.redMul, &cx.redAdd},
                                 {&cx.greenMul, &cx.greenAdd},
                                 {&cx.blueMul, &cx.blueAdd},
                                 {&cx.alphaMul, &cx.alphaAdd}};
        // The settings are read first (their valueOf may remove the clip), then the clip
        // is found again and the given ones replace its values.
        const char* letters = "rgba";
        // Remembers which of the eight members were supplied, since a value of 0 is a legitimate
        // setting and cannot stand for a missing one.
        bool given[4][2] = {};
        int16_t values[4][2] = {};
        for (int32_t i = 0; i < 4; ++i) {
            const char name[3] = {letters[i], 'a', 0};
            const char add[3] = {letters[i], 'b', 0};
            double v;
            // Script gives multipliers in percent, and 2.56 brings them to the 256 scale: 50
            // becomes 128 and 100 becomes 256. The offsets below are taken without scaling.
            if ((given[i][0] = ownNumber(call, settings, name, v)))
                values[i][0] = ColorTransform::fromNumber(v * 2.56);
            if ((given[i][1] = ownNumber(call, settings, add, v)))
                values[i][1] = ColorTransform::fromNumber(v);
        }
        if (!(o = colorTarget(call)))
            return;
        // Members that were not given keep what the clip has now, including a change made by
        // script while the settings were being read.
        cx = o->extras().colorTransform;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 2; ++j)
                if (given[i][j])
                    *fields[i][j] = values[i][j];
        storeColor(o, cx);
        return;
    }
    case kGetRGB:
        // Only the offsets are packed; the multipliers play no part. After setRGB(0x3366CC) this
        // gives 0x3366CC again.
        call.result.setInt(call.host, (int32_t(cx.redAdd) << 16) | (int32_t(cx.greenAdd) << 8) | cx.blueAdd);
        return;
    case kGetTransform: {
        ScriptObject* result = call.host->newObject(8);
        if (!result)
            return;
        NativeRegistry::makeInstanceOf(call.host, call.services, result, "Object", false);
        // 0.390625 is 100 / 256, the inverse of the scaling in setTransform: a stored multiplier
        // of 128 reads back as 50.
        const struct {
            const char* name;
            double value;
        } fields[8] = {{"ra", cx.redMul * 0.390625},   {"rb", double(cx.redAdd)},
                       {"ga", cx.greenMul * 0.390625}, {"gb", double(cx.greenAdd)},
                       {"ba", cx.blueMul * 0.390625},  {"bb", double(cx.blueAdd)},
                       {"aa", cx.alphaMul * 0.390625}, {"ab", double(cx.alphaAdd)}};
        for (const auto& f : fields)
            result->setSlot(atom(call, f.name), ScriptValue::fromDouble(f.value, call.host), 0);
        call.result = ScriptValue::fromPointer(result, kTypeObject);
        return;
    }
    default:
        return;
    }
}

void dispatchColorTransform(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (call.memberIndex == 0) {
        // Called as a plain function, the constructor does nothing and leaves the object without a
        // record, so recordOf refuses it afterwards.
        if (!call.constructing || !self)
            return;
        auto* record = static_cast<TransformRecord*>(memAlloc(sizeof(TransformRecord)));
        if (!record)
            return;
        *record = TransformRecord{{1, 0, 1, 0, 1, 0, 1, 0}};
        // Eight or more arguments fill the record and exactly one may copy another ColorTransform.
        // Any other count, or a single argument that holds no record, leaves the identity set
        // above.
        if (call.argc >= 8) {
            // redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier, then the offsets.
            for (int32_t i = 0; i < 4; ++i) {
                // The arguments come grouped but are stored in pairs: for green (i = 1), argument
                // 1 goes to v[2] and argument 5 to v[3].
                record->v[2 * i] = call.args[i].toNumber(call.host);
                record->v[2 * i + 1] = call.args[4 + i].toNumber(call.host);
            }
        } else if (call.argc == 1) {
            if (TransformRecord* other = recordOf(call.host->toObject(call.args[0].content())))
                *record = *other;
        }
        self->setNativeData(reinterpret_cast<intptr_t>(record));
        // The data is read back to see whether the object took it. If not, the record still
        // belongs to this function and has to be freed here or it would leak.
        if (self->native()->nativeData != reinterpret_cast<intptr_t>(record)) {
            memFree(record);
            return;
        }
        // The release function and the kind are set only once the data is in place, so an object
        // that recordOf accepts has its record.
        self->setNativeRelease(releaseRecord);
        self->setKind(kKindColorTransform);
        return;
    }
    TransformRecord* record = recordOf(self);
    if (!record)
        return;
    if (call.memberIndex == 1) {
        TransformRecord* other = call.argc > 0 ? recordOf(call.host->toObject(call.args[0].content())) : nullptr;
        if (!other)
            return;
        for (int32_t i = 0; i < 4; ++i) {
            double& multiplier = record->v[2 * i];
            double& offset = record->v[2 * i + 1];
            // The other transform acts first and this one on its result. With multiplier 0.5 and
            // offset 10 here, and 2 and 20 there, the offset becomes 20 * 0.5 + 10 = 20 and the
            // multiplier 1. The offset must be computed first because it needs the old multiplier;
            // this order also holds when both are the same record.
            offset = other->v[2 * i + 1] * multiplier + offset;
            multiplier = other->v[2 * i] * multiplier;
        }
        return;
    }
    const int32_t accessor = call.memberIndex - 101;
    if (accessor < 0 || accessor > 17)
        return;
    // Each property takes two numbers, getter then setter. Member 104 gives accessor 3, so it is a
    // setter with which = 1, and kAccessorField maps that to v[0], the red multiplier.
    const bool setter = accessor % 2 == 1;
    const int32_t which = accessor / 2;
    if (which == 8) {
        if (!setter) {
            const int32_t rgb = (doubleToInt32Wrap(record->v[1]) << 16) | (doubleToInt32Wrap(record->v[3]) << 8) |
                                doubleToInt32Wrap(record->v[5]);
            call.result.setInt(call.host, rgb);
        } else if (call.argc > 0) {
            const int32_t c = call.args[0].toInteger(call.host);
            // As with Color's setRGB, the colour moves wholly into the offsets: 0xFF8000 stores
            // 255, 128 and 0. Alpha is left alone.
            record->v[0] = record->v[2] = record->v[4] = 0;
            record->v[1] = (c >> 16) & 0xFF;
            record->v[3] = (c >> 8) & 0xFF;
            record->v[5] = c & 0xFF;
        }
        return;
    }
    double& field = record->v[kAccessorField[which]];
    if (!setter)
        call.result.setDouble(call.host, field);
    else if (call.argc > 0)
        field = call.args[0].toNumber(call.host);
}

Timeline* transformClip(NativeCall& call, ScriptObject* transform)
{
    if (!transform || transform->kind() != kKindTransform)
        return nullptr;
    // The stored clip value is resolved anew on each call, so the answer may be a different
    // timeline than before, or null once the path leads nowhere.
    ScriptObject* clip = call.host->toObject(transform->valueWord());
    return clip ? clip->clip() : nullptr;
}

void dispatchTransform(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (call.memberIndex == 0) {
        if (!call.constructing || !self)
            return;
        // Only a call with exactly one argument counts; with none, or with several, the argument
        // is treated as undefined and no Transform is made.
        const ScriptValue arg = call.argc == 1 ? call.args[0].content() : ScriptValue::undefined();
        ScriptObject* clip = call.host->toObject(arg);
        if (!clip || !clip->clip()) {
            // Only a clip makes a Transform (one that no longer resolves makes an empty one).
            if (arg.type() != kTypeMovieClip)
                call.thisValue.makeUndefined();
            return;
        }
        // The clip's reference is stored rather than its object or timeline, which is what lets
        // transformClip find a replacement clip later.
        ClipReference* reference = call.host->clipReferenceOf(clip);
        if (!reference)
            return;
        self->setKind(kKindTransform);
        self->valueWord().assignInHeap(ScriptValue::fromPointer(reference, kTypeMovieClip));
        return;
    }
    // An empty Transform, or one whose clip is gone, stops here: getters leave the result
    // untouched and setters have no effect.
    Timeline* t = transformClip(call, self);
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o)
        return;
    CorePlayer* player = core(call);
    const bool useFloat = player && player->usesFloatMatrices();
    // Odd numbers read and even ones write. Only 102 (the matrix) and 106 (the colour) have a
    // setter that acts.
    switch (call.memberIndex) {
    case 101:
        makeMatrixObject(call, o->matrix);
        return;
    case 102: {
        // The matrix is read into a local first, so an argument that cannot be read leaves the
        // clip's matrix as it was.
        Matrix m;
        if (call.argc > 0 && readMatrix(call, call.args[0], m, useFloat)) {
            // The matrix's getters may have removed the clip.
            t = transformClip(call, self);
            if (!(o = t ? t->object() : nullptr))
                return;
            o->matrix = m;
            o->flags |= DisplayObject::kScriptMatrix;
            // The scale cache is refreshed after the new matrix is in place, using the player's
            // float setting; without a player, useFloat is false.
            o->updateScaleCache(useFloat);
            o->markDirty();
        }
        return;
    }
    case 103:
        makeMatrixObject(call, o->matrixToStage(false));
        return;
    case 105:
        makeColorTransformObject(call, o->extras().colorTransform);
        return;
    case 106: {
        // An argument that carries no ColorTransform record is ignored and the clip keeps its
        // colour.
        TransformRecord* record = call.argc > 0 ? recordOf(call.host->toObject(call.args[0].content())) : nullptr;
        if (record) {
            // Set by script, as Color sets it: the timeline's own tints leave it alone.
            o->setColorTransform(displayTransform(*record));
            o->markDirty();
            o->flags |= DisplayObject::kScriptMatrix;
        }
        return;
    }
    case 107: {
        // The object's own transform applied first, then each parent's up to the stage.
        ColorTransform cx = o->extras().colorTransform;
        // At each step cx covers everything from the object up to just below p. The parent's
        // transform is copied before concat, so the walk changes no display object.
        for (const DisplayObject* p = o->parent; p; p = p->parent) {
            ColorTransform outer = p->extras().colorTransform;
            outer.concat(cx);
            cx = outer;
        }
        makeColorTransformObject(call, cx);
        return;
    }
    case 109: {
        // Whole device pixels of the stage bounds (no view): the minimum rounded down, the
        // maximum up.
        const Rect local = ObjectBounds::localBounds(*o, true);
        // Empty bounds are answered with a zero rectangle at the origin, before any transforming
        // or rounding, so the clip's position does not show.
        if (local.isEmpty()) {
            makeRectangleObject(call, 0, 0, 0, 0);
            return;
        }
        const Rect r = Matrix::transformRect(o->matrixToStage(false), local);
        // Bounds are in twentieths of a pixel. An extent from 30 to 90 is 1.5 to 4.5 pixels and
        // becomes x 1 with width 4; a minimum of -10 rounds down to -1.
        const double x0 = std::floor(r.xmin / 20.0), y0 = std::floor(r.ymin / 20.0);
        const double x1 = std::ceil(r.xmax / 20.0), y1 = std::ceil(r.ymax / 20.0);
        makeRectangleObject(call, x0, y0, x1 - x0, y1 - y0);
        return;
    }
    default:
        return;  // the read-only members' setters
    }
}

}  // namespace ColorNatives

}  // namespace vx
