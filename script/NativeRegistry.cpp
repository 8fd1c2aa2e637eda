/*
 * Connects numeric native class ids to the C++ dispatchers that serve them, and makes and runs the
 * script functions built on them. A dispatcher is looked up once, when makeNativeFunction creates
 * a function; the function then carries the dispatcher and its member index, and callNative reads
 * both back to fill a NativeCall. The natives here let scripts make such functions singly, hang a
 * whole list of them on an object, and change slot attributes. Links to classes are found through
 * the global object, so a class has to exist there before makeInstanceOf can link anything to it.
 */
#include "script/NativeRegistry.h"

#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/NumberText.h"
#include "script/SecurityNatives.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vx {

namespace {

// Classes whose natives other parts of the player serve; until they are linked in, their
// members return undefined.
void pendingNatives(NativeCall&) {}

// findDispatcher takes the first entry with a matching id, so an id must appear once. A pending
// entry differs from a missing one: its dispatcher is not null, so functions of that class can
// still be made and called. Adding or removing an entry means changing the count in the assertion
// below.
constexpr NativeClassEntry kClassTable[] = {
    {1, NativeRegistry::setPropFlags},
    {2, NativeRegistry::isConstructing},
    {3, Conversions::dispatchNative},
    {4, NativeRegistry::dispatchNative},
    {5, pendingNatives},      // Mouse
    {9, pendingNatives},      // updateAfterEvent
    {11, pendingNatives},     // capabilities query
    {12, SystemSecurity::dispatchNative},
    {13, pendingNatives},     // System.IME
    {14, pendingNatives},     // ExternalInterface
    {100, GlobalFunctions::dispatchNative},
    {101, ObjectNatives::dispatchNative},
    {102, StringNatives::dispatchCase},
    {103, pendingNatives},    // Date
    {104, pendingNatives},    // TextField
    {105, pendingNatives},    // Button
    {106, NumberNatives::dispatchNative},
    {107, BooleanNatives::dispatchNative},
    {110, pendingNatives},    // TextFormat
    {111, pendingNatives},    // PrintJob
    {112, pendingNatives},    // MovieClipLoader
    {113, pendingNatives},    // StyleSheet
    {200, MathNatives::dispatchNative},
    {250, pendingNatives},    // intervals
    {251, StringNatives::dispatchNative},
    {252, ArrayNatives::dispatchNative},
    {253, pendingNatives},    // XMLNode, XML, LoadVars
    {300, pendingNatives},    // XML tokenizer
    {301, pendingNatives},    // loading
    {400, pendingNatives},    // XMLSocket
    {500, pendingNatives},    // Sound
    {600, pendingNatives},    // Selection
    {666, pendingNatives},    // Stage
    {667, pendingNatives},    // Video
    {700, pendingNatives},    // Color
    {800, pendingNatives},    // Key
    {900, MovieClipNatives::dispatchNative},
    {901, pendingNatives},    // MovieClip drawing
    {1066, pendingNatives},   // System.setClipboard
    {1067, pendingNatives},   // TextSnapshot
    {1100, pendingNatives},   // BitmapData
    {1101, pendingNatives},   // DropShadowFilter
    {1102, pendingNatives},   // BlurFilter
    {1103, pendingNatives},   // GlowFilter
    {1105, pendingNatives},   // ColorTransform
    {1106, pendingNatives},   // Transform
    {1107, pendingNatives},   // BevelFilter
    {1108, pendingNatives},   // gradient filters
    {1109, pendingNatives},   // ConvolutionFilter
    {1110, pendingNatives},   // ColorMatrixFilter
    {1111, pendingNatives},   // DisplacementMapFilter
    {1112, pendingNatives},   // BitmapFilter
    {1999, pendingNatives},   // Accessibility
    {2100, pendingNatives},   // NetConnection
    {2101, pendingNatives},   // NetStream
    {2102, pendingNatives},   // Camera
    {2104, pendingNatives},   // Microphone
    {2106, pendingNatives},   // SharedObject
    {2107, pendingNatives},   // settings
    {2150, pendingNatives},   // TextRenderer
    {2151, pendingNatives},   // TextRenderer (unbound)
    {2198, pendingNatives},   // RemoteLSOUsage
    {2200, pendingNatives},   // LocalConnection
    {2201, pendingNatives},   // Product
    {2204, pendingNatives},   // FileReference
    {2205, pendingNatives},   // FileReferenceList
    {2341, pendingNatives},   // local bridge
};
static_assert(sizeof(kClassTable) / sizeof(kClassTable[0]) == 67, "the native class table has 67 classes");

// The low 32 bits of the number truncated through a 64-bit integer (NaN, infinities and
// out-of-range values give 0).
uint32_t lowBitsOfNumber(double x)
{
    // The bound is 2 to the 63rd; converting anything beyond it to int64_t is undefined in C++.
    // The comparison is negated so that NaN, which fails every ordering test, is caught as well.
    if (!(std::fabs(x) < 9.2233720368547758e18))
        return 0;
    // The fraction is dropped first, then the high half: 4294967301.7 becomes 4294967301 and then
    // 5, and -1 becomes 4294967295.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

ScriptValue internName(ScriptHost* host, const char* name, int32_t version)
{
    return host->nameTable()->internName(name, version);
}

void changeSlotAttributes(PropertySlot* slot, uint32_t setMask, uint32_t clearMask)
{
    // Clear first, then set: a bit in both masks ends up set.
    slot->clearAttributes(clearMask);
    if (setMask)
        slot->addAttributes(setMask);
}

}  // namespace

ScriptObject* nativeThisObject(NativeCall& call)
{
    return call.host->toObject(call.thisValue);
}

// Gives the built-in table alone; dispatchers added by installDispatcher are not in it.
const NativeClassEntry* NativeRegistry::classTable(uint32_t& count)
{
    count = sizeof(kClassTable) / sizeof(kClassTable[0]);
    return kClassTable;
}

namespace {
struct InstalledDispatcher {
    uint32_t classId;
    NativeDispatcher dispatcher;
};
constexpr size_t kMaxInstalled = 16;
InstalledDispatcher g_installed[kMaxInstalled];
// How many entries of g_installed are filled. It is raised only after the new entry is written,
// because findDispatcher reads the list without the lock.
std::atomic<size_t> g_installedCount{0};
}  // namespace

void NativeRegistry::installDispatcher(uint32_t classId, NativeDispatcher dispatcher)
{
    static std::mutex lock;
    // Installers take turns, or two of them could read the same count and write to the same entry.
    std::lock_guard<std::mutex> hold(lock);
    const size_t n = g_installedCount.load();
    // Installing an id again replaces the dispatcher in its entry, so the list holds an id once
    // and uses no further room.
    for (size_t i = 0; i < n; ++i)
        if (g_installed[i].classId == classId) {
            g_installed[i].dispatcher = dispatcher;
            return;
        }
    // With 16 different ids installed, another new id is not stored, and the caller gets no sign
    // of it.
    if (n < kMaxInstalled) {
        g_installed[n] = {classId, dispatcher};
        g_installedCount.store(n + 1);
    }
}

NativeDispatcher NativeRegistry::findDispatcher(uint32_t classId)
{
    // The installed list is searched first, so an installed dispatcher takes the place of the
    // built-in one, pending entries included.
    const size_t installed = g_installedCount.load();
    for (size_t i = 0; i < installed; ++i)
        if (g_installed[i].classId == classId)
            return g_installed[i].dispatcher;
    for (const NativeClassEntry& entry : kClassTable)
        if (entry.classId == classId)
            return entry.dispatcher;
    return nullptr;
}

// Links object to the class that the global object holds under name: the class becomes its
// constructor, and the class's prototype its __proto__. When the global object, the class or its
// prototype slot is missing, the object is left as it was. hideProto additionally marks __proto__
// with kHiddenBelow6, as is done for native functions but not for wrapper objects.
void NativeRegistry::makeInstanceOf(ScriptHost* host, NativeServices* services, ScriptObject* object,
                                    const char* name, bool hideProto)
{
    ScriptObject* global = services ? services->global() : nullptr;
    if (!global || !object)
        return;
    PropertySlot* classSlot = global->findSlotExact(internName(host, name, 8));
    if (!classSlot || !classSlot->value.isObject())
        return;
    ScriptObject* classObject = classSlot->value.object();
    PropertySlot* protoSlot = classObject->findSlotExact(internName(host, "prototype", 8));
    if (!protoSlot)
        return;
    ScriptValue classValue = ScriptValue::fromPointer(classObject, kTypeObject);
    object->setSlot(internName(host, "constructor", 8), classValue, kDontEnum | kDontDelete | kForceStore);
    object->setSlot(internName(host, "__proto__", 8), protoSlot->value,
                    kDontEnum | kDontDelete | kForceStore | (hideProto ? uint32_t(kHiddenBelow6) : 0u));
}

void NativeRegistry::makeNativeFunction(ScriptHost* host, NativeServices* services, uint32_t classId,
                                        int32_t memberIndex, bool constructorForm, ScriptValue& out)
{
    // An id without a dispatcher leaves out untouched, so a caller that passed an undefined value
    // keeps undefined.
    NativeDispatcher dispatcher = findDispatcher(classId);
    if (!dispatcher)
        return;
    ScriptObject* function = host->newObject(0);
    if (!function)
        return;
    // Set before the prototype is built, because the prototype's constructor slot stores this
    // value.
    out = ScriptValue::fromPointer(function, kTypeObject);
    if (constructorForm) {
        if (ScriptObject* prototype = host->newObject(0)) {
            makeInstanceOf(host, services, prototype, "Object", false);
            // Has to follow makeInstanceOf, which stores Object as the constructor; here the new
            // function takes that place.
            prototype->setSlot(internName(host, "constructor", 8), out, kDontEnum | kDontDelete);
            function->setSlot(internName(host, "prototype", 8), ScriptValue::fromPointer(prototype, kTypeObject),
                              kDontEnum | kDontDelete);
        }
    }
    // The function keeps this dispatcher from now on: installing another for the class later
    // affects only functions made afterwards. The member index goes into the native data, where
    // callNative finds it.
    function->setNativeDispatcher(dispatcher);
    function->setNativeData(memberIndex);
    makeInstanceOf(host, services, function, "Function", true);
}

// Takes a class id and a member index and returns the function for them. Called as member 1 it
// also gives the function a prototype object, for use as a constructor.
void NativeRegistry::nativeFunctionBuiltin(NativeCall& call)
{
    if (call.argc != 2)
        return;
    uint32_t classId = lowBitsOfNumber(call.args[0].toNumber(call.host));
    int32_t member = static_cast<int32_t>(lowBitsOfNumber(call.args[1].toNumber(call.host)));
    makeNativeFunction(call.host, call.services, classId, member, call.memberIndex == 1, call.result);
}

// Arguments are the object, a class id, a comma-separated list of names and an optional first
// member index. Member 0 stores one function per name; member 1 adds a property per name, with a
// getter and a setter at successive indexes. From index 0, "x,y" gives members 0 and 1 as
// functions, or the pairs 0/1 and 2/3 as properties.
void NativeRegistry::dispatchNative(NativeCall& call)
{
    if (call.memberIndex != 0 && call.memberIndex != 1)
        return;
    if (call.argc < 3)
        return;
    ScriptObject* object = call.host->toObject(call.args[0]);
    if (!object)
        return;
    uint32_t classId = static_cast<uint32_t>(call.args[1].toInteger(call.host));
    char* names = call.toText(call.args[2]);
    if (!names)
        return;
    int32_t index = call.argc > 3 ? call.args[3].toInteger(call.host) : 0;
    int32_t version = call.version();
    const char* piece = names;
    for (;;) {
        const char* comma = std::strchr(piece, ',');
        size_t length = comma ? size_t(comma - piece) : std::strlen(piece);
        uint32_t flags = 0;
        const char* name = piece;
        if (length > 0) {
            // A leading 6, 7 or 8 is no part of the name but selects its visibility flag: "6foo"
            // stores foo with kHiddenBelow6. Other digits stay in the name.
            switch (piece[0]) {
            case '6': flags = kHiddenBelow6; break;
            case '7': flags = kHiddenBelow7; break;
            case '8': flags = kHiddenBelow8; break;
            default: break;
            }
            if (flags) {
                ++name;
                --length;
            }
        }
        // The piece may end at a comma rather than a zero byte, and internName needs a terminated
        // text. When memory runs out the loop ends, and names already stored stay on the object.
        char* copy = static_cast<char*>(textAlloc(length + 1));
        if (!copy)
            break;
        std::memcpy(copy, name, length);
        copy[length] = 0;
        ScriptValue atom = length ? internName(call.host, copy, version) : ScriptValue::undefined();
        textFree(copy);
        if (call.memberIndex == 0) {
            ScriptValue function;
            makeNativeFunction(call.host, call.services, classId, index, false, function);
            if (atom.isValidName())
                object->setSlot(atom, function, flags);
            // Advances for an empty piece too, so a list can skip a member: "a,,b" from 10 puts b
            // at 12. The addition is unsigned because signed overflow is undefined, and the start
            // index comes from script.
            index = static_cast<int32_t>(static_cast<uint32_t>(index) + 1);
        } else {
            ScriptValue getter;
            ScriptValue setter;
            makeNativeFunction(call.host, call.services, classId, index, false, getter);
            makeNativeFunction(call.host, call.services, classId,
                               static_cast<int32_t>(static_cast<uint32_t>(index) + 1), false, setter);
            if (atom.isValidName())
                object->addProperty(atom, getter, setter, flags);
            index = static_cast<int32_t>(static_cast<uint32_t>(index) + 2);
        }
        if (!comma)
            break;
        piece = comma + 1;
    }
    textFree(names);
}

// Arguments are the object, the names (or null), the bits to set and optionally the bits to clear.
void NativeRegistry::setPropFlags(NativeCall& call)
{
    if (call.memberIndex != 0 || call.argc < 3)
        return;
    ScriptObject* object = call.host->toObject(call.args[0]);
    if (!object)
        return;
    // Only the low 16 bits of either mask count, so -1 acts as 0xFFFF and higher attribute bits
    // are out of reach from here.
    uint32_t setMask = static_cast<uint32_t>(call.args[2].toInteger(call.host)) & 0xFFFF;
    uint32_t clearMask = call.argc > 3 ? static_cast<uint32_t>(call.args[3].toInteger(call.host)) & 0xFFFF : 0;
    // With both masks 0 no attribute changes, and the names argument is not looked at.
    if (setMask == 0 && clearMask == 0) {
        object->setArrayLength(0, true);
        return;
    }
    // Null in place of the names applies the masks to every slot the iterator yields.
    if (call.args[1].isNull()) {
        SlotIterator slots(object, false);
        while (PropertySlot* slot = slots.next())
            changeSlotAttributes(slot, setMask, clearMask);
        return;
    }
    char* names = call.toText(call.args[1]);
    if (!names)
        return;
    char* piece = names;
    for (;;) {
        // The text is this call's own copy, so each comma can be overwritten to end the piece in
        // place. Unlike in dispatchNative a leading digit is part of the name, and names without a
        // slot are passed over.
        char* comma = std::strchr(piece, ',');
        if (comma)
            *comma = 0;
        if (PropertySlot* slot = object->findSlotByName(piece))
            changeSlotAttributes(slot, setMask, clearMask);
        if (!comma)
            break;
        piece = comma + 1;
    }
    textFree(names);
}

void NativeRegistry::isConstructing(NativeCall& call)
{
    if (call.memberIndex != 0)
        return;
    call.result.setBoolean(call.services && call.services->constructingRun());
}

// False means that function is null or has no dispatcher; nothing ran and out is unchanged. True
// says only that the dispatcher was called, not that the native accepted its arguments.
bool NativeRegistry::callNative(ScriptHost* host, NativeServices* services, ScriptObject* function,
                                ScriptValue thisValue, const ScriptValue* arguments, int32_t count,
                                bool constructing, Timeline* caller, ScriptValue& out)
{
    NativeDispatcher dispatcher = function ? function->native()->dispatcher : nullptr;
    if (!dispatcher)
        return false;
    NativeCall call;
    call.host = host;
    call.services = services;
    call.callerTimeline = caller;
    call.argc = count;
    // The native sees the caller's own array, so writing to an argument would change the caller's
    // value.
    call.args = const_cast<ScriptValue*>(arguments);
    call.constructing = constructing ? 1 : 0;
    call.thisValue = thisValue;
    call.memberIndex = static_cast<int32_t>(function->native()->nativeData);
    dispatcher(call);
    // A constructor call yields the this value as the native left it, and whatever the native put
    // into result is dropped.
    out = constructing ? call.thisValue : call.result;
    return true;
}

}  // namespace vx
