// The natives of NetStream (class 2101) and progressive playback over a null connection.

#include "stream/NetStream.h"

#include "media/video/VideoDecoder.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/LoadListener.h"
#include "movie/player/UrlQueue.h"
#include "net/LoadRequest.h"
#include "net/Sandbox.h"
#include "net/Url.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "script/VideoNatives.h"
#include "stream/MediaSpan.h"
#include "stream/NetConnection.h"
#include "stream/StreamChannels.h"
#include "stream/StreamPublisher.h"
#include "stream/NetStreamAudio.h"
#include "stream/StreamSoundOutputs.h"
#include "media/sound/ProcessMixer.h"
#include "stream/ZdeStream.h"
#include "movie/records/SecurityContext.h"
#include "stream/progressive/StreamWorker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vx {

namespace {

constexpr uint8_t kKindNetStream = 16;
constexpr uint32_t kMinBufferMs = 100;
constexpr int32_t kMovesPerTick = 32;
constexpr int32_t kFramesPerTick = 21;
constexpr uint32_t kCheckIntervalMs = 1000;
constexpr uint8_t kDisposableFrame = 3;
// A live stream whose sound ends starts playing once this much is held.
constexpr uint32_t kSoundEndMinimumMs = 40;



uint8_t frameType(const kvsp::KvspMessage& m) { return m.length() > 0 ? m.payload()[0] >> 4 : 0; }

bool sameTextNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

void releaseStream(ScriptObject*, intptr_t data);

NetStream* streamOf(ScriptObject* object) { return NetStream::of(object); }

// The object was collected: its stream stops. (A stream the manager already closed has
// cleared the object's native data.)
void releaseStream(ScriptObject*, intptr_t data)
{
    auto* stream = reinterpret_cast<NetStream*>(data);
    if (!stream)
        return;
    stream->forgetObject();
    stream->manager().remove(stream);
}

VideoSource* videoSourceOf(ScriptObject* object) { return streamOf(object); }

}  // namespace

// The download of a stream's file: each block goes to the worker of the play that asked
// for it (nothing once the stream has gone or plays something else).
class NetStream::Download final : public LoadListener {
public:
    explicit Download(std::shared_ptr<NetStream*> link) : m_link(std::move(link)) {}
    bool takesBlocks() const override { return true; }
    void loadBlock(const uint8_t* bytes, size_t count, int64_t total) override
    {
        NetStream* stream = *m_link;
        if (!stream || !stream->m_worker || count > 0x7FFFFFFFu)
            return;
        switch (stream->m_worker->appendData(bytes, uint32_t(count), total)) {
        case progressive::StreamWorker::Append::Kept:
            break;
        case progressive::StreamWorker::Append::NoSource:
            // Nowhere to keep the file: the rest of the download is not wanted.
            *m_link = nullptr;
            stream->raiseStatus("NetStream.Play.Failed", "error");
            break;
        case progressive::StreamWorker::Append::Short:
            // What cannot be kept ends the stream.
            stream->close();
            break;
        }
    }
    void loadRefused() override { end(false); }
    void loadEnded(bool ok, const std::vector<uint8_t>&) override { end(ok); }

private:
    void end(bool ok)
    {
        NetStream* stream = *m_link;
        if (!stream || !stream->m_worker)
            return;
        *m_link = nullptr;
        // A download that failed keeps what arrived; one that brought nothing found nothing.
        (void)ok;
        if (!stream->m_worker->endData())
            stream->raiseStatus("NetStream.Play.StreamNotFound", "error");
    }
    std::shared_ptr<NetStream*> m_link;
};

// ---- PlaybackBuffer ------------------------------------------------------------------------

void PlaybackBuffer::reset(bool discardIncoming)
{
    discard = discardIncoming;
    if (audio)
        audio->reset();
    m_held.clear();
    emptyTime = fullTime = -1;
    draining = flushPending = false;
    buffering = true;
    firstFrame = true;
    dataWhilePaused = true;
    waitForKeyFrame = true;
    clockStart = -1;
    lastDequeued = -1;
    clockHeld = false;
}

