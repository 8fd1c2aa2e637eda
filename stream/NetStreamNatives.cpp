// The natives of NetStream (class 2101): the constructor (200), the stream's creation on a
// server (201, nothing on a connection to null), the commands by name (202), the prototype
// members close, attachAudio, attachVideo, send and setBufferTime (0 to 4) and the
// read-only members. A stream plays files over a connection to null and plays and
// publishes over a connection to a streaming server.

#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"
#include "stream/Camera.h"
#include "stream/NetStream.h"
#include "stream/StorageServices.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace vx {

namespace {

// Zero-separated names in member order. The closing \0 and the literal's own terminator leave two
// zero bytes at the end.
constexpr const char* kGetterNames =
    "time\0currentFps\0bufferTime\0bufferLength\0liveDelay\0bytesLoaded\0bytesTotal\0decodedFrames\0"
    "videocodec\0audiocodec\0";

// Folds ASCII letters only. Both texts must end together: "PLAY" matches "play", but "player"
// stops at i = 4 with size 6 and fails, as does a text with a zero byte inside.
bool sameNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

// The stream manager of the player a native runs in.
NetStreamManager* managerOf(NativeCall& call)
{
    StorageServices* services = StorageServices::of(call);
    return services ? &services->streams() : nullptr;
}

}  // namespace

