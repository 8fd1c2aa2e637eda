/*
 * Keeps a movie's connections to servers and carries script calls, answers and status events over
 * them. A connection either runs a transport whose threads fill a message queue, collects calls
 * into HTTP batches, or has no server at all. Once a tick, service() takes the queued commands on
 * the player's side and runs the matching script handlers, while messages with a stream id go
 * straight to the claimed streams under a lock. The manager owns the connections and roots every
 * script object they use. Handlers can close or replace connections at any point, so objects and
 * connections are looked up again after a script has run.
 */
#include "stream/NetConnection.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/SecurityScope.h"
#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/RemotingConnection.h"
#include "stream/ZdeStream.h"
#include "stream/sharedobject/SharedObject.h"
#include "stream/sharedobject/RemoteSharedObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace vx {

namespace {

ScriptValue name(StageScriptHost& e, const char* text) { return e.nameTable()->internName(text, 8); }

ScriptValue text(StageScriptHost& e, const std::string& s)
{
    ScriptValue v;
    v.setStringVersioned(&e, s.c_str(), 8);
    return v;
}

// Null when the engine makes no object; each caller checks for it.
ScriptObject* newPlainObject(StageScriptHost& e)
{
    ScriptObject* o = e.newObject(4);
    if (o)
        NativeRegistry::makeInstanceOf(&e, &e, o, "Object", false);
    return o;
}

}  // namespace

// Runs the body as the given movie: its security context is entered first, then the interpreter's
// global is switched to the one the engine reports inside that context. Without a context or a
// core the body runs with whatever is current.
void withSecurityScope(StageScriptHost& engine, SecurityContext* context, const std::function<void()>& body)
{
    CorePlayer* core = engine.core();
    if (!context || !core) {
        body();
        return;
    }
    SecurityScope scope(core, context);
    Interpreter& in = engine.interpreter();
    ScriptObject* savedGlobal = in.global();
    if (ScriptObject* global = engine.getGlobal(true))
        in.setGlobal(global);
    body();
    // The old global goes back before the scope ends on return, so the two are undone in the
    // reverse order of their setting.
    in.setGlobal(savedGlobal);
}

// ---- NetConnection --------------------------------------------------------------------

NetConnection::NetConnection(NetConnectionManager& manager, ScriptObject* object, std::string url, Kind kind,
                             SecurityContext* context)
    : m_manager(manager), m_object(object), m_url(std::move(url)), m_kind(kind), m_context(context)
{
    // This hold is given back by detachObject() or stopKeepingObject().
    if (m_object)
        m_manager.hold(m_object);
    m_transport = std::make_unique<kvsp::KvspConnection>(this);
    // The queue gets plain pointers to the transport and to m_pending, so the transport has to
    // exist first.
    m_queue = std::make_unique<kvsp::MessageQueue>(m_transport.get(), &m_pending, false);
    m_queue->setChannel(m_transport->writer().addChannel(m_queue.get(), 10, 2));
    // Only HTTP connections start with a remoting connection. For the other kinds firstRemoting()
    // answers null, which is how call() comes to send a plain command.
    if (m_kind == Kind::Http)
        m_remotings.push_back(std::make_shared<RemotingConnection>(*this, m_url));
}

NetConnection::~NetConnection()
{
    {
        // The streams outlive the connection: they send nothing more.
        std::lock_guard<std::mutex> guard(m_streamsLock);
        for (auto& [stream, id] : m_streams)
            stream->detach();
        m_streams.clear();
    }
    // The transport outlives this object in the retired list, while its channel and its owner
    // pointer refer to the queue and to this connection. Both are cut before those go.
    m_transport->writer().closeChannel(m_queue->channel());
    m_transport->detachOwner();
    if (SharedObjectManager* objects = m_manager.sharedObjects())
        RemoteSharedObject::onConnectionClosed(*objects, this);
    detachObject();
    for (const Responder& r : m_responders)
        m_manager.letGo(r.object);
    m_responders.clear();
    m_remotings.clear();
    // The transport's threads may still be ending: it is kept until they have.
    m_manager.m_retired.retire(std::move(m_transport));
}

void NetConnection::detachObject()
{
    if (!m_object)
        return;
    ScriptObject* object = m_object;
    // Cleared before the release, so whatever the release sets off finds no object here, and a
    // second call does nothing.
    m_object = nullptr;
    m_manager.letGo(object);
}

// Gives up the hold but leaves m_object set, so the connection still finds its object while no
// longer keeping it alive. When detachObject() later calls letGo() again, an object with no other
// entry in the list is simply not found.
void NetConnection::stopKeepingObject()
{
    if (m_object)
        m_manager.letGo(m_object);
}

