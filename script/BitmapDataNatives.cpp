// Class 1100: BitmapData objects. The constructor makes the picture; every method first
// checks that `this` holds a live picture and has its minimum arguments (the result is -1
// otherwise), then reads its rectangles and points and runs the picture's operation.

#include "script/BitmapEffectNatives.h"

#include "render/ColorTransform.h"
#include "render/bitmapdata/BitmapData.h"
#include "render/filter/BitmapFilter.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/ScriptObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {
namespace BitmapEffectNatives {

namespace {

void releasePicture(ScriptObject*, intptr_t data)
{
    if (data)
        reinterpret_cast<BitmapData*>(data)->release(nullptr);
}

// Takes over the caller's reference: releasePicture drops it later, so the caller must not release
// the picture after this. The kind set here is what bitmapDataOf tests before it casts the native
// word.
void attach(ScriptObject* object, BitmapData* data)
{
    object->setKind(kKindBitmapData);
    object->setNativeData(reinterpret_cast<intptr_t>(data));
    object->setNativeRelease(releasePicture);
}

int32_t integer(NativeCall& call, int32_t i, int32_t fallback)
{
    return call.hasArg(i) ? call.arg(i).toInteger(call.host) : fallback;
}

// An empty rectangle is reported with its corner at (0, 0), so scripts never see the edge values
// that mark it as empty.
ScriptValue rectangleValue(NativeCall& call, const Rect& r)
{
    ScriptValue args[4];
    args[0].setInt(call.host, r.isEmpty() ? 0 : r.xmin);
    args[1].setInt(call.host, r.isEmpty() ? 0 : r.ymin);
    args[2].setInt(call.host, rectWidth(r));
    args[3].setInt(call.host, rectHeight(r));
    ScriptValue out;
    out.setObject(construct(call, "geom.Rectangle", args, 4));
    return out;
}

// The source triple of copying methods: -2 not a picture, -3 disposed, -4 no rectangle.
int32_t readSource(NativeCall& call, BitmapData*& source, Rect& rect, Point& point)
{
    // The checks run in the order of their codes, so a disposed picture gives -3 even when the
    // rectangle is bad too. Zero means the caller may go on.
    source = bitmapDataOf(call.arg(0));
    if (!source)
        return -2;
    if (!source->isValid())
        return -3;
    if (!readRect(call, call.arg(1), rect))
        return -4;
    // An unreadable point is no error here: the operation then writes from the corner (0, 0).
    if (!readPoint(call, call.arg(2), point))
        point = {0, 0};
    return 0;
}

// Leaves the table empty when the value is not an object, which paletteMap uses to tell that no
// table was given. Any object gives exactly 256 entries: an array of 3 elements fills three and
// leaves 253 zeros, so the picture's code can index by a whole byte.
void readTable(NativeCall& call, ScriptValue value, std::vector<uint32_t>& table)
{
    ScriptObject* array = value.isObject() ? value.object() : nullptr;
    if (!array)
        return;
    table.assign(256, 0);
    const int32_t n = std::clamp(array->length(), 0, 256);
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue element;
        array->getElement(i, element);
        table[size_t(i)] = uint32_t(element.toInteger(call.host));
    }
}

// The members are gathered in v first and written only when all eight exist, so a false result
// leaves out as the caller set it up. The draw code relies on this to keep its identity transform.
bool readColorTransform(NativeCall& call, ScriptValue value, ColorTransform& out)
{
    ScriptObject* object = value.isObject() ? value.object() : nullptr;
    if (!object)
        return false;
    const char* names[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                            "redOffset", "greenOffset", "blueOffset", "alphaOffset"};
    double v[8];
    for (int i = 0; i < 8; ++i) {
        ScriptValue m = member(call, object, names[i]);
        if (m.isUndefined())
            return false;
        v[i] = m.toNumber(call.host);
    }
    // Multipliers are scaled by 256 and offsets are not: a script's 0.5 goes to fromNumber as 128,
    // while an offset of 20 goes in as 20.
    auto mul = [](double x) { return ColorTransform::fromNumber(x * 256); };
    auto add = [](double x) { return ColorTransform::fromNumber(x); };
    out.redMul = mul(v[0]);
    out.greenMul = mul(v[1]);
    out.blueMul = mul(v[2]);
    out.alphaMul = mul(v[3]);
    out.redAdd = add(v[4]);
    out.greenAdd = add(v[5]);
    out.blueAdd = add(v[6]);
    out.alphaAdd = add(v[7]);
    out.updateFlags();
    return true;
}

// Indexed by member index and compared with argc before method runs. Entry 4 is 3, so copyPixels
// needs its picture, rectangle and point, and its later arguments are optional. A method added
// past 23 needs an entry here and a higher limit in dispatchBitmapData.
constexpr int32_t kMinimumArguments[24] = {0, 2, 3, 2, 3, 4, 2, 5, 1, 5, 2, 3, 3, 2, 6, 2, 3, 4, 6, 1, 5, 0, 0, 2};

// The result already holds -1 on entry, so a case that returns without setting it reports -1, as
// fillRect does for an unreadable rectangle.
void method(NativeCall& call, BitmapData& b)
{
    ScriptHost* h = call.host;
    const int32_t index = call.memberIndex;
    Rect rect;
    Point point;
    BitmapData* source = nullptr;
    switch (index) {
    case 1: // getPixel
        call.result.setInt(h, int32_t(b.getPixel32(integer(call, 0, 0), integer(call, 1, 0)) & 0xFFFFFF));
        return;
    case 2: // setPixel
        b.setPixel(integer(call, 0, 0), integer(call, 1, 0), uint32_t(integer(call, 2, 0)));
        call.result.setInt(h, 0);
        return;
    case 3: // fillRect
        if (!readRect(call, call.arg(0), rect))
            return;
        b.fillRect(rect, uint32_t(integer(call, 1, 0)));
        call.result.setInt(h, 0);
        return;
    case 4: { // copyPixels
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        // An alpha picture counts only when its point argument is given as well. If that point
        // cannot be read, the alpha picture is still used, from its corner (0, 0).
        BitmapData* alpha = call.hasArg(3) && call.hasArg(4) ? bitmapDataOf(call.arg(3)) : nullptr;
        Point alphaPoint;
        if (!alpha || !readPoint(call, call.arg(4), alphaPoint))
            alphaPoint = {0, 0};
        b.copyPixels(*source, rect, point, alpha, alphaPoint, toBoolean(call, call.arg(5)));
        call.result.setInt(h, 0);
        return;
    }
    case 5: { // applyFilter
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        // The codes carry on from those of readSource: -5 for a value that is not a filter, -6 for
        // a filter that could not be applied.
        BitmapFilter* filter = filterOf(call.arg(3));
        if (!filter) {
            call.result.setInt(h, -5);
            return;
        }
        call.result.setInt(h, b.applyFilter(*source, rect, point, *filter) ? 0 : -6);
        return;
    }
    case 6: // scroll
        b.scroll(integer(call, 0, 0), integer(call, 1, 0));
        call.result.setInt(h, 0);
        return;
    case 7: { // threshold
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        static const char* const kOperations[6] = {"<", ">", "==", "!=", "<=", ">="};
        // The operation is passed on as its position in the table, so the order of the strings
        // matters: "==" gives 2. Text that matches none of them leaves 0, which is "<".
        int32_t operation = 0;
        if (char* text = call.toText(call.arg(3))) {
            for (int32_t i = 0; i < 6; ++i)
                if (!std::strcmp(text, kOperations[i]))
                    operation = i;
            textFree(text);
        }
        // The mask falls back to -1, which as unsigned is 0xFFFFFFFF, so without that argument
        // every bit takes part.
        call.result.setInt(h, b.threshold(*source, rect, point, operation, uint32_t(integer(call, 4, 0)),
                                          uint32_t(integer(call, 5, 0)), uint32_t(integer(call, 6, -1)),
                                          toBoolean(call, call.arg(7))));
        return;
    }
    case 9: { // pixelDissolve
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        call.result.setInt(h, b.pixelDissolve(*source, rect, point, integer(call, 3, 0), integer(call, 4, 0),
                                              uint32_t(integer(call, 5, 0))));
        return;
    }
    case 10: // getPixel32
        // The alpha byte is kept here, so the signed result is negative for alpha 0x80 and above:
        // opaque black, 0xFF000000, reads as -16777216.
        call.result.setInt(h, int32_t(b.getPixel32(integer(call, 0, 0), integer(call, 1, 0))));
        return;
    case 11: // setPixel32
        b.setPixel32(integer(call, 0, 0), integer(call, 1, 0), uint32_t(integer(call, 2, 0)));
        call.result.setInt(h, 0);
        return;
    case 12: // floodFill
        call.result.setInt(h, b.floodFill(integer(call, 0, 0), integer(call, 1, 0), uint32_t(integer(call, 2, 0))) ? 1 : 0);
        return;
    case 13: { // getColorBoundsRect
        uint32_t colour = uint32_t(integer(call, 1, 0));
        // On a transparent picture the colour is premultiplied before the search. 0x80FF0000 goes
        // in as the opaque colour 0xFFFF0000 with alpha 0x80.
        if (b.transparent())
            colour = premultiplyColor(colour | 0xFF000000u, colour >> 24);
        const bool find = call.hasArg(2) ? toBoolean(call, call.arg(2)) : true;
        call.result = rectangleValue(call, b.colorBoundsRect(uint32_t(integer(call, 0, 0)), colour, find));
        return;
    }
    case 14: { // perlinNoise
        std::vector<double> offsets;
        bool haveOffsets = false;
        Point every;
        // Only the success of readPoint matters here. It truncates to whole numbers, so x and y
        // are read again below to keep their fractions: 1.5 stays 1.5. The test must come before
        // the array branch, which would accept a point as just another object.
        if (readPoint(call, call.arg(8), every)) {
            // One point moves every octave.
            ScriptObject* o = call.arg(8).object();
            const double x = member(call, o, "x").toNumber(h), y = member(call, o, "y").toNumber(h);
            // Thirty pairs cover the highest octave count that the clamp on argument 2 lets
            // through.
            for (int32_t i = 0; i < 30; ++i) {
                offsets.push_back(std::isnan(x) ? 0 : x);
                offsets.push_back(std::isnan(y) ? 0 : y);
            }
            haveOffsets = true;
        } else if (call.arg(8).isObject()) {
            ScriptObject* array = call.arg(8).object();
            const int32_t n = std::clamp(array->length(), 0, 30);
            for (int32_t i = 0; i < n; ++i) {
                ScriptValue element;
                array->getElement(i, element);
                Point p;
                // An element that is not an object still adds the pair (0, 0), so that the pairs
                // after it keep their own octaves.
                ScriptObject* o = element.isObject() ? element.object() : nullptr;
                const double x = o ? member(call, o, "x").toNumber(h) : 0, y = o ? member(call, o, "y").toNumber(h) : 0;
                (void)p;
                offsets.push_back(std::isnan(x) ? 0 : x);
                offsets.push_back(std::isnan(y) ? 0 : y);
            }
            // Set for an empty array too: perlinNoise then gets an empty list, whereas a value
            // that is no object gives it null.
            haveOffsets = true;
        }
        b.perlinNoise(call.arg(0).toNumber(h), call.arg(1).toNumber(h), std::clamp(integer(call, 2, 0), 0, 30),
                      integer(call, 3, 0), toBoolean(call, call.arg(4)), toBoolean(call, call.arg(5)),
                      integer(call, 6, 7), toBoolean(call, call.arg(7)), haveOffsets ? &offsets : nullptr);
        call.result.setInt(h, 0);
        return;
    }
    case 15: { // colorTransform
        // The codes are this method's own: -2 is a bad rectangle here, not a value that is no
        // picture as in readSource.
        if (!readRect(call, call.arg(0), rect)) {
            call.result.setInt(h, -2);
            return;
        }
        ColorTransform t;
        if (!readColorTransform(call, call.arg(1), t)) {
            call.result.setInt(h, -3);
            return;
        }
        b.colorTransform(rect, t);
        return;
    }
    case 16: { // hitTest
        Point first;
        if (!readPoint(call, call.arg(0), first)) {
            call.result.setInt(h, -2);
            return;
        }
        const int32_t t1 = std::clamp(integer(call, 1, 0), 0, 255);
        Rect r;
        Point p;
        // The kinds are tried in a fixed order. A rectangle also has an x and a y, so it could
        // pass for a point if the point were tried first. A disposed picture fits no branch and
        // gives -3.
        if (readRect(call, call.arg(2), r)) {
            call.result.setBoolean(b.hitTestRect(first, t1, r));
        } else if (readPoint(call, call.arg(2), p)) {
            call.result.setBoolean(b.hitTestPoint(first, t1, p));
        } else if (BitmapData* other = bitmapDataOf(call.arg(2)); other && other->isValid()) {
            // The other picture's corner is at (0, 0) unless a point is given.
            Point second{0, 0};
            // A point that is given but unreadable is an error here, unlike in readSource, where
            // it becomes (0, 0).
            if (call.hasArg(3) && !readPoint(call, call.arg(3), second)) {
                call.result.setInt(h, -4);
                return;
            }
            call.result.setBoolean(b.hitTestBitmap(first, t1, *other, second, std::clamp(integer(call, 4, 1), 0, 255)));
        } else {
            call.result.setInt(h, -3);
        }
        return;
    }
    case 17: { // paletteMap
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        std::vector<uint32_t> t[4];
        for (int i = 0; i < 4; ++i)
            readTable(call, call.arg(3 + i), t[i]);
        // readTable never leaves an object's table empty, so empty means no array, and paletteMap
        // gets null for it. The pointers reach into t, which must live until the call returns.
        auto data = [](const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); };
        b.paletteMap(*source, rect, point, data(t[0]), data(t[1]), data(t[2]), data(t[3]));
        return;
    }
    case 18: { // merge
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        b.merge(*source, rect, point, integer(call, 3, 256), integer(call, 4, 256), integer(call, 5, 256),
                integer(call, 6, 256));
        return;
    }
    case 19: // noise
        b.noise(integer(call, 0, 0), integer(call, 1, 0), integer(call, 2, 255), integer(call, 3, 7),
                toBoolean(call, call.arg(4)));
        call.result.setInt(h, 0);
        return;
    case 20: { // copyChannel
        if (int32_t r = readSource(call, source, rect, point)) {
            call.result.setInt(h, r);
            return;
        }
        b.copyChannel(*source, rect, point, integer(call, 3, 0), integer(call, 4, 0));
        return;
    }
    case 21: { // clone
        // The copy's reference belongs to this case until attach hands it to the object, which is
        // why the failure path below releases it.
        BitmapData* copy = BitmapData::clone(b);
        if (!copy)
            return;
        ScriptObject* object = call.host->newObject(4);
        if (!object) {
            copy->release(nullptr);
            return;
        }
        // The new object takes the prototype of the one it was cloned from, so a clone of a script
        // subclass keeps that class's methods. No constructor runs for it.
        ScriptObject* self = nativeThisObject(call);
        if (ScriptObject* proto = self ? self->proto() : nullptr) {
            ScriptValue protoValue;
            protoValue.setObject(proto);
            object->setProto(protoValue, 0);
        }
        attach(object, copy);
        call.result.setObject(object);
        return;
    }
    case 22: // dispose
        // The object keeps its BitmapData; later calls find it no longer valid and stop at the
        // check in dispatchBitmapData with -1.
        b.dispose();
        return;
    case 23: { // generateFilterRect
        if (!readRect(call, call.arg(0), rect))
            return;
        BitmapFilter* filter = filterOf(call.arg(1));
        if (!filter) {
            call.result.setInt(h, -2);
            return;
        }
        call.result = rectangleValue(call, b.generateFilterRect(rect, *filter));
        return;
    }
    default:
        return; // draw (8) waits for the stage's render path
    }
}

} // namespace

