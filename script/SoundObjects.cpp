#include "script/SoundObjects.h"

#include "media/sound/SoundHost.h"
#include "movie/records/AssetExports.h"
#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/PropertySlot.h"
#include "script/StageScriptHost.h"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

namespace SoundObjects {

namespace {

struct SoundState;

// The Sound objects of one engine whose sounds finished, filled by the mixer's side.
struct FinishedList {
    std::mutex lock;
    std::vector<std::shared_ptr<SoundState>> finished;
};

// What a Sound object keeps; the channels it started hold it too, so it outlives the
// object while they play.
struct SoundState final : SoundObjectLink, std::enable_shared_from_this<SoundState> {
    std::string target;       // the clip's path; empty: level 0's root
    uint16_t linkedId = 0;
    bool linked = false;
    std::string linkage;
    MoviePlayer* linkedMovie = nullptr;  // the movie the linked character belongs to
    std::atomic<uint32_t> position44{0};
    std::shared_ptr<FinishedList> finishedList;

    uint32_t position() const override { return position44.load(std::memory_order_relaxed); }
    void setPosition(uint32_t p) override { position44.store(p, std::memory_order_relaxed); }
    void queueSoundComplete() override
    {
        std::lock_guard<std::mutex> hold(finishedList->lock);
        finishedList->finished.push_back(shared_from_this());
    }
};

// Per engine: its finished list and its live Sound objects by state (an object's release
// takes it out, so an entry always names a live object).
struct Registry {
    std::shared_ptr<FinishedList> finished = std::make_shared<FinishedList>();
    std::map<const SoundState*, ScriptObject*> objects;
};

std::mutex g_registriesLock;
std::map<const StageScriptHost*, Registry>& registries()
{
    static std::map<const StageScriptHost*, Registry> all;
    return all;
}

// Called with g_registriesLock held.
Registry& registryOf(const StageScriptHost* host)
{
    return registries()[host];
}

using Holder = std::shared_ptr<SoundState>;

void releaseSound(ScriptObject* object, intptr_t data)
{
    auto* holder = reinterpret_cast<Holder*>(data);
    if (!holder)
        return;
    {
        std::lock_guard<std::mutex> hold(g_registriesLock);
        for (auto& [host, registry] : registries()) {
            auto it = registry.objects.find(holder->get());
            if (it != registry.objects.end() && it->second == object)
                registry.objects.erase(it);
        }
    }
    delete holder;
}

SoundState* stateOf(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (!self || self->kind() != kKindSound || self->native()->release != releaseSound || !self->native()->nativeData)
        return nullptr;
    return reinterpret_cast<Holder*>(self->native()->nativeData)->get();
}

StageScriptHost* stageOf(NativeCall& call)
{
    return dynamic_cast<StageScriptHost*>(call.services);
}

// The clip the object was made for (level 0's root without a path); null when its path no
// longer names a clip.
Timeline* targetClip(StageScriptHost& stage, const SoundState& s)
{
    CorePlayer* core = stage.core();
    if (!core)
        return nullptr;
    if (s.target.empty())
        return core->level0();
    return stage.findClip(nullptr, s.target.c_str());
}

int32_t integerArgument(NativeCall& call, int32_t i)
{
    return call.hasArg(i) ? call.arg(i).toInteger(call.host) : 0;
}

std::string textArgument(NativeCall& call, int32_t i)
{
    char* text = call.toText(call.arg(i));
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

// The sample count and rate code of a sound character; false for anything else.
bool soundLength(const Character* c, uint32_t& samples, int32_t& rate)
{
    if (!c || c->type != CharacterType::Sound || !c->data)
        return false;
    const int32_t skip = (c->shapeFlags >> 4) == 2 ? 6 : 4;
    const uint8_t* p = c->data - skip;
    samples = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    rate = (c->shapeFlags >> 2) & 3;
    return true;
}

// 44.1 kHz frames to milliseconds, rounded.
double framesToMs(uint64_t frames)
{
    return std::floor(static_cast<double>(frames) * 0.022675736961451247 + 0.5);
}

Character* linkedCharacter(const SoundState& s)
{
    return s.linked && s.linkedMovie ? s.linkedMovie->dictionary().findCharacter(s.linkedId) : nullptr;
}

// The first attachSound on objects of a prototype gives it the `duration` and `position`
// accessors.
void addAccessors(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    ScriptObject* proto = self ? self->proto() : nullptr;
    if (!proto)
        return;
    const ScriptValue duration = call.host->nameTable()->internName("duration", call.version());
    if (proto->findSlotExact(duration))
        return;
    const struct {
        const char* name;
        int32_t getter;
    } accessors[] = {{"duration", 9}, {"position", 11}};
    for (const auto& a : accessors) {
        ScriptValue getter, setter;
        NativeRegistry::makeNativeFunction(call.host, call.services, 500, a.getter, false, getter);
        NativeRegistry::makeNativeFunction(call.host, call.services, 500, a.getter + 1, false, setter);
        proto->addProperty(call.host->nameTable()->internName(a.name, call.version()), getter, setter, kDontEnum);
    }
}

void construct(NativeCall& call, StageScriptHost* stage)
{
    ScriptObject* self = nativeThisObject(call);
    if (!call.constructing || !self)
        return;
    auto state = std::make_shared<SoundState>();
    if (call.hasArg(0) && !call.arg(0).isNull())
        state->target = textArgument(call, 0);
    {
        std::lock_guard<std::mutex> hold(g_registriesLock);
        Registry& registry = registryOf(stage);
        state->finishedList = registry.finished;
        registry.objects[state.get()] = self;
    }
    auto* holder = new Holder(std::move(state));
    self->setNativeData(reinterpret_cast<intptr_t>(holder));
    if (self->native()->nativeData != reinterpret_cast<intptr_t>(holder)) {
        releaseSound(self, reinterpret_cast<intptr_t>(holder));
        return;
    }
    self->setNativeRelease(releaseSound);
    self->setKind(kKindSound);
}

}  // namespace

void dispatchNative(NativeCall& call)
{
    StageScriptHost* stage = stageOf(call);
    CorePlayer* core = stage ? stage->core() : nullptr;
    if (!core)
        return;
    if (call.memberIndex == 16) {
        construct(call, stage);
        return;
    }
    SoundState* s = stateOf(call);
    if (!s)
        return;
    SoundServices& sound = core->soundServices();
    // The transform members shape the target clip's sounds, or the player's without one.
    auto transformTarget = [&](Timeline*& clip) {
        clip = nullptr;
        if (s->target.empty())
            return true;
        clip = targetClip(*stage, *s);
        return clip != nullptr;
    };
    Timeline* clip = nullptr;
    switch (call.memberIndex) {
    case 0: {  // getPan
        if (!transformTarget(clip))
            return;
        const SoundTransform t = sound.soundTransform(clip);
        const int32_t pan = t.ll != 100 ? 100 - std::abs(t.ll) : t.rr != 100 ? std::abs(t.rr) - 100 : 0;
        call.result.setInt(call.host, pan);
        return;
    }
    case 1: {  // getTransform
        if (!transformTarget(clip))
            return;
        const SoundTransform t = sound.soundTransform(clip);
        Interpreter& in = stage->interpreter();
        ScriptValue made;
        made.setNewObject(call.host);
        ScriptObject* o = in.toObject(made);
        if (!o)
            return;
        NativeRegistry::makeInstanceOf(call.host, call.services, o, "Object", false);
        const struct {
            const char* name;
            int32_t value;
        } fields[] = {{"ll", t.ll}, {"lr", t.lr}, {"rr", t.rr}, {"rl", t.rl}};
        for (const auto& f : fields) {
            ScriptValue v;
            v.setInt(call.host, f.value);
            in.setMember(o, in.intern(f.name), v);
        }
        call.result = made;
        return;
    }
    case 2:  // getVolume
        if (transformTarget(clip))
            call.result.setInt(call.host, sound.soundTransform(clip).volume);
        return;
    case 3: {  // setPan
        if (!transformTarget(clip))
            return;
        SoundTransform t = sound.soundTransform(clip);
        t.ll = 100, t.lr = 0, t.rr = 100, t.rl = 0;
        const int32_t p = integerArgument(call, 0);
        if (p > 0)
            t.ll = 100 - p;
        else if (p < 0)
            t.rr = 100 + p;
        sound.setSoundTransform(clip, t);
        return;
    }
    case 4: {  // setTransform
        if (!transformTarget(clip) || !call.hasArg(0))
            return;
        Interpreter& in = stage->interpreter();
        ScriptObject* source = in.toObject(call.arg(0));
        if (!source)
            return;
        SoundTransform t = sound.soundTransform(clip);
        const struct {
            const char* name;
            int32_t* field;
        } fields[] = {{"ll", &t.ll}, {"lr", &t.lr}, {"rr", &t.rr}, {"rl", &t.rl}};
        for (const auto& f : fields) {
            if (PropertySlot* slot = source->findSlotExact(in.intern(f.name)))
                *f.field = slot->value.toInteger(call.host);
        }
        sound.setSoundTransform(clip, t);
        return;
    }
    case 5: {  // setVolume
        if (!transformTarget(clip))
            return;
        SoundTransform t = sound.soundTransform(clip);
        t.volume = integerArgument(call, 0);
        sound.setSoundTransform(clip, t);
        return;
    }
    case 6: {  // stop
        const std::string linkage = call.hasArg(0) ? textArgument(call, 0) : std::string();
        clip = s->target.empty() ? nullptr : targetClip(*stage, *s);
        if (clip)
            sound.stopClipSounds(clip, call.hasArg(0) ? linkage.c_str() : nullptr);
        else if (call.hasArg(0))
            sound.stopClipSounds(core->level0(), linkage.c_str());
        else if (s->target.empty())
            sound.stopClipSounds(nullptr, nullptr);
        return;
    }
    case 7: {  // attachSound
        if (call.argc < 1)
            return;
        clip = targetClip(*stage, *s);
        if (!clip)
            return;
        const std::string name = textArgument(call, 0);
        Character* c = findLinkedCharacter(*clip, name.c_str());
        if (!c || !c->movie)
            return;
        s->linked = true;
        s->linkedId = c->id;
        s->linkedMovie = MoviePlayer::of(c->movie);
        s->linkage = name;
        addAccessors(call);
        return;
    }
    case 8: {  // start
        Character* c = linkedCharacter(*s);
        clip = targetClip(*stage, *s);
        if (!c || !clip)
            return;
        const double offset = call.hasArg(0) ? call.arg(0).toNumber(call.host) : 0;
        s->setPosition(0);
        // The state is the channel's link while the sound plays: it outlives the object.
        const Holder link = *reinterpret_cast<Holder*>(nativeThisObject(call)->native()->nativeData);
        if (link)
            sound.startObjectSound(*clip, c, offset, integerArgument(call, 1), link);
        return;
    }
    case 9:
    case 10: {  // duration
        if (call.memberIndex == 10)
            return;
        uint32_t samples = 0;
        int32_t rate = 0;
        if (soundLength(linkedCharacter(*s), samples, rate))
            call.result.setDouble(call.host, framesToMs(uint64_t(samples) << (3 - rate)));
        return;
    }
    case 11:
    case 12:  // position
        if (call.memberIndex == 11 && linkedCharacter(*s))
            call.result.setDouble(call.host, framesToMs(s->position()));
        return;
    default:
        // Loading sounds at run time (loadSound and its byte counts, ID3 tags) is not
        // served by this player.
        return;
    }
}

void dispatchSoundComplete(StageScriptHost& host, CorePlayer& core)
{
    std::vector<std::shared_ptr<SoundState>> finished;
    {
        std::lock_guard<std::mutex> hold(g_registriesLock);
        auto it = registries().find(&host);
        if (it == registries().end())
            return;
        std::lock_guard<std::mutex> list(it->second.finished->lock);
        finished.swap(it->second.finished->finished);
    }
    for (const std::shared_ptr<SoundState>& s : finished) {
        ScriptObject* object = nullptr;
        {
            std::lock_guard<std::mutex> hold(g_registriesLock);
            Registry& registry = registryOf(&host);
            auto it = registry.objects.find(s.get());
            if (it != registry.objects.end())
                object = it->second;
        }
        if (!object)
            continue;
        Timeline* clip = targetClip(host, *s);
        host.inClipScope(clip ? clip : core.level0(), nullptr,
                         [&](ScriptObject*) { host.interpreter().callMethod(object, "onSoundComplete", nullptr, 0); });
    }
}

void forget(StageScriptHost& host)
{
    std::lock_guard<std::mutex> hold(g_registriesLock);
    registries().erase(&host);
}

}  // namespace SoundObjects

}  // namespace vx