std::deque<kvsp::MessagePtr> PlaybackBuffer::takeAll() { return m_held.takeAll(); }

uint64_t PlaybackBuffer::bytes() const { return m_held.bytes() + (audio ? audio->bytes() : 0); }

uint32_t PlaybackBuffer::bufferLength() const
{
    MediaSpan span;
    m_held.addTo(span);
    uint32_t head = 0, tail = 0;
    if (audio && audio->span(head, tail))
        span.add(head, tail);
    return span.length();
}

void PlaybackBuffer::push(kvsp::MessagePtr message, uint32_t now)
{
    if (bufferTime == 0 || !message || discard)
        return;
    const uint8_t type = message->type();
    if (type == kvsp::kVideo && message->length() > 0 && waitForKeyFrame) {
        if (frameType(*message) != 1)
            return;
        waitForKeyFrame = false;
    }
    // The end of a live stream's sound: what is held plays without waiting for more.
    const bool soundEnds = type == kvsp::kAudio && message->length() == 0 && !recorded;
    if (type == kvsp::kAudio) {
        // Kept by the stream's sound; dropped without one, or when no decoder reads it.
        if (!audio || !audio->push(std::move(message)))
            return;
    } else if (type == kvsp::kVideo || type == kvsp::kData) {
        m_held.push(std::move(message));
    } else {
        return;
    }
    draining = false;
    const uint32_t held = bufferLength();
    if (buffering && (held >= bufferTime || (soundEnds && held >= kSoundEndMinimumMs))) {
        buffering = false;
        fullTime = now;
    }
}

void PlaybackBuffer::markEmpty(uint32_t now)
{
    if (buffering)
        return;
    emptyTime = now;
    buffering = true;
}

void PlaybackBuffer::markDraining()
{
    if (!draining)
        flushPending = true;
    draining = true;
}

bool PlaybackBuffer::empty() const { return m_held.empty() && (!audio || audio->empty()); }

uint32_t PlaybackBuffer::currentTime(uint32_t now) const
{
    // The sound played so far, while the stream's sound plays.
    if (audio && audio->clockRuns())
        return audio->clock();
    if (clockStart < 0)
        return clockBase;
    const uint32_t at = clockHeld ? pausedAt : now;
    return clockBase + (at - uint32_t(clockStart));
}

kvsp::MessagePtr PlaybackBuffer::pop(int32_t kind, uint32_t now)
{
    if (bufferTime == 0)
        return nullptr;
    HeldMedia::List& list = kind == 1 ? m_held.video() : m_held.data();
    if (buffering && firstFrame) {
        kvsp::MessagePtr still;
        if (kind == 1 && !m_held.video().empty()) {
            still = m_held.video().front()->clone();
            firstFrame = false;
        }
        if (!list.empty())
            lastDequeued = list.front()->timestamp();
        if (still)
            return still;
    } else if (!buffering) {
        firstFrame = false;
    }
    const bool release = !buffering || draining || (kind == 2 && m_held.video().empty());
    if (!release || list.empty())
        return nullptr;
    if (clockStart < 0) {
        clockStart = now;
        clockBase = list.front()->timestamp();
        clockHeld = false;
    }
    const uint32_t clock = currentTime(now);
    kvsp::MessagePtr taken;
    if (kind == 1) {
        while (!list.empty() && list.front()->timestamp() < clock) {
            taken = m_held.takeFront(list);
            if (frameType(*taken) != kDisposableFrame)
                break;
        }
    } else if (list.front()->timestamp() < clock) {
        taken = m_held.takeFront(list);
    }
    if (!taken)
        return nullptr;
    if (empty()) {
        markEmpty(now);
        if (!audio || !audio->clockRuns())
            clockStart = -1;  // no sound keeps the clock: it starts again with the next data
    }
    lastDequeued = taken->timestamp();
    return taken;
}

