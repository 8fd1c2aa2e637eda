// NetStream on a streaming server: the stream's creation, its commands, what the server
// sends on the stream (events, status reports, calls, pictures and data) and publishing
// data messages and the attached camera and microphone (StreamPublisher).
//
// The tick takes the stream's inbox in arrival order: user-control events reset or drain
// the buffer, commands run on the stream object, sound, video and data go into the playback
// buffer while a buffer time is set; otherwise video and data go into the live queue and
// sound plays at once. Then the due data messages call their handlers and the due frame is
// shown, as for a file.

#include "stream/NetStream.h"

#include "media/video/VideoDecoder.h"
#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "media/sound/SoundDecoder.h"
#include "stream/MediaSpan.h"
#include "stream/NetConnection.h"
#include "stream/NetStreamAudio.h"
#include "stream/StreamChannels.h"
#include "stream/StreamPublisher.h"
#include "stream/StreamSoundOutputs.h"
#include "stream/ZdeStream.h"

#include <cstring>

namespace vx {

namespace {

constexpr int32_t kCommandsPerTick = 16;
// What one tick takes from the inbox at most (a server that floods the stream does not
// hold the tick).
constexpr int32_t kIncomingPerTick = 4096;
constexpr uint32_t kRecordedBufferMs = 100;
// The most a played stream holds of sound, pictures and data, in bytes (heldBytes): what a
// server sends beyond it, faster than the stream plays, is dropped.
constexpr uint64_t kHeldLimit = uint64_t(32) << 20;

// Case-blind, and the whole text: a name holding a zero byte is no command name.
bool is(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && equalsNoCase(a.c_str(), b);
}

ScriptValue textValue(StageScriptHost& e, const char* s)
{
    ScriptValue v;
    v.setStringVersioned(&e, s, 8);
    return v;
}

ScriptValue nullValue()
{
    ScriptValue v;
    v.setNull();
    return v;
}

}  // namespace

void NetStream::attachToServer(NetConnection& connection)
{
    m_channels = std::make_unique<StreamChannels>(connection);
    m_url = connection.url();
}

void NetStream::onStreamCreated(double id)
{
    if (!m_channels || !(id >= 1 && id <= 16777215.0) || m_channels->streamId() != 0)
        return;
    m_channels->claim(uint32_t(id));
    sendBufferLength();
}

// User-control event 3: the buffer time the server may fill ahead.
void NetStream::sendBufferLength()
{
    NetConnection* connection = m_channels ? m_channels->connection() : nullptr;
    const uint32_t id = m_channels ? m_channels->streamId() : 0;
    if (!connection || id == 0)
        return;
    const uint32_t ms = m_buffer.bufferTime;
    const uint8_t event[10] = {0,           3,          uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8),
                               uint8_t(id), uint8_t(ms >> 24), uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms)};
    connection->transport()->writer().sendUserControl(event, sizeof event);
    connection->transport()->wake();
}

void NetStream::sendValues(int32_t channel, uint8_t type, const ScriptValue* values, int32_t count, uint32_t timestamp)
{
    if (!m_channels || !m_channels->connection())
        return;
    StageScriptHost& e = m_manager.engine();
    ZdeStream out(&e, &e, false);
    out.writeValues(values, count);
    if (!out.buffer().error())
        m_channels->send(StreamChannels::Channel(channel), type, out.buffer().bytes(), out.buffer().position(),
                         timestamp);
}

void NetStream::applyBufferTime(uint32_t ms, bool force)
{
    m_buffer.bufferTime = ms;
    if (m_channels) {
        m_channels->publishQueue().setBufferTime(ms);
        if (force || ms == 0)
            m_channels->publishQueue().clear();
    }
    if (force)
        resetBuffer(true);
    else if (ms == 0)
        resetBuffer(false);
    if (ms != 0 && m_mode == 1)
        m_live.arrived = false;
    if (ms != 0 && m_mode == 2 && m_channels) {
        m_channels->clearWaiting(StreamChannels::kAudio);
        m_channels->clearWaiting(StreamChannels::kVideo);
    }
}

void NetStream::setBufferTimeNow(uint32_t ms)
{
    const uint32_t old = m_buffer.bufferTime;
    if (ms == old)
        return;
    // What is held moves with the buffer time: into the buffer, or out to the live queue.
    std::deque<kvsp::MessagePtr> held = old > 0 && ms == 0 ? m_buffer.takeAll() : std::deque<kvsp::MessagePtr>();
    applyBufferTime(ms, false);
    sendBufferLength();
    if (old == 0) {
        held = m_live.takeAll();
        const uint32_t t = now();
        for (auto& m : held)
            m_buffer.push(std::move(m), t);
    } else {
        for (auto& m : held)
            m_live.push(std::move(m));
    }
}

