// The natives of NetConnection (class 2100): the constructor (200) and the prototype
// members connect, close, call and addHeader (0 to 3).

#include "movie/player/CorePlayer.h"
#include "net/Url.h"
#include "runtime/CString.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"
#include "stream/StorageServices.h"

#include <cstring>

namespace vx {

namespace {

ScriptValue name(StageScriptHost& e, const char* text) { return e.nameTable()->internName(text, 8); }

// Only the letters of text are folded to lower case, so prefix must be given in lower case:
// "KVSP:/app" matches "kvsp:", but a prefix written "KVSP:" would match nothing.
bool hasPrefix(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

void setUri(StageScriptHost& e, ScriptObject* object, ScriptValue value)
{
    object->setSlot(name(e, "uri"), value, kReadOnly | kDontEnum | kDontDelete | kForceStore);
}

// Connect.Failed through a record made only to raise it.
void raiseFailed(NetConnectionManager& manager, ScriptObject* object, SecurityContext* context)
{
    // This record lives on the stack for the one status and is not passed to manager.add. Its kind
    // is Null and no transport is started for it.
    NetConnection temporary(manager, object, std::string(), NetConnection::Kind::Null, context);
    temporary.raiseStatus("NetConnection.Connect.Failed", "error");
}

// A connection to null whose object was collected (a record that went has cleared the
// object's native data).
void releaseNull(ScriptObject*, intptr_t data)
{
    if (auto* record = reinterpret_cast<NetConnection*>(data))
        record->objectCollected();
}

// Ends the object's current record: Closed is raised and the transport asked to close.
void endRecord(NetConnectionManager& manager, NetConnection* record, ScriptObject* object)
{
    // The uri is cleared and the transport closed before onClosed, so an onStatus handler that
    // onClosed runs already reads an undefined uri. A Null record has no transport whose end must
    // be awaited and is removed here; the others are left to the manager's tick.
    StageScriptHost& e = manager.engine();
    setUri(e, object, ScriptValue::undefined());
    record->closeTransport();
    record->onClosed();
    if (record->kind() == NetConnection::Kind::Null)
        manager.remove(record);
}

// Works in stages: end the object's old record, publish the uri, choose the kind from the prefix,
// complete and check the URL, then add the record and start it. For a streaming URL a true result
// means that the transport started, not that the server accepted; that answer comes later through
// onConnectResult.
void connect(NativeCall& call, NetConnectionManager& manager, ScriptObject* object)
{
    StageScriptHost& e = manager.engine();
    if (call.argc < 1)
        return;
    if (NetConnection* record = manager.of(object)) {
        // A connect made from this record's own onStatus handler is ignored, because ending the
        // record here would pull it from under the raiseStatus still running on it.
        if (record->inStatus())
            return;
        endRecord(manager, record, object);
    }
    // Set before the checks below, so each early return from here on reports false to the script.
    call.result.setBoolean(false);
    // The context the connection's handlers run in outlives the movie that connected.
    SecurityContext* context = manager.core().security().lastingContext(e.currentContext());
    // The script value null is what selects a connection without a server. The string "null" takes
    // the other path and is completed as a relative HTTP URL.
    const bool null = call.args[0].isNull();
    const std::string text = null ? std::string("null") : e.interpreter().toText(call.args[0]);
    object->deleteMember(name(e, "vpadInfo"));
    ScriptValue uri;
    uri.setStringVersioned(&e, text.c_str(), 8);
    // Stored before the URL is checked, so a handler of Connect.Failed can read it. It holds the
    // text as the script gave it, not the completed URL.
    setUri(e, object, uri);
    if (text.empty()) {
        raiseFailed(manager, object, context);
        return;
    }
    kvsp::KvspKind kvspKind = kvsp::KvspKind::Direct;
    NetConnection::Kind kind = NetConnection::Kind::Http;
    if (null) {
        // The colon belongs to each prefix, so "kvspt:/app" does not match "kvsp:" and the order
        // of these tests is free. Text with none of the three prefixes stays Http.
        kind = NetConnection::Kind::Null;
    } else if (hasPrefix(text, "kvspt:")) {
        kind = NetConnection::Kind::Kvsp;
        kvspKind = kvsp::KvspKind::Tunnel;
    } else if (hasPrefix(text, "kvsps:")) {
        kind = NetConnection::Kind::Kvsp;
        kvspKind = kvsp::KvspKind::SecureTunnel;
    } else if (hasPrefix(text, "kvsp:")) {
        kind = NetConnection::Kind::Kvsp;
    }
    const std::string movieUrl = context ? context->url : std::string();
    std::string url = text;
    if (!null && !completeConnectUrl(text, movieUrl, url)) {
        raiseFailed(manager, object, context);
        return;
    }
    const bool remoteMovie = !Url::fromText(movieUrl.c_str()).isLocal();
    // Checked on the completed URL, since a relative text has no scheme of its own until it takes
    // the movie's.
    if (!null && isBlockedScheme(url.c_str(), remoteMovie)) {
        raiseFailed(manager, object, context);
        return;
    }
    NetConnection* record =
        manager.add(std::make_unique<NetConnection>(manager, object, url, kind, context));
    if (kind == NetConnection::Kind::Kvsp) {
        ConnectTarget target;
        splitConnectUrl(url, target);
        // Host, port and application come from the completed URL, while the script's own text is
        // passed as tcUrl. The arguments after the URL go along as extras; argc is at least 1
        // here, so their count is not negative.
        if (!record->startTransport(target.host, target.port, kvspKind, target.app, movieUrl, text,
                                    call.args + 1, call.argc - 1)) {
            record->raiseStatus("NetConnection.Connect.Failed", "error");
            manager.remove(record);
            return;
        }
    }
    call.result.setBoolean(true);
    // Set after the transport has started, so the failure path above removes the record without
    // having stored its pointer in the object.
    object->setNativeData(reinterpret_cast<intptr_t>(record));
    // A release function of another kind is left in place, and the record then goes on keeping its
    // object. Otherwise the hook must be installed before the object is let go, or its collection
    // would leave the record with a dangling pointer.
    if (kind == NetConnection::Kind::Null && (!object->native()->release || object->native()->release == releaseNull)) {
        object->setNativeRelease(releaseNull);
        record->stopKeepingObject();
    }
    // No server will answer, so success is reported at once. isConnected is set first so that the
    // onStatus handler already reads true.
    if (kind == NetConnection::Kind::Null) {
        ScriptValue flag;
        flag.setBoolean(true);
        e.interpreter().setMember(object, name(e, "isConnected"), flag);
        record->raiseStatus("NetConnection.Connect.Success", "status");
    }
}

}  // namespace

void NetConnectionNatives::dispatchNative(NativeCall& call)
{
    StorageServices* services = StorageServices::of(call);
    if (!services)
        return;
    NetConnectionManager& manager = services->connections();
    StageScriptHost& e = manager.engine();
    // The constructor gets its object as the first argument; the other members take it from the
    // call's this.
    if (call.memberIndex == 200) {
        ScriptObject* object = call.argc > 0 && call.args[0].isObject() ? call.args[0].object() : nullptr;
        if (!object)
            return;
        ScriptValue type;
        type.setStringVersioned(&e, "application/x-kxn", 8);
        object->setSlot(name(e, "contentType"), type, 0);
        ScriptValue connected;
        connected.setBoolean(false);
        object->setSlot(name(e, "isConnected"), connected, 0);
        return;
    }
    ScriptObject* object = nativeThisObject(call);
    if (!object)
        return;
    switch (call.memberIndex) {
    case 0:
        connect(call, manager, object);
        break;
    case 1:  // close
        if (NetConnection* record = manager.of(object); record && !record->inStatus())
            endRecord(manager, record, object);
        break;
    case 2:  // call
        if (NetConnection* record = manager.of(object); record && call.argc >= 1) {
            ScriptObject* responder = call.argc > 1 && call.args[1].isObject() ? call.args[1].object() : nullptr;
            // The second argument is the responder's place and is skipped even when it is not an
            // object. With 5 arguments the call passes on 3, starting at the third; with the name
            // alone, the count is 0.
            record->call(call.args[0], responder, call.args + std::min(call.argc, 2), std::max(call.argc - 2, 0));
        }
        break;
    case 3:  // addHeader
        if (NetConnection* record = manager.of(object); record && call.argc >= 1 && call.args[0].isString()) {
            const bool mustUnderstand = call.argc > 1 && e.interpreter().toBoolean(call.args[1]);
            const ScriptValue value = call.arg(2);
            // An undefined value and a missing one look the same to addHeader: both arrive as a
            // null pointer.
            record->addHeader(e.interpreter().toText(call.args[0]), mustUnderstand,
                              value.isUndefined() ? nullptr : &value);
        }
        break;
    default:
        break;
    }
}

// ---- Connect URLs ---------------------------------------------------------------------

bool completeConnectUrl(const std::string& text, const std::string& movieUrl, std::string& out)
{
    static const char* const kPrefixes[] = {"https:", "http:", "kvspt:", "kvsps:", "kvsp:"};
    std::string prefix;
    for (const char* p : kPrefixes)
        if (hasPrefix(text, p)) {
            // Cut from the text, so the script's letter case survives in the result; the later
            // test for streaming ignores case.
            prefix = text.substr(0, std::strlen(p));
            break;
        }
    std::string rest;
    if (prefix.empty()) {
        prefix = "http:";
        rest = text;
    } else {
        rest = text.substr(prefix.size());
    }
    if (rest.empty())
        return false;
    if (rest.compare(0, 2, "//") == 0) {
        out = prefix + rest;
        return true;
    }
    const bool streaming = hasPrefix(prefix, "kvsp");
    const bool localMovie = Url::fromText(movieUrl.c_str()).isLocal();
    std::string port;
    size_t at = 0;
    if (rest[0] == ':') {
        port = ":";
        at = 1;
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9')
            port += rest[at++];
    }
    std::string path = rest.substr(at);
    if (path.empty() || path[0] != '/') {
        if (streaming || localMovie)
            return false;
        // Relative to the movie's folder: a query or fragment of the movie's URL, which may
        // hold slashes of its own, names no folder.
        const std::string movie = movieUrl.substr(0, movieUrl.find_first_of("?#"));
        const size_t slash = movie.rfind('/');
        if (slash == std::string::npos)
            return false;
        out = movie.substr(0, slash) + "/" + path;
        return true;
    }
    std::string host = "localhost";
    if (!localMovie) {
        const Url movie = Url::fromText(movieUrl.c_str());
        host = movie.hostField().text() ? movie.hostField().text() : "";
    }
    out = prefix + "//" + host + port + path;
    return true;
}

void splitConnectUrl(const std::string& url, ConnectTarget& target)
{
    size_t start = url.find("//");
    start = start == std::string::npos ? 0 : start + 2;
    const size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    target.app = slash == std::string::npos ? std::string() : url.substr(slash + 1);
    target.port = -1;
    const size_t colon = authority.rfind(':');
    // A "]" after the last colon means that the colon lies inside a bracketed IPv6 address:
    // "[::1]" has no port, while "[::1]:81" gives host "[::1]" and port 81.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        // The tests for digits and length come before std::stoi, which throws on text without a
        // number or out of range. A port that fails them is still cut from the host: "h:70000"
        // gives host "h" and port -1.
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos && std::stoi(digits) <= 65535)
            target.port = std::stoi(digits);
    }
    target.host = authority.empty() ? url : authority;
}

}  // namespace vx