// Builds the connect command, reads the route choices from the script object's members and hands
// all of it to the transport. False means that a command could not be built or that the transport
// did not start.
bool NetConnection::startTransport(const std::string& host, int32_t port, kvsp::KvspKind kind, const std::string& app,
                                   const std::string& movieUrl, const std::string& tcUrl, const ScriptValue* extra,
                                   int32_t extraCount)
{
    StageScriptHost& e = m_manager.engine();
    // Writes one connect command: the name, the transaction id, the info object, then the caller's
    // extra values. It gives null when the info object cannot be made or a value cannot be
    // written.
    auto command = [&](bool viaProxy) -> kvsp::MessagePtr {
        ZdeStream out(&e, &e, false);
        ScriptValue commandName = text(e, "connect");
        ScriptValue id = ScriptValue::fromDouble(double(m_transactionCounter), &e);
        out.transferTopLevel(commandName, false);
        out.transferTopLevel(id, false);
        ScriptObject* info = newPlainObject(e);
        if (!info)
            return nullptr;
        ScriptValue infoValue = ScriptValue::fromPointer(info, kTypeObject);
        HeldValues keep(e);
        keep.push(infoValue);
        auto set = [&](const char* key, ScriptValue v) { info->setSlot(name(e, key), v, 0); };
        set("app", text(e, app));
        ScriptValue version = ScriptValue::undefined();
        // The version comes from the $version member of the root clip; the built-in text stands in
        // when there is no such clip or the member is no string.
        if (ScriptObject* root = e.clipObjectFor(m_manager.core().level0()))
            version = e.interpreter().getMember(root, name(e, "$version"), 0);
        set("vexilVer", version.isString() ? version : text(e, CorePlayer::kVersionText));
        set("qvmUrl", text(e, movieUrl));
        set("tcUrl", text(e, tcUrl));
        ScriptValue vpad;
        vpad.setBoolean(viaProxy);
        set("vpad", vpad);
        set("audioCodecs", ScriptValue::fromInt(615, &e));
        set("videoCodecs", ScriptValue::fromInt(76, &e));
        set("pageUrl", ScriptValue::undefined());
        out.transferTopLevel(infoValue, false);
        out.writeValues(extra, extraCount);
        if (out.buffer().error())
            return nullptr;
        // The time stamp keeps the low 31 bits of the clock: after 2147483647 ms, about 24.8 days,
        // it starts again from 0.
        kvsp::MessagePtr m =
            m_queue->makeMessage(kvsp::kCommand, out.buffer().bytes(), out.buffer().position(),
                                 m_manager.core().clockMs() & 0x7fffffffu);
        if (m)
            m->setStreamId(0);
        return m;
    };
    // Both forms are made before the transport starts, because writing them needs the script
    // engine. They differ only in the vpad member and share one transaction id.
    kvsp::MessagePtr viaProxy = command(true);
    kvsp::MessagePtr direct = command(false);
    // One step for both forms. handleCommand() knows the connect reply by the id 1, so a connect
    // that is to be recognised has to carry that number.
    ++m_transactionCounter;
    if (!viaProxy || !direct)
        return false;
    m_transport->setConnectCommands(std::move(viaProxy), std::move(direct));
    kvsp::ConnectArguments arguments;
    arguments.host = host;
    arguments.port = port;
    arguments.kind = kind;
    arguments.uri = m_url;
    arguments.settings = m_manager.settings();
    if (m_object) {
        ScriptValue type = e.interpreter().getMember(m_object, name(e, "contentType"), 0);
        if (type.isString())
            arguments.contentType = e.interpreter().toText(type);
        // The movie's own choices for the route: packet coalescing and how proxies are
        // looked for (port, zone -1 for not at all, proxies only, how long to listen).
        auto member = [&](const char* key) { return e.interpreter().getMember(m_object, name(e, key), 0); };
        // A boolean counts as it is and a number counts when it is not 0. Other types give false,
        // so the string "true" does not set a flag.
        auto flag = [](const ScriptValue& v) {
            return v.isBoolean() ? v.booleanValue() : v.isNumber() && v.numberValue() != 0;
        };
        // A number member as a whole number in the 32-bit range; the fallback when it is not
        // a number.
        auto whole = [](const ScriptValue& v, int32_t fallback) {
            if (!v.isNumber())
                return fallback;
            const double d = v.numberValue();
            if (std::isnan(d))
                return fallback;
            // Casting a double outside the range of int32_t is undefined, so the value is cut and
            // clamped first: -1.9 gives -1 and 1e12 gives 2147483647.
            return int32_t(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
        };
        arguments.combinePackets = flag(member("combinePackets"));
        arguments.discoveryPort = whole(member("vpadPort"), arguments.discoveryPort);
        arguments.zone = whole(member("vpadZone"), arguments.zone);
        arguments.discoveryOnly = flag(member("vpadOnly"));
        // Needs discoveryOnly from the line above, since it picks the default wait. Without a
        // vpadWait member the wait is 250 ms with vpadOnly set and 100 ms otherwise; a vpadWait of
        // -5 becomes 0.
        arguments.discoveryWaitMs = std::max(whole(member("vpadWait"), arguments.discoveryOnly ? 250 : 100), 0);
    }
    return m_transport->start(std::move(arguments));
}

// The front entry is the one that collects new calls; those behind it have already sent their
// batch and stay until removeRemoting() takes them out.
RemotingConnection* NetConnection::firstRemoting() { return m_remotings.empty() ? nullptr : m_remotings.front().get(); }

// Values that cannot be written are dropped as a whole: no part of the command is sent and the
// caller is not told.
void NetConnection::sendCommand(const ScriptValue* values, int32_t count)
{
    StageScriptHost& e = m_manager.engine();
    ZdeStream out(&e, &e, false);
    out.writeValues(values, count);
    if (!out.buffer().error())
        sendMessage(kvsp::kCommand, out.buffer().bytes(), out.buffer().position());
}

void NetConnection::sendMessage(uint8_t type, const uint8_t* bytes, uint32_t length)
{
    m_queue->send(type, bytes, length, m_manager.core().clockMs() & 0x7fffffffu);
}

// Sends a method call by the route the connection has. Without an open remoting connection it is a
// command of method, id, null and the arguments: with the counter at 4, a call of "add" with a
// responder and the arguments 2 and 3 sends "add", 4, null, 2, 3. With one, the arguments are
// packed into an Array and join the current batch.
void NetConnection::call(const ScriptValue& method, ScriptObject* responder, const ScriptValue* args, int32_t count)
{
    if (m_kind == Kind::Null)
        return;
    StageScriptHost& e = m_manager.engine();
    // The id 0 stands for a call that wants no answer.
    uint32_t id = 0;
    if (responder) {
        // The responder is registered and held before anything is written, so each path below that
        // gives the call up has to remove it again.
        id = m_transactionCounter++;
        m_manager.hold(responder);
        m_responders.insert(m_responders.begin(), Responder{id, responder});
    }
    RemotingConnection* remoting = firstRemoting();
    if (m_kind == Kind::Http && (!remoting || remoting->closed())) {
        // Closed: the call goes nowhere, and nothing will answer its responder.
        if (responder)
            removeResponder(id);
        return;
    }
    if (!remoting || remoting->closed()) {
        HeldValues values(e);
        values.push(method);
        values.push(ScriptValue::fromDouble(double(id), &e));
        ScriptValue null;
        null.setNull();
        values.push(null);
        for (int32_t i = 0; i < count; ++i)
            values.push(args[i]);
        sendCommand(values.data(), int32_t(values.size()));
        return;
    }
    // Naming the method may run a script (an object's toString) that closes or reconnects
    // this connection: the remoting connection that collects is looked up again after it.
    const std::string methodName = e.interpreter().toText(method);
    // Remoting: the arguments travel as one Array.
    ScriptObject* array = e.newArray();
    if (!array) {
        if (responder)
            removeResponder(id);
        return;
    }
    NativeRegistry::makeInstanceOf(&e, &e, array, "Array", false);
    ScriptValue arrayValue = ScriptValue::fromPointer(array, kTypeObject);
    // Filling the array allocates and can run scripts, so the array is held until it has been
    // written out.
    HeldValues keep(e);
    keep.push(arrayValue);
    for (int32_t i = 0; i < count; ++i)
        e.interpreter().setMember(array, ScriptValue::fromInt(i, &e), args[i]);
    ZdeStream out(&e, &e, true);
    out.transferTopLevel(arrayValue, false);
    if (out.buffer().error()) {
        if (responder)
            removeResponder(id);
        return;
    }
    // The answer is matched by this path: id 7 gives "/7", and a call without a responder gives a
    // bare "/".
    const std::string response = responder ? "/" + std::to_string(id) : std::string("/");
    remoting = firstRemoting();
    if (remoting && !remoting->closed())
        remoting->addCall(methodName, response, out.buffer().bytes(), out.buffer().position(),
                          responder ? std::optional<uint32_t>(id) : std::nullopt);
    else if (responder)
        removeResponder(id);  // the call goes nowhere: nothing will answer it
}

// Adds a header to the batch being collected; sendRemotingBatch() hands headers on to the next
// one. Without an open remoting connection nothing happens. A null value makes a header without
// data, which differs from a header whose value is undefined.
void NetConnection::addHeader(const std::string& headerName, bool mustUnderstand, const ScriptValue* value)
{
    RemotingConnection* remoting = firstRemoting();
    if (!remoting || remoting->closed())
        return;
    if (!value) {
        remoting->addHeader(headerName, mustUnderstand, nullptr, 0);
        return;
    }
    StageScriptHost& e = m_manager.engine();
    ZdeStream out(&e, &e, m_kind == Kind::Http);
    ScriptValue v = *value;
    out.transferTopLevel(v, false);
    if (!out.buffer().error())
        remoting->addHeader(headerName, mustUnderstand, out.buffer().bytes(), out.buffer().position());
}

void NetConnection::closeTransport()
{
    m_transport->close(1);
    // Closing sends the last batch; the list may change under the loop.
    std::vector<std::shared_ptr<RemotingConnection>> remotings = m_remotings;
    // The copied shared pointers also keep each remoting connection alive through its own close(),
    // even when removeRemoting() erases it from m_remotings meanwhile.
    for (const auto& r : remotings)
        if (!r->closed())
            r->close();
}

// Calls onStatus on the connection's object, with the given info or, when that is undefined, with
// a new object made from code and level. An event that no handler took goes on only if its level
// is "error"; an unhandled "status" ends here.
void NetConnection::raiseStatus(const char* code, const char* level, ScriptValue info)
{
    if (!m_object)
        return;
    StageScriptHost& e = m_manager.engine();
    HeldValues keep(e);
    if (info.isUndefined()) {
        ScriptObject* o = newPlainObject(e);
        if (!o)
            return;
        info = ScriptValue::fromPointer(o, kTypeObject);
        keep.push(info);
        // A server's status or error that came without an info value has neither.
        if (code)
            o->setSlot(name(e, "code"), text(e, code), 0);
        if (level)
            o->setSlot(name(e, "level"), text(e, level), 0);
    } else {
        keep.push(info);
    }
    bool found = false;
    // The handler can detach m_object, so the call works on a copy, and after it only local values
    // are used.
    ScriptObject* object = m_object;
    e.interpreter().callMethod(object, "onStatus", &info, 1, &found);
    if (found)
        return;
    // An unhandled error reaches System.onStatus (or _global's).
    std::string levelText = level ? level : "";
    // The level in the info object overrides the argument. A server's info arrives with a null
    // level, so this is the only way its error is recognised; case does not matter, and "Error"
    // counts too.
    if (info.isObject()) {
        ScriptValue l = e.interpreter().getMember(info.object(), name(e, "level"), 0);
        if (l.isString())
            levelText = e.interpreter().toText(l);
    }
    if (!equalsNoCase(levelText, "error"))
        return;
    ScriptObject* global = e.getGlobal(true);
    if (!global)
        return;
    ScriptValue system = e.interpreter().getMember(global, name(e, "System"), 0);
    // Without a System object the global object itself is asked for onStatus.
    e.interpreter().callMethod(system.isObject() ? system.object() : global, "onStatus", &info, 1, &found);
}

// The script member serves as the record of the state: service() reads it to tell a connection
// that closed from one that never came up.
bool NetConnection::isConnectedMember()
{
    if (!m_object)
        return false;
    StageScriptHost& e = m_manager.engine();
    return e.interpreter().toBoolean(e.interpreter().getMember(m_object, name(e, "isConnected"), 0));
}

// Sets isConnected first, so that the handler already reads the new value, and then raises the
// event. An undefined info gives the built-in code for success or failure; a server's info is
// passed on as it came.
void NetConnection::onConnectResult(bool ok, ScriptValue info)
{
    if (!m_object)
        return;
    StageScriptHost& e = m_manager.engine();
    ScriptValue flag;
    flag.setBoolean(ok);
    e.interpreter().setMember(m_object, name(e, "isConnected"), flag);
    // A result that arrives while a status handler of this connection is still running updates the
    // member but raises no second event.
    if (m_inStatus)
        return;
    m_inStatus = true;
    if (info.isUndefined())
        raiseStatus(ok ? "NetConnection.Connect.Success" : "NetConnection.Connect.Failed", ok ? "status" : "error");
    else
        raiseStatus(nullptr, nullptr, info);
    m_inStatus = false;
}

// Marks the object as not connected, raises the Closed event, and then cuts the tie between object
// and connection in both directions.
void NetConnection::onClosed()
{
    if (!m_object)
        return;
    StageScriptHost& e = m_manager.engine();
    ScriptValue flag;
    flag.setBoolean(false);
    e.interpreter().setMember(m_object, name(e, "isConnected"), flag);
    if (!m_inStatus) {
        m_inStatus = true;
        raiseStatus("NetConnection.Connect.Closed", "status");
        m_inStatus = false;
    }
    // The handler may have detached the object or connected it anew. The native data is cleared
    // only while it still points here, so that a newer connection of the same object keeps its
    // place.
    if (m_object && m_object->native()->nativeData == reinterpret_cast<intptr_t>(this))
        m_object->setNativeData(0);
    detachObject();
}

// Splits the method at its last slash. "run" is called on self; "a/b/run" calls run on the target
// a/b seen from self; "/a/b/run" looks for a/b from the root clip. "/run" has an empty path and
// fails. False means that nothing was called, and the server then gets an error reply.
bool NetConnection::callByPath(ScriptObject* self, const std::string& method, const ScriptValue* args, int32_t count,
                               ScriptValue& result)
{
    StageScriptHost& e = m_manager.engine();
    bool found = false;
    const size_t slash = method.rfind('/');
    if (slash == std::string::npos) {
        result = e.interpreter().callMethod(self, method.c_str(), args, uint32_t(count), &found);
        return found;
    }
    const std::string path = method.substr(0, slash);
    if (path.empty() || path == "/")
        return false;
    ScriptObject* start = self;
    std::string relative = path;
    if (path[0] == '/') {
        start = e.clipObjectFor(m_manager.core().level0());
        relative = path.substr(1);
    }
    ScriptObject* target = start ? e.interpreter().resolveTargetPath(start, relative, 0) : nullptr;
    if (!target)
        return false;
    ScriptValue function = e.interpreter().getMember(target, name(e, method.substr(slash + 1).c_str()), 0);
    if (!function.isObject())
        return false;
    // The object that the path leads to becomes the function's this, not the connection's object.
    result = e.interpreter().call(function.object(), target, args, uint32_t(count));
    return true;
}

// Handles one command laid out as name, transaction id, a value that is skipped, then the info or
// the arguments. The caller must have made sure of at least three values with a string in front. A
// command is tried in turn as the connect reply, the answer to an earlier call, a status event,
// and last as a call by the server.
void NetConnection::handleCommand(const HeldValues& values)
{
    StageScriptHost& e = m_manager.engine();
    const std::string command = e.interpreter().toText(values[0]);
    // A transaction id that is no number, or is NaN, is 0.
    const double idNumber = values[1].isNumber() ? values[1].numberValue() : 0.0;
    // Clamped before the cast, which is undefined beyond the range: -3 gives 0, 2.7 gives 2 and
    // 1e10 gives 4294967295.
    const uint32_t id = idNumber > 0 ? uint32_t(std::min(idNumber, 4294967295.0)) : 0;
    const ScriptValue info = values.size() > 3 ? values[3] : ScriptValue::undefined();
    const bool result = equalsNoCase(command, "_result");
    const bool error = equalsNoCase(command, "_error");
    // The connect reply is an answer; a call of the server that it numbered 1 is a call.
    if (id == 1 && (result || error)) {
        // Set for a refusal as well: either answer ends the wait for the connect reply in
        // awaitingReply().
        m_connectAnswered = true;
        const bool ok = !error;
        if (ok) {
            // vpadInfo is filled in before onConnectResult(), so that the movie's handler can
            // already read it.
            if (std::optional<kvsp::DiscoveryReply> proxy = m_transport->proxy(); proxy && m_object) {
                if (ScriptObject* vpad = newPlainObject(e)) {
                    const ScriptValue ip = name(e, "ip"), port = name(e, "port");
                    vpad->setSlot(ip, text(e, proxy->host), 0);
                    vpad->setSlot(port, ScriptValue::fromInt(proxy->port, &e), 0);
                    for (const auto& [key, value] : proxy->pairs) {
                        // The address connected through stands: anyone on the network may
                        // answer, and a pair of its reply does not replace what was used.
                        const ScriptValue member = name(e, key.c_str());
                        // The test goes by the slot the object finds for the key, not by the key's
                        // own spelling, so any key that would land on ip or port is caught.
                        const PropertySlot* held = vpad->findSlotByAtom(member);
                        if (held && (held->atom() == ip.getString() || held->atom() == port.getString()))
                            continue;
                        vpad->setSlot(member, text(e, value), 0);
                    }
                    m_object->setSlot(name(e, "vpadInfo"), ScriptValue::fromPointer(vpad, kTypeObject), kReadOnly);
                }
            }
            // The queue got the address of m_pending in the constructor. It is cleared only after
            // a successful connect, and the transport is then woken to look again; a refused
            // connect leaves it as it was.
            m_pending.clear();
            m_transport->wake();
        }
        onConnectResult(ok, info);
        return;
    }
    if (result || error) {
        // An answer whose id has no responder is ignored, as happens with a second answer to the
        // same call.
        ScriptObject* responder = findResponder(id);
        if (!responder)
            return;
        ScriptValue argument = info;
        bool found = false;
        e.interpreter().callMethod(responder, result ? "onResult" : "onStatus", &argument, 1, &found);
        // Only an error goes on to the connection's onStatus when the responder has no handler; a
        // result without an onResult is dropped.
        if (!result && !found)
            raiseStatus(nullptr, nullptr, info.isUndefined() ? ScriptValue::undefined() : info);
        // Removed after the handler, so the responder stays held while it runs, and by id, since
        // the handler may have changed the list.
        removeResponder(id);
        return;
    }
    if (equalsNoCase(command, "onStatus")) {
        raiseStatus(nullptr, nullptr, info);
        return;
    }
    // A call of the server.
    ScriptValue returned = ScriptValue::undefined();
    // Arguments start at the fourth value: a command of 5 values passes 2, and one of 3 passes
    // none.
    const int32_t argc = values.size() > 3 ? int32_t(values.size() - 3) : 0;
    const bool ran = m_object && callByPath(m_object, command, values.data() + 3, argc, returned);
    // The server numbered its call 0 and expects no reply, even when the method was not found.
    if (id == 0)
        return;
    HeldValues reply(e);
    reply.push(returned);
    ScriptValue null;
    null.setNull();
    // The reply has the layout of a command from the server: "_result" or "_error", the server's
    // own id, null, then the returned value.
    ScriptValue replyValues[4] = {text(e, ran ? "_result" : "_error"), ScriptValue::fromDouble(double(id), &e), null,
                                  reply[0]};
    HeldValues keep(e);
    for (ScriptValue& v : replyValues)
        keep.push(v);
    if (!ran) {
        ScriptObject* failure = newPlainObject(e);
        if (!failure)
            return;
        failure->setSlot(name(e, "code"), text(e, "NetConnection.Call.Failed"), 0);
        failure->setSlot(name(e, "level"), text(e, "error"), 0);
        keep.push(ScriptValue::fromPointer(failure, kTypeObject));
        // The four reply values took places 0 to 3 in keep, so the failure object pushed after
        // them is number 4. It replaces the undefined result.
        replyValues[3] = keep[4];
    }
    sendCommand(replyValues, 4);
}

// Reads at most kMessagesPerTick commands and runs each one; the rest wait for the next tick.
void NetConnection::processCommands()
{
    // The connection reads commands and shared-object messages; anything else a server
    // sends on its stream would wait for good.
    m_queue->dropIncoming([](const kvsp::KvspMessage& m) {
        return m.type() != kvsp::kCommand && m.type() != kvsp::kSharedObject;
    });
    StageScriptHost& e = m_manager.engine();
    for (int32_t n = 0; n < kMessagesPerTick; ++n) {
        kvsp::MessagePtr message = m_queue->popIncoming(kvsp::kCommand);
        if (!message)
            return;
        if (!m_object)
            continue;  // freed unread
        HeldValues values(e);
        ZdeStream in(message->payload(), message->length(), &e, &e);
        // A value that fails to read ends the loop without being pushed, and the ones before it
        // still count: when the fifth is damaged, the command runs with four. Values beyond
        // kMaxCommandValues are left unread.
        while (int32_t(values.size()) < kMaxCommandValues && in.buffer().remaining() > 0) {
            ScriptValue v;
            in.transferTopLevel(v, false);
            if (in.buffer().error())
                break;
            values.push(v);
        }
        if (values.size() < 3 || !values[0].isString())
            return;  // a damaged command ends this tick's processing
        handleCommand(values);
    }
}

// Messages are taken off the queue even when there is no manager or object to hear them, so they
// do not pile up.
void NetConnection::drainSharedObjectMessages(SharedObjectManager* objects)
{
    for (int32_t n = 0; n < kMessagesPerTick; ++n) {
        kvsp::MessagePtr message = m_queue->popIncoming(kvsp::kSharedObject);
        if (!message)
            return;
        if (objects && message->length() > 0 && m_object)
            RemoteSharedObject::onMessage(*objects, *message, this);
    }
}

// Sends the calls collected so far and puts a fresh remoting connection in front for the next
// ones. The old one stays behind it in the list. With no pending calls, or when sendBatch()
// answers false, the current one goes on collecting.
void NetConnection::sendRemotingBatch()
{
    if (m_kind != Kind::Http)
        return;
    if (RemotingConnection* r = firstRemoting(); r && !r->closed() && r->pendingCalls() > 0 && r->sendBatch()) {
        auto next = std::make_shared<RemotingConnection>(*this, m_url);
        r->handOnHeaders(*next);
        m_remotings.insert(m_remotings.begin(), std::move(next));
    }
}

// Tells service() what to drop: a transport that is no longer open, a connection without a server
// that lost its object, or an HTTP connection with no remoting connection left.
bool NetConnection::alive() const
{
    switch (m_kind) {
    case Kind::Kvsp:
        return m_transport->isOpen();
    case Kind::Null:
        return m_object != nullptr;
    case Kind::Http:
        return !m_remotings.empty();
    }
    return false;
}

bool NetConnection::awaitingReply()
{
    if (m_kind != Kind::Kvsp || !m_transport->isOpen())
        return false;
    if (m_queue->hasIncoming())
        return false;  // the answer is there: the frame handles it
    // From the start of the transport to the connect reply (the handshake included).
    if (!m_connectAnswered)
        return true;
    // Responders leave the list when their answer has been handled, so one that is still here has
    // a call open.
    if (!m_responders.empty())
        return true;
    SharedObjectManager* objects = m_manager.sharedObjects();
    return objects && RemoteSharedObject::awaitingServer(*objects, this);
}

ScriptObject* NetConnection::findResponder(uint32_t id)
{
    for (const Responder& r : m_responders)
        if (r.id == id)
            return r.object;
    return nullptr;
}

void NetConnection::removeResponder(uint32_t id)
{
    for (auto it = m_responders.begin(); it != m_responders.end(); ++it)
        if (it->id == id) {
            // The pointer is copied because erasing the entry ends the iterator, and the entry
            // goes first so that the release cannot find it again.
            ScriptObject* object = it->object;
            m_responders.erase(it);
            m_manager.letGo(object);
            return;
        }
}

void NetConnection::removeRemoting(RemotingConnection* remoting)
{
    for (auto it = m_remotings.begin(); it != m_remotings.end(); ++it)
        if (it->get() == remoting) {
            m_remotings.erase(it);
            return;
        }
}

void NetConnection::addStream(ConnectionStream* stream)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    // The id 0 marks a stream that has not been given its number yet; routing skips it until
    // claimStream() sets one.
    m_streams.emplace_back(stream, 0);
}