void NetStream::command(const ScriptValue& name, const ScriptValue& responder, const ScriptValue* args, int32_t count)
{
    NetConnection* connection = m_channels ? m_channels->connection() : nullptr;
    if (!connection)
        return;
    StageScriptHost& e = m_manager.engine();
    const std::string command = e.interpreter().toText(name);
    auto boolArg = [&](int32_t i, bool& value) {
        if (i >= count || !args[i].isBoolean())
            return false;
        value = args[i].booleanValue();
        return true;
    };
    bool flag = false;
    if (is(command, "play")) {
        if (m_mode == 2)
            sendCloseStream();
        const bool stop = boolArg(0, flag) && !flag;
        bool resetWanted = false;
        const bool reset = m_mode != 1 || stop || (boolArg(3, resetWanted) && resetWanted);
        if (reset) {
            m_time = 0;
            m_live.arrived = false;
            m_live.clear();
        }
        m_mode = stop ? 0 : 1;
        m_paused = false;
        if (reset) {
            m_sound->silence();
            m_receiveAudio = true;
        }
        // A buffered stream's sound plays on the mixer, and keeps the clock while it plays.
        if (!stop)
            makeStreamAudio();
        applyBufferTime(m_buffer.bufferTime, reset);
    } else if (is(command, "publish")) {
        if (m_mode == 1)
            sendCloseStream();
        m_mode = boolArg(0, flag) && !flag ? 0 : 2;
        applyBufferTime(m_buffer.bufferTime, true);
        m_paused = false;
        m_publishStart = now() / 1000.0;
        m_time = 0;
    } else if (is(command, "seek")) {
        // The server restarts a recording at the new place; what is held is of no use.
        if (m_mode == 1 && m_buffer.recorded) {
            resetBuffer(true);
            m_sound->silence();
        }
    } else if (is(command, "pause")) {
        if (m_mode == 1) {
            const bool paused = boolArg(0, flag) ? flag : !m_paused;
            if (paused && !m_paused) {
                resetBuffer(true);
                m_sound->silence();
            }
            m_paused = paused;
            m_timeResync = true;
        }
    } else if (is(command, "receiveAudio")) {
        // Without sound what is queued goes at once, and what is still on its way with it.
        bool on = true;
        m_receiveAudio = !boolArg(0, on) || on;
        if (!m_receiveAudio) {
            if (m_audio)
                m_audio->dropQueued();
            m_sound->silence();
        }
    }
    // The command goes to the server: the name, a transaction id (of a responder object, else
    // 0), null, then the arguments.
    HeldValues values(e);
    values.push(name);
    uint32_t id = 0;
    if (responder.isObject())
        id = connection->addResponder(responder.object());
    values.push(ScriptValue::fromDouble(double(id), &e));
    values.push(nullValue());
    for (int32_t i = 0; i < count; ++i)
        values.push(args[i]);
    sendValues(StreamChannels::kData, kvsp::kCommand, values.data(), int32_t(values.size()), now());
}

void NetStream::send(const ScriptValue* args, int32_t count)
{
    if (m_mode != 2 || !m_channels)
        return;
    const uint32_t t = now();
    sendValues(StreamChannels::kData, kvsp::kData, args, count, m_publishClock.streamTime(t));
    m_time = t / 1000.0 - m_publishStart;
}

void NetStream::publishMedia(kvsp::MessagePtr message)
{
    if (!message || m_mode != 2 || !m_channels || !m_channels->connection() ||
        (message->type() != kvsp::kAudio && message->type() != kvsp::kVideo))
        return;
    PublishQueue& queue = m_channels->publishQueue();
    if (queue.hasLimit()) {
        queue.push(std::move(message));
        return;
    }
    message->setStreamId(m_channels->streamId());
    m_channels->queue(message->type() == kvsp::kAudio ? StreamChannels::kAudio : StreamChannels::kVideo)
        .push(std::move(message));
}

bool NetStream::readyToPublish() const
{
    return m_mode == 2 && m_channels && m_channels->connection() && m_channels->streamId() != 0;
}

uint32_t NetStream::publishClockTime() { return m_publishClock.streamTime(now()); }

void NetStream::anchorPublishClock(int64_t timestamp) { m_publishClock.anchor(timestamp, now()); }

void NetStream::updatePublishTime(bool frameSent)
{
    m_time = now() / 1000.0 - m_publishStart;
    if (frameSent)
        countFrame(true);
}

