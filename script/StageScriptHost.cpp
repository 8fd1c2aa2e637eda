#include "script/StageScriptHost.h"

#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/LevelNumbers.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/ObjectBounds.h"
#include "movie/player/KeyInput.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/SecurityScope.h"
#include "movie/timeline/Timeline.h"
#include "movie/timeline/TimelineHandle.h"
#include "render/StageRenderer.h"
#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "script/AtomTable.h"
#include "script/Bootstrap.h"
#include "script/ButtonNatives.h"
#include "script/ClipObject.h"
#include "script/IntervalTimers.h"
#include "script/StageNatives.h"
#include "script/ObjectReference.h"
#include "script/PathText.h"
#include "script/RegisteredClasses.h"
#include "script/VideoNatives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

bool nameMatches(const std::string& a, const char* b, bool exactCase)
{
    return equalsWithCase(a.c_str(), b, exactCase);
}

// A level name: "_level" or "_vexil" (by the case rule), then an optional '-' and digits
// (none: 0). -1 for a negative number or another name.
int64_t levelNumber(const char* name, bool exactCase)
{
    if (std::strlen(name) < 6)
        return -1;
    std::string prefix(name, 6);
    if (!equalsWithCase(prefix.c_str(), "_level", exactCase) && !equalsWithCase(prefix.c_str(), "_vexil", exactCase))
        return -1;
    const char* p = name + 6;
    bool negative = *p == '-';
    if (negative)
        ++p;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9' && n < (int64_t(1) << 40))
        n = n * 10 + (*p++ - '0');
    return negative && n != 0 ? -1 : n;
}

ScriptValue textValue(ScriptHost* host, const char* text, int32_t version)
{
    ScriptValue v;
    v.setStringVersioned(host, text, version);
    return v;
}

uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The tag bytes of a timeline: a movie's tags after its header, a sprite's body.
bool timelineTags(Timeline* t, const uint8_t*& data, int32_t& length)
{
    DisplayObject* o = t->object();
    if (t->isMainTimeline()) {
        MoviePlayer* movie = t->movie();
        if (!movie || !movie->intake().data())
            return false;
        int32_t end = movie->intake().present();
        if (movie->intake().length() >= 0)
            end = std::min(end, movie->intake().length());
        int32_t first = movie->intake().firstTagPosition();
        if (first < 0 || first > end)
            return false;
        data = movie->intake().data() + first;
        length = end - first;
        return true;
    }
    if (!o || !o->character || !o->character->data || o->character->dataLength <= 0)
        return false;
    data = o->character->data;
    length = o->character->dataLength;
    return true;
}

// Bounds in the object's own space, drawn content and strokes included.
Rect localBounds(const DisplayObject* o, int depth)
{
    return ObjectBounds::localBounds(*o, true, depth);
}

// 16.16 times a 16.16 sine or cosine, rounded at bit 15.
int32_t fixedProduct(int32_t a, int32_t b)
{
    int64_t p = int64_t(a) * b;
    return int32_t(uint32_t(uint64_t(p) >> 16) + ((p & 0x8000) ? 1 : 0));
}

}  // namespace

namespace {

SecurityContext* const kNoContext = nullptr;

}  // namespace

StageScriptHost::StageScriptHost() : m_currentContext(&kNoContext)
{
    m_openContext = m_currentContext;
    NativeRegistry::installDispatcher(VideoNatives::kClassId, VideoNatives::dispatchNative);
    m_heldRoot = std::make_unique<ScanRoot>(gc(), nullptr, 0);
    m_intervals = std::make_unique<IntervalTimers>(*this);
    StageNatives::install();
    // The engine's own root and global stand in before a movie gives real ones; they are
    // held (and counted) for the host's life like the objects below.
    if (root())
        root()->addRef();
    if (globalObject())
        globalObject()->addRef();
}

StageScriptHost::~StageScriptHost()
{
    m_intervals.reset();
    // Clip objects forget their timelines; the collector goes with the base.
    for (auto& [timeline, object] : m_clipObjects)
        static_cast<ClipObject*>(object)->setTimeline(nullptr);
    m_clipObjects.clear();
    m_held.clear();
    m_heldAt.clear();
    m_heldRoot.reset();
}

void StageScriptHost::setCore(CorePlayer* core)
{
    m_core = core;
    m_currentContext = core ? core->currentSecurityContextSlot() : &kNoContext;
    m_openContext = m_currentContext;
}

uint32_t StageScriptHost::chargeScriptWork()
{
    Interpreter& in = interpreter();
    return m_core ? m_core->chargeScriptWork(in.actionsRun(), in.runStartActions()) : 0;
}

uint32_t StageScriptHost::clockMs()
{
    const uint32_t charged = chargeScriptWork();
    return (ScriptSandbox::clockMs() + charged) & 0x7fffffffu;
}

uint32_t StageScriptHost::elapsedMs()
{
    if (!m_core)
        return ScriptSandbox::elapsedMs();
    chargeScriptWork();
    return clockElapsed(m_core->startTime(), m_core->clockMs());
}

void StageScriptHost::syncRoots()
{
    m_heldRoot->set(m_held.data(), m_held.size() * sizeof(ScriptObject*));
}

void StageScriptHost::hold(ScriptObject* object)
{
    m_heldAt[object] = m_held.size();
    m_held.push_back(object);
    syncRoots();
}

bool StageScriptHost::unhold(ScriptObject* object)
{
    // The last one takes its place: a movie with many clips goes in time linear in them.
    auto at = m_heldAt.find(object);
    if (at == m_heldAt.end())
        return false;
    ScriptObject* last = m_held.back();
    m_held[at->second] = last;
    m_heldAt[last] = at->second;
    m_heldAt.erase(object);
    m_held.pop_back();
    syncRoots();
    return true;
}

void StageScriptHost::holdGlobal(ScriptObject* global)
{
    // Held objects are counted as well as traced: the objects that script records count
    // (scope chains, slots) let go of them at safe points, and reaping must not free an
    // object the host still hands out.
    global->addRef();
    hold(global);
}

void StageScriptHost::setInterpreterRoot(ScriptObject* object)
{
    // The interpreter keeps its `_root` between runs (paths read by text fields resolve from
    // it): counted here, so that a level whose clip went away leaves it in use rather than
    // reaped.
    if (object == m_interpreterRoot)
        return;
    object->addRef();
    if (m_interpreterRoot)
        m_interpreterRoot->release();
    m_interpreterRoot = object;
    interpreter().setRoot(object);
}

SecurityContext* StageScriptHost::currentContext() const
{
    if (m_context)
        return m_context;
    if (m_core && m_core->currentSecurityContext())
        return m_core->currentSecurityContext();
    return m_core && m_core->level0() ? m_core->level0()->securityContext() : nullptr;
}

// ---- Registered classes ---------------------------------------------------------------------

AtomTable* StageScriptHost::registeredClasses(bool create)
{
    SecurityContext* context = currentContext();
    const SecurityDomain* domain = context ? context->pickDomain(0) : nullptr;
    auto it = m_classTables.find(domain);
    if (it != m_classTables.end() || !create)
        return it != m_classTables.end() ? it->second : nullptr;
    AtomTable* table = AtomTable::create(gc(), 16);
    if (!table)
        return nullptr;
    m_classTables[domain] = table;
    m_classTableList.push_back(table);
    if (!m_classTablesRoot)
        m_classTablesRoot = std::make_unique<ScanRoot>(gc(), nullptr, 0);
    m_classTablesRoot->set(m_classTableList.data(), m_classTableList.size() * sizeof(AtomTable*));
    return table;
}

