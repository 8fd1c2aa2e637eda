/*
 * Carries recorded sound from an input device to the streams and clips that use it, and answers
 * the script calls on microphone objects. A device hands messages to deliver(), which queues them
 * under a lock; service() later empties the queue into the stream sinks and, through playForClip,
 * into one audio player per clip. The sink lists have no lock, so they must be changed on the
 * thread that runs service(). A change of sinks or of the user's privacy answer goes through
 * recount(), which sets the consumer count and has the device update its thread. MicrophoneList
 * owns the Microphone objects, finds them by script object and retires clip streams that nothing
 * feeds any more.
 */
#include "stream/Microphone.h"

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/MediaRegistry.h"
#include "movie/player/CorePlayer.h"
#include "movie/timeline/SoundServices.h"
#include "net/PlayerGlobals.h"
#include "runtime/CString.h"
#include "runtime/GC.h"
#include "runtime/ScanRoot.h"
#include "runtime/WeakHandle.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// dispatchNative sorts calls by these ranges: kGet and kNames need no microphone object, kIndex to
// kMuted are property reads, and the rest go to method(). A new property must extend the run
// without a gap.
enum Member : int32_t {
    kSetSilenceLevel = 0,
    kSetRate = 1,
    kSetGain = 2,
    kSetUseEchoSuppression = 3,
    kIndex = 100,
    kActivityLevel = 101,
    kName = 102,
    kSilenceLevel = 103,
    kSilenceTimeOut = 104,
    kRate = 105,
    kGain = 106,
    kUseEchoSuppression = 107,
    kMuted = 108,
    kIgnoredStore = 199,  // the properties are read-only
    kGet = 200,
    kNames = 201,
};

// In the order of the members from kIndex on: get() pairs entry i with member kIndex + i, so entry
// 5, "rate", is read as 105.
constexpr const char* kPropertyNames[] = {"index", "activityLevel", "name", "silenceLevel", "silenceTimeOut",
                                          "rate", "gain", "useEchoSuppression", "muted"};

// A number argument: NaN and the infinities count as 0.
double argToNumber(NativeCall& call, int32_t i)
{
    const double x = call.arg(i).toNumber(call.host);
    return std::isfinite(x) ? x : 0.0;
}

// An integer argument, rounded half away from zero.
int32_t argToInteger(NativeCall& call, int32_t i)
{
    const double x = std::round(argToNumber(call, i));
    // Clamped before the cast, because converting a double outside the int32_t range is undefined;
    // 3e9 becomes 2147483647.
    return int32_t(std::clamp(x, -2147483648.0, 2147483647.0));
}

}  // namespace

// ---- Microphone -----------------------------------------------------------------------

Microphone::Microphone(MicrophoneList& list, ScriptObject* object, MicrophoneDevice* device, bool isDefault)
    : m_list(list), m_object(object),
      m_objectRoot(std::make_unique<ScanRoot>(GC::ofObject(object), &m_object, sizeof(m_object))),
      m_device(device), m_isDefault(isDefault)
{
    m_object->addRef();
    // Subscribing does not update the device's thread. With no sinks yet there is nothing to
    // record for; the first sink does it through recount().
    if (m_device)
        m_device->subscribe(this);
}

Microphone::~Microphone()
{
    // The device must forget this subscriber before the members go, or it could still deliver into
    // them.
    if (m_device) {
        m_device->unsubscribe(this);
        m_device->updateThread();
    }
    std::vector<AudioMessageConsumer*> streams;
    // The list is emptied before the consumers are told, so one that calls removeStreamSink from
    // microphoneGone finds nothing to remove and does not disturb the loop.
    streams.swap(m_streamSinks);
    for (AudioMessageConsumer* consumer : streams)
        consumer->microphoneGone();
    m_clipSinks.clear();
    m_object->release();
}

// Sinks, consumer count and waiting messages stay as they are, so consumers simply go on with the
// new device. The old device's thread is updated after this subscriber has left it, the new one's
// after it has joined. A null device is allowed: the object then stays listed, but its script
// members do nothing.
void Microphone::moveTo(MicrophoneDevice* device)
{
    if (device == m_device)
        return;
    if (m_device) {
        m_device->unsubscribe(this);
        m_device->updateThread();
    }
    m_device = device;
    if (m_device) {
        m_device->subscribe(this);
        m_device->updateThread();
    }
}