void NetStream::attachCamera(Camera* camera, bool hasSnapshot, int32_t snapshotMs)
{
    if (!m_channels || !m_channels->connection())
        return;
    if (!m_publisher) {
        if (!camera)
            return;
        m_publisher = std::make_unique<StreamPublisher>(*this);
    }
    m_publisher->attachCamera(camera, hasSnapshot, snapshotMs);
}

void NetStream::attachMicrophone(Microphone* microphone)
{
    if (!m_channels || !m_channels->connection())
        return;
    if (!m_publisher && !microphone) {
        anchorPublishClock(PublishClock::kFree);
        return;
    }
    if (!m_publisher)
        m_publisher = std::make_unique<StreamPublisher>(*this);
    m_publisher->attachMicrophone(microphone);
}

void NetStream::checkPublishBuffer()
{
    PublishQueue& queue = m_channels->publishQueue();
    if (!queue.checkDue(now()))
        return;
    int64_t empty = -1, full = -1;
    queue.takeTimes(empty, full);
    raiseBufferEvents(empty, full);
}

void NetStream::sendCloseStream()
{
    const bool active = m_mode != 0;
    close();
    applyBufferTime(m_buffer.bufferTime, true);
    m_live.clear();
    m_live.arrived = false;
    m_publishStart = 0;
    if (active && m_channels)
        m_channels->sendPlainCommand("closeStream");
}

void NetStream::onUserControl(uint16_t event)
{
    switch (event) {
    case 0:  // the stream begins (again): what arrives from now on is played
        resetBuffer(false);
        break;
    case 1:  // the stream ended
    case 2:  // the stream ran dry
        m_buffer.markDraining();
        break;
    case 4:  // a recording: it is played through a buffer
        m_buffer.recorded = true;
        if (m_buffer.bufferTime == 0) {
            if (m_manager.core().scriptVersion() >= 8)
                setBufferTimeNow(kRecordedBufferMs);
            else
                m_waitingBufferTime = kRecordedBufferMs;
        }
        break;
    default:
        break;
    }
}

// Sound of a played stream: through the buffer with the pictures while a buffer time is
// set, else played at once by the clips that play the stream, or by the stream's own
// player. Sound no decoder reads is dropped.
void NetStream::takeAudio(kvsp::MessagePtr message)
{
    if (!message || !m_receiveAudio || m_mode != 1)
        return;
    if (message->length() > 0) {
        const uint8_t format = message->payload()[0];
        if (!SoundDecoder::isSupportedFormat(format))
            return;
        m_audioCodec = format >> 4;
    }
    if (m_buffer.bufferTime != 0) {
        m_buffer.push(std::move(message), now());
        return;
    }
    anchorTime(message->timestamp());
    m_sound->play(*message);
}

void NetStream::raiseStatusInfo(const ScriptValue& info)
{
    if (!m_object)
        return;
    StageScriptHost& e = m_manager.engine();
    withSecurityScope(e, m_context, [&] {
        HeldValues keep(e);
        keep.push(info);
        ScriptValue argument = info;
        bool found = false;
        e.interpreter().callMethod(m_object, "onStatus", &argument, 1, &found);
        if (found || !info.isObject())
            return;
        const ScriptValue level = e.interpreter().getMember(info.object(), e.nameTable()->internName("level", 8), 0);
        if (!level.isString() || !is(e.interpreter().toText(level), "error"))
            return;
        // An error nobody on the stream handles goes to its connection.
        if (NetConnection* connection = m_channels ? m_channels->connection() : nullptr)
            connection->raiseStatus(nullptr, nullptr, info);
    });
}