bool StageScriptHost::registerClass(const char* name, ScriptObject* classObject)
{
    const int32_t version = scriptVersion();
    return vx::registerClass(registeredClasses(true), *nameTable(), name, classObject, version, version >= 7);
}

ScriptObject* StageScriptHost::registeredClass(const char* name)
{
    AtomTable* table = name ? registeredClasses(false) : nullptr;
    if (!table)
        return nullptr;
    const int32_t version = scriptVersion();
    uintptr_t value = 0;
    if (!table->get(nameTable()->internName(name, version), value, version >= 7))
        return nullptr;
    return reinterpret_cast<ScriptObject*>(value);
}

// ---- Globals ------------------------------------------------------------------------------

ScriptObject* StageScriptHost::getGlobal(bool create)
{
    SecurityContext* context = currentContext();
    SecurityDomain* domain = context ? context->pickDomain(0) : nullptr;
    if (!domain)
        return m_core ? nullptr : globalObject();
    if (!domain->global && create)
        createGlobal();
    return domain->global;
}

bool StageScriptHost::createGlobal()
{
    SecurityContext* context = currentContext();
    SecurityDomain* domain = context ? context->pickDomain(0) : nullptr;
    if (!domain || m_bootstrapping)
        return false;
    ScriptObject* global = newObject(16);
    if (!global)
        return false;
    domain->global = global;
    holdGlobal(global);
    m_bootstrapping = true;
    Interpreter& in = interpreter();
    ScriptObject* savedGlobal = in.global();
    in.setGlobal(global);
    prepareGlobal(this, this, global);
    if (!m_bootstrapLoaded) {
        m_bootstrap = bootstrapActionBlocks();
        m_bootstrapLoaded = true;
    }
    // The declarations run as frame code of the temporary level, as the player's own work:
    // the movie's recursion limit, which may be as low as 0, is not theirs.
    ScriptObject* level = newObject(4);
    const uint64_t before = in.actionsRun();
    const int32_t movieRecursion = in.recursionLimit();
    in.setRecursionLimit(std::max(movieRecursion, Interpreter::kDefaultRecursionLimit));
    for (const std::vector<uint8_t>& block : m_bootstrap)
        runNested(block.data(), block.size(), kBootstrapVersion, level);
    in.setRecursionLimit(movieRecursion);
    in.discountWork(in.actionsRun() - before);
    finishGlobal(this, global, !m_bootstrap.empty());
    in.setGlobal(savedGlobal ? savedGlobal : global);
    m_bootstrapping = false;
    return true;
}

bool StageScriptHost::runNested(const uint8_t* code, size_t length, int32_t version, ScriptObject* target)
{
    return interpreter().runBlock(code, length, version, target);
}

// ---- Blocks ---------------------------------------------------------------------------------

bool StageScriptHost::runBlock(const uint8_t* code, size_t length, int32_t version, Timeline* target,
                               SecurityContext* context)
{
    bool ran = false;
    inRunContext(target, context, [&](ScriptObject* clip) {
        // The block's bytes stay readable until it ends, though its own actions may unload
        // the movie that holds them (a loaded movie sending its parent to a frame without it).
        const std::shared_ptr<const uint8_t> keep = clip ? bytesOwner(clip, code) : nullptr;
        ran = clip ? interpreter().runBlock(code, length, version, clip) : false;
    });
    return ran;
}

bool StageScriptHost::inClipScope(Timeline* target, SecurityContext* context,
                                  const std::function<void(ScriptObject* clip)>& body)
{
    bool ran = false;
    inRunContext(target, context, [&](ScriptObject* clip) {
        if (clip) {
            body(clip);
            ran = true;
        }
    });
    return ran;
}

SecurityContext* StageScriptHost::effectiveSecurityContext()
{
    SecurityContext* secondary = m_core ? m_core->secondarySecurityContext() : nullptr;
    return secondary ? secondary : currentContext();
}

void StageScriptHost::inRunContext(Timeline* target, SecurityContext* context,
                                   const std::function<void(ScriptObject*)>& body)
{
    SavedContext saved(*this);
    m_context = context ? context : (target && target->movie() ? target->movie()->securityContext() : nullptr);
    // The player's current context is the running code's while it runs.
    SecurityScope scope(m_core, m_context);
    Interpreter& in = interpreter();
    ScriptObject* savedGlobal = in.global();
    ScriptObject* global = getGlobal(true);
    if (global)
        in.setGlobal(global);
    ScriptObject* clip = target ? clipObjectFor(target) : nullptr;
    // `_root` of the code: its level's root clip.
    DisplayObject* at = target ? target->object() : nullptr;
    DisplayObject* root = at ? rootOf(at) : nullptr;
    ScriptObject* rootObject = root && root->timeline ? clipObjectFor(root->timeline) : clip;
    if (rootObject)
        setInterpreterRoot(rootObject);
    body(clip);
    if (savedGlobal)
        in.setGlobal(savedGlobal);
    scope.leave();
    m_context = saved.value;
}

int32_t StageScriptHost::scriptVersion()
{
    if (interpreter().running() || !m_core)
        return ScriptSandbox::scriptVersion();
    return m_core->scriptVersion();
}

ScriptValue StageScriptHost::callFromPlayer(ScriptObject* function, ScriptObject* object, const char* method,
                                            const ScriptValue* arguments, uint32_t count, SecurityContext* context)
{
    ScriptValue result;
    Timeline* level0 = m_core ? m_core->level0() : nullptr;
    if (!level0)
        return result;
    inRunContext(level0, context, [&](ScriptObject*) {
        Interpreter& in = interpreter();
        // A call from the tick is a run of its own under the script limits; one made while
        // code runs belongs to that run.
        const bool outermost = !in.running();
        if (outermost) {
            in.setRecursionLimit(m_core->recursionLimit());
            in.setTimeLimit(static_cast<uint32_t>(m_core->timeLimitMs()));
            in.beginRun();
        }
        result = method ? in.callMethod(object, method, arguments, count) : in.call(function, object, arguments, count);
        if (outermost)
            in.endRun();
    });
    return result;
}

bool StageScriptHost::continueAfterTimeLimit()
{
    if (!m_core || m_askingAboutTime)
        return false;
    m_askingAboutTime = true;
    const bool stop = m_core->askAbortScript();
    m_askingAboutTime = false;
    return !stop;
}

void StageScriptHost::withContext(SecurityContext* context, const std::function<void(ScriptObject*)>& body)
{
    SavedContext saved(*this);
    m_context = context;
    SecurityScope scope(m_core, context);
    Interpreter& in = interpreter();
    ScriptObject* savedGlobal = in.global();
    ScriptObject* global = getGlobal(true);
    if (global)
        in.setGlobal(global);
    body(global);
    if (savedGlobal)
        in.setGlobal(savedGlobal);
    scope.leave();
    m_context = saved.value;
}

// ---- Clip objects -----------------------------------------------------------------------