void Microphone::deliver(const MicrophoneMessage& message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // When service() falls behind, the oldest sound is lost and the newest kept, which bounds both
    // the memory and the delay.
    if (m_waiting.size() >= kMaxWaiting)
        m_waiting.pop_front();
    m_waiting.push_back(message);
}

void Microphone::addStreamSink(AudioMessageConsumer* consumer)
{
    // A consumer listed twice would get each message twice.
    if (!consumer || std::find(m_streamSinks.begin(), m_streamSinks.end(), consumer) != m_streamSinks.end())
        return;
    m_streamSinks.insert(m_streamSinks.begin(), consumer);
    recount();
}

void Microphone::removeStreamSink(AudioMessageConsumer* consumer)
{
    auto it = std::find(m_streamSinks.begin(), m_streamSinks.end(), consumer);
    if (it == m_streamSinks.end())
        return;
    // The device is updated twice: first with removingOne set while the sink still counts, then
    // with the count that is left.
    recount(true);
    m_streamSinks.erase(it);
    recount();
}

void Microphone::addClipSink(ScriptObject* clip)
{
    if (!clip)
        return;
    // Compared through the weak handles. The handle of a clip that went gives null, which cannot
    // equal the clip asked for.
    for (const ClipSink& s : m_clipSinks)
        if (s.clip->target() == clip)
            return;
    m_clipSinks.insert(m_clipSinks.begin(), ClipSink{std::unique_ptr<WeakHandle>(new WeakHandle(GC::ofObject(clip), clip))});
    recount();
}

void Microphone::removeClipSink(ScriptObject* clip)
{
    auto it = std::find_if(m_clipSinks.begin(), m_clipSinks.end(),
                           [clip](const ClipSink& s) { return s.clip->target() == clip; });
    if (it == m_clipSinks.end())
        return;
    recount(true);
    m_clipSinks.erase(it);
    recount();
}

bool Microphone::hasClipSink(ScriptObject* clip) const
{
    for (const ClipSink& s : m_clipSinks)
        if (s.clip->target() == clip)
            return true;
    return false;
}

// Streams and clips each add 0, 1 or 2 (2 standing for several), so the count runs from 0 to 4:
// three streams and one clip give 2 + 1 = 3. While the user denies access it is 0, whatever is
// attached, so this must run again when the answer changes.
void Microphone::recount(bool removingOne)
{
    int32_t count = 0;
    if (!m_list.denied(m_object)) {
        const auto kinds = [](size_t n) { return n == 0 ? 0 : n == 1 ? 1 : 2; };
        count = kinds(m_streamSinks.size()) + kinds(m_clipSinks.size());
    }
    m_consumers = count;
    if (m_device)
        m_device->updateThread(removingOne);
}

void Microphone::service()
{
    // Clips that went take nothing more.
    const size_t before = m_clipSinks.size();
    m_clipSinks.erase(std::remove_if(m_clipSinks.begin(), m_clipSinks.end(),
                                     [](const ClipSink& s) { return s.clip->target() == nullptr; }),
                      m_clipSinks.end());
    // A weak handle goes null without any call to removeClipSink, so the count is put right here.
    if (m_clipSinks.size() != before)
        recount();

    std::deque<MicrophoneMessage> waiting;
    {
        // Swapped out under the lock and handed on without it: the device never waits for a
        // consumer, and messages that arrive meanwhile are taken at the next call.
        std::lock_guard<std::mutex> guard(m_lock);
        waiting.swap(m_waiting);
    }
    for (const MicrophoneMessage& message : waiting) {
        // A copy is walked, since a consumer may add or remove sinks while it takes the message.
        // It is made anew for each message, so such changes count from the next one.
        for (AudioMessageConsumer* consumer : std::vector<AudioMessageConsumer*>(m_streamSinks))
            consumer->takeAudioMessage(message);
        for (const ClipSink& s : m_clipSinks)
            if (auto* clip = static_cast<ScriptObject*>(s.clip->target()))
                m_list.playForClip(clip, message);
    }

    // While access is denied the flag stays set, and the change is reported once access is
    // allowed. It is cleared before the handler runs, so that a change during the handler is not
    // lost. The handler's argument is true when there is sound.
    if (m_activityChanged && m_device && !m_list.denied(m_object)) {
        m_activityChanged = false;
        StageScriptHost& engine = m_list.engine();
        ScriptValue arg = ScriptValue::boolean(!m_device->silent());
        m_object->addRef();
        auto run = [&](ScriptObject*) { engine.interpreter().callMethod(m_object, "onActivity", &arg, 1); };
        // The handler runs with the rights of the movie that owns the object, not with those of
        // whatever ran last.
        if (SecurityContext* context = m_object->securityContext())
            engine.withContext(context, run);
        else
            run(nullptr);
        m_object->release();
    }
}