// ---- NetStream ---------------------------------------------------------------------------

NetStream* NetStream::of(ScriptObject* object)
{
    if (!object || object->kind() != kKindNetStream || object->native()->release != releaseStream)
        return nullptr;
    return reinterpret_cast<NetStream*>(object->native()->nativeData);
}

bool NetStream::bind(ScriptObject* object)
{
    object->setNativeData(reinterpret_cast<intptr_t>(this));
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(this))
        return false;
    object->setNativeRelease(releaseStream);
    object->setKind(kKindNetStream);
    return true;
}

NetStream::NetStream(NetStreamManager& manager, ScriptObject* object, ScriptObject* connection,
                     SecurityContext* context)
    : m_manager(manager), m_object(object), m_connection(connection), m_context(context)
{
    if (m_connection)
        m_manager.connections().hold(m_connection);
    m_buffer.reset();
    CorePlayer& core = manager.core();
    m_sound = std::make_unique<StreamSoundOutputs>(
        core.soundServices().hasMixer() ? manager.mixer() : nullptr, manager.playNativeSpeech(),
        [&core] { return core.clockMs() & 0x7FFFFFFFu; },
        [&core](ScriptObject* clip) {
            // Sound that no clip plays is shaped as the main timeline (and the player).
            const Timeline* shaping = clip ? clip->clip() : core.level0();
            return core.soundServices().effectiveSoundTransform(shaping);
        });
}

void NetStream::makeStreamAudio()
{
    if (ProcessMixer* mixer = m_manager.mixer(); mixer && !m_audio && m_manager.core().soundServices().hasMixer()) {
        m_audio = std::make_unique<StreamAudio>(mixer->mixer(), mixer->lock());
        m_buffer.audio = m_audio.get();
    }
}

void NetStream::attachClipAudio(ScriptObject* clip, bool alone) { m_sound->addClip(clip, alone); }

void NetStream::detachClipAudio(ScriptObject* clip) { m_sound->removeClip(clip); }

bool NetStream::playsToClip(ScriptObject* clip) const { return m_sound->hasClip(clip); }

uint64_t NetStream::heldBytes() const { return m_buffer.bytes() + m_live.bytes(); }

NetStream::~NetStream()
{
    m_publisher.reset();  // the camera and microphone let the stream go
    if (m_channels) {
        // The server learns that the stream went (and, first, that it stopped). This may run
        // while the object is collected: nothing here makes script values.
        if (m_mode != 0)
            m_channels->sendPlainCommand("closeStream");
        m_channels.reset();
    }
    if (m_download)
        *m_download = nullptr;
    stopWorker();
    letOutputsGo();
    if (m_decoder)
        m_decoder->release();
    if (m_connection)
        m_manager.connections().letGo(m_connection);
}

uint32_t NetStream::now() const { return m_manager.core().clockMs() & 0x7FFFFFFFu; }

void NetStream::stopWorker()
{
    if (m_download) {
        *m_download = nullptr;
        m_download.reset();
    }
    m_worker.reset();
}

void NetStream::letOutputsGo()
{
    std::vector<Output> outputs;
    outputs.swap(m_outputs);
    for (const Output& o : outputs) {
        if (*o.slot == this)
            *o.slot = nullptr;
        o.video->endSourcePictures();
    }
}

void NetStream::attach(StageVideo& video, VideoSource** slot, bool)
{
    for (const Output& o : m_outputs)
        if (o.video == &video)
            return;
    m_outputs.push_back(Output{&video, slot});
}

void NetStream::detach(StageVideo& video)
{
    for (auto it = m_outputs.begin(); it != m_outputs.end(); ++it) {
        if (it->video != &video)
            continue;
        if (*it->slot == this)
            *it->slot = nullptr;
        m_outputs.erase(it);
        video.endSourcePictures();
        return;
    }
}