ScriptObject* StageScriptHost::clipObjectFor(Timeline* timeline)
{
    if (!timeline)
        return nullptr;
    auto found = m_clipObjects.find(timeline);
    if (found != m_clipObjects.end())
        return found->second;
    ClipObject* object = ClipObject::create(gc(), timeline);
    if (!object)
        return nullptr;
    m_clipObjects.emplace(timeline, object);
    object->addRef();
    hold(object);
    // Like every object, a clip's records the lasting equal of its movie's context: values
    // may keep it after the movie has gone.
    if (MoviePlayer* movie = timeline->movie()) {
        // Loaded content's context is the sandbox's own: it lasts.
        SecurityContext* content = movie->contentContext();
        SecurityContext* lasting = content ? content : lastingContext(movie->securityContext());
        object->setSecurityContext(lasting);
        if (!content && lasting == movie->securityContext())
            m_movieContextClips.insert(object);
    }
    const DisplayObject* placed = timeline->object();
    const bool button = placed && placed->character && placed->character->type == CharacterType::Button;
    const bool textField = placed && placed->character && placed->character->type == CharacterType::EditText;
    if (!m_bootstrapping) {
        // A placed button's object is a Button, a placed video's a Video and a placed text
        // field's a TextField (made one as their constructors would); every other
        // timeline's a MovieClip. The class is its own movie's domain's, whichever code
        // names the clip first (a loader's listener, the movie's URL variables).
        auto makeInstance = [&](ScriptObject*) {
            const bool video = !button && !textField && VideoNatives::isVideoTimeline(timeline);
            NativeRegistry::makeInstanceOf(this, this, object,
                                           button ? "Button" : video ? "Video" : textField ? "TextField" : "MovieClip",
                                           false);
            if (video)
                VideoNatives::construct(object);
            if (textField)
                constructNatively(object, "TextField");
        };
        SecurityContext* own = object->creatingContext();
        SecurityContext* current = currentContext();
        if (own && !own->content && (!current || own->domain != current->domain))
            withContext(own, makeInstance);
        else
            makeInstance(nullptr);
    }
    if (button)
        ButtonNatives::prepare(this, this, object, timeline->version());
    // The root of level 0 tells scripts the player's version.
    if (timeline->isMainTimeline() && timeline->level() == 0)
        object->setSlot(nameTable()->internName("$version", 8),
                        textValue(this, CorePlayer::kVersionText, 8), 0);
    return object;
}

void StageScriptHost::constructNatively(ScriptObject* object, const char* className)
{
    ScriptObject* global = getGlobal(false);
    PropertySlot* slot = global ? global->findSlotExact(nameTable()->internName(className, 8)) : nullptr;
    if (!slot || !slot->value.isObject())
        return;
    ScriptValue ignored;
    NativeRegistry::callNative(this, this, slot->value.object(), ScriptValue::fromPointer(object, kTypeObject),
                               nullptr, 0, true, nullptr, ignored);
}

SecurityContext* StageScriptHost::lastingContextLookUp(SecurityContext* context)
{
    if (!context || !m_core)
        return context;
    for (int i = 0; i < kLastingContexts; ++i)
        if (m_lastingKeys[i] == context)
            return m_lastingValues[i];
    const int slot = m_lastingNext;
    m_lastingNext = (m_lastingNext + 1) % kLastingContexts;
    m_lastingKeys[slot] = context;
    m_lastingValues[slot] = m_core->security().lastingContext(context);
    return m_lastingValues[slot];
}

void StageScriptHost::stampContexts(ScriptObject* object)
{
    // The bootstrap's objects belong to the domain whose `_global` it builds.
    object->setSecurityContext(lastingContext(currentContext()));
    if (SecurityContext* secondary = m_core ? m_core->secondarySecurityContext() : nullptr)
        object->setEffectiveSecurityContext(lastingContext(secondary));
}

SecurityContext* StageScriptHost::suspendSecurity()
{
    if (!m_core)
        return nullptr;
    SecurityContext* saved = m_core->currentSecurityContext();
    m_core->setCurrentSecurityContext(nullptr);
    return saved;
}

void StageScriptHost::restoreSecurity(SecurityContext* saved)
{
    if (m_core)
        m_core->setCurrentSecurityContext(saved);
}

void StageScriptHost::contentLoaded(Timeline* timeline, bool unrecognised)
{
    MoviePlayer* movie = timeline ? timeline->movie() : nullptr;
    if (!movie || !m_core || movie->url().empty())
        return;
    ScriptObject* object = clipObjectIfAny(timeline);
    const SecurityContext* existing = object ? object->creatingContext() : nullptr;
    const int32_t version = !unrecognised && existing ? existing->version : 0;
    SecurityContext* content = m_core->security().contentContext(movie->url().c_str(), version);
    if (!content)
        return;
    movie->setContentContext(content);
    if (object) {
        m_movieContextClips.erase(object);
        object->setSecurityContext(content);
    }
}

// ---- Access between security domains -----------------------------------------------------

bool StageScriptHost::canAccessObject(ScriptObject* object, int32_t purpose)
{
    // The common case is two pointers compared (the look-ups that ask on every step make
    // this test themselves first, through the open-context slot: keep the two alike).
    if (SecurityContext* own = object ? object->creatingContext() : nullptr) {
        SecurityContext* current = *m_currentContext;
        if (own == current)
            return true;
        if (current && own->domain == current->domain)
            return true;
    }
    return mayAccessObject(object, purpose);
}

bool StageScriptHost::mayAccessObject(ScriptObject* object, int32_t purpose)
{
    if (purpose == kAccessAlways || !object)
        return true;
    // An object that records no context was made by the player itself (or by a native
    // that belongs to no movie): it is everybody's.
    SecurityContext* own = object->creatingContext();
    if (!own)
        return true;
    Timeline* clip = object->clip();
    if (clip && clip->version() < 6 && scriptVersion() < 6)
        return true;
    if (clip && purpose == kAccessReference && clip->isMainTimeline())
        return true;
    SecurityContext* current = m_core ? m_core->currentSecurityContext() : nullptr;
    if (!current)
        return true;
    return m_core->security().canAccess(current, own, true);
}

void StageScriptHost::forgetTimeline(Timeline* timeline)
{
    // A closed or destroyed movie's cached constant pools go with its bytes, and its
    // context may no longer be looked up by address.
    if (timeline && timeline->movie() == timeline) {
        interpreter().forgetMovie(timeline);
        for (int i = 0; i < kLastingContexts; ++i)
            m_lastingKeys[i] = m_lastingValues[i] = nullptr;
    }
    auto found = m_clipObjects.find(timeline);
    if (found == m_clipObjects.end())
        return;
    ScriptObject* object = found->second;
    m_clipObjects.erase(found);
    // Values that outlive the clip find it again by its path, or nothing.
    if (ObjectReference* weak = object->native()->weakReference)
        weak->clearTarget();
    if (ClipReference* reference = object->native()->clipReference) {
        reference->clearTarget();
        // The reference no longer keeps the object either: once the count the host held
        // goes, the object is reaped unless something counted still uses it.
        reference->clearClipObject();
    }
    // A movie that has no lasting context (no URL, no sandbox) takes its context along: the
    // object no longer names it.
    if (m_movieContextClips.erase(object))
        object->setSecurityContext(nullptr);
    static_cast<ClipObject*>(object)->setTimeline(nullptr);
    if (unhold(object)) {
        // Values that still name it keep it through their counts; otherwise the next safe
        // point reaps it.
        object->release();
    }
}

void StageScriptHost::movieGoing(const SecurityContext* own)
{
    SecurityContext* lasting = nullptr;
    auto keep = [&](SecurityContext*& context) {
        if (context != own)
            return;
        if (!lasting)
            lasting = m_core ? m_core->security().lastingContext(context) : context;
        context = lasting;
    };
    keep(m_context);
    for (CallContext& call : m_callContexts)
        keep(call.context);
    for (SecurityContext** saved : m_savedContexts)
        keep(*saved);
}