// ---- MicrophoneList -------------------------------------------------------------------

// The stream player through which a clip plays the microphone attached to it, and the
// sound transform its samples are shaped by: the clip's, combined with those of the clips
// around it and the player's global one, as they stand when each message arrives.
struct MicrophoneList::ClipStream final : SoundTimeline {
    std::unique_ptr<WeakHandle> clip;
    std::unique_ptr<AudioStreamPlayer> player;
    SoundTransform shape;
    SoundTransform effectiveSoundTransform() const override { return shape; }
};

// Without globals there is no registry: the device count is then 0, get() answers null and names()
// an empty array.
MicrophoneList::MicrophoneList(CorePlayer& core, StageScriptHost& engine, DevicePrivacy& settings,
                               PlayerGlobals* globals)
    : m_core(core), m_engine(engine), m_settings(settings), m_registry(globals ? globals->media() : nullptr),
      m_globals(globals)
{
    m_settings.addPrivacyListener(this);
}

MicrophoneList::~MicrophoneList()
{
    clear();
    m_settings.removePrivacyListener(this);
}

void MicrophoneList::clear()
{
    // Newest first, as they were linked.
    while (!m_peers.empty()) {
        // The object leaves the list before it is destroyed, because its destructor calls its
        // consumers, and a lookup made from there must not find it.
        std::unique_ptr<Microphone> peer = std::move(m_peers.front());
        m_peers.erase(m_peers.begin());
        peer.reset();
    }
    // Clip streams are dropped without an ending message, unlike in endClipStream, so what their
    // players still hold is not kept for playing. The default is looked up afresh at the next
    // get().
    m_clipStreams.clear();
    m_endingStreams.clear();
    m_defaultIndex = -1;
}

void MicrophoneList::playForClip(ScriptObject* clip, const MicrophoneMessage& message)
{
    if (m_clipPlayer)
        m_clipPlayer(clip, message);
    ProcessMixer* mixer = m_globals ? m_globals->mixer() : nullptr;
    if (!mixer)
        return;
    ClipStream* stream = nullptr;
    for (const auto& s : m_clipStreams)
        if (s->clip->target() == clip)
            stream = s.get();
    // The first message for a clip makes its player; later ones find it by the clip. A stream that
    // is ending is in the other list and is not picked up again.
    if (!stream) {
        auto made = std::make_unique<ClipStream>();
        made->clip.reset(new WeakHandle(GC::ofObject(clip), clip));
        made->player = std::make_unique<AudioStreamPlayer>(mixer->system(), mixer->media(),
                                                           !m_globals->config().convert8kAnd16kAudio,
                                                           [this] { return m_core.clockMs(); });
        m_clipStreams.push_back(std::move(made));
        stream = m_clipStreams.back().get();
    }
    // Set before the push, because the stream is passed along as the timeline whose
    // effectiveSoundTransform returns this shape.
    stream->shape = m_core.soundServices().effectiveSoundTransform(clip->clip());
    AudioMessage m;
    m.timestamp = message.timestamp;
    // The bytes are borrowed from message, which service() keeps until this call returns.
    m.payload = message.payload.data();
    m.length = uint32_t(message.payload.size());
    stream->player->pushMessage(m, stream);
}

void MicrophoneList::endClipStream(ScriptObject* clip)
{
    auto it = std::find_if(m_clipStreams.begin(), m_clipStreams.end(),
                           [clip](const auto& s) { return s->clip->target() == clip; });
    if (it != m_clipStreams.end())
        endClipStream(it);
}

std::vector<std::unique_ptr<MicrophoneList::ClipStream>>::iterator
MicrophoneList::endClipStream(std::vector<std::unique_ptr<ClipStream>>::iterator it)
{
    // An empty message ends the stream: what the player holds is still heard.
    AudioMessage end;
    // Kept to 31 bits, so the time stamp never has its top bit set: a clock of 0x80000005 gives 5.
    end.timestamp = m_core.clockMs() & 0x7FFFFFFFu;
    (*it)->player->pushMessage(end, it->get());
    // The stream moves to the ending list, where its player lives until it has finished. A message
    // that comes for the same clip meanwhile starts a fresh stream.
    m_endingStreams.push_back(std::move(*it));
    return m_clipStreams.erase(it);
}

