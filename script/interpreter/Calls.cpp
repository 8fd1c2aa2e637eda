#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "movie/records/SecurityContext.h"
#include "platform/StackBounds.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// ======================================================================================
// Functions and calls
// ======================================================================================

ScriptFunction* Interpreter::defineFunction(Frame& f, const uint8_t* payload, uint32_t length, bool newStyle,
                                            uint32_t bodyStart, uint32_t& bodyEnd, std::string& name)
{
    const uint8_t* p = payload;
    const uint8_t* end = payload + length;
    const char* text = readText(p, end);
    if (!text)
        return nullptr;
    name = text;
    const uint8_t* definition = p;
    // Find the body size: the payload's last two bytes.
    if (end - p < 2)
        return nullptr;
    uint32_t bodySize = readU16(end - 2);
    if (uint64_t(bodyStart) + bodySize > f.length)
        return nullptr;
    bodyEnd = bodyStart + bodySize;
    ScriptFunction* function = ScriptFunction::create(m_gc);
    if (!function)
        return nullptr;
    m_host->stampContexts(function);
    uint32_t definitionLength = static_cast<uint32_t>(end - definition) + bodySize;
    function->define(definition, definitionLength, newStyle, f.pool, f.scope, f.version);
    // The function keeps the bytes it points into: those of the function it is defined in,
    // else those of the movie that holds the running block, else a copy of its own.
    if (f.function && f.function->bytesOwner())
        function->keepBytes(f.function->bytesOwner());
    else if (std::shared_ptr<const uint8_t> owner = m_player->bytesOwner(f.target, definition))
        function->keepBytes(std::move(owner));
    else
        function->keepPrivateCopy();
    // The function's prototype object, whose constructor is the function.
    m_player->attachClass(function, "Function");
    if (ScriptObject* prototype = m_host->newObject(4)) {
        m_player->attachClass(prototype, "Object");
        ScriptValue fv = ScriptValue::fromPointer(function, kTypeObject);
        ScriptValue pv = ScriptValue::fromPointer(prototype, kTypeObject);
        prototype->setSlot(intern("constructor"), fv, kDontEnum | kDontDelete);
        function->setSlot(intern("prototype"), pv, kDontEnum | kDontDelete);
    }
    return function;
}

