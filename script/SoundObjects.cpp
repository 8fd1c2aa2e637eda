#include "script/SoundObjects.h"

#include "media/sound/Id3Reader.h"
#include "media/sound/SoundFormat.h"
#include "media/sound/SoundHost.h"
#include "movie/player/ExportLookup.h"
#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/UrlQueue.h"
#include "movie/timeline/Timeline.h"
#include "movie/timeline/TimelineHandle.h"
#include "runtime/CString.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/PropertySlot.h"
#include "script/StageScriptHost.h"
#include "script/StageNatives.h"

#include <cstring>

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
class SoundLoadLink;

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
    // The movie the linked character belongs to, held so that a movie unloaded since is
    // known to be gone. Set and dropped on the player's thread only (the object's release
    // drops it before the channels may outlive the object).
    MoviePlayer* linkedMovie = nullptr;
    std::unique_ptr<TimelineHold> linkedHold;
    std::atomic<uint32_t> position44{0};
    std::shared_ptr<FinishedList> finishedList;

    // A loaded MP3: the key of the movie the core keeps for it (-1 none), the ID3v2 tag
    // gathered while it loads (complete once id3v2.size() == id3v2Size) and the "TAG"
    // trailer seen last. Touched on the player's thread only.
    int32_t streamKey = -1;
    int32_t scriptVersion = 8;  // of the code that attached or loaded the sound
    std::vector<uint8_t> id3v2;
    size_t id3v2Size = 0;
    bool id3v2Reported = false;
    std::vector<uint8_t> trailer;
    std::unique_ptr<SoundLoadLink> loadLink;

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
    CorePlayer* core = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_registriesLock);
        for (auto& [host, registry] : registries()) {
            auto it = registry.objects.find(holder->get());
            if (it != registry.objects.end() && it->second == object) {
                registry.objects.erase(it);
                core = host->core();
            }
        }
    }
    // The loaded MP3's movie stops hearing the object now and closes in the next tick.
    if (core && (*holder)->streamKey >= 0)
        core->releaseImportMovie((*holder)->streamKey);
    (*holder)->linkedHold.reset();
    delete holder;
}