void NetStream::processCommand(const kvsp::KvspMessage& message)
{
    StageScriptHost& e = m_manager.engine();
    withSecurityScope(e, m_context, [&] {
        HeldValues values(e);
        ZdeStream in(message.payload(), message.length(), &e, &e);
        while (int32_t(values.size()) < NetConnection::kMaxCommandValues && in.buffer().remaining() > 0) {
            ScriptValue v;
            in.transferTopLevel(v, false);
            if (in.buffer().error())
                break;
            values.push(v);
        }
        if (values.size() < 3 || !values[0].isString())
            return;
        const std::string name = e.interpreter().toText(values[0]);
        const double idNumber = values[1].isNumber() ? values[1].numberValue() : 0.0;
        const uint32_t id = idNumber > 0 ? uint32_t(std::min(idNumber, 4294967295.0)) : 0;
        const ScriptValue info = values.size() > 3 ? values[3] : ScriptValue::undefined();
        const bool result = is(name, "_result");
        if (result || is(name, "_error")) {
            NetConnection* connection = m_channels->connection();
            ScriptObject* responder = connection ? connection->findResponder(id) : nullptr;
            if (!responder)
                return;
            ScriptValue argument = info;
            bool found = false;
            e.interpreter().callMethod(responder, result ? "onResult" : "onStatus", &argument, 1, &found);
            if (!result && !found)
                raiseStatusInfo(info);
            if (NetConnection* still = m_channels ? m_channels->connection() : nullptr)
                still->removeResponder(id);
            return;
        }
        if (is(name, "onStatus")) {
            raiseStatusInfo(info);
            if (info.isObject() && m_manager.contains(this)) {
                const ScriptValue code =
                    e.interpreter().getMember(info.object(), e.nameTable()->internName("code", 8), 0);
                if (code.isString() && is(e.interpreter().toText(code), "NetStream.Publish.BadName"))
                    sendCloseStream();
            }
            return;
        }
        // A call of the server on the stream object.
        if (!m_object)
            return;
        ScriptValue returned = ScriptValue::undefined();
        const int32_t argc = values.size() > 3 ? int32_t(values.size() - 3) : 0;
        bool ran = false;
        if (NetConnection* connection = m_channels->connection())
            ran = connection->callByPath(m_object, name, values.data() + 3, argc, returned);
        if (id == 0 || !m_manager.contains(this))
            return;
        HeldValues reply(e);
        reply.push(textValue(e, ran ? "_result" : "_error"));
        reply.push(ScriptValue::fromDouble(double(id), &e));
        reply.push(nullValue());
        if (ran) {
            reply.push(returned);
        } else {
            ScriptObject* failure = e.newObject(4);
            if (!failure)
                return;
            NativeRegistry::makeInstanceOf(&e, &e, failure, "Object", false);
            reply.push(ScriptValue::fromPointer(failure, kTypeObject));
            failure->setSlot(e.nameTable()->internName("code", 8), textValue(e, "NetConnection.Call.Failed"), 0);
            failure->setSlot(e.nameTable()->internName("level", 8), textValue(e, "error"), 0);
        }
        sendValues(StreamChannels::kData, kvsp::kCommand, reply.data(), int32_t(reply.size()), now());
    });
}

void NetStream::takeIncoming()
{
    int32_t commands = 0;
    for (int32_t n = 0; n < kIncomingPerTick && commands < kCommandsPerTick; ++n) {
        if (!m_manager.contains(this) || !m_channels)
            return;
        kvsp::MessagePtr message = m_channels->takeIncoming();
        if (!message)
            return;
        if (m_channels->takeDroppedVideo())
            m_buffer.waitForKeyFrame = true;
        const uint8_t type = message->type();
        if ((type == kvsp::kAudio || type == kvsp::kVideo || type == kvsp::kData) &&
            heldBytes() + vx::heldBytes(*message) > kHeldLimit) {
            // More than the stream can hold: dropped, and pictures wait for a key frame.
            if (type == kvsp::kVideo)
                m_buffer.waitForKeyFrame = true;
            continue;
        }
        switch (type) {
        case kvsp::kUserControl:
            if (message->length() >= 2)
                onUserControl(uint16_t(message->payload()[0] << 8 | message->payload()[1]));
            break;
        case kvsp::kAudio:
            takeAudio(std::move(message));
            break;
        case kvsp::kVideo:
        case kvsp::kData:
            if (m_buffer.bufferTime != 0)
                m_buffer.push(std::move(message), now());
            else
                m_live.push(std::move(message));
            break;
        case kvsp::kCommand:
            ++commands;
            processCommand(*message);
            break;
        default:
            break;  // nothing else is for a stream
        }
    }
}

void NetStream::showLiveVideo()
{
    // In step with the sound while a player plays it.
    uint32_t clock = LiveQueue::kAllDue;
    m_sound->playbackTime(clock);
    kvsp::MessagePtr frame = m_live.popVideo(clock);
    countFrame(frame != nullptr);
    if (!frame)
        return;
    anchorTime(frame->timestamp());
    decodeFrame(*frame, true);
}

void NetStream::serviceRemote()
{
    takeIncoming();
    for (int32_t i = 0; i < kDataPerTick && m_manager.contains(this); ++i)
        if (!deliverData())
            break;
    if (!m_manager.contains(this))
        return;
    if (m_live.arrived)
        showLiveVideo();
    else if (m_buffer.bufferTime != 0)
        showVideo();
    if (m_waitingBufferTime != 0) {
        const uint32_t ms = m_waitingBufferTime;
        m_waitingBufferTime = 0;
        setBufferTimeNow(ms);
    }
    if (m_mode == 2 && m_manager.contains(this))
        checkPublishBuffer();
    if (m_manager.contains(this))
        serviceAudio();
}

}  // namespace vx