void NetConnection::removeStream(ConnectionStream* stream)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.first == stream; }),
                    m_streams.end());
}

// Gives a stream its number together with the messages that arrived for that number before. The
// lock is the one routeToStream() takes, so the earlier messages are in the stream's inbox before
// any new one can follow.
void NetConnection::claimStream(ConnectionStream* stream, uint32_t streamId)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    for (auto& [s, id] : m_streams) {
        if (s != stream)
            continue;
        kvsp::MessageList held;
        m_transport->takeUnclaimed(streamId, held);
        while (kvsp::MessagePtr m = held.popFront())
            stream->pushIncoming(std::move(m));
        id = streamId;
    }
}

uint32_t NetConnection::addResponder(ScriptObject* responder)
{
    const uint32_t id = m_transactionCounter++;
    m_manager.hold(responder);
    m_responders.insert(m_responders.begin(), Responder{id, responder});
    return id;
}

// On true the stream has taken the message and the caller's pointer is moved from; on false the
// message stays with the caller.
bool NetConnection::routeToStream(kvsp::MessagePtr& message)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    for (auto& [stream, id] : m_streams)
        if (id != 0 && id == message->streamId()) {
            stream->pushIncoming(std::move(message));
            return true;
        }
    return false;
}

// A number that no stream has claimed counts as not full.
bool NetConnection::streamBacklogFull(uint32_t streamId)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    for (auto& [stream, id] : m_streams)
        if (id != 0 && id == streamId)
            return stream->inboxFull();
    return false;
}