SoundState* stateOf(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (!self || self->kind() != kKindSound || self->native()->release != releaseSound || !self->native()->nativeData)
        return nullptr;
    return reinterpret_cast<Holder*>(self->native()->nativeData)->get();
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

// The sample count and rate code of a sound character; false for anything else. A
// definition cut short before its data holds no samples: its count may be missing too,
// and the bytes before its end are then those of the tag's header.
bool soundLength(const Character* c, uint32_t& samples, int32_t& rate)
{
    if (!c || c->type != CharacterType::Sound || !c->data)
        return false;
    samples = 0;
    if (c->dataLength > 0) {
        const int32_t skip = (c->shapeFlags >> 4) == 2 ? 6 : 4;
        const uint8_t* p = c->data - skip;
        samples = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    rate = (c->shapeFlags >> 2) & 3;
    if (soundHasSpeechRate(c->shapeFlags)) {
        // Played stretched to a rate the mixer has.
        samples = soundStretchedSpeechFrames(samples);
        rate = static_cast<int32_t>(soundRateIndex(soundStretchedSpeechFormat(c->shapeFlags)));
    }
    return true;
}

// 44.1 kHz frames to milliseconds, rounded.
double framesToMs(uint64_t frames)
{
    return std::floor(static_cast<double>(frames) * 0.022675736961451247 + 0.5);
}

// The movie of the object's loaded MP3 while it lives.
MoviePlayer* loadedMovie(CorePlayer& core, const SoundState& s)
{
    return s.streamKey >= 0 ? core.findImportMovie(s.streamKey) : nullptr;
}

Character* linkedCharacter(CorePlayer& core, const SoundState& s)
{
    if (!s.linked)
        return nullptr;
    if (s.streamKey >= 0) {
        MoviePlayer* movie = loadedMovie(core, s);
        return movie ? movie->dictionary().findCharacter(s.linkedId) : nullptr;
    }
    return s.linkedMovie && s.linkedHold && s.linkedHold->alive() ? s.linkedMovie->dictionary().findCharacter(s.linkedId)
                                                                    : nullptr;
}

ScriptObject* objectOf(StageScriptHost& host, const SoundState& s)
{
    std::lock_guard<std::mutex> hold(g_registriesLock);
    Registry& registry = registryOf(&host);
    auto it = registry.objects.find(&s);
    return it != registry.objects.end() ? it->second : nullptr;
}

// Calls a method of the object in the scope of its clip (level 0's root without one).
void callObject(StageScriptHost& host, const SoundState& s, const char* name, const ScriptValue* args, uint32_t count)
{
    ScriptObject* object = objectOf(host, s);
    CorePlayer* core = host.core();
    if (!object || !core)
        return;
    Timeline* clip = targetClip(host, s);
    host.inClipScope(clip ? clip : core->level0(), nullptr,
                     [&](ScriptObject*) { host.interpreter().callMethod(object, name, args, count); });
}

// The MP3 bytes of a sound character (format 2), with their length.
bool mp3Data(const Character* c, const uint8_t*& data, size_t& n)
{
    if (!c || c->type != CharacterType::Sound || !c->data || (c->shapeFlags >> 4) != 2 || c->dataLength <= 0)
        return false;
    data = c->data;
    n = size_t(c->dataLength);
    return true;
}

bool hasTrailer(const uint8_t* data, size_t n)
{
    return n >= 128 && std::memcmp(data + n - 128, "TAG", 3) == 0;
}

bool id3v2Complete(const SoundState& s)
{
    return s.id3v2Size > 0 && s.id3v2.size() == s.id3v2Size;
}

// Whether the gathered tag holds at least one frame this player reads.
bool id3v2HasFrames(const SoundState& s)
{
    if (!id3v2Complete(s))
        return false;
    Id3Reader reader;
    Id3Frame frame;
    return reader.readHeader(s.id3v2.data(), s.id3v2.size()) > 0 && reader.nextFrame(frame);
}

// The accessor is named as the movie that added it names it.
bool prototypeHasId3(StageScriptHost& host, const SoundState& s, ScriptObject* object)
{
    ScriptObject* proto = object ? object->proto() : nullptr;
    ScriptHost* scripts = host.interpreter().host();
    return proto && scripts && proto->findSlotExact(scripts->nameTable()->internName("id3", s.scriptVersion));
}

// Tag bytes of a loading (or attached) sound: 2 the start of a streamed file, 3 the whole
// file, 4 the latest end of a streamed one; none for a sound attached from the library.
void processId3(StageScriptHost& host, SoundState& s, const uint8_t* bytes, size_t n, int32_t kind)
{
    // The largest tag gathered; a tag announcing more is left unread.
    constexpr size_t kMaxTag = size_t(16) << 20;
    if ((kind == 2 || kind == 3) && bytes && n > 0) {
        if (s.id3v2Size == 0 && n >= 10) {
            const int64_t size = Id3Reader::announcedSize(bytes, n);
            if (size > 0 && size_t(size) <= kMaxTag) {
                s.id3v2Size = size_t(size);
                s.id3v2.clear();
                s.id3v2.reserve(s.id3v2Size);
            }
        }
        if (s.id3v2Size > s.id3v2.size()) {
            const size_t take = std::min(n, s.id3v2Size - s.id3v2.size());
            s.id3v2.insert(s.id3v2.end(), bytes, bytes + take);
            if (s.id3v2.size() < s.id3v2Size)
                return;
        }
    }
    bool trailerArrived = false;
    if ((kind == 3 || kind == 4) && bytes && hasTrailer(bytes, n)) {
        trailerArrived = s.trailer.empty();
        s.trailer.assign(bytes + n - 128, bytes + n);
    }
    ScriptObject* object = objectOf(host, s);
    if (!object || !s.linked || !prototypeHasId3(host, s, object))
        return;
    ScriptValue yes;
    yes.setBoolean(true);
    if (!s.id3v2Reported && id3v2HasFrames(s)) {
        s.id3v2Reported = true;
        callObject(host, s, "onID3", &yes, 1);
    } else if (trailerArrived) {
        callObject(host, s, "onID3", &yes, 1);
    } else if (!bytes && kind == 0) {
        // A library sound: its own trailer or tag is reported once.
        CorePlayer* core = host.core();
        const uint8_t* data = nullptr;
        size_t count = 0;
        if (core && mp3Data(linkedCharacter(*core, s), data, count) && count >= 128) {
            Id3Reader reader;
            Id3Frame frame;
            if (hasTrailer(data, count) || (reader.readHeader(data, count) > 0 && reader.nextFrame(frame)))
                callObject(host, s, "onID3", &yes, 1);
        }
    }
}

// The `id3` object of the sound: the trailer's fields, then the tag's frames over them.
void makeId3(NativeCall& call, StageScriptHost& host, CorePlayer& core, SoundState& s)
{
    if (!s.linked)
        return;
    const uint8_t* data = nullptr;
    size_t count = 0;
    const bool library = mp3Data(linkedCharacter(core, s), data, count);
    const uint8_t* trailer = !s.trailer.empty() ? s.trailer.data() : (library && hasTrailer(data, count) ? data + count - 128 : nullptr);
    Interpreter& in = host.interpreter();
    ScriptObject* result = nullptr;
    auto ensure = [&]() {
        if (result)
            return;
        ScriptValue made;
        made.setNewObject(call.host);
        result = in.toObject(made);
        if (result)
            NativeRegistry::makeInstanceOf(call.host, call.services, result, "Object", false);
    };
    auto set = [&](ScriptObject* o, const char* name, const std::string& text) {
        ScriptValue v;
        v.setStringVersioned(call.host, text.c_str(), call.version());
        in.setMember(o, in.intern(name), v);
    };
    if (trailer) {
        ensure();
        if (result)
            for (const auto& [name, text] : readId3v1(trailer, 128))
                set(result, name.c_str(), text);
    }
    std::vector<std::pair<const uint8_t*, size_t>> sources;
    if (library && count >= 128)
        sources.emplace_back(data, count);
    if (id3v2Complete(s))
        sources.emplace_back(s.id3v2.data(), s.id3v2.size());
    static const struct {
        const char* id;
        const char* name;
    } kNames[] = {{"TALB", "album"}, {"TCON", "genre"},  {"TPE1", "artist"}, {"TIT2", "songname"},
                  {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"}};
    ScriptObject* comments = nullptr;
    for (const auto& [bytes, n] : sources) {
        Id3Reader reader;
        if (reader.readHeader(bytes, n) <= 0)
            continue;
        Id3Frame frame;
        while (reader.nextFrame(frame)) {
            ensure();
            if (!result)
                return;
            for (const auto& known : kNames)
                if (std::strcmp(frame.id, known.id) == 0)
                    set(result, known.name, frame.text);
            if (std::strcmp(frame.id, "COMM") != 0) {
                set(result, frame.id, frame.text);
                continue;
            }
            if (!comments) {
                comments = call.host->newArray();
                if (!comments)
                    continue;
                in.setMember(result, in.intern("COMM"), ScriptValue::fromPointer(comments, kTypeObject));
            }
            ScriptValue v;
            v.setStringVersioned(call.host, frame.text.c_str(), call.version());
            comments->push(v, 0);
        }
    }
    if (result)
        call.result = ScriptValue::fromPointer(result, kTypeObject);
}

// The Sound object's side of its MP3 load.
class SoundLoadLink final : public SoundLoadObserver {
public:
    SoundLoadLink(StageScriptHost& host, SoundState& state) : m_host(host), m_state(state) {}
    void soundTagBytes(const uint8_t* bytes, size_t n, int32_t kind) override { processId3(m_host, m_state, bytes, n, kind); }
    void soundLoadEnded(bool success) override
    {
        ScriptValue ok;
        ok.setBoolean(success);
        callObject(m_host, m_state, "onLoad", &ok, 1);
    }
    std::shared_ptr<SoundObjectLink> soundLink() override { return m_state.shared_from_this(); }

private:
    StageScriptHost& m_host;
    SoundState& m_state;
};

// The first attachSound or loadSound on objects of a prototype gives it the `id3`,
// `duration` and `position` accessors (and reports the tags of the sound attached then).
void addAccessors(NativeCall& call, StageScriptHost& host, SoundState& s)
{
    ScriptObject* self = nativeThisObject(call);
    ScriptObject* proto = self ? self->proto() : nullptr;
    if (!proto)
        return;
    s.scriptVersion = call.version();
    const ScriptValue duration = call.host->nameTable()->internName("duration", call.version());
    if (proto->findSlotExact(duration))
        return;
    const ScriptValue id3 = call.host->nameTable()->internName("id3", call.version());
    if (!proto->findSlotExact(id3)) {
        // A getter only: the tags cannot be written.
        ScriptValue getter, none;
        none.setNull();
        NativeRegistry::makeNativeFunction(call.host, call.services, 500, 32, false, getter);
        proto->addProperty(id3, getter, none, kDontEnum);
        processId3(host, s, nullptr, 0, 0);
    }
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
    StageScriptHost* stage = StageNatives::stage(call);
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
    // The transform members shape the sound of the object's loaded MP3, else the target
    // clip's sounds, or the player's without one.
    auto transformTarget = [&](Timeline*& clip) {
        clip = loadedMovie(*core, *s);
        if (clip)
            return true;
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
        // Wide: a script may store any 32-bit value, the lowest included; every result
        // fits 32 bits again.
        const int64_t ll = t.ll, rr = t.rr;
        const int64_t pan = ll != 100 ? 100 - std::llabs(ll) : rr != 100 ? std::llabs(rr) - 100 : 0;
        call.result.setInt(call.host, static_cast<int32_t>(pan));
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
        // The argument's valueOf may remove the target clip: it is found again after.
        const int32_t p = integerArgument(call, 0);
        if (!transformTarget(clip))
            return;
        SoundTransform t = sound.soundTransform(clip);
        t.ll = 100, t.lr = 0, t.rr = 100, t.rl = 0;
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
        bool given[4] = {};
        int32_t values[4] = {};
        for (int32_t i = 0; i < 4; ++i) {
            if (PropertySlot* slot = source->findSlotExact(in.intern(fields[i].name))) {
                values[i] = slot->value.toInteger(call.host);
                given[i] = true;
            }
        }
        if (!transformTarget(clip))
            return;
        t = sound.soundTransform(clip);
        for (int32_t i = 0; i < 4; ++i)
            if (given[i])
                *fields[i].field = values[i];
        sound.setSoundTransform(clip, t);
        return;
    }
    case 5: {  // setVolume
        if (!transformTarget(clip))
            return;
        const int32_t volume = integerArgument(call, 0);
        if (!transformTarget(clip))
            return;
        SoundTransform t = sound.soundTransform(clip);
        t.volume = volume;
        sound.setSoundTransform(clip, t);
        return;
    }
    case 6: {  // stop
        const std::string linkage = call.hasArg(0) ? textArgument(call, 0) : std::string();
        const char* id = call.hasArg(0) ? linkage.c_str() : nullptr;
        // The clip is the loaded MP3's movie, else the target clip. Without one (no
        // target, or a movie or clip that is gone, its own sounds gone with it) a name
        // stops that sound on level 0's root and no name stops every sound.
        if (s->streamKey >= 0) {
            MoviePlayer* movie = loadedMovie(*core, *s);
            if (movie)
                movie->stop();
            clip = movie;
        } else if (!s->target.empty()) {
            clip = targetClip(*stage, *s);
        }
        if (clip)
            sound.stopClipSounds(clip, id);
        else if (id)
            sound.stopClipSounds(core->level0(), id);
        else
            sound.stopClipSounds(nullptr, nullptr);
        return;
    }
    case 7: {  // attachSound
        if (call.argc < 1)
            return;
        if (!targetClip(*stage, *s))
            return;
        // The name's toString may remove the target clip.
        const std::string name = textArgument(call, 0);
        clip = targetClip(*stage, *s);
        if (!clip)
            return;
        Character* c = findLinkedCharacter(*clip, name.c_str());
        if (!c || !c->movie)
            return;
        s->linked = true;
        s->linkedId = c->id;
        s->linkedMovie = MoviePlayer::of(c->movie);
        s->linkedHold = std::make_unique<TimelineHold>(s->linkedMovie);
        s->linkage = name;
        addAccessors(call, *stage, *s);
        return;
    }
    case 8: {  // start
        if (!s->linked)
            return;
        // The arguments first: their valueOf may remove the clip or the loaded movie.
        const double offset = call.hasArg(0) ? call.arg(0).toNumber(call.host) : 0;
        const int32_t loops = integerArgument(call, 1);
        if (!s->linked)
            return;
        MoviePlayer* movie = loadedMovie(*core, *s);
        if (movie && movie->streamsSound()) {
            // A streamed MP3 plays from the frame that holds the offset.
            const double f = movie->frameDurationMs();
            if (!(f > 0))
                return;
            const int32_t last = std::max(movie->frameCount() - 1, 0);
            const double wanted = std::trunc(offset * 1000.0 / f) - 1;
            const int32_t frame = wanted > last ? last : wanted < 0 || std::isnan(wanted) ? 0 : int32_t(wanted);
            const int32_t n = frame == 0 ? 0 : frame + 1;
            s->setPosition(uint32_t(std::trunc(f * n * 44100.0 * 0.001)));
            movie->gotoFrame(frame);
            movie->play(false);
            return;
        }
        Character* c = linkedCharacter(*core, *s);
        Timeline* where = movie ? static_cast<Timeline*>(movie) : targetClip(*stage, *s);
        if (!c || !where)
            return;
        s->setPosition(0);
        // The state is the channel's link while the sound plays: it outlives the object.
        const Holder link = *reinterpret_cast<Holder*>(nativeThisObject(call)->native()->nativeData);
        if (link)
            sound.startObjectSound(*where, c, offset, loops, link);
        return;
    }
    case 9:
    case 10: {  // duration
        if (call.memberIndex == 10 || !s->linked)
            return;
        uint32_t samples = 0;
        int32_t rate = 0;
        if (soundLength(linkedCharacter(*core, *s), samples, rate))
            call.result.setDouble(call.host, framesToMs(uint64_t(samples) << (3 - rate)));
        else if (MoviePlayer* movie = loadedMovie(*core, *s))
            call.result.setDouble(call.host, std::floor(movie->soundDurationMs() + 0.5));
        return;
    }
    case 11:
    case 12: {  // position
        if (call.memberIndex == 12 || !s->linked)
            return;
        MoviePlayer* movie = loadedMovie(*core, *s);
        if (movie) {
            // A loaded file has a position from its load on, also while nothing of it has
            // arrived yet. A stream's channel counts the blocks it plays (its own time, not
            // the stage's frames); no further than the sound known so far.
            double ms = framesToMs(s->position());
            uint32_t samples = 0;
            int32_t rate = 0;
            const double duration = movie->streamsSound() ? std::floor(movie->soundDurationMs() + 0.5)
                                    : soundLength(linkedCharacter(*core, *s), samples, rate)
                                        ? framesToMs(uint64_t(samples) << (3 - rate))
                                        : 0;
            if (duration > 0)
                ms = std::min(ms, duration);
            call.result.setDouble(call.host, ms);
        } else if (linkedCharacter(*core, *s)) {
            call.result.setDouble(call.host, framesToMs(s->position()));
        }
        return;
    }
    case 13: {  // loadSound
        if (call.argc < 1)
            return;
        const std::string url = textArgument(call, 0);
        const bool streaming = call.argc == 2 && stage->interpreter().toBoolean(call.arg(1));
        s->linked = true;
        s->linkedId = 1;
        s->linkedMovie = nullptr;
        s->linkedHold.reset();
        s->linkage.clear();
        // An earlier load of this object goes, with its tags.
        if (s->streamKey >= 0)
            core->closeImportMovie(s->streamKey);
        s->id3v2.clear();
        s->id3v2Size = 0;
        s->id3v2Reported = false;
        s->trailer.clear();
        // The new file plays from its start: its stream adds the blocks it plays to the
        // position, which must not go on from where the last sound of the object ended.
        s->setPosition(0);
        MoviePlayer* movie = core->openImportMovie();
        s->streamKey = movie->importKey;
        if (!s->loadLink)
            s->loadLink = std::make_unique<SoundLoadLink>(*stage, *s);
        movie->soundObserver = s->loadLink.get();
        const uint32_t flags = RequestParams::kImport | RequestParams::kEventSound |
                               (streaming ? RequestParams::kStreamingSound : 0);
        movie->intake().setLoadFlags(flags);
        addAccessors(call, *stage, *s);
        auto request = std::make_unique<RequestParams>();
        request->url = url;
        request->flags = flags | RequestParams::kLoadWithoutTarget;
        request->securityContext = stage->currentContext();
        request->soundMovieKey = s->streamKey;
        request->targetObject = s;
        // A refused load is told to the object on the next processing of the queue.
        core->urlQueue().queueRequest(std::move(request));
        return;
    }
    case 14:
    case 15: {  // getBytesLoaded, getBytesTotal
        MoviePlayer* movie = loadedMovie(*core, *s);
        if (!movie)
            return;
        const MovieIntake& intake = movie->intake();
        const int32_t total = intake.totalBytes();
        if (call.memberIndex == 15) {
            if (total != 0)
                call.result.setInt(call.host, total);
            return;
        }
        int32_t loaded = intake.present();
        if (loaded <= 0 || loaded < intake.bytesReceived())
            loaded = intake.bytesReceived();
        if (total < loaded || intake.loadFinished())
            loaded = total;
        call.result.setInt(call.host, loaded);
        return;
    }
    case 32:  // id3
        makeId3(call, *stage, *core, *s);
        return;
    default:
        return;
    }
}

void dispatchSoundComplete(StageScriptHost& host, CorePlayer& core)
{
    // Movies of loaded sounds whose objects were collected close here, outside the collector.
    core.purgeImportMovies();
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
