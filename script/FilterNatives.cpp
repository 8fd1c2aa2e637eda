// Classes 1101 to 1112: the filter objects. Each constructor makes its filter from the
// arguments (read in the order of the class's properties as authors pass them); each
// property is a getter/setter pair over the filter's fields, converted between the
// script's units (degrees, 0..1 alphas, strength 1.0) and the filter's.

#include "script/BitmapEffectNatives.h"

#include "render/bitmapdata/BitmapData.h"
#include "movie/display/FilterList.h"
#include "render/filter/BitmapFilter.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"
#include "script/ScriptObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace vx {
namespace BitmapEffectNatives {

namespace {

// Serves the script side of the filter objects: construction, property reads and writes, cloning,
// and conversion between script arrays and filter lists. A call enters the dispatcher of its
// class, where the member index selects the constructor or a property, and the class table turns
// an argument position or accessor index into a property name. Constructor arguments and setters
// share one conversion routine, so both obey the same ranges. A script object owns its filter
// through its native data, and its kind is what marks that data as a filter. The value helpers at
// the end read points, rectangles and booleans and create objects by class path.
struct FilterClass {
    uint32_t classId;
    // The object kind a property call must find on its receiver; dispatchClass compares the two
    // before it touches the filter.
    uint8_t kind;
    const char* properties;  // accessor pairs from index 1, in this order
    // The order differs from the accessor order in several classes, so a new property needs its
    // place in both lists.
    const char* arguments;   // constructor arguments
};

// The order of the accessor names fixes their member indexes: for class 1101, index 5 is the
// getter of color and 6 its setter. Inserting a name in the middle shifts the ones after it.
constexpr FilterClass kClasses[] = {
    {1101, 28, "distance,angle,color,alpha,quality,inner,knockout,blurX,blurY,strength,hideObject",
     "distance,angle,color,alpha,blurX,blurY,strength,quality,inner,knockout,hideObject"},
    {1102, 29, "blurX,blurY,quality", "blurX,blurY,quality"},
    {1103, 30, "color,alpha,quality,inner,knockout,blurX,blurY,strength",
     "color,alpha,blurX,blurY,strength,quality,inner,knockout"},
    {1107, 31, "distance,angle,highlightColor,highlightAlpha,shadowColor,shadowAlpha,quality,strength,knockout,blurX,"
               "blurY,type",
     "distance,angle,highlightColor,highlightAlpha,shadowColor,shadowAlpha,blurX,blurY,strength,quality,type,knockout"},
    {1108, 32, "distance,angle,colors,alphas,ratios,blurX,blurY,quality,strength,knockout,type",
     "distance,angle,colors,alphas,ratios,blurX,blurY,strength,quality,type,knockout"},
    {1109, 34, "matrixX,matrixY,matrix,divisor,bias,preserveAlpha,clamp,color,alpha",
     "matrixX,matrixY,matrix,divisor,bias,preserveAlpha,clamp,color,alpha"},
    {1110, 35, "matrix", "matrix"},
    {1111, 36, "mapBitmap,mapPoint,componentX,componentY,scaleX,scaleY,mode,color,alpha",
     "mapBitmap,mapPoint,componentX,componentY,scaleX,scaleY,mode,color,alpha"},
};

// Null for an id without a row, such as 1112, which has only the clone call and no properties.
const FilterClass* classOf(uint32_t id)
{
    for (const FilterClass& c : kClasses)
        if (c.classId == id)
            return &c;
    return nullptr;
}

// The k-th name of a comma list (empty past the end).
std::string nameAt(const char* list, int32_t k)
{
    std::string all = list;
    size_t start = 0;
    // Each round steps over one comma: with "blurX,blurY,quality", k = 2 lands on quality and k =
    // 3 runs out of commas and gives an empty name.
    for (int32_t i = 0; i < k; ++i) {
        start = all.find(',', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    const size_t end = all.find(',', start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Runs as the object's native release hook and ends the ownership that attachFilter handed over.
void releaseFilter(ScriptObject*, intptr_t data) { delete reinterpret_cast<BitmapFilter*>(data); }

// Takes the filter over for the object. Native data already there is overwritten, not freed, so a
// caller that attaches to an object with a filter must keep the old pointer and delete it.
void attachFilter(ScriptObject* object, std::unique_ptr<BitmapFilter> filter)
{
    object->setKind(uint8_t(kKindFirstFilter + std::min<int32_t>(filter->filterType(), 8)));
    // The kind of a gradient filter follows its class: glow 32, bevel 33; the convolution
    // and later kinds follow on.
    static constexpr uint8_t kKinds[9] = {28, 29, 30, 31, 32, 34, 35, 33, 36};
    // Indexed by filter type, which does not run in step with the kinds: type 5 gives 34, while
    // type 7 gives 33.
    object->setKind(kKinds[std::clamp(filter->filterType(), 0, 8)]);
    object->setNativeData(reinterpret_cast<intptr_t>(filter.release()));
    object->setNativeRelease(releaseFilter);
}

double number(NativeCall& call, ScriptValue v) { return v.toNumber(call.host); }

uint32_t withAlpha(uint32_t colour, double alpha)
{
    // NaN counts as transparent, and the product is cut, not rounded: alpha 0.5 gives 127.5,
    // stored as 127, so colour 0x00FF00 becomes 0x7F00FF00.
    const double a = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0);
    return (colour & 0xFFFFFF) | uint32_t(a * 255) << 24;
}

// Gives undefined when the array cannot be made.
ScriptValue numberArray(NativeCall& call, const double* values, int32_t count)
{
    ScriptObject* array = call.host->newArray();
    ScriptValue out;
    if (!array)
        return out;
    for (int32_t i = 0; i < count; ++i)
        array->push(ScriptValue::fromDouble(values[i], call.host), 0);
    out.setObject(array);
    return out;
}

double element(NativeCall& call, ScriptObject* array, int32_t i)
{
    ScriptValue v;
    array->getElement(i, v);
    return v.toNumber(call.host);
}

// Tries the filter's concrete type by casts, then the name, and leaves the value in call.result.
// True means the name was handled, even where no value was set, as for a displacement filter
// without a map.
bool getProperty(NativeCall& call, BitmapFilter& f, const std::string& name)
{
    ScriptHost* h = call.host;
    auto* shadow = dynamic_cast<ShadowFilter*>(&f);
    // The two casts do not exclude each other: names the shadow block does not answer, such as
    // colors, go on to the gradient block.
    auto* gradient = dynamic_cast<GradientFilter*>(&f);
    auto setNumber = [&](double v) { call.result.setDouble(h, v); };
    if (shadow) {
        if (name == "distance") return setNumber(shadow->distance), true;
        // The field is in radians. The setter reduces the degrees modulo 360 first, so 450 written
        // reads back as about 90, and -90 keeps its sign.
        if (name == "angle") return setNumber(shadow->angle * 57.29577951308232), true;
        if (name == "color" || name == "highlightColor") return setNumber(double(shadow->color & 0xFFFFFF)), true;
        if (name == "shadowColor") return setNumber(double(shadow->shadowColor & 0xFFFFFF)), true;
        // The top byte divided by 255. Since the setter cuts to a whole byte, an alpha of 0.5 is
        // stored as 127 and reads back as about 0.498.
        if (name == "alpha" || name == "highlightAlpha") return setNumber((shadow->color >> 24) * 0.00392156862745098), true;
        if (name == "shadowAlpha") return setNumber((shadow->shadowColor >> 24) * 0.00392156862745098), true;
        if (name == "quality") return call.result.setInt(h, shadow->quality), true;
        if (name == "inner") return call.result.setBoolean(shadow->inner), true;
        if (name == "knockout") return call.result.setBoolean(shadow->knockout), true;
        // The field has the opposite sense to the property, so reader and writer both negate it.
        if (name == "hideObject") return call.result.setBoolean(!shadow->compositeSource), true;
        if (name == "blurX") return setNumber(shadow->blurX), true;
        if (name == "blurY") return setNumber(shadow->blurY), true;
        // Strength is kept in 256ths: 1.5 is stored as 384 and divided by 256 here.
        if (name == "strength") return setNumber(shadow->strength * 0.00390625), true;
        if (name == "type") {
            // onTop decides first: when it is set the type is full, whatever inner says.
            call.setResultText(shadow->inner && !shadow->onTop ? "inner" : !shadow->inner && !shadow->onTop ? "outer" : "full");
            return true;
        }
    }
    if (gradient) {
        // Sixteen matches the cap setProperty puts on the number of colours.
        double values[16];
        const int32_t n = gradient->gradient.usedCount();
        for (int32_t i = 0; i < n; ++i) {
            const auto& c = gradient->gradient.colours[i];
            // Any name but colors and alphas fills in ratios here; the test after the loop drops
            // them unless ratios were asked for. A colour packs red highest: 255, 128, 0 gives
            // 0xFF8000.
            values[i] = name == "colors" ? double(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue)
                      : name == "alphas" ? c.alpha / 255.0 : double(gradient->gradient.ratios[i]);
        }
        if (name == "colors" || name == "alphas" || name == "ratios")
            return call.result = numberArray(call, values, n), true;
    }
    if (auto* blur = dynamic_cast<BlurFilter*>(&f)) {
        if (name == "blurX") return setNumber(blur->blurX), true;
        if (name == "blurY") return setNumber(blur->blurY), true;
        if (name == "quality") return call.result.setInt(h, blur->quality), true;
    }
    // The name is not looked at, because the class has the single property matrix.
    if (auto* m = dynamic_cast<ColorMatrixFilter*>(&f)) {
        double values[20];
        for (int i = 0; i < 20; ++i)
            values[i] = m->matrix[i];
        return call.result = numberArray(call, values, 20), true;
    }
    if (auto* c = dynamic_cast<ConvolutionFilter*>(&f)) {
        if (name == "matrixX") return call.result.setInt(h, c->matrixX), true;
        if (name == "matrixY") return call.result.setInt(h, c->matrixY), true;
        if (name == "matrix") {
            std::vector<double> values(c->matrix.begin(), c->matrix.end());
            return call.result = numberArray(call, values.data(), int32_t(values.size())), true;
        }
        if (name == "divisor") return setNumber(c->divisor), true;
        if (name == "bias") return setNumber(c->bias), true;
        if (name == "preserveAlpha") return call.result.setBoolean(c->preserveAlpha), true;
        if (name == "clamp") return call.result.setBoolean(c->clamp), true;
        if (name == "color") return setNumber(double(c->color & 0xFFFFFF)), true;
        if (name == "alpha") return setNumber((c->color >> 24) * 0.00392156862745098), true;
    }
    if (auto* d = dynamic_cast<DisplacementMapFilter*>(&f)) {
        if (name == "mapBitmap") {
            if (BitmapData* map = d->map()) {
                // The null path gives an object without running a constructor, so its native data
                // is free to take the map. Each read makes a new object, but over the filter's own
                // bitmap and not a copy of its pixels.
                ScriptObject* o = construct(call, nullptr, nullptr, 0);
                if (o) {
                    // Paired with the release in the hook below: the viewer is added before the
                    // object points at the map, and the hook gives it back when the object goes.
                    map->addViewer(nullptr);
                    o->setKind(kKindBitmapData);
                    o->setNativeData(reinterpret_cast<intptr_t>(map));
                    o->setNativeRelease([](ScriptObject*, intptr_t data) {
                        reinterpret_cast<BitmapData*>(data)->release(nullptr);
                    });
                    call.result.setObject(o);
                }
            }
            return true;
        }
        if (name == "mapPoint") {
            // The point is built anew for each read, so changing its x does not move the filter;
            // the script has to assign mapPoint again.
            ScriptValue args[2];
            args[0].setInt(h, d->mapPointX);
            args[1].setInt(h, d->mapPointY);
            call.result.setObject(construct(call, "geom.Point", args, 2));
            return true;
        }
        if (name == "componentX") return call.result.setInt(h, d->componentX), true;
        if (name == "componentY") return call.result.setInt(h, d->componentY), true;
        if (name == "scaleX") return setNumber(d->scaleX), true;
        if (name == "scaleY") return setNumber(d->scaleY), true;
        if (name == "mode") return call.setResultText(DisplacementMapFilter::modeName(d->mode)), true;
        if (name == "color") return setNumber(double(d->color & 0xFFFFFF)), true;
        if (name == "alpha") return setNumber((d->color >> 24) * 0.00392156862745098), true;
    }
    return false;
}

// Used by the setters and, argument by argument, by the constructors. A name the filter's type
// does not list has no effect on its plain fields, and no error is reported.
void setProperty(NativeCall& call, BitmapFilter& f, const std::string& name, ScriptValue v)
{
    ScriptHost* h = call.host;
    // Replaces the 24 colour bits and keeps the alpha byte: 0x80FF0000 given 0x00FF00 becomes
    // 0x8000FF00. This lets color and alpha be set in either order.
    auto colour24 = [&](uint32_t old) { return (old & 0xFF000000u) | (uint32_t(v.toInteger(h)) & 0xFFFFFF); };
    if (auto* shadow = dynamic_cast<ShadowFilter*>(&f)) {
        // Out-of-range input is pulled into range, not refused: quality to 0..15 and the blurs to
        // 0..255.
        if (name == "distance") shadow->distance = number(call, v);
        else if (name == "angle") shadow->angle = std::fmod(number(call, v), 360.0) * 0.017453292519943295;
        else if (name == "color" || name == "highlightColor") shadow->color = colour24(shadow->color);
        else if (name == "shadowColor") shadow->shadowColor = colour24(shadow->shadowColor);
        else if (name == "alpha" || name == "highlightAlpha") shadow->color = withAlpha(shadow->color, number(call, v));
        else if (name == "shadowAlpha") shadow->shadowColor = withAlpha(shadow->shadowColor, number(call, v));
        else if (name == "quality") shadow->quality = std::clamp(v.toInteger(h), 0, 15);
        else if (name == "inner") shadow->inner = toBoolean(call, v);
        else if (name == "knockout") shadow->knockout = toBoolean(call, v);
        else if (name == "hideObject") shadow->compositeSource = !toBoolean(call, v);
        else if (name == "blurX") shadow->blurX = clampDouble(number(call, v), 0, 255);
        else if (name == "blurY") shadow->blurY = clampDouble(number(call, v), 0, 255);
        else if (name == "strength") {
            const double s = number(call, v) * 256;
            // The limit 65280 is 255 times 256, so a script strength of 300 is stored as 255. The
            // NaN test comes first because a NaN would pass through the clamp and has no valid
            // integer form.
            shadow->strength = std::isnan(s) ? 0 : int32_t(std::clamp(std::trunc(s), 0.0, 65280.0));
        } else if (name == "type") {
            char* text = call.toText(v);
            const std::string t = text ? text : "";
            textFree(text);
            // The comparison is exact, and any text other than inner and outer selects full.
            shadow->inner = t == "inner";
            shadow->onTop = t != "inner" && t != "outer";
        }
        // Comes after the shadow names because a gradient filter has both sets; the arrays need an
        // object value, and anything else leaves the gradient as it was.
        if (auto* g = dynamic_cast<GradientFilter*>(&f); g && v.isObject()) {
            ScriptObject* array = v.object();
            const int32_t length = std::max(array->length(), 0);
            GradientRecord& r = g->gradient;
            if (name == "colors") {
                // Colours set the number of stops, and alphas and ratios then follow it, so
                // colours have to be assigned first. Entries past the sixteenth are dropped.
                r.count = uint8_t(std::min(length, 16));
                for (int32_t i = 0; i < r.count; ++i) {
                    const uint32_t c = uint32_t(doubleToInt32Wrap(element(call, array, i)));
                    r.colours[i].red = uint8_t(c >> 16);
                    r.colours[i].green = uint8_t(c >> 8);
                    r.colours[i].blue = uint8_t(c);
                }
            } else if (name == "alphas") {
                for (int32_t i = 0; i < r.usedCount(); ++i) {
                    // Stops without an alpha in the array become opaque. This conversion rounds,
                    // unlike withAlpha: 0.5 gives 128 here and 127 there.
                    const double a = i < length ? element(call, array, i) * 255 + 0.5 : 255;
                    r.colours[i].alpha = uint8_t(std::isnan(a) ? 0 : std::clamp(a, 0.0, 255.0));
                }
            } else if (name == "ratios") {
                // Ratios can only lower the number of stops: three colours with two ratios leave
                // two stops, and extra ratios are ignored.
                r.count = uint8_t(std::min<int32_t>(r.count, length));
                for (int32_t i = 0; i < r.usedCount(); ++i)
                    r.ratios[i] = uint8_t(std::clamp(doubleToInt32Wrap(element(call, array, i)), 0, 255));
            }
            // The ramp is derived from the stops, so it is rebuilt after they change.
            g->buildRamp();
        }
        return;
    }
    if (auto* blur = dynamic_cast<BlurFilter*>(&f)) {
        if (name == "blurX") blur->blurX = clampDouble(number(call, v), 0, 255);
        else if (name == "blurY") blur->blurY = clampDouble(number(call, v), 0, 255);
        else if (name == "quality") blur->quality = std::clamp(v.toInteger(h), 0, 15);
        return;
    }
    if (auto* m = dynamic_cast<ColorMatrixFilter*>(&f)) {
        // A value that is no object leaves the present matrix in force.
        if (!v.isObject())
            return;
        ScriptObject* array = v.object();
        const int32_t length = array->length();
        // Exactly 20 coefficients are written: a shorter array is filled up with zeros, and a
        // longer one is cut.
        for (int32_t i = 0; i < 20; ++i)
            m->matrix[i] = i < length ? float(element(call, array, i)) : 0.0f;
        // Has to follow the loop, so that it works from the complete new matrix.
        m->prepareMatrix();
        return;
    }
    if (auto* c = dynamic_cast<ConvolutionFilter*>(&f)) {
        // Each side is limited to 0..15 and passed on with the other side unchanged.
        if (name == "matrixX") c->setMatrixSize(std::clamp(v.toInteger(h), 0, 15), c->matrixY);
        else if (name == "matrixY") c->setMatrixSize(c->matrixX, std::clamp(v.toInteger(h), 0, 15));
        else if (name == "matrix") {
            // Cleared before the type test, so a value that is no object empties the kernel
            // instead of keeping the old one.
            c->matrix.clear();
            if (v.isObject()) {
                // The array's length comes from the script: it is capped at the largest
                // kernel's coefficient count.
                ScriptObject* array = v.object();
                const int32_t length = std::clamp(array->length(), 0, ConvolutionFilter::kMaxSide * ConvolutionFilter::kMaxSide);
                c->matrix.resize(size_t(length));
                for (int32_t i = 0; i < length; ++i)
                    c->matrix[size_t(i)] = float(element(call, array, i));
            }
            // The sides are the same as before, but the coefficients under them were just
            // replaced, so the size is applied again.
            c->setMatrixSize(c->matrixX, c->matrixY);
        } else if (name == "divisor") c->divisor = float(number(call, v));
        else if (name == "bias") c->bias = float(number(call, v));
        else if (name == "preserveAlpha") c->preserveAlpha = toBoolean(call, v);
        else if (name == "clamp") c->clamp = toBoolean(call, v);
        else if (name == "color") c->color = colour24(c->color);
        else if (name == "alpha") c->color = withAlpha(c->color, number(call, v));
        return;
    }
    if (auto* d = dynamic_cast<DisplacementMapFilter*>(&f)) {
        if (name == "mapBitmap") {
            // Anything that is not a bitmap keeps the map already set.
            if (BitmapData* map = bitmapDataOf(v))
                d->setMap(map);
        } else if (name == "mapPoint") {
            Point p;
            // A value without both x and y puts the map point back at the origin, where a bad
            // mapBitmap changes nothing.
            if (!readPoint(call, v, p))
                p = {0, 0};
            d->mapPointX = p.x;
            d->mapPointY = p.y;
        } else if (name == "componentX") {
            d->componentX = v.toInteger(h);
            // Both component setters reset this and the scale setters do not; any new code that
            // writes a component must reset it too.
            d->offsetsKnown = 0;
        } else if (name == "componentY") {
            d->componentY = v.toInteger(h);
            d->offsetsKnown = 0;
        } else if (name == "scaleX") d->scaleX = float(clampDouble(number(call, v), -65535, 65535));
        else if (name == "scaleY") d->scaleY = float(clampDouble(number(call, v), -65535, 65535));
        else if (name == "mode") {
            char* text = call.toText(v);
            std::string t = text ? text : "";
            textFree(text);
            // Lower-cased so that the spelling of a mode ignores case, unlike the type of a bevel,
            // which is compared as written.
            for (char& ch : t)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            d->mode = DisplacementMapFilter::modeFromName(t.c_str());
        } else if (name == "color") d->color = colour24(d->color);
        else if (name == "alpha") d->color = withAlpha(d->color, number(call, v));
    }
}

// The member index matters to class 1108 alone, whose two constructors, 0 and 1000, make the two
// gradient flavours. An id without a filter gives null, and the constructor then leaves its object
// alone.
std::unique_ptr<BitmapFilter> makeFilter(uint32_t classId, int32_t memberIndex)
{
    switch (classId) {
    case 1101: return ShadowFilter::makeDropShadow();
    case 1102: return std::unique_ptr<BitmapFilter>(new BlurFilter);
    case 1103: return ShadowFilter::makeGlow();
    case 1107: return ShadowFilter::makeBevel();
    case 1108: return std::unique_ptr<BitmapFilter>(new GradientFilter(memberIndex == 1000));
    case 1109: return std::unique_ptr<BitmapFilter>(new ConvolutionFilter);
    case 1110: return std::unique_ptr<BitmapFilter>(new ColorMatrixFilter);
    case 1111: return std::unique_ptr<BitmapFilter>(new DisplacementMapFilter);
    default: return nullptr;
    }
}

// The class id is part of the instantiation, so the member index is all that is left to decide at
// run time: 0 and 1000 construct, class 1112 clones, and other indexes from 1 up are property
// accessors.
template <uint32_t kClassId>
void dispatchClass(NativeCall& call)
{
    const FilterClass* cls = classOf(kClassId);
    const int32_t index = call.memberIndex;
    if (index == 0 || index == 1000) {
        ScriptObject* self = nativeThisObject(call);
        // Calling the class as a plain function changes nothing; only a construction attaches a
        // filter.
        if (!call.constructing || !self || !cls)
            return;
        std::unique_ptr<BitmapFilter> filter = makeFilter(kClassId, index);
        if (!filter)
            return;
        // With any argument the default stops are dropped, so only colours from the call define
        // the gradient; without arguments the defaults stay.
        if (auto* g = dynamic_cast<GradientFilter*>(filter.get()); g && call.argc > 0)
            g->gradient.count = 0;
        for (int32_t i = 0; i < call.argc; ++i) {
            // An undefined argument keeps the filter's default, which lets a script skip over one.
            if (call.args[i].isUndefined())
                continue;
            const std::string name = nameAt(cls->arguments, i);
            setProperty(call, *filter, name, call.args[i]);
            // A colour given to these constructors is opaque unless an alpha follows.
            if (name == "color") {
                // Works because color stands before alpha in the argument lists: 0xFF0000 alone
                // becomes 0xFFFF0000, and a following alpha of 0.5 then turns it into 0x7FFF0000.
                if (auto* c = dynamic_cast<ConvolutionFilter*>(filter.get()))
                    c->color |= 0xFF000000u;
                else if (auto* d = dynamic_cast<DisplacementMapFilter*>(filter.get()))
                    d->color |= 0xFF000000u;
            }
        }
        // A kernel given to the constructor has exactly its size's coefficients.
        if (auto* c = dynamic_cast<ConvolutionFilter*>(filter.get()); c && call.argc > 2)
            c->matrix.resize(size_t(c->matrixX) * size_t(c->matrixY), 0.0f);
        // The divisor is the fourth argument; when the call stops short of it, the sum of the
        // kernel is used, so nine ones give 9. The resize above has to come first, since
        // coefficients it cuts off must not count.
        if (auto* c = dynamic_cast<ConvolutionFilter*>(filter.get()); c && call.argc < 4) {
            float sum = 0;
            for (float w : c->matrix)
                sum += w;
            c->divisor = sum;
        }
        // Attached last, so the object takes on its filter kind only once the arguments have been
        // applied.
        attachFilter(self, std::move(filter));
        return;
    }
    // Handled before the property code, which needs a table row that this class does not have.
    if (kClassId == 1112) { // clone
        BitmapFilter* f = filterOf(call.thisValue);
        ScriptObject* self = nativeThisObject(call);
        if (!f || !self)
            return;
        std::unique_ptr<BitmapFilter> copy = f->clone();
        ScriptObject* object = copy ? call.host->newObject(4) : nullptr;
        if (!object)
            return;
        // Sharing the prototype makes the copy an object of the same class without running its
        // constructor, so the cloned settings are not disturbed.
        if (ScriptObject* proto = self->proto()) {
            ScriptValue protoValue;
            protoValue.setObject(proto);
            object->setProto(protoValue, 0);
        }
        attachFilter(object, std::move(copy));
        call.result.setObject(object);
        return;
    }
    BitmapFilter* f = filterOf(call.thisValue);
    if (!f || !cls || index < 1)
        return;
    // A class's properties serve its own filters only (both gradient kinds share one class).
    const uint8_t kind = call.thisValue.object()->kind();
    // Without this test a getter borrowed from one class could run on another class's filter. The
    // receiver is known to be an object here, because filterOf has already accepted it.
    if (kind != cls->kind && !(kClassId == 1108 && kind == 33))
        return;
    // Two indexes share a name: 3 and 4 both give position 1. An index past the last pair finds an
    // empty name and does nothing.
    const std::string name = nameAt(cls->properties, (index - 1) / 2);
    if (name.empty())
        return;
    // Odd indexes read, even ones write.
    if (index & 1)
        getProperty(call, *f, name);
    else
        setProperty(call, *f, name, call.arg(0));
}

} // namespace

// Each element holds a clone, so a script that edits the array or its filters changes nothing in
// the list until it assigns the array back.
ScriptValue filterArray(NativeCall& call, const FilterList& list)
{
    ScriptValue out;
    ScriptObject* array = call.host->newArray();
    if (!array)
        return out;
    out.setObject(array);
    for (int32_t i = 0; i < list.count(); ++i) {
        const BitmapFilter& f = list.at(i);
        std::string path = f.className();
        const std::string prefix = "vexil.";
        // construct puts this prefix in front of the path itself, so it must not be there twice.
        if (path.compare(0, prefix.size(), prefix) == 0)
            path.erase(0, prefix.size());
        ScriptObject* object = construct(call, path.c_str(), nullptr, 0);
        std::unique_ptr<BitmapFilter> copy = f.clone();
        ScriptValue element;
        // When the class cannot be built, the element stays undefined but is still pushed, so
        // positions in the array match the list.
        if (object && copy && object->proto()) {
            ScriptValue self;
            self.setObject(object);
            // The filter left by the constructor has to be fetched before attachFilter overwrites
            // the pointer: fetched later, it would be the copy, and the delete would destroy the
            // filter just attached.
            BitmapFilter* made = filterOf(self);
            attachFilter(object, std::move(copy));
            delete made;
            element = self;
        }
        array->push(element, 0);
    }
    return out;
}

// The old list is emptied first, so a value that is no array object clears the filters. Elements
// without a filter are skipped, the others are cloned in order, and the first clone the list does
// not accept ends the reading.
void readFilterArray(NativeCall& call, ScriptValue value, FilterList& out)
{
    out.clear();
    ScriptObject* array = value.isObject() ? value.object() : nullptr;
    if (!array)
        return;
    for (int32_t i = 0; i < array->length(); ++i) {
        ScriptValue element;
        array->getElement(i, element);
        if (const BitmapFilter* f = filterOf(element.content()))
            if (!out.appendClone(*f))
                return;
    }
    (void)call;
}

// The pointer still belongs to the object, so callers clone it to keep it. The kind is the only
// evidence behind the cast: an object may carry a kind in this range only while its native data is
// a BitmapFilter.
BitmapFilter* filterOf(ScriptValue value)
{
    ScriptObject* object = value.isObject() ? value.object() : nullptr;
    if (!object || object->kind() < kKindFirstFilter || object->kind() > kKindLastFilter)
        return nullptr;
    return reinterpret_cast<BitmapFilter*>(object->native()->nativeData);
}

// The name is interned with the calling movie's version, so the lookup follows that movie's rules.
ScriptValue member(NativeCall& call, ScriptObject* object, const char* name)
{
    return call.services->getMember(object, call.host->nameTable()->internName(name, call.version()));
}

// On failure out is left untouched, so the caller supplies the fallback. Coordinates are cut
// toward zero: 2.9 becomes 2 and -2.9 becomes -2.
bool readPoint(NativeCall& call, ScriptValue value, Point& out)
{
    ScriptObject* o = value.isObject() ? value.object() : nullptr;
    if (!o)
        return false;
    const ScriptValue x = member(call, o, "x"), y = member(call, o, "y");
    if (x.isUndefined() || y.isUndefined())
        return false;
    out.x = doubleToInt32(std::trunc(x.toNumber(call.host)));
    out.y = doubleToInt32(std::trunc(y.toNumber(call.host)));
    return true;
}

namespace {

// False, with out untouched, unless the value is an object with all four members defined.
bool readRectEdges(NativeCall& call, ScriptValue value, Rect& out, bool fromWholeCorner)
{
    ScriptObject* o = value.isObject() ? value.object() : nullptr;
    if (!o)
        return false;
    const ScriptValue x = member(call, o, "x"), y = member(call, o, "y");
    const ScriptValue w = member(call, o, "width"), h = member(call, o, "height");
    if (x.isUndefined() || y.isUndefined() || w.isUndefined() || h.isUndefined())
        return false;
    // NaN becomes 0. The limits keep the conversion inside int32 and also let the difference of
    // two edges fit.
    auto cut = [](double v) { return std::isnan(v) ? 0 : int32_t(std::clamp(std::trunc(v), -0x3FFFFFF * 1.0, 0x3FFFFFF * 1.0)); };
    const double xv = x.toNumber(call.host), yv = y.toNumber(call.host);
    out.xmin = cut(xv);
    out.ymin = cut(yv);
    // The far edges are the width and height added to the corner as read, or to the
    // corner already made whole (a NaN corner counting as 0 there).
    out.xmax = cut(w.toNumber(call.host) + (fromWholeCorner ? double(out.xmin) : xv));
    out.ymax = cut(h.toNumber(call.host) + (fromWholeCorner ? double(out.ymin) : yv));
    // One negative side collapses both: width -5 with height 10 gives an empty rectangle at the
    // corner, and the read still counts as successful.
    if (out.xmax < out.xmin || out.ymax < out.ymin)
        out.xmax = out.xmin, out.ymax = out.ymin;
    return true;
}

}  // namespace

bool readRect(NativeCall& call, ScriptValue value, Rect& out)
{
    return readRectEdges(call, value, out, false);
}

bool readRectFromWholeCorner(NativeCall& call, ScriptValue value, Rect& out)
{
    return readRectEdges(call, value, out, true);
}

// The tests run from the exact types to the general one, so only values not settled earlier are
// converted to a number, where 0 and NaN are false.
bool toBoolean(NativeCall& call, ScriptValue value)
{
    if (value.isBoolean())
        return value.booleanValue();
    if (value.isUndefined() || value.isNull())
        return false;
    if (value.isObject())
        return true;
    // From version 7 a string is true when it has any characters; before that it is judged as a
    // number. The string "0" is therefore true in version 7 and false in version 6.
    if (value.isString() && call.version() >= 7) {
        char* text = call.toText(value);
        const bool nonEmpty = text && *text;
        textFree(text);
        return nonEmpty;
    }
    const double n = value.toNumber(call.host);
    return n != 0 && !std::isnan(n);
}

// Walks the class path from the global object, makes an object, links it to the class's prototype
// and runs the class on it. The result of that call is not used: the object made here is returned.
ScriptObject* construct(NativeCall& call, const char* path, const ScriptValue* args, uint32_t count)
{
    // Null path: a BitmapData object.
    const char* full = path ? path : "display.BitmapData";
    ScriptObject* at = call.services->global();
    ScriptValue step = ScriptValue();
    std::string rest = std::string("vexil.") + full;
    size_t start = 0;
    // "geom.Point" is looked up as vexil, then geom, then Point. A step that is no object ends the
    // walk with at null; otherwise at is the class and step the same class as a value, used for
    // the constructor slot below.
    while (at) {
        const size_t dot = rest.find('.', start);
        step = member(call, at, rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str());
        at = step.isObject() ? step.object() : nullptr;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // A class the movie replaced by something that is no object makes nothing.
    if (path && !at)
        return nullptr;
    ScriptObject* object = call.host->newObject(4);
    if (!object)
        return nullptr;
    // Reached without a class only for the null path, where the object is still returned, with no
    // prototype set, for the caller to attach its bitmap.
    if (at) {
        ScriptValue proto = member(call, at, "prototype");
        object->setProto(proto, 0);
        object->setSlot(call.host->nameTable()->internName("constructor", call.version()), step, 0);
        if (path)
            call.host->callFunction(at, object, args, count);
    }
    return object;
}

// The template argument has to equal the id it is registered under, because it selects both the
// table row and the filter that makeFilter creates.
void install()
{
    NativeRegistry::installDispatcher(1100, dispatchBitmapData);
    NativeRegistry::installDispatcher(1101, dispatchClass<1101>);
    NativeRegistry::installDispatcher(1102, dispatchClass<1102>);
    NativeRegistry::installDispatcher(1103, dispatchClass<1103>);
    NativeRegistry::installDispatcher(1107, dispatchClass<1107>);
    NativeRegistry::installDispatcher(1108, dispatchClass<1108>);
    NativeRegistry::installDispatcher(1109, dispatchClass<1109>);
    NativeRegistry::installDispatcher(1110, dispatchClass<1110>);
    NativeRegistry::installDispatcher(1111, dispatchClass<1111>);
    NativeRegistry::installDispatcher(1112, dispatchClass<1112>);
}

} // namespace BitmapEffectNatives
} // namespace vx
