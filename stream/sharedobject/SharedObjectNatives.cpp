// The natives of SharedObject (class 2106): getLocal's lookup (202) and creation (204),
// deleteAll (206) and getDiskUsage (207) of the settings pages, and the prototype members
// connect, send, flush, close, getSize, setFps and clear (0 to 6). getRemote (203, 205)
// and the members that concern remote objects (connect, send, setFps) are served by
// RemoteSharedObject.

#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/StorageServices.h"
#include "stream/sharedobject/RemoteSharedObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace vx {

namespace {

// Copies the text before freeing it, because the buffer from toText is this function's to release;
// a null result becomes an empty string.
std::string textOf(NativeCall& call, ScriptValue value)
{
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

// Converts nothing: a number, null or undefined counts as not given, which the path lookup treats
// differently from a given string.
std::optional<std::string> stringArgument(NativeCall& call, int32_t i)
{
    if (i >= call.argc || !call.args[i].isString())
        return std::nullopt;
    return textOf(call, call.args[i]);
}

// Only a real boolean true counts; 1 or "true" gives false.
bool secureArgument(NativeCall& call, int32_t i)
{
    return i < call.argc && call.args[i].isBoolean() && call.args[i].booleanValue();
}

// Case-sensitive. compare clamps to the length of text, so a text shorter than prefix is just
// unequal.
bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// Exchanges the running context for the one lastingContext returns, since createLocal stores the
// pointer in a peer that outlives the call. Null when no context is current.
const SecurityContext* runningContext(NativeCall& call)
{
    auto* engine = static_cast<StageScriptHost*>(call.services);
    SecurityContext* context = engine->currentContext();
    return context ? engine->core()->security().lastingContext(context) : nullptr;
}

void createLocal(NativeCall& call, StorageServices& storage)
{
    // Set first, so that a refusal below needs only to raise the status and return.
    call.result.setBoolean(false);
    ScriptObject* object = call.argc > 0 && call.args[0].isObject() ? call.args[0].object() : nullptr;
    const SecurityContext* context = runningContext(call);
    const std::string name = call.argc > 1 ? textOf(call, call.args[1]) : std::string();
    const std::optional<std::string> localPath = stringArgument(call, 2);
    const bool secure = secureArgument(call, 3);
    ObjectPaths paths;
    // The order matters: context is known to be non-null before its url is read. An object that
    // already has a peer is refused, so no script object gets a second one.
    if (!object || !context || storage.objects().peerOf(object) || (secure && !startsWith(context->url, "https:")) ||
        !SharedObject::resolvePath(context, std::string(), name, localPath, true, secure, paths)) {
        storage.objects().raiseCreationFailed();
        return;
    }
    SharedObject* peer = storage.objects().create(object);
    peer->key = paths.key;
    // Drops one leading '/', as the file name does: "/scores" is kept as "scores".
    peer->name = name[0] == '/' ? name.substr(1) : name;
    peer->paths = paths;
    peer->tag3Path = paths.tag3Path;
    // 1 + 4 = 5 for a plain object, 13 with kSecure. Without kPersistent, flush would do nothing.
    peer->m_flags = SharedObject::kPersistent | SharedObject::kLocal | (secure ? SharedObject::kSecure : 0);
    peer->movieUrl = context->url;
    peer->context = context;
    peer->sendInterval = storage.objects().core().frameInterval();
    // readFile fills `data` and takes no arguments, so the paths and a new `data` must be in place
    // before it runs.
    peer->newData();
    peer->readFile();
    call.result.setBoolean(true);
}

// Arguments sit one place lower than in createLocal, as no script object is passed. A refusal or a
// miss answers null and raises no status.
void findLocal(NativeCall& call, StorageServices& storage)
{
    call.result.setNull();
    const SecurityContext* context = runningContext(call);
    if (call.argc < 1 || !context)
        return;
    const std::string name = textOf(call, call.args[0]);
    const bool secure = secureArgument(call, 2);
    if (secure && !startsWith(context->url, "https:"))
        return;
    ObjectPaths paths;
    // findExisting is false because only the key is used here; the object's file need not be
    // looked up.
    if (!SharedObject::resolvePath(context, std::string(), name, stringArgument(call, 1), false, secure, paths))
        return;
    // The key does not tell secure objects from plain ones (only the file extension does), so
    // secure is passed beside it.
    if (SharedObject* found = storage.objects().find(paths.key, std::string(), false, secure))
        call.result = ScriptValue::fromPointer(found->scriptObject(), kTypeObject);
}

void member(NativeCall& call, StorageServices& storage)
{
    // A `this` without a peer leaves the result untouched.
    SharedObject* peer = storage.objects().peerOf(nativeThisObject(call));
    if (!peer)
        return;
    switch (call.memberIndex) {
    case 0:
        RemoteSharedObject::connect(call, *peer, storage.connections());
        break;
    case 1:
        RemoteSharedObject::send(call, *peer);
        break;
    case 5:
        RemoteSharedObject::setFps(call, *peer);
        break;
    case 2: {  // flush
        if (!(peer->flags() & SharedObject::kPersistent))
            break;
        double minimum = call.argc > 0 && call.args[0].isNumber() ? call.args[0].numberValue() : 0;
        // Written as a negation so that NaN also becomes 0, like negative sizes.
        if (!(minimum > 0))
            minimum = 0;
        // Capped before the cast, since converting a double beyond the integer's range is
        // undefined: 5e9 becomes 2147483647.
        const int32_t result = peer->writeFile(true, static_cast<int64_t>(std::min(minimum, 2147483647.0)));
        if (result == -1)
            call.setResultText("pending");
        else
            call.result.setBoolean(result == 1);
        break;
    }
    case 3:
        peer->close(true);
        break;
    case 4: {
        bool empty = true;
        // The size is that of the whole encoded file, not of the members alone, so an object
        // without members has to be reported as 0 explicitly.
        const std::vector<uint8_t> bytes = peer->serialize(empty);
        call.result.setInt(call.host, empty ? 0 : static_cast<int32_t>(bytes.size()));
        break;
    }
    case 6:
        peer->clear();
        break;
    default:
        break;
    }
}

}  // namespace

void SharedObjectNatives::dispatchNative(NativeCall& call)
{
    StorageServices* storage = StorageServices::of(call);
    if (!storage)
        return;
    switch (call.memberIndex) {
    case 202:
        findLocal(call, *storage);
        break;
    case 204:
        createLocal(call, *storage);
        break;
    case 203:
        RemoteSharedObject::findRemote(call, storage->objects());
        break;
    case 205:
        RemoteSharedObject::createRemote(call, storage->objects(), storage->connections());
        break;
    case 206:
    // Both indices share this body: 206 deletes first, then answers as 207 does, with the usage
    // that remains.
    case 207: {
        const SecurityContext* context = runningContext(call);
        // For other contexts, or without a string URL, nothing is deleted and the result stays
        // untouched.
        if (!context || !context->isTrusted() || call.argc < 1 || !call.args[0].isString())
            return;
        std::string url = textOf(call, call.args[0]);
        // Drops the leading "a." label, 9 being the length of the prefix: host a.b.c is handled as
        // b.c. An https URL is left as it is.
        if (startsWith(url, "http://a."))
            url = "http://" + url.substr(9);
        if (call.memberIndex == 206)
            storage->objects().deleteDomainObjects(context, url);
        // A double, because the 64-bit byte count may exceed a 32-bit integer.
        call.result.setDouble(call.host, double(SharedObject::domainUsage(context, url)));
        break;
    }
    default:
        if (call.memberIndex >= 0 && call.memberIndex <= 6)
            member(call, *storage);
        break;
    }
}

}  // namespace vx