void StageScriptHost::clipObjectDestroyed(Timeline* clip, ScriptObject* object)
{
    auto found = m_clipObjects.find(clip);
    if (found != m_clipObjects.end() && found->second == object)
        forgetTimeline(clip);
}

const void* StageScriptHost::targetMovieBytes(ScriptObject* target, const uint8_t*& data, size_t& length)
{
    Timeline* clip = target ? target->clip() : nullptr;
    MoviePlayer* movie = clip ? clip->movie() : nullptr;
    if (!movie || !movie->intake().data())
        return nullptr;
    data = movie->intake().data();
    length = static_cast<size_t>(std::max(0, movie->intake().present()));
    return static_cast<Timeline*>(movie);
}

std::shared_ptr<const uint8_t> StageScriptHost::bytesOwner(ScriptObject* target, const uint8_t* p)
{
    Timeline* clip = target ? target->clip() : nullptr;
    if (MoviePlayer* movie = clip ? clip->movie() : nullptr; movie && movie->intake().holdsByte(p))
        return movie->intake().dataShare();
    const Levels* levels = m_core ? &m_core->levelList() : nullptr;
    for (MoviePlayer* first : {levels ? levels->first() : nullptr, levels ? levels->importMovies() : nullptr}) {
        for (MoviePlayer* movie = first; movie; movie = movie->nextLevel) {
            if (movie->intake().holdsByte(p))
                return movie->intake().dataShare();
        }
    }
    return {};
}

bool StageScriptHost::handlersChanged() { return m_core && m_core->handlersChanged(); }

void StageScriptHost::setHandlersChanged()
{
    if (m_core)
        m_core->setHandlersChanged(true);
}

bool StageScriptHost::clipEventContext(Timeline* clip, int32_t& version, int32_t& characterType)
{
    if (!clip)
        return false;
    DisplayObject* object = clip->object();
    version = clip->version();
    characterType = object && object->character ? static_cast<int32_t>(object->character->type) : -1;
    return true;
}

ClipReference* StageScriptHost::clipReferenceOf(ScriptObject* object)
{
    return object && object->clip() ? object->clipReference() : nullptr;
}

ScriptObject* StageScriptHost::toObject(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeObject)
        return value.object();
    if (value.type() == kTypeMovieClip) {
        auto* reference = static_cast<ClipReference*>(value.objectPointer());
        return reference ? reference->resolve(false) : nullptr;
    }
    return nullptr;
}

int32_t StageScriptHost::clipLevel(Timeline* clip)
{
    if (!clip)
        return kBootstrapLevel;
    DisplayObject* root = clip->object() ? rootOf(clip->object()) : nullptr;
    return root && root->timeline ? root->timeline->level() : clip->level();
}

DisplayObject* StageScriptHost::rootOf(DisplayObject* object)
{
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    while (object && object->parent && object->parent != stage)
        object = object->parent;
    return object;
}

namespace {

int32_t movieVersionOf(const DisplayObject* object)
{
    return object && object->timeline ? object->timeline->version() : 0;
}

// The clip's movie, or the movie of the clip that holds it, is above the version.
bool inMovieAbove(const DisplayObject* object, int32_t version)
{
    return movieVersionOf(object) > version || (object->parent && movieVersionOf(object->parent) > version);
}

}  // namespace

DisplayObject* StageScriptHost::lockedRootOf(DisplayObject* object)
{
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    while (object && object->parent && object->parent != stage) {
        if (!m_ignoreLockRoot && (object->flags & DisplayObject::kLockRoot) && inMovieAbove(object, 6))
            return object;
        object = object->parent;
    }
    return object;
}

bool StageScriptHost::lateLockRoot(Timeline* clip)
{
    DisplayObject* object = clip ? clip->object() : nullptr;
    if (!object)
        return false;
    if (inMovieAbove(object, 7))
        return true;
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    for (DisplayObject* at = object->parent; at && at != stage; at = at->parent) {
        if (at->flags & DisplayObject::kLockRoot)
            return inMovieAbove(at, 7);
        if (at->parent == stage)
            break;  // the level root ends the search
    }
    return false;
}

bool StageScriptHost::enterLegacyResolution(ScriptObject* target)
{
    const bool previous = m_ignoreLockRoot;
    m_ignoreLockRoot = !lateLockRoot(target ? target->clip() : nullptr);
    return previous;
}

bool StageScriptHost::enterCallContext(ScriptObject* function)
{
    SecurityContext* context = function ? function->securityContext() : nullptr;
    SecurityContext* current = currentContext();
    if (!m_core || !context || context == current)
        return false;
    // Code of the running domain and version (a movie's context and its lasting equal) runs
    // on as it is.
    if (current && context->domain == current->domain && context->version == current->version)
        return false;
    m_callContexts.emplace_back();
    CallContext& saved = m_callContexts.back();
    saved.context = m_context;
    saved.global = interpreter().global();
    saved.scope.enter(m_core, context);
    if (!saved.scope.entered()) {
        m_callContexts.pop_back();
        return false;
    }
    m_context = context;
    if (ScriptObject* global = getGlobal(true))
        interpreter().setGlobal(global);
    return true;
}

void StageScriptHost::leaveCallContext()
{
    if (m_callContexts.empty())
        return;
    CallContext& saved = m_callContexts.back();
    if (saved.global)
        interpreter().setGlobal(saved.global);
    m_context = saved.context;
    m_callContexts.pop_back();
}

Timeline* StageScriptHost::levelRootTimeline(int32_t level)
{
    if (!m_core)
        return nullptr;
    for (DisplayObject* c = m_core->display().root()->firstChild; c; c = c->nextSibling)
        if (c->timeline && c->timeline->isMainTimeline() && c->timeline->level() == level)
            return c->timeline;
    return nullptr;
}

std::string StageScriptHost::targetProperty(Timeline* timeline)
{
    DisplayObject* o = timeline ? timeline->object() : nullptr;
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    DisplayObject* root = o;
    while (root && root->parent && root->parent != stage && !(root->flags & DisplayObject::kLockRoot))
        root = root->parent;
    return targetPath(timeline, '/', root && inMovieAbove(root, 7));
}

std::string StageScriptHost::targetPath(Timeline* timeline, char separator, bool lockRootRelative)
{
    DisplayObject* o = timeline ? timeline->object() : nullptr;
    if (!o)
        return timeline && timeline->level() == 0 && separator == '/' ? "/" : "_level" + std::to_string(timeline ? timeline->level() : 0);
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    std::vector<const std::string*> names;
    DisplayObject* top = o;
    bool locked = false;
    while (top->parent && top->parent != stage && names.size() < 256) {
        if (lockRootRelative && (top->flags & DisplayObject::kLockRoot)) {
            locked = true;
            break;
        }
        names.push_back(&top->name);
        top = top->parent;
    }
    std::string path;
    const int32_t level = top->timeline ? top->timeline->level() : top->depth;
    if (!locked && (level != 0 || separator == '.'))
        path = "_level" + std::to_string(level);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += separator;
        path += (*it)->empty() ? "?" : **it;
    }
    if (path.empty())
        path = separator == '.' ? "_root" : "/";
    return path;
}

char* StageScriptHost::clipTargetPath(ScriptObject* object)
{
    Timeline* clip = object ? object->clip() : nullptr;
    return clip ? strDup(targetPath(clip, '.').c_str()) : nullptr;
}