void NetConnection::streamEvent(uint32_t streamId, uint16_t event)
{
    std::lock_guard<std::mutex> guard(m_streamsLock);
    for (auto& [stream, id] : m_streams) {
        // Only the low 24 bits of the number are compared: 0x01000005 finds stream 5.
        if (id == 0 || id != (streamId & 0xFFFFFF))
            continue;
        // The event takes its place among the stream's messages.
        kvsp::MessagePtr m = kvsp::KvspMessage::create(8);
        if (!m)
            return;
        m->setType(kvsp::kUserControl);
        m->setStreamId(id);
        // The event is stored high byte first: 0x0104 becomes the bytes 1 and 4.
        m->payload()[0] = uint8_t(event >> 8);
        m->payload()[1] = uint8_t(event);
        m->setLength(2);
        stream->pushIncoming(std::move(m));
        return;
    }
}

// ---- NetConnectionManager -------------------------------------------------------------

NetConnectionManager::NetConnectionManager(CorePlayer& core, StageScriptHost& engine)
    : m_core(core), m_engine(engine), m_heldRoot(std::make_unique<ScanRoot>(engine.gc(), nullptr, 0))
{
}

NetConnectionManager::~NetConnectionManager()
{
    // Closing destroys the connections, and that is what puts their transports in the retired
    // list, so the reap has to follow it.
    closeAll();
    m_retired.reap(true);
}