void MicrophoneList::dropGoneClipStreams()
{
    // A clip that went stops its stream at once; a clip that no microphone plays through
    // any more hears the end of its stream.
    for (auto it = m_clipStreams.begin(); it != m_clipStreams.end();) {
        auto* clip = static_cast<ScriptObject*>((*it)->clip->target());
        if (!clip) {
            it = m_clipStreams.erase(it);
            continue;
        }
        const bool heard = std::any_of(m_peers.begin(), m_peers.end(),
                                       [clip](const auto& peer) { return peer->hasClipSink(clip); });
        // endClipStream erases the entry and returns the one after it, so the iterator is stepped
        // on here in the other case alone.
        it = heard ? it + 1 : endClipStream(it);
    }
    m_endingStreams.erase(std::remove_if(m_endingStreams.begin(), m_endingStreams.end(),
                                         [](const auto& s) { return !s->clip->target() || !s->player->isPlaying(); }),
                          m_endingStreams.end());
}

Microphone* MicrophoneList::findByScriptObject(ScriptObject* object) const
{
    for (const auto& peer : m_peers)
        if (peer->object() == object)
            return peer.get();
    return nullptr;
}

void MicrophoneList::service()
{
    // Walked by index, because a handler may change the list. One that calls get() for a new
    // microphone shifts the entries, as new ones go in at the front; the walk then stops and the
    // rest are served at the next call.
    for (size_t i = 0; i < m_peers.size(); ++i) {
        Microphone* peer = m_peers[i].get();
        peer->service();
        // onActivity may have cleared the list (an unload).
        if (i >= m_peers.size() || m_peers[i].get() != peer)
            break;
    }
    dropGoneClipStreams();
}

int32_t MicrophoneList::deviceCount()
{
    // Counted once and kept until names() counts again. deviceAt refuses an index at or above this
    // count.
    if (m_deviceCount < 0)
        m_deviceCount = m_registry ? int32_t(m_registry->microphoneNames().size()) : 0;
    return m_deviceCount;
}

// The index is kept between calls, since finding it means reading the settings and the device
// names; again forces a new search. A negative result is not taken as an answer, so the next call
// searches again.
int32_t MicrophoneList::defaultIndex(bool again)
{
    if (m_defaultIndex >= 0 && !again)
        return m_defaultIndex;
    const std::vector<std::string> none;
    const std::vector<std::string>& names = m_registry ? m_registry->microphoneNames() : none;
    ScriptValue chosen = m_settings.getGlobalSetting("defaultmicrophone").content();
    std::string wanted;
    if (chosen.isString()) {
        // The copy belongs to this function and must go back through textFree; a null copy counts
        // as no wish.
        char* text = chosen.toUtf8Copy();
        wanted = text ? text : "";
        textFree(text);
    }
    int32_t index = -1;
    if (!wanted.empty())
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == wanted) {
                index = int32_t(i);
                break;
            }
    // No setting, one that is not text, or the name of a device that is not present:
    // enumerateWaveDevices chooses instead.
    if (index < 0)
        index = int32_t(enumerateWaveDevices(std::string(), names));
    m_defaultIndex = index;
    return index;
}

MicrophoneDevice* MicrophoneList::deviceAt(int32_t index)
{
    // The range test also turns a default index of -1, no device found, into null.
    if (!m_registry || index < 0 || index >= deviceCount())
        return nullptr;
    const double gain = m_settings.getGlobalInt("gain");
    const bool echo = m_settings.getGlobalBool("echosuppression");
    return m_registry->microphone(uint32_t(index), gain, echo);
}

void MicrophoneList::dispatchNative(NativeCall& call, MicrophoneList* list)
{
    if (!list)
        return;
    switch (call.memberIndex) {
    case kGet:
        list->get(call);
        return;
    case kNames:
        list->names(call);
        return;
    default:
        break;
    }
    ScriptObject* self = nativeThisObject(call);
    Microphone* peer = self ? list->findByScriptObject(self) : nullptr;
    // Called on an object that is no microphone, or on one whose device is gone, a member leaves
    // the result untouched. property() and method() rely on this test when they dereference the
    // device.
    if (!peer || !peer->device())
        return;
    // A store to a property comes in as kIgnoredStore, 199. It fails this range test, reaches the
    // default case of method() and changes nothing.
    if (call.memberIndex >= kIndex && call.memberIndex <= kMuted)
        list->property(call, *peer);
    else
        list->method(call, *peer);
}