ScriptObject* StageScriptHost::resolveClipPath(const char* path)
{
    Timeline* root = levelRootTimeline(0);
    ScriptObject* start = root ? clipObjectFor(root) : nullptr;
    ScriptObject* found = start && path ? interpreter().resolveTargetPath(start, path, 2) : nullptr;
    return found && found->clip() ? found : nullptr;
}

Timeline* StageScriptHost::findClip(Timeline* from, const char* path)
{
    if (!from)
        from = levelRootTimeline(0);
    ScriptObject* start = clipObjectFor(from);
    if (!start || !path)
        return nullptr;
    if (!*path)
        return from;
    ScriptObject* found = interpreter().resolveTargetPath(start, path, 0);
    return found ? found->clip() : nullptr;
}

// ---- Clip names -----------------------------------------------------------------------------

bool StageScriptHost::clipRelative(ScriptObject* clip, const char* name, bool exactCase, bool withSpecial,
                                   ScriptValue& out)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    if (!t || !name)
        return false;
    if (withSpecial) {
        if (equalsWithCase(name, "_parent", exactCase)) {
            DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
            DisplayObject* parent = o ? o->parent : nullptr;
            if (parent && parent != stage && parent->timeline)
                out.setObject(clipObjectFor(parent->timeline));
            else
                out = ScriptValue::undefined();
            return true;
        }
        if (equalsWithCase(name, "_root", exactCase)) {
            DisplayObject* root = o ? lockedRootOf(o) : nullptr;
            if (root && root->timeline)
                out.setObject(clipObjectFor(root->timeline));
            else
                out = ScriptValue::undefined();
            return true;
        }
        int64_t level = levelNumber(name, exactCase);
        if (level >= 0) {
            if (level > kReservedLevel - 1)
                return false;
            Timeline* levelRoot = levelRootTimeline(int32_t(level));
            if (!levelRoot)
                return false;
            out.setObject(clipObjectFor(levelRoot));
            return true;
        }
    }
    if (!o)
        return false;
    for (DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
        if (c->ownsTimeline && c->timeline && !c->name.empty() && nameMatches(c->name, name, exactCase)) {
            out.setObject(clipObjectFor(c->timeline));
            return true;
        }
    }
    return false;
}

// ---- Timeline actions ---------------------------------------------------------------------

void StageScriptHost::clipAction(ScriptObject* clip, ClipOp op, int32_t frame, const char* label, bool play)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    if (!t)
        return;
    // A seek places and removes the frames' objects: the time limit is looked at after it.
    if (op != ClipOp::Play && op != ClipOp::Stop)
        interpreter().heavyWorkDone();
    switch (op) {
    case ClipOp::Forward:
        t->gotoFrame(t->frame() + 1);
        break;
    case ClipOp::Backward:
        t->gotoFrame(std::max(0, t->frame() - 1));
        break;
    case ClipOp::Play:
        t->play(true);
        break;
    case ClipOp::Stop:
        t->stop();
        break;
    case ClipOp::GotoFrame:
        t->gotoFrame(frame);
        if (play)
            t->play(true);
        break;
    case ClipOp::GotoLabel: {
        int32_t n = label ? t->findFrameLabel(label, 0) : -1;
        if (n < 0)
            return;  // an unknown label leaves the clip where it is
        t->gotoFrame(n + frame);
        if (play)
            t->play(true);
        break;
    }
    }
}

ScriptObject* StageScriptHost::clipAtPath(ScriptObject* from, const char* path)
{
    Timeline* start = from ? from->clip() : nullptr;
    Timeline* found = start ? findClip(start, path) : nullptr;
    return found ? clipObjectFor(found) : nullptr;
}

int32_t StageScriptHost::clipFrameOfLabel(ScriptObject* clip, const char* label)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    return t && label ? t->findFrameLabel(label, 0) : -1;
}

int32_t StageScriptHost::clipFramesLoaded(ScriptObject* clip)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    if (!t || !t->movie())
        return 0;
    // The intake counts the index of the last whole frame (all of them once complete).
    const int32_t last = t->movie()->intake().framesLoaded();
    return last == MovieIntake::kAllFramesLoaded ? last : std::max(0, last + 1);
}

void StageScriptHost::callClipFrame(ScriptObject* clip, int32_t frame)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (!t || frame < 0 || !timelineTags(t, data, length))
        return;
    // The frame scripts between the frame's start and its FrameBreak, in order.
    std::vector<std::pair<const uint8_t*, int32_t>> scripts;
    int32_t pos = 0, at = 0;
    while (pos + 2 <= length) {
        uint32_t header = readU16(data + pos);
        pos += 2;
        uint32_t code = header >> 6;
        int64_t size = header & 0x3F;
        if (size == 0x3F) {
            if (pos + 4 > length)
                break;
            size = int64_t(readU16(data + pos)) | int64_t(readU16(data + pos + 2)) << 16;
            pos += 4;
        }
        if (size > length - pos)
            break;  // a tag past the end: the scan stops
        if (code == 0)
            break;
        if (code == 1 && at++ == frame)
            break;
        if (code == 12 && at == frame)
            scripts.emplace_back(data + pos, int32_t(size));
        pos += int32_t(size);
    }
    const int32_t version = t->version();
    // A script that removes the clip ends the frame's run: the rest belong to a clip gone.
    TimelineHold hold(t);
    for (auto& [code, size] : scripts) {
        if (interpreter().aborted() || !hold.alive())
            break;
        interpreter().runBlock(code, size_t(size), version, clip);
    }
}

void StageScriptHost::clipChildNames(ScriptObject* clip, std::vector<std::string>& names)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    for (DisplayObject* child = o ? o->firstChild : nullptr; child; child = child->nextSibling) {
        if (!child->name.empty())
            names.push_back(child->name);
    }
}

void StageScriptHost::removeClip(ScriptObject* clip)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    // Only clips at the depths scripts make them at.
    if (!o || !o->parent || !m_core || o->depth < Display::kScriptDepthBase || o->depth >= Display::kScriptDepthEnd)
        return;
    if (o->parent == m_core->display().root()) {
        // The root clip of a level (one loaded at a level number in that range): its level
        // is unloaded, as unloadMovieNum does it, when the request queue next runs. Taking
        // the clip off the list would leave its movie with a clip that is gone, and its
        // own code may be the one running.
        std::string level;
        appendLevelName(level, t->level());
        urlRequest("", level.c_str(), 0, false, clip);
        return;
    }
    m_core->display().removeObject(o->parent, o->depth);
}

void StageScriptHost::startDrag(ScriptObject* clip, bool lockCenter, bool constrained, double left, double top,
                                double right, double bottom)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o || !m_core)
        return;
    // The drag moves the clip from now on: later timeline placements leave its matrix alone.
    o->flags |= DisplayObject::kScriptMatrix;
    m_core->mouseInput().startDrag(o, lockCenter, constrained, left, top, right, bottom);
}

void StageScriptHost::stopDrag()
{
    if (m_core)
        m_core->mouseInput().stopDrag();
}

void StageScriptHost::stopAllSounds()
{
    // The sounds only: the frame timer keeps running.
    if (m_core)
        m_core->soundServices().stopAllSounds();
}

void StageScriptHost::toggleQuality()
{
    // Setting a quality ends automatic quality; the next repaint redraws at the new one.
    if (m_core)
        m_core->setQuality(m_core->quality() == 2 ? 0 : 2);
}