// The root points into the vector's own storage. Every change of m_held must be followed by this
// call, because growing can move the storage and the size to scan changes.
void NetConnectionManager::syncRoot() { m_heldRoot->set(m_held.data(), m_held.size() * sizeof(ScriptObject*)); }

// Takes a reference and adds an entry for the collector. An object held twice has two entries, so
// each hold needs its own letGo().
void NetConnectionManager::hold(ScriptObject* object)
{
    object->addRef();
    m_held.push_back(object);
    syncRoot();
}

void NetConnectionManager::letGo(ScriptObject* object)
{
    auto it = std::find(m_held.begin(), m_held.end(), object);
    if (it == m_held.end())
        return;
    m_held.erase(it);
    // The root is brought up to date before the release, so the collector does not scan an entry
    // whose reference is gone.
    syncRoot();
    object->release();
}

NetConnection* NetConnectionManager::add(std::unique_ptr<NetConnection> connection)
{
    m_connections.push_back(std::move(connection));
    return m_connections.back().get();
}

// Both directions must agree: the connection names the object and the object's native data names
// the connection. An older connection of an object that has since connected anew is therefore not
// found.
NetConnection* NetConnectionManager::of(ScriptObject* object)
{
    if (!object)
        return nullptr;
    for (const auto& c : m_connections)
        if (c->object() == object && object->native()->nativeData == reinterpret_cast<intptr_t>(c.get()))
            return c.get();
    return nullptr;
}