void MicrophoneList::get(NativeCall& call)
{
    // get() and get(0) give different objects even when device 0 is the default, because only the
    // first kind moves along when the user picks another default.
    const bool isDefault = !call.hasArg(0);
    const int32_t index = isDefault ? defaultIndex(false) : argToInteger(call, 0);
    SecurityContext* running = m_engine.currentContext();
    for (const auto& peer : m_peers) {
        if (!peer->device() || int32_t(peer->device()->deviceIndex()) != index || peer->isDefault() != isDefault)
            continue;
        ScriptObject* object = peer->object();
        // An existing object is shared only with a script that may access the movie it belongs to.
        // Otherwise the search goes on, and in the end a new object is made over the same device.
        if (!running || !object->securityContext() ||
            m_core.security().canAccess(running, object->securityContext(), false)) {
            call.result = ScriptValue::fromPointer(object, kTypeObject);
            return;
        }
    }
    MicrophoneDevice* device = deviceAt(index);
    if (!device) {
        call.result = ScriptValue::null();
        return;
    }
    ScriptObject* object = m_engine.newObject(4);
    if (!object)
        return;
    NativeRegistry::makeInstanceOf(&m_engine, &m_engine, object, "Microphone", false);
    // The read-only properties live on the prototype, once.
    Interpreter& in = m_engine.interpreter();
    ScriptObject* prototype = m_engine.toObject(in.getMember(object, in.intern("__proto__")));
    // The accessors are added together, so finding the first name means they are all there.
    if (prototype && !prototype->findSlotByName(kPropertyNames[0])) {
        const NativeDispatcher dispatch = NativeRegistry::findDispatcher(2104);
        for (int32_t i = 0; i <= kMuted - kIndex; ++i)
            prototype->addNativeAccessorByName(kPropertyNames[i], dispatch, kIndex + i, kIgnoredStore, 0);
    }
    auto peer = std::make_unique<Microphone>(*this, object, device, isDefault);
    m_peers.insert(m_peers.begin(), std::move(peer));
    call.result = ScriptValue::fromPointer(object, kTypeObject);
}

void MicrophoneList::names(NativeCall& call)
{
    ScriptObject* array = m_engine.newArray();
    if (!array)
        return;
    call.result = ScriptValue::fromPointer(array, kTypeObject);
    if (!m_registry)
        return;
    const std::vector<std::string> all = m_registry->microphoneNames();
    // Brings the count used by deviceAt up to date, so that an index read from this array can be
    // passed to get().
    m_deviceCount = int32_t(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        ScriptValue name;
        name.setStringVersioned(call.host, microphoneName(m_registry->inputSystem(), uint32_t(i)).c_str(),
                                call.version());
        array->push(name, 0);
    }
}

void MicrophoneList::method(NativeCall& call, Microphone& peer)
{
    MicrophoneDevice& device = *peer.device();
    switch (call.memberIndex) {
    case kSetSilenceLevel: {
        const double level = argToNumber(call, 0);
        int32_t timeOut = call.hasArg(1) ? argToInteger(call, 1) : -1;
        // An explicit -1 means the same as no argument, and so does -0.6, which rounds to it.
        // Other negative times become 0.
        if (timeOut == -1)
            timeOut = int32_t(MicrophoneDevice::kDefaultSilenceTimeOut);
        device.setSilenceLevel(level, std::max(0, timeOut));
        break;
    }
    case kSetRate:
        device.setRate(argToInteger(call, 0));
        break;
    case kSetGain:
        device.setGain(argToNumber(call, 0));
        break;
    case kSetUseEchoSuppression:
        // The false marks a script's own choice; announceMuted passes true when it applies the
        // user's setting.
        device.setUseEchoSuppression(m_engine.interpreter().toBoolean(call.arg(0)), false);
        break;
    default:
        break;
    }
}