ScriptObject* StageScriptHost::duplicateClip(ScriptObject* clip, const char* name, int32_t depth, ScriptObject* init)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    DisplayObject* stage = m_core ? m_core->display().root() : nullptr;
    // Level roots and the reserved depths stay out of reach, and so does a clip that shows
    // a loaded movie: it is that movie's root, and its copy would be an empty object without
    // a timeline in place of the clip at the new depth.
    if (!o || !o->character || !o->parent || o->parent == stage || t->isMainTimeline() || depth >= kReservedLevel ||
        !name)
        return nullptr;
    Display& display = m_core->display();
    DisplayObject* parent = o->parent;
    // The copy is taken first: the clip at the new depth may be the source itself. It
    // draws what the source drew with the drawing members and keeps its scaling grid.
    PlaceRecord record = PlaceRecord::copying(*o);
    std::unique_ptr<DrawingState> drawing = o->drawing() ? o->drawing()->copy() : nullptr;
    const Rect grid = o->extras().scalingGrid;
    record.flags |= PlaceRecord::kCreatedByScript;
    record.depth = depth;
    record.name = name;
    record.version = t->version();
    if (Display::findChild(parent, depth))
        display.removeObject(parent, depth);
    DisplayObject* made = display.placeObject(parent, record);
    interpreter().heavyWorkDone();
    Timeline* copy = made && made->ownsTimeline ? made->timeline : nullptr;
    if (!copy)
        return nullptr;
    if (drawing) {
        drawing->setOwner(made);
        made->setDrawing(drawing.release());
    }
    if (!grid.isEmpty())
        made->setScalingGrid(grid);
    ScriptObject* object = clipObjectFor(copy);
    // Made by a running script, the copy is set up at once, as attachMovie's clips are.
    if (object && m_scriptClipSetUp)
        m_scriptClipSetUp(*this, copy, init);
    // Its set-up may have removed the copy again (its timeline is then gone).
    return clipObjectIfAny(copy) == object ? object : nullptr;
}

// ---- Clip properties ----------------------------------------------------------------------

namespace {

void rebuildMatrix(DisplayObject* o, bool useFloat)
{
    const int32_t sx = doubleToInt32Wrap(o->xScale * 0.01 * 65536);
    const int32_t sy = doubleToInt32Wrap(o->yScale * 0.01 * 65536);
    const int32_t r = doubleToInt32Wrap(o->rotation * 65536);
    const int32_t u = int32_t(uint32_t(r) - uint32_t(o->xAxisAngle) + uint32_t(o->yAxisAngle));
    const int32_t a = fixedProduct(sx, fixedCos(r, 16, 16));
    const int32_t b = fixedProduct(sx, fixedSin(r, 16, 16));
    const int32_t c = -fixedProduct(sy, fixedSin(u, 16, 16));
    const int32_t d = fixedProduct(sy, fixedCos(u, 16, 16));
    Matrix& m = o->matrix;
    if (useFloat) {
        m.form = MatrixForm::Float;
        m.fa = float(a / 65536.0);
        m.fb = float(b / 65536.0);
        m.fc = float(c / 65536.0);
        m.fd = float(d / 65536.0);
    } else {
        m.form = MatrixForm::Fixed;
        m.a = a;
        m.b = b;
        m.c = c;
        m.d = d;
    }
}

// The four matrix components in 16.16 (float components truncated).
void fixedComponents(const Matrix& m, int32_t (&k)[4])
{
    if (m.isFloat()) {
        const float f[4] = {m.fa, m.fb, m.fc, m.fd};
        for (int i = 0; i < 4; ++i)
            k[i] = doubleToInt32Wrap(std::trunc(double(f[i]) * 65536));
    } else {
        k[0] = m.a;
        k[1] = m.b;
        k[2] = m.c;
        k[3] = m.d;
    }
}

// Stores 16.16 components in the matrix's own form.
void storeComponents(Matrix& m, const int32_t (&k)[4])
{
    if (m.isFloat()) {
        m.fa = float(k[0] / 65536.0);
        m.fb = float(k[1] / 65536.0);
        m.fc = float(k[2] / 65536.0);
        m.fd = float(k[3] / 65536.0);
    } else {
        m.a = k[0];
        m.b = k[1];
        m.c = k[2];
        m.d = k[3];
    }
}

// Legacy code reads a scale as the length of a matrix column.
double legacyScale(const Matrix& m, bool y)
{
    int32_t k[4];
    fixedComponents(m, k);
    const int32_t length = std::min(Point::length(y ? Point{k[2], k[3]} : Point{k[0], k[1]}), 21474836);
    return length * 100.0 / 65536;
}

// Legacy code writes a scale by rescaling the column in place (a change below 17/65536 is
// no change).
void setLegacyScale(Matrix& m, bool y, double v)
{
    int32_t k[4];
    fixedComponents(m, k);
    const int32_t s = doubleToInt32Wrap(std::trunc(v * 0.01 * 65536));
    const int32_t length = Point::length(y ? Point{k[2], k[3]} : Point{k[0], k[1]});
    if (std::abs(int64_t(s) - length) < 17)
        return;
    if (!y) {
        const int32_t theta = fixedAtan2(k[1], k[0], 16, 16);
        k[0] = fixedProduct(s, fixedCos(theta, 16, 16));
        k[1] = fixedProduct(s, fixedSin(theta, 16, 16));
    } else {
        const int32_t theta = fixedAtan2(int32_t(0u - uint32_t(k[2])), k[3], 16, 16);
        k[2] = -fixedProduct(s, fixedSin(theta, 16, 16));
        k[3] = fixedProduct(s, fixedCos(theta, 16, 16));
    }
    storeComponents(m, k);
}

// Legacy code writes a rotation on the matrix itself, keeping both column lengths and the
// skew; false when the matrix did not change.
bool setLegacyRotation(Matrix& m, double v)
{
    int32_t k[4];
    fixedComponents(m, k);
    const int32_t lx = Point::length(Point{k[0], k[1]});
    const int32_t ly = Point::length(Point{k[2], k[3]});
    const int32_t ax = fixedAtan2(k[1], k[0], 16, 16);
    const int32_t ay = fixedAtan2(int32_t(0u - uint32_t(k[2])), k[3], 16, 16);
    const int32_t r = doubleToInt32Wrap(std::trunc(v * 65536));
    const int32_t u = int32_t(uint32_t(ay) + uint32_t(r) - uint32_t(ax));
    int32_t n[4] = {fixedProduct(lx, fixedCos(r, 16, 16)), fixedProduct(lx, fixedSin(r, 16, 16)),
                    -fixedProduct(ly, fixedSin(u, 16, 16)), fixedProduct(ly, fixedCos(u, 16, 16))};
    Matrix copy = m;
    storeComponents(copy, n);
    bool changed = false;
    if (m.isFloat()) {
        const float before[4] = {m.fa, m.fb, m.fc, m.fd}, after[4] = {copy.fa, copy.fb, copy.fc, copy.fd};
        for (int i = 0; i < 4; ++i)
            changed = changed || std::fabs(double(before[i]) - after[i]) > 1.0 / 4096;
    } else {
        changed = copy.a != m.a || copy.b != m.b || copy.c != m.c || copy.d != m.d;
    }
    if (changed)
        m = copy;
    return changed;
}

bool textFieldBounds(const DisplayObject* o, Rect& bounds) { return StageNatives::textFieldBounds(o, bounds); }

}  // namespace

