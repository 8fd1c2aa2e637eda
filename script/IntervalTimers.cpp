#include "script/IntervalTimers.h"

#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/ScanRoot.h"
#include "script/ObjectReference.h"
#include "script/StageScriptHost.h"

#include <cmath>

namespace vx {

namespace {

enum Member : int32_t {
    kSetInterval = 0,
    kClearInterval = 1,
    kSetTimeout = 2,
};

}  // namespace

IntervalTimers::IntervalTimers(StageScriptHost& host)
    : m_host(host), m_root(std::make_unique<ScanRoot>(host.gc(), nullptr, 0))
{
}

IntervalTimers::~IntervalTimers() { clear(); }

size_t IntervalTimers::liveCount() const
{
    size_t n = 0;
    for (const auto& [id, timer] : m_timers)
        n += timer.finished ? 0 : 1;
    return n;
}

bool IntervalTimers::faster(const Timer& timer) const
{
    CorePlayer* core = m_host.core();
    return core && core->frameInterval() > timer.intervalMs;
}

void IntervalTimers::syncRoots()
{
    m_rootWords.clear();
    for (const auto& [id, timer] : m_timers) {
        m_rootWords.push_back(timer.holder);
        if (timer.target)
            m_rootWords.push_back(timer.target);
    }
    m_root->set(m_rootWords.data(), m_rootWords.size() * sizeof(void*));
}

void IntervalTimers::release(Timer& timer)
{
    if (timer.holder)
        timer.holder->release();
    timer.holder = nullptr;
    timer.target = nullptr;
}

void IntervalTimers::clear()
{
    for (auto& [id, timer] : m_timers)
        release(timer);
    m_timers.clear();
    m_fastCount = 0;
    syncRoots();
}

void IntervalTimers::dispatchNative(NativeCall& call)
{
    StageScriptHost* stage = call.services ? call.services->stage() : nullptr;
    if (!stage)
        return;
    switch (call.memberIndex) {
    case kSetInterval:
    case kSetTimeout:
        stage->intervals().add(call, call.memberIndex == kSetInterval);
        break;
    case kClearInterval:
        stage->intervals().cancel(call);
        break;
    default:
        break;
    }
}

void IntervalTimers::add(NativeCall& call, bool repeating)
{
    if (call.argc < 2 || call.args[1].content().isUndefined())
        return;
    ScriptObject* target = call.host->toObject(call.args[0].content());
    if (!target)
        return;
    Timer timer;
    timer.repeating = repeating;
    int32_t firstExtra = 2;
    if (target->isFunction()) {
        timer.intervalMs = call.args[1].toInteger(call.host);
    } else {
        if (call.argc < 3 || call.args[2].content().isUndefined())
            return;
        char* name = call.toText(call.args[1]);
        if (!name)
            return;
        timer.method = name;
        textFree(name);
        timer.intervalMs = call.args[2].toInteger(call.host);
        firstExtra = 3;
    }
    const double id = m_nextId;
    if (!(id < 2147483647.0) || m_timers.count(static_cast<int32_t>(id)))
        return;
    ScriptObject* holder = call.host->newArray();
    if (!holder)
        return;
    holder->addRef();
    // A function given as the timer is its callback and lives with it; the object of a
    // method timer is only looked at (the timer ends when the object is gone).
    holder->push(timer.method.empty() ? ScriptValue::fromPointer(target, kTypeObject) : ScriptValue::undefined(), 0);
    for (int32_t i = firstExtra; i < call.argc; ++i)
        holder->push(call.args[i].content(), 0);
    timer.holder = holder;
    if (!timer.method.empty()) {
        timer.target = target->weakReference();
        if (!timer.target) {
            holder->release();
            return;
        }
    }
    // The timer outlives the movie whose code made it (an unloaded movie's timers go on):
    // it keeps the lasting equal of that movie's own context, which goes with the movie.
    CorePlayer* core = m_host.core();
    SecurityContext* context = call.services->runningSecurityContext();
    if (context && core)
        context = core->security().lastingContext(context);
    timer.context = context && context->version >= 8 ? context : nullptr;
    timer.last = core ? core->clockMs() : 0;
    m_nextId += 1;
    if (faster(timer))
        ++m_fastCount;
    m_timers.emplace(static_cast<int32_t>(id), std::move(timer));
    syncRoots();
    call.result.setDouble(call.host, id);
}

void IntervalTimers::cancel(NativeCall& call)
{
    if (!call.hasArg(0))
        return;
    auto found = m_timers.find(call.args[0].toInteger(call.host));
    if (found == m_timers.end() || found->second.finished)
        return;
    Timer& timer = found->second;
    CorePlayer* core = m_host.core();
    if (timer.context && core && !core->security().canAccess(call.services->runningSecurityContext(), timer.context, false))
        return;
    timer.finished = true;
    if (faster(timer))
        --m_fastCount;
}

void IntervalTimers::check(CorePlayer& core, int32_t id, bool fastOnly)
{
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    Timer& timer = found->second;
    if (timer.finished || (fastOnly && !faster(timer)))
        return;
    ScriptObject* object = nullptr;
    if (timer.target) {
        // The object itself, never another found under its old path: the timer of a
        // removed clip ends with it rather than going on with a clip of the same name.
        object = timer.target->target();
        // A clip whose timeline went away counts as gone.
        if (object && m_host.clipReferenceOf(object) && !object->clip())
            object = nullptr;
        if (!object) {
            timer.finished = true;
            if (faster(timer))
                --m_fastCount;
            return;
        }
    }
    // The clock only moves on from the timer's last time, so the time passed counts across
    // the clock's wrap: delays of up to about 24 days come due (the clock itself wraps
    // after 24.8 days, so a timer must be looked at before then).
    const uint32_t now = core.clockMs();
    if (timer.intervalMs > 0 && clockElapsed(timer.last, now) < timer.intervalMs)
        return;
    // The values are copied out: the call may clear, add or remove timers.
    std::vector<ScriptValue> arguments;
    const int32_t count = timer.holder->length();
    ScriptValue function;
    timer.holder->getElement(0, function);
    for (int32_t i = 1; i < count; ++i) {
        ScriptValue v;
        timer.holder->getElement(i, v);
        arguments.push_back(v);
    }
    const std::string method = timer.method;
    SecurityContext* context = timer.context;
    ScriptObject* holder = timer.holder;
    holder->addRef();
    if (method.empty())
        m_host.callFromPlayer(m_host.toObject(function), nullptr, nullptr, arguments.data(),
                              static_cast<uint32_t>(arguments.size()), context);
    else
        m_host.callFromPlayer(nullptr, object, method.c_str(), arguments.data(),
                              static_cast<uint32_t>(arguments.size()), context);
    holder->release();
    // A call that asked for updateAfterEvent shows what it did now, between frames.
    core.repaintIfRequested();
    // The timer may have been removed by the call (all levels unloaded).
    found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    Timer& after = found->second;
    after.last = core.clockMs();
    if (!after.repeating && !after.finished) {
        after.finished = true;
        if (faster(after))
            --m_fastCount;
    }
}

void IntervalTimers::fire(CorePlayer& core, bool fastOnly)
{
    if (fastOnly && m_fastCount <= 0)
        return;
    // A tick that plays several frames (a stream sound catching up) looks at the timers
    // once: the frames of one tick share their next frame time.
    if (!fastOnly) {
        if (m_dueLooked && core.nextFrameTime() == m_dueKey)
            return;
        m_dueLooked = true;
        m_dueKey = core.nextFrameTime();
    }
    // Ids in order; timers made by a callback wait for the next look.
    std::vector<int32_t> ids;
    ids.reserve(m_timers.size());
    for (const auto& [id, timer] : m_timers)
        ids.push_back(id);
    for (int32_t id : ids)
        check(core, id, fastOnly);
    if (fastOnly)
        return;
    bool removed = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.finished) {
            release(it->second);
            it = m_timers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        syncRoots();
}

}  // namespace vx