void NetStream::raiseStatus(const char* code, const char* level, const std::string& details)
{
    if (!m_object)
        return;
    StageScriptHost& e = m_manager.engine();
    auto name = [&](const char* text) { return e.nameTable()->internName(text, 8); };
    auto text = [&](const std::string& s) {
        ScriptValue v;
        v.setStringVersioned(&e, s.c_str(), 8);
        return v;
    };
    withSecurityScope(e, m_context, [&] {
        HeldValues keep(e);
        ScriptObject* info = e.newObject(4);
        if (!info)
            return;
        NativeRegistry::makeInstanceOf(&e, &e, info, "Object", false);
        ScriptValue infoValue = ScriptValue::fromPointer(info, kTypeObject);
        keep.push(infoValue);
        info->setSlot(name("code"), text(code), 0);
        info->setSlot(name("level"), text(level), 0);
        if (!details.empty())
            info->setSlot(name("details"), text(details), 0);
        bool found = false;
        e.interpreter().callMethod(m_object, "onStatus", &infoValue, 1, &found);
        if (found || std::string(level) != "error" || !m_connection)
            return;
        // An error nobody on the stream handles goes to its connection.
        if (NetConnection* connection = m_manager.connections().of(m_connection))
            connection->raiseStatus(code, level, infoValue);
    });
}

void NetStream::resetBuffer(bool discard)
{
    const uint32_t bufferTime = m_buffer.bufferTime;
    m_buffer.reset(discard);
    m_buffer.bufferTime = bufferTime;
    m_timeResync = true;
    m_audioEnds = false;
}

bool NetStream::play(const std::string& name, bool useCache)
{
    stopWorker();
    // Resolved as the player's loads resolve names.
    UrlQueue& queue = m_manager.core().urlQueue();
    const std::string resolved = queue.resolve(name, m_context);
    const Url target = Url::fromText(resolved.c_str());
    m_url = resolved;
    const bool remoteMovie = m_context && !Url::fromText(m_context->url.c_str()).isLocal();
    const int32_t version = m_manager.core().scriptVersion();
    m_worker = std::make_unique<progressive::StreamWorker>(version, FileSystem::Player(version));
    // The file's sound plays on the process's mixer when the player's sound is heard.
    makeStreamAudio();
    m_buffer.bufferTime = std::max(m_buffer.bufferTime, kMinBufferMs);
    resetBuffer();
    m_buffer.recorded = true;
    m_mode = 1;
    // A pause of the file before does not hold the new one's sound.
    m_paused = false;
    if (m_audio)
        m_audio->setPaused(false);
    m_seekRequested = false;
    m_endFlushed = false;
    if (target.isLocal() || !m_worker->hasThread()) {
        // A file of this machine is read in place; movies from the network read none.
        // Without a worker to read it no file can be played.
        const std::string path =
            remoteMovie || !m_worker->hasThread() ? std::string() : localFilePathOf(target);
        if (path.empty()) {
            // Told in the tick, as a file that is not there is: the script that called play
            // has not set its handlers yet.
            m_worker->start(std::string());
            m_worker->notFound();
            return true;
        }
        m_worker->start(path);
        return true;
    }
    // Anything else is downloaded through the player's loads, with the permissions of a
    // data load, and played as it arrives.
    m_worker->start(std::string(), useCache);
    m_download = std::make_shared<NetStream*>(this);
    auto request = std::make_unique<RequestParams>();
    request->url = name;
    request->flags = RequestParams::kLoadWithoutTarget | RequestParams::kNeedsPermission | LoadRequest::kStreamData;
    // Without the cache file the answer is asked to stay out of caches too.
    if (!useCache)
        request->flags |= LoadRequest::kNoCacheWrite;
    request->securityContext = m_context;
    request->listener = std::make_shared<Download>(m_download);
    if (!queue.queueRequest(std::move(request)))
        m_worker->notFound();
    return true;
}