// One entry point for the whole class, told apart by memberIndex. 200, 201 and 202 find their
// stream's object in args[0]; the other numbers work on the call's this object.
void NetStreamManager::dispatchNative(NativeCall& call)
{
    NetStreamManager* manager = managerOf(call);
    if (!manager)
        return;
    StageScriptHost& e = manager->engine();
    if (call.memberIndex == 200) {
        ScriptObject* object = call.argc > 0 && call.args[0].isObject() ? call.args[0].object() : nullptr;
        ScriptObject* connectionObject = call.argc > 1 && call.args[1].isObject() ? call.args[1].object() : nullptr;
        NetConnection* connection = connectionObject ? manager->connections().of(connectionObject) : nullptr;
        // Streams go over a connection to null or to a streaming server.
        if (!object || !connection || connection->kind() == NetConnection::Kind::Http || NetStream::of(object) ||
            object->kind() != kKindPlain || object->native()->nativeData)
            return;
        // The manager owns the stream from here on, so the raw pointer is good only while the
        // manager holds it.
        NetStream* stream =
            manager->add(std::make_unique<NetStream>(*manager, object, connectionObject, connection->context()));
        // A stream that can't be bound is taken out again, so none stays behind without its
        // object.
        if (!stream->bind(object)) {
            manager->remove(stream);
            return;
        }
        // attachToServer makes the channels that command, send and the attach methods test for
        // first.
        if (connection->kind() == NetConnection::Kind::Kvsp)
            stream->attachToServer(*connection);
        // The accessors come back through this same function, numbered from kTime, and end in the
        // default case below.
        object->addNativeAccessors(kGetterNames, dispatchNative, NetStream::kTime);
        return;
    }
    if (call.memberIndex == 201) {
        NetStream* stream = call.argc > 1 && call.args[0].isObject() ? NetStream::of(call.args[0].object()) : nullptr;
        // onStreamCreated drops an id outside 1 to 16777215, NaN included, and any id after the
        // first.
        if (stream && stream->isRemote() && call.args[1].isNumber())
            stream->onStreamCreated(call.args[1].toNumber(&e));
        return;
    }
    if (call.memberIndex == 202) {
        NetStream* stream = call.argc > 1 && call.args[0].isObject() ? NetStream::of(call.args[0].object()) : nullptr;
        if (!stream)
            return;
        if (stream->isRemote()) {
            // args holds the stream, the name, the responder, then the arguments. With argc 5 this
            // passes args + 3 and 2; with argc 2 it passes args + 2 and 0, so the pointer never
            // goes past the end.
            stream->command(call.args[1], call.arg(2), call.args + std::min<int32_t>(3, int32_t(call.argc)),
                            std::max<int32_t>(0, int32_t(call.argc) - 3));
            return;
        }
        const std::string command = e.interpreter().toText(call.args[1]);
        if (sameNoCase(command, "play")) {
            if (call.argc < 4 || !call.args[3].isString())
                return;
            // A start of 0 asks for the file without the cache.
            const bool useCache = !(call.argc > 4 && call.args[4].isNumber() && call.args[4].toNumber(&e) == 0);
            call.result.setBoolean(stream->play(e.interpreter().toText(call.args[3]), useCache));
        } else if (sameNoCase(command, "seek")) {
            if (call.argc < 4 || !call.args[3].isNumber())
                return;
            stream->seek(call.args[3].toNumber(&e));
            // True says only that the seek was asked for, whereas play hands back its own result.
            call.result.setBoolean(true);
        } else if (sameNoCase(command, "pause")) {
            const ScriptValue flag = call.arg(3);
            // Null keeps a missing or non-boolean flag distinct from an explicit false.
            stream->pause(flag.isBoolean() ? &flag : nullptr);
            call.result.setBoolean(true);
        }
        return;
    }
    NetStream* stream = NetStream::of(nativeThisObject(call));
    if (!stream)
        return;
    switch (call.memberIndex) {
    case 0:
        // sendCloseStream calls close itself, then also empties the buffers and tells the server
        // if the stream was playing or publishing.
        if (stream->isRemote())
            stream->sendCloseStream();
        else
            stream->close();
        break;
    case 1: {  // attachAudio (microphone)
        if (!stream->isRemote())
            break;
        StorageServices* storage = StorageServices::of(call);
        const ScriptValue source = call.arg(0);
        Microphone* microphone =
            storage && source.isObject() ? storage->microphones().findByScriptObject(source.object()) : nullptr;
        if (microphone)
            storage->settings().checkPrivacy(microphone->object(), true);  // the user is asked here
        // Null is passed on too: it detaches the microphone, or without a publisher sets the
        // publish clock running free.
        stream->attachMicrophone(microphone);
        break;
    }
    case 2: {  // attachVideo (camera[, snapshotMilliseconds])
        if (!stream->isRemote())
            break;
        StorageServices* storage = StorageServices::of(call);
        const ScriptValue source = call.arg(0);
        Camera* camera = storage && source.isObject() ? Camera::of(source.object()) : nullptr;
        // A non-null camera implies storage is non-null, so it needs no second test. A camera the
        // list doesn't hold counts as none.
        if (camera && !storage->cameras().contains(camera))
            camera = nullptr;
        int32_t snapshotMs = 0;
        if (call.argc >= 2) {
            const double ms = std::round(call.args[1].toNumber(&e));
            // Clamped before the cast, since converting an out-of-range double to int32_t is
            // undefined. 2.5 becomes 3, 1e12 becomes 2147483647, and NaN or infinity becomes 0.
            snapshotMs = std::isfinite(ms) ? int32_t(std::clamp(ms, -2147483648.0, 2147483647.0)) : 0;
        }
        // The argument count goes along so that an explicit 0 differs from no snapshot argument.
        stream->attachCamera(camera, call.argc >= 2, snapshotMs);
        break;
    }
    case 3:  // send
        // send itself ignores the call unless the stream is publishing.
        if (stream->isRemote())
            stream->send(call.args, int32_t(call.argc));
        break;
    case 4:  // setBufferTime
        if (call.argc < 1)
            break;
        if (stream->isRemote()) {
            // Only a positive time switches the buffer on.
            const double ms = call.args[0].toNumber(&e) * 1000;
            // Seconds become whole milliseconds: 0.25 gives 250. NaN fails the comparison and
            // gives 0, and larger values stop at the uint32_t maximum.
            stream->setBufferTimeNow(ms > 0 ? (ms > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms)) : 0);
        } else {
            stream->setBufferTimeSeconds(call.args[0].toNumber(&e));
        }
        break;
    default:
        // Only even numbers in the range are readable members; an odd one leaves the result
        // untouched.
        if (call.memberIndex >= NetStream::kTime && call.memberIndex <= NetStream::kAudioCodec && (call.memberIndex & 1) == 0)
            call.result = stream->member(call.memberIndex);
        break;
    }
}

}  // namespace vx