bool StageScriptHost::getClipProperty(ScriptObject* clip, int32_t index, ScriptValue& out)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    if (!t || !o || index < 0 || index > 21)
        return false;
    // `_x` and `_y`, read in loops, without the frame of the other properties. A text
    // field's position is the corner of its bounds.
    if (index <= 1) {
        Point p{o->matrix.tx, o->matrix.ty};
        if (Rect bounds; o->hasPrivateExtras() && textFieldBounds(o, bounds))
            p = Matrix::transformPoint(o->matrix, Point{bounds.xmin, bounds.ymin});
        out = ScriptValue::fromDouble((index == 0 ? p.x : p.y) * 0.05, this);
        return true;
    }
    return clipProperty(t, o, index, out);
}

bool StageScriptHost::clipProperty(Timeline* t, DisplayObject* o, int32_t index, ScriptValue& out)
{
    // The movie's version only for the properties that depend on it.
    auto text = [&](const std::string& s) { out = textValue(this, s.c_str(), t->version()); };
    auto legacyCode = [&] { return interpreter().running() && interpreter().runningLegacy(); };
    switch (index) {
    case 2:
    case 3:
        out = ScriptValue::fromDouble(legacyCode() ? legacyScale(o->matrix, index == 3)
                                                 : index == 2 ? o->xScale : o->yScale,
                                      this);
        break;
    case 4:
        out = ScriptValue::fromInt(t->frame() + 1, this);
        break;
    case 5:
        out = ScriptValue::fromInt(t->frameCount(), this);
        break;
    case 6:
        out = ScriptValue::fromDouble(o->extras().colorTransform.alphaMul * 100.0 / 256.0, this);
        break;
    case 7:
        out = ScriptValue::boolean((o->flags & DisplayObject::kVisible) != 0);
        break;
    case 8:
    case 9: {
        Rect local = localBounds(o, 0);
        Rect r = local.isEmpty() ? local : Matrix::transformRect(o->matrix, local);
        double size = r.isEmpty() ? 0.0 : (index == 8 ? double(r.xmax) - r.xmin : double(r.ymax) - r.ymin);
        out = ScriptValue::fromDouble(size * 0.05, this);
        break;
    }
    case 10: {
        if (legacyCode()) {
            int32_t k[4];
            fixedComponents(o->matrix, k);
            out = ScriptValue::fromDouble(fixedAtan2(k[1], k[0], 16, 16) / 65536.0, this);
            break;
        }
        double r = std::fmod(o->rotation, 360.0);
        if (r > 180)
            r -= 360;
        else if (r < -180)
            r += 360;
        out = ScriptValue::fromDouble(r, this);
        break;
    }
    case 11:
        text(targetProperty(t));
        break;
    case 12: {
        int32_t frames = t->frameCount();
        if (t->isMainTimeline() && t->movie() && !t->movie()->intake().isComplete())
            frames = std::min(frames, std::max(0, t->movie()->intake().framesLoaded() + 1));
        out = ScriptValue::fromInt(frames, this);
        break;
    }
    case 13:
        text(o->name);
        break;
    case 14:
        text(o->extras().dropTargetPath ? o->extras().dropTargetPath : "");
        break;
    case 15: {
        MoviePlayer* movie = o->character && o->character->movie ? MoviePlayer::of(o->character->movie) : t->movie();
        text(movie ? movie->url() : std::string());
        break;
    }
    case 16:
        out = ScriptValue::fromInt(!m_core ? 1 : m_core->quality() != 2 ? 0 : m_core->bestQuality() ? 2 : 1, this);
        break;
    case 17: {
        // Below version 6 the stage's switch as a number; from 6 the switch for a root
        // clip, else the object's own setting (null when it has none).
        const bool on = !m_core || m_core->keyInput().focusRectSwitch();
        const uint8_t own = o->extras().focusRect;
        if (t->version() < 6)
            out = ScriptValue::fromInt(on ? 1 : 0, this);
        else if (t->isMainTimeline())
            out = ScriptValue::boolean(on);
        else
            out = own == 255 ? ScriptValue::null() : ScriptValue::boolean(own != 0);
        break;
    }
    case 18:
        out = ScriptValue::fromInt(m_soundBufferTime, this);
        break;
    case 19:
        text(m_core && m_core->qualityName() ? m_core->qualityName() : "HIGH");
        break;
    default: {
        // The pointer (device pixels) through the view into the clip's space; 0 while the
        // pointer was never over the view.
        double value = 0;
        StageRenderer view;
        Point device = m_core ? m_core->mouseInput().mousePoint() : Point{0x7fffffff, 0x7fffffff};
        if (device.x != 0x7fffffff && m_core->mouseInput().setUpStageView(view)) {
            view.raster().scalePointUp(device);
            Matrix fromDevice = Matrix::invert(view.stageMatrix(), true);
            const Matrix toStage = o->matrixToStage(true);
            Matrix fromStage = Matrix::invert(toStage, true);
            Matrix m = Matrix::concat(fromDevice, fromStage);
            const Point p = Matrix::transformPoint(m, device);
            value = (index == 20 ? p.x : p.y) * 0.05;
        }
        out = ScriptValue::fromDouble(value, this);
        break;
    }
    }
    // A clip that heard Unload (its unload work runs, or it waits for that work) has no
    // frames or drop target to tell of any more.
    if ((index == 4 || index == 5 || index == 12 || index == 14) && (t->flags() & StageTimeline::kRemoving))
        out = ScriptValue::undefined();
    return true;
}