void NetStream::seek(double ms)
{
    if (m_mode != 1 || !m_worker || !(ms >= 0))
        return;
    resetBuffer();
    m_worker->seek(ms > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms));
    m_endFlushed = false;
    m_seekRequested = true;
}

void NetStream::pause(const ScriptValue* flag)
{
    if (m_mode != 1)
        return;
    const bool paused = flag ? flag->booleanValue() : !m_paused;
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (m_audio)
        m_audio->setPaused(paused);
    const uint32_t t = now();
    if (paused) {
        m_buffer.pausedAt = t;
        m_buffer.clockHeld = m_buffer.clockStart >= 0;
    } else if (m_buffer.clockHeld) {
        // The clock resumes where it stopped.
        m_buffer.clockStart += int64_t(uint32_t(t - m_buffer.pausedAt));
        m_buffer.clockHeld = false;
    } else if (m_buffer.clockStart >= 0) {
        // A clock started during the pause (by the picture of a seek, or a data message let
        // through) has run on while nothing played: it starts again from what is held, so
        // that nothing is skipped.
        m_buffer.clockStart = -1;
    }
    m_timeResync = true;
}

void NetStream::close()
{
    letOutputsGo();
    stopWorker();
    resetBuffer();
    m_time = 0;
    m_paused = false;
    if (m_audio)
        m_audio->setPaused(false);
    m_sound->silence();
    m_mode = 0;
    m_frameCount = 0;
    m_fps = 0;
    if (m_decoder) {
        m_decoder->release();
        m_decoder = nullptr;
    }
    m_videoCodec = m_audioCodec = 0;
}

void NetStream::setBufferTimeSeconds(double seconds)
{
    double ms = seconds * 1000;
    // A connection to null keeps at least a tenth of a second.
    uint32_t value = !(ms > kMinBufferMs) ? kMinBufferMs : ms > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
    if (value == m_buffer.bufferTime)
        return;
    m_buffer.bufferTime = value;
    if (m_worker)
        m_buffer.markDraining();
}

ScriptValue NetStream::member(int32_t getter)
{
    StageScriptHost& e = m_manager.engine();
    double value = 0;
    switch (getter) {
    case kTime:
        value = m_time;
        break;
    case kCurrentFps:
        value = m_fps;
        break;
    case kBufferTime:
        value = m_buffer.bufferTime / 1000.0;
        break;
    case kBufferLength:
        if (m_mode == 1)
            value = m_buffer.bufferLength() / 1000.0;
        else if (m_mode == 2 && m_channels)
            value = m_channels->publishQueue().length() / 1000.0;
        break;
    case kLiveDelay:
        value = std::max<double>(m_sound->queuedMs(), m_live.length()) / 1000.0;
        break;
    case kBytesLoaded:
        value = m_worker ? double(m_worker->bytesLoaded()) : 0;
        break;
    case kBytesTotal:
        value = m_worker ? double(m_worker->bytesTotal()) : 0;
        break;
    case kDecodedFrames:
        value = m_frameCount;
        break;
    case kVideoCodec:
        value = m_videoCodec;
        break;
    case kAudioCodec:
        value = m_audioCodec;
        break;
    default:
        break;
    }
    return ScriptValue::fromDouble(value, &e);
}

void NetStream::anchorTime(uint32_t timestamp)
{
    const double t = timestamp / 1000.0;
    // A recording played through the buffer only moves on; otherwise the time follows.
    if (!m_timeResync && m_buffer.bufferTime != 0 && m_buffer.recorded)
        m_time = std::max(m_time, t);
    else {
        m_time = t;
        if (!m_buffer.discard)
            m_timeResync = false;
    }
}

