/*
 * Keeps a shared object in step with its copy on a server over a Kvsp connection. For its members
 * it holds two sets of encodings: "agreed", what the server is known to have, and "sent", what a
 * message awaiting its answer carries. sendChanges compares the data with agreed and sends the
 * differences; onMessage applies the server's events, settles sent into agreed and calls the
 * script's onSync. A script creates or finds the object, then connects it, and changes wait for
 * the initial sync. Closing leaves agreed in place, so a later connect resumes from it.
 */
#include "stream/sharedobject/RemoteSharedObject.h"

#include "movie/player/CorePlayer.h"
#include "net/Url.h"
#include "runtime/CString.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"
#include "stream/ZdeBuffer.h"
#include "stream/ZdeStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

namespace {

// These numbers stand on the wire and must not shift. Changes and deletions have one type per
// direction: kChange and kDeleted go out, kServerChange and kDelete come in. kSend is used both
// ways.
enum Event : uint8_t {
    kUse = 1, kRelease = 2, kChange = 3, kServerChange = 4, kSuccess = 5, kSend = 6, kStatus = 7,
    kClear = 8, kDelete = 9, kDeleted = 10, kInitialSync = 11,
};

ScriptValue name(StageScriptHost& e, const std::string& text) { return e.nameTable()->internName(text.c_str(), 8); }

ScriptValue text(StageScriptHost& e, const std::string& s)
{
    ScriptValue v;
    v.setStringVersioned(&e, s.c_str(), 8);
    return v;
}

// High byte first, as parseU16Name reads it: 0x0102 is written as 01 02.
void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// A name over 65535 bytes is cut, so the 16-bit length still matches the bytes that follow;
// otherwise a reader would take the excess for the next field.
void putName(std::vector<uint8_t>& out, const std::string& s)
{
    const size_t n = std::min<size_t>(s.size(), 0xFFFF);
    putU16(out, uint16_t(n));
    out.insert(out.end(), s.begin(), s.begin() + ptrdiff_t(n));
}

// The type and the 32-bit length form the five bytes that onMessage takes off before the data. The
// length lets a reader step over a type it does not handle.
void putEvent(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data)
{
    out.push_back(type);
    putU32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Three 32-bit values follow the name, the same 12 bytes onMessage demands of an incoming message.
// Only connect passes a suffix; incoming messages are matched against the bare name.
std::vector<uint8_t> header(const SharedObject& o, const std::string& suffix)
{
    std::vector<uint8_t> out;
    putName(out, o.name + suffix);
    putU32(out, o.dataVersion);
    putU32(out, o.flags());
    putU32(out, o.serverValue);
    return out;
}

// The sync record is made on first use. Code that merely tests o.remote, such as onMessage and
// awaitingServer, passes over objects that have none.
RemoteSyncState& state(SharedObject& o)
{
    if (!o.remote)
        o.remote = std::make_unique<RemoteSyncState>();
    return *o.remote;
}

StageScriptHost& engineOf(SharedObject& o) { return o.manager().engine(); }

// The value's encoding; empty when it cannot be encoded whole (past the message limit).
std::vector<uint8_t> encode(StageScriptHost& e, ScriptValue value)
{
    ZdeStream out(&e, &e, false);
    out.transferTopLevel(value, true);
    if (out.buffer().error())
        return {};
    return std::vector<uint8_t>(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position());
}

// The visible members of data that travel (functions never do).
std::map<std::string, ScriptValue> members(StageScriptHost& e, ScriptObject* data)
{
    std::map<std::string, ScriptValue> out;
    if (!data)
        return out;
    SlotIterator it(data, false);
    while (const PropertySlot* slot = it.next()) {
        // What is skipped here counts as absent in sendChanges too: an agreed member that becomes
        // hidden, or is replaced by a function, is reported to the server as deleted.
        if (slot->attributes() & kDontEnum)
            continue;
        ScriptValue v = slot->value;
        if (v.isObject() && e.interpreter().toText(e.interpreter().typeOf(v)) == "function")
            continue;
        out.emplace(e.interpreter().toText(slot->nameAtom()), v);
    }
    return out;
}

// Without a connection the payload is dropped silently.
void sendMessage(SharedObject& o, const std::vector<uint8_t>& payload)
{
    if (NetConnection* c = state(o).connection)
        c->sendMessage(kvsp::kSharedObject, payload.data(), uint32_t(payload.size()));
}

// The length is checked against the bytes left before the text is read, and on failure neither p
// nor out changes. For the bytes 00 03 61 62 63, n is 3 and p moves on by 5.
bool parseU16Name(const uint8_t*& p, const uint8_t* end, std::string& out)
{
    if (end - p < 2)
        return false;
    const size_t n = size_t((p[0] << 8) | p[1]);
    if (size_t(end - p - 2) < n)
        return false;
    out.assign(reinterpret_cast<const char*>(p + 2), n);
    p += 2 + n;
    return true;
}

ScriptObject* newEntry(StageScriptHost& e, HeldValues& keep)
{
    ScriptObject* o = e.newObject(4);
    if (!o)
        return nullptr;
    NativeRegistry::makeInstanceOf(&e, &e, o, "Object", false);
    keep.push(ScriptValue::fromPointer(o, kTypeObject));
    return o;
}

}  // namespace

namespace RemoteSharedObject {

// Text whose first "kvsp" does not begin a URL is returned unchanged. When a URL carries another
// one after its question mark, the loop moves on to the inner one. The URL it ends with loses its
// own query, if it has one.
std::string extractKvspUrl(const std::string& text)
{
    // A streaming URL starts at "kvsp", an optional "t" or "s", then "://".
    auto startsUrl = [&](size_t at) {
        size_t p = at + 4;
        if (p < text.size() && (text[p] == 't' || text[p] == 's'))
            ++p;
        // p is at most the text's size because "kvsp" was found at this place, so compare cannot
        // throw; too few remaining characters simply compare unequal.
        return text.compare(p, 3, "://") == 0;
    };
    size_t found = text.find("kvsp");
    if (found == std::string::npos || !startsUrl(found))
        return text;
    for (;;) {
        const size_t query = text.find('?', found);
        if (query == std::string::npos)
            return text.substr(found);
        const size_t next = text.find("kvsp", query);
        if (next == std::string::npos || !startsUrl(next))
            return text.substr(found, query - found);
        found = next;
    }
}

// The path is completed against the movie's URL first, so a relative one can qualify. The result
// must be a streaming URL whose application part would pass as an object name.
bool isRemoteUri(const std::string& remotePath, const std::string& movieUrl)
{
    std::string url;
    if (remotePath.empty() || !completeConnectUrl(remotePath, movieUrl, url))
        return false;
    const Url parsed = Url::fromText(url.c_str());
    if (parsed.kind() != UrlKind::Streaming)
        return false;
    ConnectTarget target;
    splitConnectUrl(url, target);
    return SharedObjectPaths::isValidObjectName(target.app);
}

// Sends the members that differ from agreed. Force skips the interval test only; an unanswered
// message or an unfinished initial sync still holds the changes back.
void sendChanges(SharedObject& o, bool force)
{
    RemoteSyncState& s = state(o);
    if (!s.connection || o.inFlight || o.awaitingInitialSync)
        return;
    const double now = double(o.manager().core().clockMs());
    if (!force) {
        // An infinite or NaN interval stops unforced sending altogether. With an interval of 40
        // and the last send at 1000, a call at 1030 returns and one at 1040 goes on.
        if (!std::isfinite(o.sendInterval) || now - o.lastSendTime < o.sendInterval)
            return;
    }
    // The time is taken even if nothing turns out to have changed, so unforced comparisons are
    // also limited to one per interval.
    o.lastSendTime = now;
    StageScriptHost& e = engineOf(o);
    std::vector<uint8_t> payload = header(o, std::string());
    const size_t empty = payload.size();
    std::map<std::string, std::vector<uint8_t>> sent;
    for (const auto& [member, value] : members(e, o.data())) {
        std::vector<uint8_t> bytes = encode(e, value);
        // A member that cannot be encoded is not sent (nor a cut part of it): it stays
        // changed against what the server holds.
        if (bytes.empty())
            continue;
        auto agreed = s.agreed.find(member);
        // The comparison is on encoded bytes, so a member changed and then set back before this
        // call costs no message.
        if (agreed != s.agreed.end() && agreed->second == bytes)
            continue;
        std::vector<uint8_t> event;
        putName(event, member);
        event.insert(event.end(), bytes.begin(), bytes.end());
        putEvent(payload, kChange, event);
        sent[member] = std::move(bytes);
    }
    const auto current = members(e, o.data());
    // Agreed members no longer in the data were deleted locally. Their empty entry in sent marks
    // the deletion for kSuccess, and it cannot be mistaken for a value because empty encodings
    // were skipped above.
    for (const auto& [member, bytes] : s.agreed)
        if (!current.count(member)) {
            std::vector<uint8_t> event;
            putName(event, member);
            putEvent(payload, kDeleted, event);
            sent[member] = {};
        }
    o.pending = false;
    if (payload.size() == empty)
        return;
    // Replacing the whole map loses nothing still awaited, since the test of inFlight at the top
    // lets no second change message start before the first is settled.
    s.sent = std::move(sent);
    sendMessage(o, payload);
    o.inFlight = true;
}

void close(SharedObject& o)
{
    RemoteSyncState& s = state(o);
    if (!s.connection)
        return;
    // Both flags are lowered so that sendChanges lets the last changes out even while an answer is
    // due. They must go before the release event, and the connection is dropped afterwards because
    // sendMessage needs it.
    o.inFlight = false;
    o.awaitingInitialSync = false;
    sendChanges(o, true);
    std::vector<uint8_t> payload = header(o, std::string());
    putEvent(payload, kRelease, {});
    sendMessage(o, payload);
    // Unanswered changes go again after a new connect: nothing of them was agreed.
    s.sent.clear();
    s.connection = nullptr;
    o.inFlight = false;
    o.pending = true;
}

// Leaves the objects in the state close does, but sends nothing because the connection is already
// gone. Keeping agreed lets the next connection tell local changes from old values.
void onConnectionClosed(SharedObjectManager& objects, NetConnection* connection)
{
    for (const auto& o : objects.objects())
        if (o->remote && o->remote->connection == connection) {
            o->remote->connection = nullptr;
            o->remote->sent.clear();
            o->inFlight = false;
            o->awaitingInitialSync = false;
            o->pending = true;
        }
}

bool awaitingServer(SharedObjectManager& objects, NetConnection* connection)
{
    for (const auto& o : objects.objects())
        if (o->remote && o->remote->connection == connection && (o->inFlight || o->awaitingInitialSync))
            return true;
    return false;
}

// Applies one message to the object with its name on this connection; a message for no such object
// is ignored. The events are handled in order and gathered into one list, so the script gets at
// most one onSync per message.
void onMessage(SharedObjectManager& objects, const kvsp::KvspMessage& message, NetConnection* connection)
{
    const uint8_t* p = message.payload();
    const uint8_t* end = p + message.length();
    std::string objectName;
    if (!parseU16Name(p, end, objectName) || end - p < 12)
        return;
    const uint32_t version = kvsp::readU32(p);
    // The four bytes passed over at offset 4 are where header writes the flags.
    const uint32_t serverValue = kvsp::readU32(p + 8);
    p += 12;
    SharedObject* o = nullptr;
    for (const auto& candidate : objects.objects())
        if (candidate->remote && candidate->remote->connection == connection && candidate->name == objectName) {
            o = candidate.get();
            break;
        }
    if (!o)
        return;
    o->serverValue = serverValue;
    o->dataVersion = version;
    RemoteSyncState& s = *o->remote;
    StageScriptHost& e = objects.engine();
    Interpreter& in = e.interpreter();
    HeldValues keep(e);
    ScriptObject* list = e.newArray();
    if (!list)
        return;
    NativeRegistry::makeInstanceOf(&e, &e, list, "Array", false);
    keep.push(ScriptValue::fromPointer(list, kTypeObject));
    int32_t entries = 0;
    bool forceSync = false;
    bool answer = false;
    // Adds one change record to the list for onSync. If no object can be made the record is left
    // out and the count stays, so the list has no gaps.
    auto addEntry = [&](const std::string& member, const char* code, const ScriptValue* oldValue) {
        ScriptObject* entry = newEntry(e, keep);
        if (!entry)
            return;
        if (!member.empty())
            entry->setSlot(name(e, "name"), text(e, member), 0);
        entry->setSlot(name(e, "code"), text(e, code), 0);
        if (oldValue)
            entry->setSlot(name(e, "oldValue"), *oldValue, 0);
        in.setMember(list, ScriptValue::fromInt(entries++, &e), ScriptValue::fromPointer(entry, kTypeObject));
    };
    while (end - p >= 5) {
        const uint8_t type = p[0];
        const uint32_t length = kvsp::readU32(p + 1);
        p += 5;
        if (uint64_t(end - p) < length)
            break;  // a damaged event ends the message
        const uint8_t* data = p;
        const uint8_t* dataEnd = p + length;
        // p moves past the event before it is handled, so a case may stop anywhere in its data and
        // the next event still begins at the right byte.
        p = dataEnd;
        switch (type) {
        case kServerChange: {
            std::string member;
            if (!parseU16Name(data, dataEnd, member))
                break;
            ZdeStream stream(data, uint32_t(dataEnd - data), &e, &e);
            ScriptValue value;
            stream.transferTopLevel(value, false);
            if (stream.buffer().error())
                break;
            keep.push(value);
            ScriptObject* d = o->data();
            if (!d)
                break;
            const auto current = members(e, d);
            auto local = current.find(member);
            // For example, agreed holds 1, the script has set 2 and the server now reports 5:
            // agreed becomes 5, the data keeps 2, and the next sendChanges sends 2.
            if (auto agreed = s.agreed.find(member);
                o->awaitingInitialSync && agreed != s.agreed.end() &&
                (local == current.end() || agreed->second != encode(e, local->second))) {
                // Changed or deleted since the server last agreed (while disconnected, or
                // unanswered when the last connection went): the local state stays and
                // goes to the server once the sync is complete.
                agreed->second = encode(e, value);
                break;
            }
            const bool hadSent = s.sent.count(member) != 0;
            // The count test must come first: operator[] alone would insert an empty record, and
            // the member would then look agreed.
            const bool changedLocally =
                local != current.end() && (!s.agreed.count(member) || s.agreed[member] != encode(e, local->second));
            // Outside the initial sync the server's value wins over a local change. The script
            // learns of it as "reject" with its lost value in oldValue, but only a member that was
            // in flight makes this event the answer to our message.
            if ((hadSent || changedLocally) && !o->awaitingInitialSync) {
                ScriptValue old = local != current.end() ? local->second : ScriptValue::undefined();
                keep.push(old);
                addEntry(member, "reject", &old);
                answer = answer || hadSent;
            } else {
                addEntry(member, "change", nullptr);
            }
            s.sent.erase(member);
            in.setMember(d, name(e, member), value);
            // The value is encoded again on this side because later comparisons are byte for byte
            // against this encoder's output.
            s.agreed[member] = encode(e, value);
            o->markDirty();
            break;
        }
        case kSuccess: {
            std::string member;
            while (parseU16Name(data, dataEnd, member)) {
                auto sent = s.sent.find(member);
                // A name that was not in flight is passed over; parseU16Name has already moved on,
                // so the loop continues with the next one.
                if (sent == s.sent.end())
                    continue;
                addEntry(member, "success", nullptr);
                // Agreed gets what was sent, not what the data holds now. If 1 was sent and the
                // script has since set 2, agreed becomes 1 and the next comparison sends 2.
                if (sent->second.empty())
                    s.agreed.erase(member);
                else
                    s.agreed[member] = sent->second;
                s.sent.erase(sent);
            }
            answer = true;
            // entries counts the whole message, so onSync is forced only if no record has been
            // added so far.
            forceSync = forceSync || entries == 0;
            o->markDirty();
            break;
        }
        case kSend: {
            ZdeStream stream(data, uint32_t(dataEnd - data), &e, &e);
            HeldValues values(e);
            // The limit of 64 includes the handler's name, which leaves at most 63 arguments.
            while (values.size() < 64 && stream.buffer().remaining() > 0) {
                ScriptValue v;
                stream.transferTopLevel(v, false);
                if (stream.buffer().error())
                    break;
                values.push(v);
            }
            if (values.size() == 0 || !values[0].isString())
                break;
            // The object's own methods are no handlers: a peer that sends "clear" would empty
            // every copy in the room and disconnect it.
            static const char* const kRefused[] = {"connect", "send", "flush", "close", "getSize", "setFps", "clear",
                                                   "onSync", "onStatus", "data", "deleteAll", "getDiskUsage"};
            const std::string handler = in.toText(values[0]);
            // Case is ignored, so "Clear" is refused just as "clear" is.
            if (std::any_of(std::begin(kRefused), std::end(kRefused),
                            [&](const char* r) { return equalsNoCase(handler, r); }))
                break;
            o->callMethod(handler.c_str(), values.data() + 1, uint32_t(values.size() - 1));
            break;
        }
        case kStatus: {
            std::string code, level;
            if (parseU16Name(data, dataEnd, code) && parseU16Name(data, dataEnd, level))
                o->raiseStatus(code.c_str(), level.c_str());
            // This counts as an answer even if the texts cannot be read, or sending would stay
            // blocked. Members that were in flight are not agreed by it, so they still differ and
            // go out again.
            answer = true;
            break;
        }
        case kClear:
            o->newData();
            // Both records must go with the data: an agreed member left behind would be missing
            // from the new data, and sendChanges would report it as deleted.
            s.agreed.clear();
            s.sent.clear();
            addEntry(std::string(), "clear", nullptr);
            answer = true;
            forceSync = true;
            o->markDirty();
            break;
        case kDelete: {
            std::string member;
            if (!parseU16Name(data, dataEnd, member))
                break;
            if (ScriptObject* d = o->data(); d && d->deleteMember(name(e, member))) {
                addEntry(member, "delete", nullptr);
                // This must read sent before the erase below, or a deletion that settles an
                // unanswered change would not release inFlight.
                answer = answer || s.sent.count(member);
            }
            s.agreed.erase(member);
            s.sent.erase(member);
            o->markDirty();
            break;
        }
        case kInitialSync:
            // The flag falls at this point in the message: changes placed before this event follow
            // the initial sync rules, and those after it can be rejected.
            o->awaitingInitialSync = false;
            answer = true;
            forceSync = true;
            break;
        default:
            break;  // skipped by its length
        }
    }
    // Cleared before onSync runs, so a handler that calls setFps can already send its changes.
    if (answer)
        o->inFlight = false;
    // A forced call may pass an empty list, as after an initial sync that changed nothing.
    if (entries > 0 || forceSync) {
        ScriptValue argument = ScriptValue::fromPointer(list, kTypeObject);
        o->callMethod("onSync", &argument, 1);
        if (o->flags() & SharedObject::kPersistent)
            o->markDirty();
    }
}

// ---- Natives --------------------------------------------------------------------------

namespace {

std::string argText(NativeCall& call, int32_t i)
{
    auto* e = static_cast<StageScriptHost*>(call.services);
    return i < call.argc ? e->interpreter().toText(call.args[i]) : std::string();
}

struct RemoteRequest {
    std::string name, uri;
    std::optional<std::string> localPath;
    bool persistence = false;
    bool secure = false;
};

// Reads name, address, persistence and secure flag from the argument at first onward; findRemote
// starts at 0, createRemote at 1 because the object comes before them. An address that is not a
// string stays empty, which leaves the refusal to the callers.
bool readRequest(NativeCall& call, int32_t first, RemoteRequest& r)
{
    auto* e = static_cast<StageScriptHost*>(call.services);
    if (call.argc < first + 2)
        return false;
    r.name = argText(call, first);
    if (call.args[first + 1].isString())
        r.uri = extractKvspUrl(argText(call, first + 1));
    const ScriptValue persistence = call.arg(first + 2);
    // A string here is a local path and implies persistence, while true asks for persistence
    // without a local copy. Other types count as false.
    if (persistence.isString()) {
        r.localPath = e->interpreter().toText(persistence);
        r.persistence = true;
    } else if (persistence.isBoolean()) {
        r.persistence = persistence.booleanValue();
    }
    const ScriptValue secure = call.arg(first + 3);
    r.secure = secure.isBoolean() && secure.booleanValue();
    return true;
}

// The lasting context is needed because createRemote stores the pointer in the peer, which
// outlives the call.
const SecurityContext* runningContext(NativeCall& call)
{
    auto* engine = static_cast<StageScriptHost*>(call.services);
    SecurityContext* context = engine->currentContext();
    return context ? engine->core()->security().lastingContext(context) : nullptr;
}

}  // namespace

// The result stays null unless an existing object matches in key, address, persistence and secure
// flag.
void findRemote(NativeCall& call, SharedObjectManager& objects)
{
    call.result.setNull();
    RemoteRequest r;
    const SecurityContext* context = runningContext(call);
    if (!context || !readRequest(call, 0, r) || r.uri.empty())
        return;
    if (r.secure && context->url.compare(0, 6, "https:") != 0)
        return;
    ObjectPaths paths;
    if (!SharedObject::resolvePath(context, r.uri, r.name, r.localPath, false, r.secure, paths))
        return;
    SharedObject* found = objects.find(paths.key, r.uri, r.persistence, r.secure);
    if (!found)
        return;
    call.result = ScriptValue::fromPointer(found->scriptObject(), kTypeObject);
    // The object is still returned when one side has a local path and the other does not; the
    // mismatch is only reported through its status event.
    if (bool(r.localPath) != bool(found->flags() & SharedObject::kPersistent))
        found->raiseStatus("SharedObject.BadPersistence", "error");
}

void createRemote(NativeCall& call, SharedObjectManager& objects, NetConnectionManager&)
{
    call.result.setBoolean(false);
    ScriptObject* object = call.argc > 0 && call.args[0].isObject() ? call.args[0].object() : nullptr;
    const SecurityContext* context = runningContext(call);
    RemoteRequest r;
    ObjectPaths paths;
    // The order matters: readRequest fills r before its address and paths are examined. An object
    // that already has a peer is refused, so it cannot get a second one.
    if (!object || !context || objects.peerOf(object) || !readRequest(call, 1, r) ||
        (r.secure && context->url.compare(0, 6, "https:") != 0) || !isRemoteUri(r.uri, context->url) ||
        !SharedObject::resolvePath(context, r.uri, r.name, r.localPath, bool(r.localPath), r.secure, paths)) {
        objects.raiseCreationFailed();
        return;
    }
    SharedObject* peer = objects.create(object);
    peer->key = paths.key;
    // One leading slash is dropped, so "/room" becomes "room", the name that header sends and
    // onMessage looks for.
    peer->name = r.name[0] == '/' ? r.name.substr(1) : r.name;
    peer->remoteUri = r.uri;
    // A local path sets both persistence flags, a plain true only the server's.
    peer->m_flags = uint16_t((r.secure ? SharedObject::kSecure : 0) |
                             (r.localPath ? SharedObject::kPersistent | SharedObject::kServerPersistent
                                          : (r.persistence ? SharedObject::kServerPersistent : 0)));
    if (r.localPath) {
        peer->paths = paths;
        peer->tag3Path = paths.tag3Path;
    }
    peer->movieUrl = context->url;
    peer->context = context;
    peer->sendInterval = objects.core().frameInterval();
    state(*peer);
    // The empty data object is made first, and the stored file is read only for an object with a
    // local path.
    peer->newData();
    if (peer->flags() & SharedObject::kPersistent)
        peer->readFile();
    call.result.setBoolean(true);
}

// Joins the object to a connection. The result becomes true once the request is sent, not once the
// server has answered.
void connect(NativeCall& call, SharedObject& o, NetConnectionManager& connections)
{
    call.result.setBoolean(false);
    // Any earlier connection is left first, even if the checks below then refuse the new one.
    o.close(true);
    if (o.flags() & SharedObject::kLocal)
        return;
    ScriptObject* target = call.argc > 0 && call.args[0].isObject() ? call.args[0].object() : nullptr;
    NetConnection* connection = connections.of(target);
    if (!connection || connection->kind() != NetConnection::Kind::Kvsp)
        return;
    if (!o.remoteUri.empty()) {
        ConnectTarget mine, theirs;
        std::string a, b;
        completeConnectUrl(o.remoteUri, o.movieUrl, a);
        completeConnectUrl(extractKvspUrl(connection->url()), o.movieUrl, b);
        splitConnectUrl(a, mine);
        splitConnectUrl(b, theirs);
        // Only the application parts are compared, without regard to case; a mismatch leaves the
        // object unconnected.
        if (!equalsNoCase(mine.app, theirs.app)) {
            o.raiseStatus("SharedObject.UriMismatch", "error");
            return;
        }
    }
    RemoteSyncState& s = state(o);
    s.connection = connection;
    std::string suffix;
    if (call.argc > 1)
        suffix = "?" + argText(call, 1);
    std::vector<uint8_t> payload = header(o, suffix);
    putEvent(payload, kUse, {});
    sendMessage(o, payload);
    // Both flags hold local changes back until the server's first answers; awaitingInitialSync
    // keeps doing so even if another answer clears inFlight first.
    o.inFlight = true;
    o.awaitingInitialSync = true;
    call.result.setBoolean(true);
}

// A sent call is not recorded in sent or agreed and does not wait for inFlight. If its arguments
// cannot be encoded, nothing goes out.
void send(NativeCall& call, SharedObject& o)
{
    if (!o.remote || !o.remote->connection)
        return;
    StageScriptHost& e = engineOf(o);
    ZdeStream out(&e, &e, false);
    out.writeValues(call.args, call.argc);
    if (out.buffer().error())
        return;
    std::vector<uint8_t> payload = header(o, std::string());
    putEvent(payload, kSend, std::vector<uint8_t>(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position()));
    sendMessage(o, payload);
}

// A rate of 25 gives an interval of 40 ms, and a negative rate goes back to the frame interval.
// Zero or no argument stops unforced sending, and so does NaN, because the interval then becomes
// NaN.
void setFps(NativeCall& call, SharedObject& o)
{
    auto* e = static_cast<StageScriptHost*>(call.services);
    const double fps = call.argc > 0 ? e->interpreter().toNumber(call.args[0]) : 0;
    if (fps < 0)
        o.sendInterval = o.manager().core().frameInterval();
    else if (fps != 0)
        o.sendInterval = 1000.0 / fps;
    else
        o.sendInterval = std::numeric_limits<double>::infinity();
    // Forced, so changes gathered so far leave now even if the new rate is zero, provided no
    // answer is awaited.
    sendChanges(o, true);
}

}  // namespace RemoteSharedObject

}  // namespace vx