bool Interpreter::popArguments(uint32_t& count, ScriptValue*& arguments, ScriptValue*& block, ScriptValue* local)
{
    // An argument count beyond the stack takes what the stack holds.
    count = std::min(count, m_stack.count());
    block = nullptr;
    arguments = nullptr;
    if (count == 0)
        return true;
    if (count <= kLocalArguments) {
        // A few arguments stay on the machine stack (scanned by the collector).
        for (uint32_t i = 0; i < count; ++i)
            local[i] = m_stack.pop();
        arguments = local;
        return true;
    }
    block = static_cast<ScriptValue*>(m_gc->alloc(count * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
    if (!block) {
        for (uint32_t i = 0; i < count; ++i)
            m_stack.drop();
        count = 0;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ScriptValue v = m_stack.pop();
        block[i] = v;
        GC::recordStore(&block[i], v.word);
    }
    arguments = block;
    return true;
}

ScriptObject* Interpreter::methodOf(ScriptObject* object, ScriptValue name, ScriptObject** foundIn)
{
    bool found = false;
    ScriptValue value = getMember(object, name, kSearchResolve, &found, foundIn);
    const SecurityContext* own = object ? object->securityContext() : nullptr;
    if (found || !own || !own->content)
        return toObject(value);
    // Loaded content: what the loading movie may not see is looked for with no movie's
    // context, and taken only when it is a function the sandbox copied into that content.
    SecurityContext* saved = m_host->suspendSecurity();
    value = getMember(object, name, kSearchResolve, &found, foundIn);
    m_host->restoreSecurity(saved);
    ScriptObject* function = found ? toObject(value) : nullptr;
    const SecurityContext* made = function ? function->securityContext() : nullptr;
    if (isFunctionObject(function) && made && made->copy)
        return function;
    getMember(object, name, kSearchResolve, nullptr, foundIn);
    if (foundIn)
        *foundIn = nullptr;
    return nullptr;
}

ScriptValue Interpreter::call(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                              uint32_t count)
{
    return callFrom(function, thisObject, CallObject{thisObject, nullptr}, arguments, count);
}

ScriptValue Interpreter::callFrom(ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                                  const ScriptValue* arguments, uint32_t count, bool constructing)
{
    if (!function || m_aborted)
        return ScriptValue::undefined();
    // While an exception thrown by an earlier call waits for the script whose action made
    // these calls, further calls end at once, as a thrown-into thread would.
    Frame* calling = m_frame && m_frame->code ? m_frame : nullptr;
    if (calling && calling->pending == FramePending::Exception)
        return ScriptValue::undefined();
    if (m_nesting + 1 >= kMaxNesting) {
        abort(StopReason::Nesting);
        return ScriptValue::undefined();
    }
    bool outermost = m_nesting == 0;
    if (outermost && !m_runOpen) {
        m_runStartActions = m_actionsRun;
        m_startTime = m_player->clockMs();
        m_actionCounter = 0;
    }
    ++m_nesting;
    ScriptValue result;
    ScriptValue globalRegisters[kGlobalRegisters];
    Frame host;
    host.registers = globalRegisters;
    host.registerCount = kGlobalRegisters;
    host.version = frameVersion();
    host.caller = m_frame;
    Frame* saved = m_frame;
    bool threw = false;
    if (constructing) {
        ScriptObject* made = construct(host, function, arguments, count, threw);
        result = made ? ScriptValue::fromPointer(made, kTypeObject) : ScriptValue::undefined();
    } else {
        threw = !invoke(host, function, thisObject, callObject, arguments, count, false, result);
    }
    if (threw) {
        // An exception nobody caught goes on into the script whose action made this call
        // (through a native: call or apply, a getter or setter, a watcher, a conversion, a
        // sort's compare function); that script takes it up once the action is done. A call
        // the player makes on its own drops it.
        if (calling)
            calling->pending = FramePending::Exception;
        else
            m_exceptions.drop();
        result = ScriptValue::undefined();
    }
    m_frame = saved;
    --m_nesting;
    return result;
}

bool Interpreter::invoke(Frame& caller, ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                         const ScriptValue* arguments, uint32_t count, bool constructing, ScriptValue& result)
{
    result = ScriptValue::undefined();
    if (!function || m_aborted)
        return true;
    // The call's target: the clip whose method is called, else the caller's current target.
    // Calls that native code makes have none.
    ScriptObject* target = !caller.code                                   ? nullptr
                           : callObject.object && callObject.object->clip() ? callObject.object
                                                                            : currentTarget(caller);
    if (ScriptFunction* scripted = function->asScriptFunction(); scripted && scripted->definition()) {
        const bool entered = m_player->enterCallContext(function);
        const bool ran = runFunction(scripted, thisObject, callObject, target, arguments, count, constructing, result);
        if (entered)
            m_player->leaveCallContext();
        return ran;
    }
    if (function == m_argumentsGetter || function == m_argumentsSetter) {
        result = argumentsAccess(function == m_argumentsSetter, arguments, count);
        return true;
    }
    // A native resolves the paths it is given from the calling code's timeline (its current
    // target), not from the clip whose method it is.
    ScriptObject* calling = caller.code ? currentTarget(caller) : nullptr;
    if (m_player->callNative(function, thisObject, arguments, count, constructing,
                             calling ? calling->clip() : nullptr, result))
        return true;
    // A plain callable object of the host (test doubles, natives not yet registered).
    if (function->isFunction())
        result = m_host->callFunction(function, thisObject, arguments, count);
    return true;
}

// Each call of a script function runs on the machine stack of the calling one. The lowest
// address a call may begin at leaves a quarter of the thread's stack (at least 256 KB, at
// most half of it) to the natives, conversions and host calls of the deepest function, so
// that a recursion limit raised by the movie stops the recursion before the stack ends.
static bool machineStackLow()
{
    thread_local const uintptr_t floor = [] {
        uintptr_t low = 0, high = 0;
        if (!platform::currentThreadStack(low, high) || high <= low)
            return uintptr_t(0);
        const uintptr_t size = high - low;
        return low + std::min(std::max<uintptr_t>(size / 4, 256 * 1024), size / 2);
    }();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

bool Interpreter::runFunction(ScriptFunction* function, ScriptObject* thisObject, CallObject callObject,
                              ScriptObject* callTarget, const ScriptValue* arguments, uint32_t count,
                              bool constructing, ScriptValue& result)
{
    if (m_threads >= m_maxRecursion || m_nesting >= m_maxRecursion || machineStackLow()) {
        abort(StopReason::Recursion);
        return true;
    }
    const uint8_t* p = function->definition();
    const uint8_t* end = p + function->definitionLength();
    bool newStyle = function->isNewStyle();
    if (end - p < 2)
        return true;
    uint32_t parameterCount = readU16(p);
    p += 2;
    uint32_t registerCount = 0, flags = 0;
    if (newStyle) {
        if (end - p < 3)
            return true;
        registerCount = p[0];
        flags = readU16(p + 1);
        p += 3;
    }
    const uint8_t* parameters = p;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (newStyle && p++ >= end)
            return true;
        if (!readText(p, end))
            return true;
    }
    if (end - p < 2)
        return true;
    uint32_t bodySize = readU16(p);
    p += 2;
    if (static_cast<uint32_t>(end - p) < bodySize)
        return true;

    Frame f;
    f.code = p;
    f.length = bodySize;
    f.version = function->version();
    f.kind = constructing ? FrameKind::Construct : FrameKind::Call;
    f.pool = function->constantPool();
    f.function = function;
    f.thisObject = thisObject;
    f.caller = m_frame;
    f.scope = function->scopeChain();
    // The body's target clip. From version 6 the clip nearest in the defining scope chain,
    // else the call's target; below version 6 `this` when it is a live clip, else the call's
    // target, else the defining chain's clip. Without any clip: the far end of the chain.
    ScriptObject* definedIn = nullptr;
    ScriptObject* farEnd = nullptr;
    for (ScopeNode* node = f.scope; node; node = node->next()) {
        if (ScriptObject* object = scopeObject(m_host, node)) {
            if (!definedIn && object->clip())
                definedIn = object;
            farEnd = object;
        }
    }
    const bool older = f.version < 6;
    if (older && thisObject && thisObject->clip())
        f.target = thisObject;
    else if (older)
        f.target = callTarget ? callTarget : definedIn;
    else
        f.target = definedIn ? definedIn : callTarget;
    if (!f.target)
        f.target = farEnd;
    // Below version 6 a call sees its activation object, its target and `_global`; from 6
    // the activation object goes in front of the defining chain.
    if (older)
        f.scope = f.target ? pushScope(f.target, nullptr, 0, 0) : nullptr;
    ScriptValue globalRegisters[kGlobalRegisters];
    ScriptValue localRegisters[kLocalRegisters];  // undefined, on the scanned machine stack
    if (registerCount > 0 && registerCount <= kLocalRegisters) {
        f.registers = localRegisters;
        f.registerCount = registerCount;
    } else if (registerCount > 0) {
        f.registers = static_cast<ScriptValue*>(
            m_gc->alloc(registerCount * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
        if (!f.registers)
            return true;
        for (uint32_t i = 0; i < registerCount; ++i)
            f.registers[i] = ScriptValue::undefined();
        f.registerCount = registerCount;
    } else if (m_frame && m_frame->registers && m_frame->registerCount == kGlobalRegisters && !m_frame->function) {
        f.registers = m_frame->registers;
        f.registerCount = kGlobalRegisters;
    } else {
        f.registers = globalRegisters;
        f.registerCount = kGlobalRegisters;
    }

    // `this`, `arguments`, the parameters and `super`.
    // `this` as a value (a clip object becomes a movie-clip value), made when something
    // holds it.
    // `super` from version 6, when the call has an object.
    const bool wantSuper = (!newStyle || !(flags & 0x20)) && callObject.object && f.version >= 6;
    const bool wantThisValue = (!newStyle || (flags & 0x01) || !(flags & 0x02) || wantSuper);
    ScriptValue thisValue;
    if (wantThisValue)
        thisValue.setObject(thisObject);
    f.arguments = arguments;
    f.argumentCount = count;
    const bool wantArguments = !newStyle || !(flags & 0x08);
    ScriptObject* superObject = wantSuper ? makeSuper(thisValue, callObject) : nullptr;
    auto objectValue = [](ScriptObject* o) {
        ScriptValue v;
        v.setObject(o);
        return v;
    };
    if (!newStyle || function->needsActivationObject()) {
        f.activation = m_host->newObject(8);
        if (!f.activation)
            return true;
        if (!newStyle || !(flags & 0x02))
            f.activation->setSlot(intern("this"), thisValue, kDontEnum | kDontDelete);
        // `arguments` is a getter/setter pair: the Array is built only when it is read.
        if (wantArguments && !(newStyle && (flags & 0x04)) && argumentsAccessors())
            f.activation->installArgumentsAccessor(intern("arguments"), m_argumentsGetter, m_argumentsSetter);
        f.scope = pushScope(f.activation, f.scope, 0, 0);
    }
    // Parameters: into their registers, or named members of the activation object.
    const uint8_t* q = parameters;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        uint32_t reg = newStyle ? *q++ : 0;
        const char* name = readText(q, end);
        ScriptValue v = i < count ? arguments[i] : ScriptValue::undefined();
        if (reg != 0) {
            if (reg < f.registerCount) {
                f.registers[reg] = v;
                GC::recordStore(&f.registers[reg], v.word);
            }
        } else if (f.activation && name) {
            f.activation->setSlot(m_names->internName(name, f.version), v, 0);
        }
    }
    if (f.activation && superObject)
        f.activation->setSlot(intern("super"), objectValue(superObject), kDontEnum | kDontDelete);
    // Preloaded registers, in order from register 1.
    if (newStyle) {
        uint32_t r = 1;
        auto preload = [&](uint32_t flag, ScriptValue v) {
            if ((flags & flag) && r < f.registerCount) {
                f.registers[r] = v;
                GC::recordStore(&f.registers[r], v.word);
            }
            if (flags & flag)
                ++r;
        };
        preload(0x01, thisValue);
        if ((flags & 0x04) && wantArguments) {
            Frame* saved = m_frame;
            m_frame = &f;
            preload(0x04, argumentsObject(f));
            m_frame = saved;
        } else {
            preload(0x04, ScriptValue::undefined());
        }
        if (flags & 0x10)
            preload(0x10, objectValue(superObject));
        if (flags & 0x40) {
            // The root of the target's level (a lock-root clip stops the climb).
            ScriptValue root = objectValue(m_root);
            ScriptValue out;
            if (f.target && f.target->clip() && m_player->clipRelative(f.target, "_root", true, true, out) &&
                toObject(out))
                root = out;
            preload(0x40, root);
        }
        if (flags & 0x80) {
            // The target's parent clip, taking a register only when there is one.
            ScriptValue parent;
            if (f.target && f.target->clip() && m_player->clipRelative(f.target, "_parent", true, true, parent) &&
                toObject(parent))
                preload(0x80, parent);
        }
        if (flags & 0x100)
            preload(0x100, objectValue(m_global));
    }
    f.baseScope = f.scope;

    uint32_t depth = m_stack.count();
    Frame* saved = m_frame;
    m_frame = &f;
    ++m_threads;
    End end2 = execute(f);
    --m_threads;
    m_frame = saved;
    if (end2 == End::Throw) {
        m_stack.truncate(depth);
        return false;
    }
    if (end2 == End::Return && m_stack.count() > depth)
        result = m_stack.pop();
    m_stack.truncate(depth);
    return true;
}

ScriptObject* Interpreter::makeSuper(ScriptValue thisValue, CallObject callObject)
{
    // `super` reads from above the prototype it keeps. A version-7 look-up reported the
    // object just below the method's holder: the holder is kept, so a method inherited from
    // a grandparent reaches the grandparent's parent. Otherwise the prototype one above the
    // object is kept (for a call through a `super` value, one above the prototype that value
    // keeps, so each further `super` climbs one more level).
    ScriptObject* kept = nullptr;
    if (callObject.foundIn) {
        kept = callObject.foundIn->proto();
    } else if (callObject.object->kind() == kKindSuper) {
        ScriptObject* below = callObject.object->proto();
        kept = below ? below->proto() : nullptr;
    } else {
        kept = callObject.object->proto();
    }
    ScriptObject* superObject = m_host->newObject(2);
    if (!superObject)
        return nullptr;
    superObject->setKind(kKindSuper);
    if (kept)
        superObject->setProto(ScriptValue::fromPointer(kept, kTypeObject), 0);
    superObject->valueWord().assignInHeap(thisValue);
    return superObject;
}

namespace {

// The native behaviour of the `arguments` accessors runs inside the interpreter (which
// knows the running call); the dispatcher only makes the two objects callable.
void argumentsAccessorDispatch(NativeCall&) {}

}  // namespace

bool Interpreter::argumentsAccessors()
{
    if (m_argumentsGetter && m_argumentsSetter)
        return true;
    ScriptObject* getter = m_host->newObject(0);
    ScriptObject* setter = getter ? m_host->newObject(0) : nullptr;
    if (!getter || !setter)
        return false;
    getter->setNativeDispatcher(argumentsAccessorDispatch);
    setter->setNativeDispatcher(argumentsAccessorDispatch);
    setter->setNativeData(1);
    if (!getter->isFunction() || !setter->isFunction())
        return false;
    getter->addRef();
    setter->addRef();
    m_argumentsGetter = getter;
    m_argumentsSetter = setter;
    return true;
}

ScriptValue Interpreter::argumentsAccess(bool store, const ScriptValue* arguments, uint32_t count)
{
    // The accessors act on the innermost running call.
    if (!m_frame)
        return ScriptValue::undefined();
    if (store) {
        m_frame->argumentsValue = count ? arguments[0] : ScriptValue::undefined();
        return ScriptValue::undefined();
    }
    return argumentsObject(*m_frame);
}

ScriptValue Interpreter::argumentsObject(Frame& f)
{
    if (!f.argumentsValue.isNullOrUndefined())
        return f.argumentsValue;
    ScriptObject* array = m_host->newArray();
    if (!array)
        return ScriptValue::undefined();
    ScriptObject* caller = f.caller ? f.caller->function : nullptr;
    ScriptValue callee = f.function ? ScriptValue::fromPointer(f.function, kTypeObject) : ScriptValue::null();
    array->setSlot(intern("callee"), callee, kDontEnum | kDontDelete);
    array->setSlot(intern("caller"), caller ? ScriptValue::fromPointer(caller, kTypeObject) : ScriptValue::null(),
                   kDontEnum | kDontDelete);
    for (uint32_t i = 0; i < f.argumentCount; ++i)
        array->push(f.arguments[i], 0);
    f.argumentsValue = ScriptValue::fromPointer(array, kTypeObject);
    return f.argumentsValue;
}

bool Interpreter::instanceOf(ScriptValue value, ScriptValue constructorValue)
{
    ScriptObject* object = toObject(value);
    ScriptObject* constructor = toObject(constructorValue);
    if (!object || !constructor)
        return false;
    PropertySlot* slot = constructor->findSlotByAtom(intern("prototype"));
    ScriptObject* prototype = slot ? toObject(slot->value.content()) : nullptr;
    if (!prototype)
        return false;
    constexpr uint32_t kMaxInterfaceSteps = 1u << 16;
    uint32_t interfaceSteps = 0;
    int walked = 0;
    for (ScriptObject* s = object->proto(); s; s = s->proto()) {
        if (++walked > ScriptObject::kMaxPrototypeDepth) {
            abort(StopReason::PrototypeChain);
            m_host->requestScriptAbort();
            return false;
        }
        if (s == prototype)
            return true;
        // The interfaces a prototype declares, each followed through the first interface of
        // the one reached. A loop among interfaces, or lists built to make the walk endless,
        // end the scripts as a too-long prototype chain does.
        for (uint32_t i = 0, n = s->interfaceCount(); i < n; ++i) {
            for (ScriptObject* j = s->interface(i); j; j = j->interfaceCount() ? j->interface(0) : nullptr) {
                if (j == prototype)
                    return true;
                if (++interfaceSteps > kMaxInterfaceSteps) {
                    abort(StopReason::PrototypeChain);
                    m_host->requestScriptAbort();
                    return false;
                }
            }
        }
    }
    return false;
}

ScriptObject* Interpreter::construct(Frame& f, ScriptObject* function, const ScriptValue* arguments, uint32_t count,
                                     bool& threw)
{
    threw = false;
    if (!isFunctionObject(function))
        return nullptr;
    // A script constructor's new object is made under its code's context, as its body runs.
    ScriptFunction* scripted = function->asScriptFunction();
    const bool entered = scripted && scripted->definition() && m_player->enterCallContext(function);
    ScriptObject* object = m_host->newObject(4);
    if (!object) {
        if (entered)
            m_player->leaveCallContext();
        return nullptr;
    }
    ScriptObject* prototype = toObject(getMember(function, intern("prototype"), 0));
    if (prototype)
        object->setProto(ScriptValue::fromPointer(prototype, kTypeObject), 0);
    object->setSlot(intern("__constructor__"), ScriptValue::fromPointer(function, kTypeObject), kDontEnum);
    if (f.version < 6)
        object->setSlot(intern("constructor"), ScriptValue::fromPointer(function, kTypeObject), kDontEnum);
    ScriptValue made;
    m_keep.push(ScriptValue::fromPointer(object, kTypeObject));
    threw = !invoke(f, function, object, CallObject{object, nullptr}, arguments, count, true, made);
    m_keep.drop();
    if (entered)
        m_player->leaveCallContext();
    // A native constructor may replace `this` (new Object(x) gives x itself, or x wrapped),
    // or drop it when it cannot build its object (the new expression gives undefined);
    // what a script function returns is dropped.
    const bool native = !(scripted && scripted->definition()) && function->native()->dispatcher;
    if (!threw && native && made.isObject() && made.object())
        return made.object();
    if (!threw && native && made.isUndefined())
        return nullptr;
    return object;
}

}  // namespace vx