void NetStream::onPlayStatus()
{
    using W = progressive::StreamWorker;
    const uint32_t flags = m_worker->takeFlags(W::kPlayStarted | W::kNotFound | W::kSeekInvalid | W::kSeekNotify);
    if (flags & W::kPlayStarted)
        raiseStatus("NetStream.Play.Start", "status");
    if ((flags & W::kNotFound) && m_worker)
        raiseStatus("NetStream.Play.StreamNotFound", "error");
    if ((flags & W::kSeekInvalid) && m_worker) {
        char details[32];
        std::snprintf(details, sizeof details, "%.15g", m_worker->lastValidSeekTime() / 1000.0);
        raiseStatus("NetStream.Seek.InvalidTime", "error", details);
    }
    if ((flags & W::kSeekNotify) && m_worker) {
        m_buffer.dataWhilePaused = true;
        raiseStatus("NetStream.Seek.Notify", "status");
    }
    // A handler may have closed or replaced the stream's worker.
    if (!m_worker || (m_worker->flags() & W::kSeekPending) || m_buffer.bufferTime == 0)
        return;
    const uint32_t t = now();
    for (int32_t moved = 0; moved < kMovesPerTick; ++moved) {
        // While the sound keeps the clock it is kept a buffer time ahead.
        uint32_t head = 0, tail = 0;
        const bool soundWants = m_audio && m_audio->clockRuns() &&
                                (!m_audio->span(head, tail) || tail - head < m_buffer.bufferTime);
        if (!soundWants && m_buffer.bufferLength() > std::max(m_buffer.bufferTime, kMinBufferMs))
            break;
        kvsp::MessagePtr message = m_worker->popMessage();
        if (!message)
            break;
        if (message->type() == kvsp::kAudio && message->length() > 0)
            m_audioCodec = message->payload()[0] >> 4;
        m_buffer.push(std::move(message), t);
    }
    // The end of the file: what is buffered plays out, with one Buffer.Flush; once nothing
    // is left the stream has stopped.
    if (m_worker->flags() & W::kEndOfFile) {
        if (m_buffer.empty() && m_worker->ringEmpty()) {
            m_worker->takeFlags(W::kEndOfFile);
            m_audioEnds = true;
            raiseStatus("NetStream.Play.Stop", "status");
        } else if (!m_endFlushed) {
            m_buffer.markDraining();
            m_endFlushed = true;
        } else {
            m_buffer.draining = true;
        }
    }
}

void NetStream::checkBuffer()
{
    const uint32_t t = now();
    if (t - m_buffer.lastCheck < kCheckIntervalMs)
        return;
    m_buffer.lastCheck = t;
    const int64_t empty = m_buffer.emptyTime, full = m_buffer.fullTime;
    m_buffer.emptyTime = m_buffer.fullTime = -1;
    raiseBufferEvents(empty, full);
    if (m_buffer.flushPending) {
        m_buffer.flushPending = false;
        raiseStatus("NetStream.Buffer.Flush", "status");
    }
}

void NetStream::raiseBufferEvents(int64_t empty, int64_t full)
{
    // In the order they happened (a time not set counts as the latest).
    const bool emptyFirst = uint64_t(empty) < uint64_t(full);
    if (emptyFirst && empty >= 0)
        raiseStatus("NetStream.Buffer.Empty", "status");
    if (full >= 0)
        raiseStatus("NetStream.Buffer.Full", "status");
    if (!emptyFirst && empty >= 0)
        raiseStatus("NetStream.Buffer.Empty", "status");
}