bool StageScriptHost::setClipProperty(ScriptObject* clip, int32_t index, ScriptValue value)
{
    Timeline* t = clip ? clip->clip() : nullptr;
    DisplayObject* o = t ? t->object() : nullptr;
    if (!t || !o)
        return false;
    value = value.content();
    // Converting the value runs script (its toString or valueOf), which may remove the object.
    auto stillThere = [&] {
        t = clip->clip();
        o = t ? t->object() : nullptr;
        return o != nullptr;
    };
    switch (index) {
    case 11:
    case 14:
    case 15:
        return true;
    case 13: {
        std::string name = interpreter().toText(value);
        if (stillThere())
            o->name = name;
        return true;
    }
    case 19:
        if (m_core)
            m_core->setQualityByName(interpreter().toText(value).c_str());
        return true;
    case 17:
        // From version 6 an object other than a root clip keeps a setting of its own
        // (null or undefined: none).
        if (t->version() >= 6 && !t->isMainTimeline()) {
            o->setFocusRect(value.isNullOrUndefined() ? 255 : interpreter().toBoolean(value) ? 1 : 0);
            if (m_core)
                m_core->keyInput().refreshFocusRect(o);
            return true;
        }
        break;
    default:
        break;
    }
    const double v = value.isNumber() ? value.numberValue() : interpreter().toNumber(value);
    if (std::isnan(v) || !stillThere())
        return true;
    const bool useFloat = m_core && m_core->usesFloatMatrices();
    const bool legacyCode = interpreter().running() && interpreter().runningLegacy();
    switch (index) {
    case 0:
    case 1: {
        int32_t p = doubleToInt32Wrap(v * 20);
        // A text field is placed by the corner of its bounds.
        if (Rect bounds; textFieldBounds(o, bounds)) {
            Matrix linear = o->matrix;
            linear.tx = linear.ty = 0;
            const Point corner = Matrix::transformPoint(linear, Point{bounds.xmin, bounds.ymin});
            p = int32_t(uint32_t(p) - uint32_t(index == 0 ? corner.x : corner.y));
        }
        int32_t& field = index == 0 ? o->matrix.tx : o->matrix.ty;
        if (p != field) {
            field = p;
            o->markDirty();
        }
        o->flags |= DisplayObject::kScriptMatrix;
        break;
    }
    case 2:
    case 3:
    case 10:
        if (legacyCode) {
            // Old code changes the matrix itself; the scale cache is left as it was.
            if (index == 10)
                setLegacyRotation(o->matrix, v);
            else
                setLegacyScale(o->matrix, index == 3, v);
        } else {
            (index == 2 ? o->xScale : index == 3 ? o->yScale : o->rotation) = v;
            rebuildMatrix(o, useFloat);
        }
        o->markDirty();
        o->flags |= DisplayObject::kScriptMatrix;
        break;
    case 6: {
        const int16_t p = ColorTransform::fromNumber(v * 2.56);
        ColorTransform cx = o->extras().colorTransform;
        if (p != cx.alphaMul) {
            cx.alphaMul = p;
            cx.updateFlags();
            o->setColorTransform(cx);
            o->markDirty();
        }
        o->flags |= DisplayObject::kScriptMatrix;
        break;
    }
    case 7: {
        const bool visible = v != 0;
        if (visible == ((o->flags & DisplayObject::kVisible) != 0))
            break;
        o->flags = visible ? (o->flags | DisplayObject::kVisible) : (o->flags & ~DisplayObject::kVisible);
        o->flags |= DisplayObject::kLayeringChanged;
        o->markDirty();
        break;
    }
    case 8:
    case 9: {
        if (v < 0)
            break;
        // A text field takes the size as its bounds (its matrix stays).
        if (Rect bounds; textFieldBounds(o, bounds)) {
            const int32_t size = doubleToInt32Wrap(std::trunc(v * 20));
            (index == 8 ? bounds.xmax : bounds.ymax) =
                int32_t(uint32_t(index == 8 ? bounds.xmin : bounds.ymin) + uint32_t(size));
            if (textFieldServices()->setFieldBounds)
                textFieldServices()->setFieldBounds(*o, bounds);
            return true;
        }
        Rect local = localBounds(o, 0);
        auto measure = [&]() {
            Rect r = local.isEmpty() ? local : Matrix::transformRect(o->matrix, local);
            return std::pair<double, double>(r.isEmpty() ? 0.0 : (double(r.xmax) - r.xmin) * 0.05,
                                             r.isEmpty() ? 0.0 : (double(r.ymax) - r.ymin) * 0.05);
        };
        auto [w0, h0] = measure();
        const double xs = o->xScale, ys = o->yScale;
        o->xScale = o->yScale = 100;
        rebuildMatrix(o, useFloat);
        auto [w1, h1] = measure();
        auto quotient = [](double x, double y) { return y == 0 ? 0.0 : x / y * 100; };
        o->xScale = index == 8 ? quotient(v, w1) : quotient(w0, w1);
        o->yScale = index == 9 ? quotient(v, h1) : quotient(h0, h1);
        (void)xs;
        (void)ys;
        rebuildMatrix(o, useFloat);
        o->markDirty();
        o->flags |= DisplayObject::kScriptMatrix;
        break;
    }
    case 16:
        if (m_core)
            m_core->setHighQuality(v);
        break;
    case 17:
        // The stage's switch (versions below 6, or a root clip).
        if (m_core)
            m_core->keyInput().setFocusRectSwitch(v != 0);
        break;
    case 18:
        m_soundBufferTime = doubleToInt32Wrap(v);
        if (m_core)
            m_core->soundServices().setBufferTime(m_soundBufferTime);
        break;
    default:
        break;  // frames and mouse: reads only
    }
    return true;
}

// ---- Variables by path --------------------------------------------------------------------

bool StageScriptHost::withVariableScope(Timeline* base, const std::function<bool(Timeline*, ScriptObject*)>& body)
{
    if (!base)
        base = levelRootTimeline(0);
    ScriptObject* target = clipObjectFor(base);
    if (!target)
        return false;
    // The variable is reached as the base movie's own scripts would reach it: under its
    // context, so that a field shows nothing of a movie its own movie may not read.
    SavedContext saved(*this);
    if (base->movie())
        m_context = base->movie()->securityContext();
    SecurityScope scope(m_core, m_context);
    Interpreter& in = interpreter();
    ScriptObject* savedGlobal = in.global();
    if (ScriptObject* global = getGlobal(true))
        in.setGlobal(global);
    const bool done = body(base, target);
    in.setGlobal(savedGlobal);
    m_context = saved.value;
    return done;
}

namespace {

// A field that a timeline's tags place reads its variable there (and may write its text
// into it). A getter or a watcher of that variable does not run then: it could seek or
// remove the very clips whose tags are at work. The field takes the variable again when
// the bound fields are brought up to date.
class HooksHeldDuringTags {
public:
    explicit HooksHeldDuringTags(Interpreter& interpreter)
        : m_interpreter(interpreter), m_was(interpreter.scriptHooksHeld())
    {
        if (Timeline::runningTags())
            m_interpreter.holdScriptHooks(true);
    }
    ~HooksHeldDuringTags() { m_interpreter.holdScriptHooks(m_was); }
    HooksHeldDuringTags(const HooksHeldDuringTags&) = delete;
    HooksHeldDuringTags& operator=(const HooksHeldDuringTags&) = delete;

private:
    Interpreter& m_interpreter;
    bool m_was;
};

}  // namespace

bool StageScriptHost::getVariableText(Timeline* base, const char* path, std::string& out)
{
    out.clear();
    const HooksHeldDuringTags held(interpreter());
    return path && withVariableScope(base, [&](Timeline*, ScriptObject* target) {
        bool found = false;
        ScriptValue value = interpreter().readVariable(target, path, &found);
        if (!found)
            return false;
        // An object's text is its toString's (or its elements'), script that must not run
        // while tags run either: the field shows nothing until it takes the variable again.
        const ScriptValue content = value.content();
        if (interpreter().scriptHooksHeld() && content.type() == kTypeObject &&
            !(content.object()->kind() == kKindString && content.object()->valueWord().isString()))
            return true;
        out = interpreter().toText(value);
        return true;
    });
}

bool StageScriptHost::setVariableText(Timeline* base, const char* path, const char* text)
{
    const HooksHeldDuringTags held(interpreter());
    return path && text && withVariableScope(base, [&](Timeline* timeline, ScriptObject* target) {
        return interpreter().writeVariable(target, path, textValue(this, text, timeline->version()));
    });
}

bool StageScriptHost::absoluteVariablePath(Timeline* base, const char* path, std::string& out)
{
    out.clear();
    if (!path)
        return false;
    std::string text = path;
    size_t colon = text.rfind(':');
    size_t dot = text.rfind('.');
    size_t at = colon != std::string::npos ? colon : dot;
    Timeline* clip = base ? base : levelRootTimeline(0);
    std::string variable = text;
    if (at != std::string::npos) {
        clip = findClip(base, text.substr(0, at).c_str());
        variable = text.substr(at + 1);
    }
    if (!clip)
        return false;
    std::string where = targetPath(clip, '/');
    if (where == "/")
        where = "_level0";
    else if (where[0] == '/')
        where = "_level0" + where;
    out = where + ":" + variable;
    return true;
}

bool StageScriptHost::useCodepage()
{
    ScriptObject* global = getGlobal(false);
    if (!global)
        return false;
    ScriptObject* system = toObject(getMember(global, nameTable()->internName("System", 8)));
    return system && interpreter().toBoolean(getMember(system, nameTable()->internName("useCodepage", 8)));
}

SecurityServices* StageScriptHost::securityServices()
{
    return m_core ? &m_core->security() : nullptr;
}

}  // namespace vx
