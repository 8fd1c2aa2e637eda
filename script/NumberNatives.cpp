// Number (class 106), Boolean (class 107) and Math with isNaN and isFinite (class 200).

#include "runtime/Numeric.h"
#include "script/NativeClasses.h"
#include "script/NumberText.h"

#include <cmath>

namespace vx {

namespace {

// The process-wide generator of Math.random.
Random& randomGenerator()
{
    // Built on the first call and kept for the life of the process, so all callers draw from one
    // running sequence.
    static Random generator;
    return generator;
}

}  // namespace

// Member 2 is both the conversion and the constructor, told apart by the constructing flag;
// members 0 and 1 read the number back from a Number object and leave the result untouched for any
// other this value.
void NumberNatives::dispatchNative(NativeCall& call)
{
    // A plain call yields a primitive and needs no this object, so it is handled before the lookup
    // below can return early.
    if (call.memberIndex == 2 && !call.constructing) {
        call.result.setDouble(call.host, call.argc > 0 ? call.args[0].toNumber(call.host) : 0.0);
        return;
    }
    ScriptObject* object = nativeThisObject(call);
    if (!object)
        return;
    switch (call.memberIndex) {
    case 2:
        setNumberObject(object, call.argc > 0 ? call.args[0].toNumber(call.host) : 0.0);
        break;
    case 0:
    case 1: {
        // For this kind the native data is a pointer to the stored double, so it must be tested
        // for zero before it is dereferenced.
        if (object->kind() != kKindNumber || !object->native()->nativeData)
            return;
        double x = *reinterpret_cast<const double*>(object->native()->nativeData);
        if (call.memberIndex == 0) {
            call.result.setDouble(call.host, x);
            return;
        }
        // The radix is the argument truncated toward zero: one past 2^32 is no small radix.
        const double radix = call.argc > 0 ? std::trunc(call.args[0].toNumber(call.host)) : 10.0;
        // The range test is made on the double, before the cast: 16.9 gives 16, while 4294967312
        // (2^32 + 16) and NaN fail it and fall back to 10.
        setRadixText(call, x, radix >= 2 && radix <= 36 ? int32_t(radix) : 10);
        break;
    }
    default:
        break;
    }
}

// Unlike Number, the native data here is the value itself, 0 or 1, so zero means false and the
// kind test alone guards the reads.
void BooleanNatives::dispatchNative(NativeCall& call)
{
    if (call.memberIndex == 2 && !call.constructing) {
        // Without an argument the result stays as the caller set it, whereas the constructor form
        // stores false.
        if (call.argc > 0)
            call.result.setBoolean(nativeToBoolean(call, call.args[0]));
        return;
    }
    ScriptObject* object = nativeThisObject(call);
    if (!object)
        return;
    switch (call.memberIndex) {
    case 2:
        object->setKind(kKindBoolean);
        object->setNativeData(call.argc > 0 && nativeToBoolean(call, call.args[0]) ? 1 : 0);
        break;
    case 0:
        if (object->kind() == kKindBoolean)
            call.result.setBoolean(object->native()->nativeData != 0);
        break;
    case 1:
        if (object->kind() == kKindBoolean)
            call.setResultText(object->native()->nativeData ? "true" : "false");
        break;
    default:
        break;
    }
}

void MathNatives::dispatchNative(NativeCall& call)
{
    // Both arguments are converted before the switch, even for members that ignore them. A missing
    // one becomes NaN, so isNaN() is true and isFinite() is false.
    double x = call.argc > 0 ? call.args[0].toNumber(call.host) : makeNaN();
    double y = call.argc > 1 ? call.args[1].toNumber(call.host) : makeNaN();
    double r;
    switch (call.memberIndex) {
    case 0: r = std::fabs(x); break;
    case 1:
        // Only an empty call gives the infinity; with a single argument y is NaN, and so is the
        // result.
        if (call.argc == 0) r = makeInfinity();
        else if (std::isnan(x) || std::isnan(y)) r = makeNaN();
        else r = x < y ? x : y;
        break;
    case 2:
        if (call.argc == 0) r = -makeInfinity();
        else if (std::isnan(x) || std::isnan(y)) r = makeNaN();
        else r = x > y ? x : y;
        break;
    case 3: r = std::sin(x); break;
    case 4: r = std::cos(x); break;
    case 5: r = std::atan2(x, y); break;
    case 6: r = std::tan(x); break;
    case 7: r = std::exp(x); break;
    case 8: r = std::log(x); break;
    case 9: r = std::sqrt(x); break;
    case 10: r = roundHalfUp(x); break;
    // The factor is 2^-31: a draw of 2^30 gives 0.5.
    case 11: r = randomGenerator().next() * 4.656612873077393e-10; break;
    case 12: r = std::floor(x); break;
    case 13: r = std::ceil(x); break;
    case 14: r = std::atan(x); break;
    // The arc sine comes from the triangle with hypotenuse 1: x = 1 gives atan2(1, 0), a quarter
    // turn. A NaN x passes the range test and stays NaN through atan2.
    case 15: r = std::fabs(x) > 1 ? makeNaN() : std::atan2(x, std::sqrt(1 - x * x)); break;
    case 16: r = std::fabs(x) > 1 ? makeNaN() : std::atan2(std::sqrt(1 - x * x), x); break;
    case 17: r = scriptPow(x, y); break;
    case 18: call.result.setBoolean(std::isnan(x)); return;
    case 19: call.result.setBoolean(std::isfinite(x)); return;
    // Must return, not break, because r has no value here.
    default: return;
    }
    call.result.setDouble(call.host, r);
}

}  // namespace vx