void NetStream::decodeFrame(const kvsp::KvspMessage& message, bool show)
{
    if (message.length() == 0)
        return;
    const uint8_t* payload = message.payload();
    const int32_t codec = payload[0] & 15;
    m_videoCodec = codec;
    if (!m_decoder || !m_decoder->handlesCodec(codec)) {
        if (m_decoder)
            m_decoder->release();
        m_decoder = video::VideoDecoder::create(codec);
        if (!m_decoder)
            return;
    }
    // Frames are decoded into the first Video; others show the same picture.
    StageVideo* first = m_outputs.empty() ? nullptr : m_outputs.front().video;
    m_pictureUrl = m_url;
    if (!m_decoder->decodeMessage(first, payload, message.length(), false) || !show)
        return;
    for (const Output& o : m_outputs) {
        if (o.video != first) {
            // The other Videos take the first one's picture, with its alpha channel when it has one.
            video::VideoDecoder::prepareBitmap(o.video, first ? first->width() : 0, first ? first->height() : 0,
                                               false, codec == video::kCodecVp6Alpha);
            m_decoder->renderToBitmap(*o.video);
        }
        o.video->sourcePictureShown(m_decoder);
    }
}

void NetStream::showVideo()
{
    if (m_paused && !m_seekRequested)
        return;
    if (m_buffer.bufferTime == 0)
        return;
    checkBuffer();
    const uint32_t t = now();
    const int32_t limit = m_paused && m_manager.core().scriptVersion() >= 8 ? 1 : kFramesPerTick;
    kvsp::MessagePtr shown;
    for (int32_t i = 0; i < limit; ++i) {
        kvsp::MessagePtr frame = m_buffer.pop(1, t);
        if (!frame)
            break;
        if (shown)
            decodeFrame(*shown, false);
        shown = std::move(frame);
    }
    if (m_buffer.lastDequeued >= 0) {
        anchorTime(uint32_t(m_buffer.lastDequeued));
        m_buffer.lastDequeued = -1;
    }
    checkBuffer();
    countFrame(shown != nullptr);
    if (!shown)
        return;
    anchorTime(shown->timestamp());
    decodeFrame(*shown, true);
    if (m_paused && m_seekRequested)
        m_seekRequested = false;
    else if (!m_paused)
        m_seekRequested = false;
}

void NetStream::countFrame(bool shown)
{
    const uint32_t t = now();
    if (shown) {
        m_frameTimes[m_frameCount % 16] = t;
        ++m_frameCount;
        if (m_frameCount >= 16) {
            const uint32_t newest = t, oldest = m_frameTimes[m_frameCount % 16];
            if (newest != oldest)
                m_fps = 16000.0 / double(newest - oldest);
        }
        return;
    }
    if (m_frameCount < 16)
        return;
    const uint32_t newest = m_frameTimes[(m_frameCount + 15) % 16], oldest = m_frameTimes[m_frameCount % 16];
    if (t - newest < 4001) {
        if (t != oldest)
            m_fps = 16000.0 / double(t - oldest);
    } else {
        m_fps = 0;
        m_frameCount = 0;
    }
}

bool NetStream::deliverData()
{
    kvsp::MessagePtr message;
    if (m_live.arrived) {
        // Due by the sound while a player plays it.
        uint32_t clock = LiveQueue::kAllDue;
        m_sound->playbackTime(clock);
        message = m_live.popData(clock);
    } else {
        if (m_buffer.bufferTime == 0 || (m_paused && !m_buffer.dataWhilePaused))
            return false;
        message = m_buffer.pop(2, now());
        if (message && m_paused)
            m_buffer.dataWhilePaused = false;
    }
    if (!message)
        return false;
    anchorTime(message->timestamp());
    if (!m_object)
        return true;
    // A handler name and its arguments, as the connection writes commands.
    StageScriptHost& e = m_manager.engine();
    withSecurityScope(e, m_context, [&] {
        HeldValues values(e);
        ZdeStream in(message->payload(), message->length(), &e, &e);
        while (int32_t(values.size()) < NetConnection::kMaxCommandValues && in.buffer().remaining() > 0) {
            ScriptValue v;
            in.transferTopLevel(v, false);
            if (in.buffer().error())
                break;
            values.push(v);
        }
        if (values.size() == 0 || !values[0].isString())
            return;
        const std::string handler = e.interpreter().toText(values[0]);
        // A data message cannot drive the stream's own methods.
        static constexpr const char* kRefused[] = {"publish", "play", "receiveAudio", "receiveVideo", "pause",
                                                   "seek", "close", "attachAudio", "attachVideo", "send",
                                                   "call", "onStatus", "setBufferTime"};
        for (const char* refused : kRefused)
            if (sameTextNoCase(handler, refused))
                return;
        bool found = false;
        e.interpreter().callMethod(m_object, handler.c_str(), values.data() + 1, int32_t(values.size()) - 1, &found);
    });
    return true;
}