void NetConnectionManager::remove(NetConnection* connection)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->get() == connection) {
            // Taken out of the list before it is destroyed, so that anything the destructor sets
            // off no longer finds it. It is destroyed on return, after its object has been told.
            std::unique_ptr<NetConnection> going = std::move(*it);
            m_connections.erase(it);
            if (ScriptObject* o = going->object(); o && o->native()->nativeData == reinterpret_cast<intptr_t>(going.get()))
                o->setNativeData(0);
            return;
        }
}

// The tick: runs the queued messages of each connection that is not HTTP, reports those whose
// transport ended, and drops what is no longer alive.
void NetConnectionManager::service()
{
    m_retired.reap(false);
    // Handlers may connect, close or make new connections: walk a snapshot, and look each one
    // up again before touching it.
    std::vector<NetConnection*> snapshot;
    for (const auto& c : m_connections)
        snapshot.push_back(c.get());
    // Compares addresses only, so it can be asked about a connection that has already been
    // destroyed. It has to come before any use of c, as in the condition below.
    auto live = [&](NetConnection* c) {
        return std::any_of(m_connections.begin(), m_connections.end(), [&](const auto& p) { return p.get() == c; });
    };
    for (NetConnection* c : snapshot) {
        if (!live(c) || c->kind() == NetConnection::Kind::Http)
            continue;
        // The handlers run as the scripts of the movie that connected.
        withSecurityScope(m_engine, c->context(), [&] {
            c->processCommands();
            if (live(c))
                c->drainSharedObjectMessages(m_objects);
            if (!live(c) || c->alive())
                return;
            if (c->object()) {
                // A connection that had been up reports Closed; one that ended before a successful
                // reply reports Failed.
                if (c->isConnectedMember())
                    c->onClosed();
                else
                    c->onConnectResult(false, ScriptValue::undefined());
            }
            if (live(c))
                remove(c);
        });
    }
    // HTTP connections whose last remoting connection went are dropped too.
    for (size_t i = 0; i < m_connections.size();) {
        // The index moves on only when nothing was removed, since a removal shifts the next
        // connection into the same place.
        NetConnection* c = m_connections[i].get();
        if (c->kind() == NetConnection::Kind::Http && !c->alive())
            remove(c);
        else
            ++i;
    }
}