ScriptValue bitmapDataValue(NativeCall& call, BitmapData* data)
{
    ScriptValue out;
    // Null is accepted, so the result of a failed creation can be passed straight in and comes out
    // as undefined.
    if (!data)
        return out;
    ScriptObject* object = construct(call, nullptr, nullptr, 0);
    if (!object) {
        data->release(nullptr);
        return out;
    }
    attach(object, data);
    out.setObject(object);
    return out;
}

bool colorTransformOf(NativeCall& call, ScriptValue value, ColorTransform& out)
{
    return readColorTransform(call, value, out);
}

// The kind is tested before the cast because native data of other kinds has other types. The
// picture returned may already be disposed, so callers must still check isValid.
BitmapData* bitmapDataOf(ScriptValue value)
{
    ScriptObject* object = value.isObject() ? value.object() : nullptr;
    if (!object || object->kind() != kKindBitmapData)
        return nullptr;
    return reinterpret_cast<BitmapData*>(object->native()->nativeData);
}

// Sorts calls by member index: 0 constructs, 100 to 107 are the properties and 1 to 23 the
// methods, which go on to method once the picture and argument count are checked.
void dispatchBitmapData(NativeCall& call)
{
    ScriptHost* h = call.host;
    const int32_t index = call.memberIndex;
    if (index == 0) {
        if (!call.constructing || call.argc < 2)
            return;
        ScriptObject* self = nativeThisObject(call);
        // Without the optional arguments the picture is transparent and filled with opaque white.
        const bool transparent = call.hasArg(2) ? toBoolean(call, call.arg(2)) : true;
        const uint32_t fill = call.hasArg(3) ? uint32_t(call.arg(3).toInteger(h)) : 0xFFFFFFFFu;
        BitmapData* data = BitmapData::create(call.arg(0).toInteger(h), call.arg(1).toInteger(h), transparent, fill);
        // Either half can be missing. A picture made without an object to hold it has no other
        // owner, so it is released here.
        if (!data || !self) {
            if (data)
                data->release(nullptr);
            call.thisValue.makeUndefined(); // the new expression gives undefined
            return;
        }
        attach(self, data);
        return;
    }
    BitmapData* b = bitmapDataOf(call.thisValue);
    if (index >= 100 && index <= 107) { // width, height, rectangle, transparent (setters do nothing)
        // Even indices read and odd ones write: 102 gives the height, and 103 returns here without
        // touching the result.
        if (index & 1)
            return;
        call.result.setInt(h, -1);
        if (!b || !b->isValid())
            return;
        switch (index) {
        case 100: call.result.setInt(h, b->width()); break;
        case 102: call.result.setInt(h, b->height()); break;
        case 104: call.result = rectangleValue(call, b->surface.bounds()); break;
        // Only 106 gets here, since the odd indices have returned and the other even ones have
        // their own cases.
        default: call.result.setBoolean(b->transparent()); break;
        }
        return;
    }
    // Also keeps the index within the 24 entries of kMinimumArguments, which is read below.
    if (index < 1 || index > 23)
        return; // loadBitmap (40) waits for linked bitmap characters
    call.result.setInt(h, -1);
    if (!b || !b->isValid() || call.argc < kMinimumArguments[index])
        return;
    method(call, *b);
}

} // namespace BitmapEffectNatives
} // namespace vx