void MicrophoneList::property(NativeCall& call, Microphone& peer)
{
    MicrophoneDevice& device = *peer.device();
    switch (call.memberIndex) {
    case kIndex:
        call.result.setInt(call.host, int32_t(device.deviceIndex()));
        break;
    case kActivityLevel: {
        const float activity = device.activity();
        // Stays -1 while the activity is negative or access is denied. Otherwise 4096 is full
        // scale: 2048 gives 50, and anything louder than full scale is held at 100.
        int32_t level = -1;
        if (activity >= 0 && !denied(peer.object()))
            level = std::min(100, int32_t(activity * 100.0f / 4096.0f));
        call.result.setInt(call.host, level);
        break;
    }
    case kName:
        // The registry is not null here: the device behind this object came from it.
        call.setResultText(microphoneName(m_registry->inputSystem(), device.deviceIndex()).c_str());
        break;
    case kSilenceLevel:
        call.result.setDouble(call.host, device.silenceLevel());
        break;
    case kSilenceTimeOut:
        call.result.setInt(call.host, device.silenceTimeOut());
        break;
    case kRate:
        call.result.setInt(call.host, device.rate());
        break;
    case kGain:
        call.result.setDouble(call.host, device.gain());
        break;
    case kUseEchoSuppression:
        // Given as the number 1 or 0, not as a boolean.
        call.result.setInt(call.host, device.useEchoSuppression() ? 1 : 0);
        break;
    case kMuted:
        // Asked at each read, so a script sees a new answer of the user even before its status
        // handler has run.
        call.result = ScriptValue::boolean(denied(peer.object()));
        break;
    default:
        break;
    }
}

void MicrophoneList::attachToClip(ScriptObject* clip, ScriptValue source)
{
    if (!clip)
        return;
    ScriptValue s = source.content();
    Microphone* wanted = s.isObject() ? findByScriptObject(s.object()) : nullptr;
    // An object that is no microphone of this player is no source: nothing changes.
    if (s.isObject() && !wanted)
        return;
    // A clip plays one microphone at a time, so it is taken off every other one. Attaching the one
    // it already plays detaches nothing: its stream goes on unbroken, and addClipSink ignores the
    // repeat.
    bool detached = false;
    for (const auto& peer : m_peers)
        if (peer.get() != wanted && peer->hasClipSink(clip)) {
            peer->removeClipSink(clip);
            detached = true;
        }
    // The microphone it played went or was replaced: its stream ends.
    if (detached || !wanted)
        endClipStream(clip);
    if (wanted) {
        // Asking for the device is where the user is asked.
        m_settings.checkPrivacy(wanted->object(), true);
        // While access is denied the clip is attached but not counted; announceMuted recounts when
        // the answer comes.
        wanted->addClipSink(clip);
    }
}

void MicrophoneList::setAnnouncing(bool on)
{
    for (const auto& peer : m_peers)
        peer->setActive(on);
}

void MicrophoneList::announceMuted()
{
    if (m_registry) {
        const double gain = m_settings.getGlobalInt("gain");
        const bool echo = m_settings.getGlobalBool("echosuppression");
        for (MicrophoneDevice* device : m_registry->microphones()) {
            device->setGain(gain);
            // A device whose echo choice does not follow the settings keeps it.
            if (device->echoFollowsSettings())
                device->setUseEchoSuppression(echo, true);
        }
    }
    // Must be read before defaultIndex(true) overwrites it. It is negative when no script has
    // asked for the default yet, and then nothing is moved.
    const int32_t previousDefault = m_defaultIndex;
    const int32_t newDefault = defaultIndex(true);
    // Each object hears the answer (its handler may clear the list).
    std::vector<ScriptObject*> objects;
    for (const auto& peer : m_peers) {
        // The references keep the objects alive while handlers run, even if one of them clears the
        // list and the Microphone objects release theirs.
        peer->object()->addRef();
        objects.push_back(peer->object());
    }
    for (ScriptObject* object : objects) {
        m_settings.sendMutedStatus(object, "Microphone");
        // Looked up again after the handler, which may have removed it.
        if (Microphone* peer = findByScriptObject(object)) {
            // If the default goes from 0 to 2, an object made by get() moves to device 2 and one
            // made by get(0) stays where it is.
            if (peer->isDefault() && previousDefault >= 0 && newDefault != previousDefault)
                peer->moveTo(deviceAt(newDefault));
            // Done after the move, so that the device now in use gets the count that fits the
            // user's answer.
            peer->recount();
        }
        object->release();
    }
}

}  // namespace vx