// Calls made since the last pass travel together, in one batch for each connection. Sending can
// change the list, so each connection is looked up again before it is used.
void NetConnectionManager::sendRemotingBatches()
{
    std::vector<NetConnection*> snapshot;
    for (const auto& c : m_connections)
        snapshot.push_back(c.get());
    for (NetConnection* c : snapshot)
        if (std::any_of(m_connections.begin(), m_connections.end(), [&](const auto& p) { return p.get() == c; }))
            withSecurityScope(m_engine, c->context(), [&] { c->sendRemotingBatch(); });
}

void NetConnectionManager::closeAll()
{
    // The list is emptied first, so of() finds none of these connections while they close.
    std::vector<std::unique_ptr<NetConnection>> going = std::move(m_connections);
    m_connections.clear();
    for (const auto& c : going) {
        c->transport()->close(1);
        if (ScriptObject* o = c->object(); o && o->native()->nativeData == reinterpret_cast<intptr_t>(c.get()))
            o->setNativeData(0);
    }
    // The transports end within moments of being closed; each gets a bounded wait.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(kCloseWaitMs);
    for (const auto& c : going)
        while (!c->transport()->threadsFinished() && std::chrono::steady_clock::now() - start < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    going.clear();  // transports still running are retired and reaped later
}

bool NetConnectionManager::awaitingReplies()
{
    for (const auto& c : m_connections)
        if (c->awaitingReply())
            return true;
    return false;
}

// Blocks until no reply is outstanding or the time is up, without telling which. It handles
// nothing itself: a waiting message already ends the wait for its connection, and the next
// service() runs it. A time-out of 0 returns at once.
void NetConnectionManager::settle(uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (awaitingReplies() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace vx