void NetStream::service()
{
    if (m_channels) {
        serviceRemote();
        return;
    }
    if (m_worker)
        onPlayStatus();
    if (!m_worker || !m_manager.contains(this))
        return;
    showVideo();
    for (int32_t i = 0; i < kDataPerTick && m_worker && m_manager.contains(this); ++i)
        if (!deliverData())
            break;
    if (m_worker && m_manager.contains(this))
        serviceAudio();
}

void NetStream::serviceAudio()
{
    m_sound->service();
    if (!m_audio)
        return;
    // The time follows the sound the channel has taken, as it follows the pictures.
    if (const int64_t taken = m_audio->takeLastTaken(); taken >= 0)
        anchorTime(uint32_t(taken));
    if (m_audioEnds && m_audio->playedOut()) {
        m_audio->stop();
        m_audioEnds = false;
    }
    CorePlayer& core = m_manager.core();
    // Shaped as the first clip that plays the stream's sound, else as the stage.
    m_audio->service(!m_buffer.buffering || m_buffer.draining, m_sound->transform(),
                     uint32_t(std::max(0, core.scriptVersion())));
}

// ---- NetStreamManager --------------------------------------------------------------------

NetStreamManager::NetStreamManager(CorePlayer& core, StageScriptHost& engine, NetConnectionManager& connections)
    : m_core(core), m_engine(engine), m_connections(connections)
{
    VideoNatives::setStreamSourceLookup(videoSourceOf);
}

NetStreamManager::~NetStreamManager()
{
    closeAll();
}

NetStream* NetStreamManager::add(std::unique_ptr<NetStream> stream)
{
    m_streams.push_back(std::move(stream));
    return m_streams.back().get();
}

bool NetStreamManager::contains(const NetStream* stream) const
{
    return std::any_of(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.get() == stream; });
}

void NetStreamManager::remove(NetStream* stream)
{
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if (it->get() != stream)
            continue;
        std::unique_ptr<NetStream> going = std::move(*it);
        m_streams.erase(it);
        if (m_servicing > 0)
            m_going.push_back(std::move(going));  // its service is still on the stack
        return;
    }
}

void NetStreamManager::detachClipAudio(ScriptObject* clip)
{
    for (const auto& s : m_streams)
        s->detachClipAudio(clip);
}

void NetStreamManager::service()
{
    ++m_servicing;
    std::vector<NetStream*> snapshot;
    for (const auto& s : m_streams)
        snapshot.push_back(s.get());
    for (NetStream* s : snapshot)
        if (contains(s))
            s->service();
    if (--m_servicing == 0)
        m_going.clear();
}

void NetStreamManager::closeAll()
{
    std::vector<std::unique_ptr<NetStream>> going = std::move(m_streams);
    m_streams.clear();
    for (const auto& s : going)
        if (ScriptObject* o = s->object(); o && o->native()->nativeData == reinterpret_cast<intptr_t>(s.get()))
            o->setNativeData(0);
    going.clear();
    if (m_servicing == 0)
        m_going.clear();
}

void NetStreamManager::settle(uint32_t timeoutMs)
{
    for (const auto& s : m_streams)
        if (progressive::StreamWorker* worker = s->worker())
            worker->waitIdle(timeoutMs);
}

}  // namespace vx
