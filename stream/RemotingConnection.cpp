#include "stream/RemotingConnection.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/UrlQueue.h"
#include "net/SandboxLoads.h"
#include "net/UrlStream.h"
#include "runtime/Numeric.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"
#include "stream/ZdeStream.h"

#include <algorithm>
#include <utility>

namespace vx {

namespace {

// The POST of one batch. Its reply goes to the remoting connection while that still exists;
// a reply whose connection went is dropped. A reply from a place a redirect led to is held
// until the movie's cross-domain decision admits that place.
class RemotingLoad : public PlatformStream {
public:
    RemotingLoad(RequestRegistry& registry, CorePlayer* player, std::weak_ptr<RemotingConnection> target,
                 SecurityContext* requester)
        : PlatformStream(registry, player), m_target(std::move(target))
    {
        setRecheckFor(requester);
    }
    bool onOpened() override { return !released(); }
    void onTotalBytes(int32_t) override {}
    bool onRedirect(const char* finalUrl) override { return redirectAndRecheck(finalUrl); }
    void onData(const uint8_t* bytes, size_t count) override
    {
        if (released())
            return;
        if (awaitingFinalUrl()) {
            // Bounded as the connection bounds a reply.
            constexpr size_t kMaxHeld = size_t(64) << 20;
            if (m_held.size() + count <= kMaxHeld)
                m_held.insert(m_held.end(), bytes, bytes + count);
            else
                m_tooLong = true;
            return;
        }
        if (auto t = m_target.lock())
            t->appendReply(bytes, count);
    }
    void onComplete() override
    {
        if (holdCompletionForFinalUrl())
            return;  // finished once the final URL is admitted
        if (!released())
            if (auto t = m_target.lock())
                t->finishReply();
        setReleased();
        release();
    }
    void onFailed() override
    {
        if (!released())
            if (auto t = m_target.lock())
                t->failReply(httpStatus(), false);
        setReleased();
        release();
    }

protected:
    void finalUrlAnswered(bool allowed, bool completionWasHeld) override
    {
        if (!allowed) {
            m_held.clear();
            if (auto t = m_target.lock())
                t->failReply(0, true);
            setReleased();
            release();
            return;
        }
        if (m_tooLong) {
            // More than a reply may hold came meanwhile: the call failed.
            m_held.clear();
            if (auto t = m_target.lock())
                t->failReply(0, false);
            setReleased();
            release();
            return;
        }
        if (auto t = m_target.lock())
            if (!m_held.empty())
                t->appendReply(m_held.data(), m_held.size());
        m_held.clear();
        m_held.shrink_to_fit();
        if (completionWasHeld)
            onComplete();
    }

private:
    std::weak_ptr<RemotingConnection> m_target;
    std::vector<uint8_t> m_held;
    bool m_tooLong = false;
};

void writeU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void writeU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A short string: at most 65535 bytes travel.
void writeShortText(std::vector<uint8_t>& out, const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    writeU16(out, uint16_t(n));
    out.insert(out.end(), text.begin(), text.begin() + ptrdiff_t(n));
}

ScriptValue name(StageScriptHost& e, const char* text) { return e.nameTable()->internName(text, 8); }

}  // namespace

// ---- RemotingPacketReader -------------------------------------------------------------

bool RemotingPacketReader::u8(uint8_t& out)
{
    if (remaining() < 1)
        return false;
    out = bytes[position++];
    return true;
}

bool RemotingPacketReader::u16(uint16_t& out)
{
    if (remaining() < 2)
        return false;
    out = uint16_t((bytes[position] << 8) | bytes[position + 1]);
    position += 2;
    return true;
}

bool RemotingPacketReader::u32(uint32_t& out)
{
    if (remaining() < 4)
        return false;
    out = (uint32_t(bytes[position]) << 24) | (uint32_t(bytes[position + 1]) << 16) |
          (uint32_t(bytes[position + 2]) << 8) | bytes[position + 3];
    position += 4;
    return true;
}

bool RemotingPacketReader::text(std::string& out)
{
    uint16_t n = 0;
    if (!u16(n) || remaining() < n)
        return false;
    out.assign(reinterpret_cast<const char*>(bytes + position), n);
    position += n;
    return true;
}

bool RemotingPacketReader::skip(size_t n)
{
    if (remaining() < n)
        return false;
    position += n;
    return true;
}

// ---- RemotingConnection ---------------------------------------------------------------

RemotingConnection::RemotingConnection(NetConnection& owner, std::string url)
    : m_owner(owner), m_object(owner.object()), m_url(std::move(url))
{
    if (m_object)
        m_owner.manager().hold(m_object);
}

RemotingConnection::~RemotingConnection()
{
    if (m_object)
        m_owner.manager().letGo(m_object);
}

void RemotingConnection::addCall(const std::string& method, const std::string& response, const uint8_t* value,
                                 uint32_t length, std::optional<uint32_t> responder)
{
    if (m_closed || m_callCount == 0xFFFF) {
        if (responder)
            m_owner.removeResponder(*responder);  // no reply will ever come for it
        return;
    }
    if (responder)
        m_callResponders.push_back(*responder);
    writeShortText(m_calls, method);
    writeShortText(m_calls, response);
    writeU32(m_calls, length);
    m_calls.insert(m_calls.end(), value, value + length);
    ++m_callCount;
}

void RemotingConnection::addHeader(const std::string& headerName, bool mustUnderstand, const uint8_t* value,
                                   uint32_t length)
{
    if (m_closed)
        return;
    auto it = std::find_if(m_headers.begin(), m_headers.end(), [&](const Header& h) { return h.name == headerName; });
    if (!value) {
        if (it != m_headers.end())
            m_headers.erase(it);
        return;
    }
    Header h{headerName, {}};
    h.encoded.push_back(mustUnderstand ? 1 : 0);
    writeU32(h.encoded, length);
    h.encoded.insert(h.encoded.end(), value, value + length);
    if (it != m_headers.end())
        *it = std::move(h);
    else if (m_headers.size() < 0xFFFF)
        m_headers.push_back(std::move(h));
}

void RemotingConnection::handOnHeaders(RemotingConnection& next) const { next.m_headers = m_headers; }

std::vector<uint8_t> RemotingConnection::requestBody() const
{
    std::vector<uint8_t> body;
    writeU16(body, kEncodingVersion);
    writeU16(body, uint16_t(m_headers.size()));
    for (const Header& h : m_headers) {
        writeShortText(body, h.name);
        body.insert(body.end(), h.encoded.begin(), h.encoded.end());
    }
    writeU16(body, uint16_t(m_callCount));
    body.insert(body.end(), m_calls.begin(), m_calls.end());
    return body;
}

bool RemotingConnection::sendBatch()
{
    if (m_callCount == 0)
        return false;
    NetConnectionManager& manager = m_owner.manager();
    CorePlayer& core = manager.core();
    auto* loader = dynamic_cast<SandboxLoader*>(core.urlQueue().loader());
    SecurityContext* context = m_owner.context();
    auto self = shared_from_this();  // the status handlers may close the connection
    if (!core.security().mayRequestUrl(m_url.c_str(), context, int32_t(RequestParams::kRemoting))) {
        // Refused by the sandbox: the calls go and the script hears why.
        refuseCalls();
        return false;
    }
    if (!loader)
        return countFailedStart();
    // A gateway is data for the movie: its own domain, or one whose policy files admit the
    // movie. The decision comes at once or after a policy file has loaded.
    if (!context) {
        m_body = requestBody();
        return startOrCountTry();
    }
    struct Decision {
        bool asked = false;
        int32_t answer = -1;  // -1 while undecided
    };
    auto decision = std::make_shared<Decision>();
    std::weak_ptr<RemotingConnection> weak = weak_from_this();
    loader->requestPermission(core, context, m_url, [decision, weak](bool allowed) {
        if (!decision->asked) {
            decision->answer = allowed ? 1 : 0;
            return;
        }
        if (auto self = weak.lock())
            self->permissionDecided(allowed);
    });
    decision->asked = true;
    if (decision->answer == 0) {
        refuseCalls();
        return false;
    }
    m_body = requestBody();
    if (decision->answer == 1)
        return startOrCountTry();
    // The batch waits for the policy file as a reply would: its calls are taken and a
    // successor collects the next ones.
    takeCallsIntoBatch();
    return true;
}

void RemotingConnection::takeCallsIntoBatch()
{
    m_calls.clear();
    m_callCount = 0;
    m_batchResponders.insert(m_batchResponders.end(), m_callResponders.begin(), m_callResponders.end());
    m_callResponders.clear();
    ++m_awaited;
}

void RemotingConnection::refuseCalls()
{
    m_calls.clear();
    m_callCount = 0;
    std::vector<uint32_t> refused = std::exchange(m_callResponders, {});
    sendStatus("error", "NetConnection.Call.Prohibited", "", "", &refused);
}

void RemotingConnection::sendBatchStatus(const char* level, const char* code, const char* description,
                                         const char* details)
{
    std::vector<uint32_t> batch = std::exchange(m_batchResponders, {});
    sendStatus(level, code, description, details, &batch);
}

bool RemotingConnection::startBatchLoad()
{
    CorePlayer& core = m_owner.manager().core();
    auto* loader = dynamic_cast<SandboxLoader*>(core.urlQueue().loader());
    if (!loader)
        return false;
    auto* load = new RemotingLoad(loader->registry(), &core, weak_from_this(), m_owner.context());
    load->init(Url::fromText(m_url.c_str()), m_body.data(), m_body.size(), "application/x-zde",
               LoadRequest::kRemotingCall, 0);
    m_body.clear();
    m_body.shrink_to_fit();
    // A load that fails inside its open (an address that leads nowhere) reports it there;
    // that is the open failing, not a reply.
    m_starting = true;
    m_startFailed = false;
    const bool started = load->open();
    m_starting = false;
    if (!started || m_startFailed) {
        load->setReleased();  // the registry frees it
        return false;
    }
    takeCallsIntoBatch();
    return true;
}

bool RemotingConnection::startOrCountTry()
{
    if (!startBatchLoad())
        return countFailedStart();
    m_startTries = 0;
    return true;
}

bool RemotingConnection::countFailedStart()
{
    m_body.clear();
    m_body.shrink_to_fit();
    if (++m_startTries >= kStartTries)
        failUnsentCalls();
    return false;
}

void RemotingConnection::failUnsentCalls()
{
    m_startTries = 0;
    if (m_callCount == 0)
        return;
    auto self = shared_from_this();  // the handlers may close the connection
    takeCallsIntoBatch();
    withSecurityScope(m_owner.manager().engine(), m_owner.context(), [&] { reportFailure(0, false); });
}

void RemotingConnection::permissionDecided(bool allowed)
{
    auto self = shared_from_this();  // the handlers may close the connection
    withSecurityScope(m_owner.manager().engine(), m_owner.context(), [&] {
        if (!allowed) {
            m_body.clear();
            reportFailure(0, true);
            return;
        }
        // startBatchLoad counts the reply it starts; the one counted while waiting ends here.
        --m_awaited;
        if (!startBatchLoad()) {
            ++m_awaited;
            reportFailure(0, false);
        }
    });
}

void RemotingConnection::close()
{
    if (m_closed)
        return;
    sendBatch();
    // No later tick sends for a closed connection: what could not go fails now.
    failUnsentCalls();
    m_closed = true;
    sendStatus("status", "", "", "");
    if (m_awaited == 0)
        m_owner.removeRemoting(this);  // nothing more will come for it
}

void RemotingConnection::appendReply(const uint8_t* bytes, size_t n)
{
    // A reply is bounded: what a script could hold, not what a server may send.
    constexpr size_t kMaxReply = size_t(64) << 20;
    if (m_reply.size() + n > kMaxReply) {
        m_reply.clear();
        m_reply.shrink_to_fit();
        m_reply.push_back(0xFF);  // marks the reply as refused: too short to parse
        return;
    }
    m_reply.insert(m_reply.end(), bytes, bytes + n);
}

void RemotingConnection::finishReply()
{
    std::vector<uint8_t> reply = std::move(m_reply);
    m_reply.clear();
    auto self = shared_from_this();  // a handler may close the connection under the parse
    withSecurityScope(m_owner.manager().engine(), m_owner.context(),
                                                 [&] { parseResponse(reply.data(), reply.size()); });
}

void RemotingConnection::failReply(int32_t httpStatus, bool prohibited)
{
    if (m_starting) {
        m_startFailed = true;
        return;
    }
    auto self = shared_from_this();
    withSecurityScope(m_owner.manager().engine(), m_owner.context(), [&] { reportFailure(httpStatus, prohibited); });
}

void RemotingConnection::reportFailure(int32_t httpStatus, bool prohibited)
{
    m_reply.clear();
    if (m_awaited > 0)
        --m_awaited;
    if (prohibited)
        sendBatchStatus("error", "NetConnection.Call.Prohibited", "", "");
    else
        sendCallFailed(httpStatus);
    done();
}

void RemotingConnection::sendCallFailed(int32_t httpStatus)
{
    std::string description = "HTTP: ";
    description += httpStatus > 0 ? "Status " + std::to_string(httpStatus) : std::string("Failed");
    StageScriptHost& e = m_owner.manager().engine();
    std::string details;
    if (ScriptObject* o = m_object) {
        ScriptValue uri = e.interpreter().getMember(o, name(e, "uri"), 0);
        if (uri.isString())
            details = e.interpreter().toText(uri);
    }
    sendBatchStatus("error", "NetConnection.Call.Failed", description.c_str(), details.c_str());
}

void RemotingConnection::done()
{
    // A connection that no longer collects and awaits nothing more leaves its NetConnection.
    if (m_awaited == 0) {
        // Nothing more comes for the calls sent: the responders no reply named are let go.
        for (uint32_t id : std::exchange(m_batchResponders, {}))
            m_owner.removeResponder(id);
    }
    const bool collecting = !m_closed && m_owner.firstRemotingIs(this);
    if (!collecting && m_awaited == 0)
        m_owner.removeRemoting(this);
}

void RemotingConnection::sendStatus(const char* level, const char* code, const char* description,
                                    const char* details, std::vector<uint32_t>* tell)
{
    StageScriptHost& e = m_owner.manager().engine();
    ScriptObject* info = e.newObject(4);
    if (!info) {
        if (tell)
            for (uint32_t id : std::exchange(*tell, {}))
                m_owner.removeResponder(id);
        return;
    }
    NativeRegistry::makeInstanceOf(&e, &e, info, "Object", false);
    HeldValues keep(e);
    ScriptValue value = ScriptValue::fromPointer(info, kTypeObject);
    keep.push(value);
    auto set = [&](const char* member, const char* text) {
        ScriptValue v;
        v.setStringVersioned(&e, text, 8);
        info->setSlot(name(e, member), v, 0);
    };
    set("level", level);
    set("code", code);
    set("description", description);
    set("details", details);
    deliverResult("onStatus", value, false, nullptr);
    if (!tell)
        return;
    for (uint32_t id : std::exchange(*tell, {})) {
        // Looked up again each time: a handler may have closed the connection meanwhile.
        if (ScriptObject* responder = m_owner.findResponder(id)) {
            ScriptObject* counted = responder;
            counted->addRef();
            m_owner.removeResponder(id);
            bool found = false;
            e.interpreter().callMethod(counted, "onStatus", &value, 1, &found);
            counted->release();
        }
    }
}

bool RemotingConnection::readValue(RemotingPacketReader& in, ScriptValue& out)
{
    StageScriptHost& e = m_owner.manager().engine();
    const size_t available = std::min<size_t>(in.remaining(), 0xFFFFFFFFu);
    ZdeStream stream(in.rest(), uint32_t(available), &e, &e, true);
    stream.transferTopLevel(out, false);
    if (stream.buffer().error())
        return false;
    return in.skip(stream.buffer().position());
}

bool RemotingConnection::readHeader(RemotingPacketReader& in, bool& refused)
{
    std::string headerName;
    uint8_t mustUnderstand = 0;
    uint32_t length = 0;
    ScriptValue value;
    if (!in.text(headerName) || !in.u8(mustUnderstand) || !in.u32(length) || !readValue(in, value))
        return false;
    StageScriptHost& e = m_owner.manager().engine();
    HeldValues keep(e);
    keep.push(value);
    if (deliverResult(headerName, keep[0], true, nullptr) || !mustUnderstand)
        return true;
    sendBatchStatus("error", "Client.Header.MustUnderstand", headerName.c_str(), "");
    refused = true;
    return false;
}

bool RemotingConnection::readMessage(RemotingPacketReader& in, std::vector<uint32_t>& answered)
{
    std::string target, response;
    uint32_t length = 0;
    ScriptValue value;
    if (!in.text(target) || !in.text(response) || !in.u32(length) || !readValue(in, value))
        return false;
    StageScriptHost& e = m_owner.manager().engine();
    HeldValues keep(e);
    keep.push(value);
    deliverResult(target, keep[0], false, &answered);
    return true;
}

void RemotingConnection::parseResponse(const uint8_t* bytes, size_t length)
{
    // A reply answers its batch however little it holds; one too short to hold a message
    // is read no further.
    if (m_awaited > 0)
        --m_awaited;
    if (length <= 6) {
        done();
        return;
    }
    StageScriptHost& e = m_owner.manager().engine();
    if (e.interpreter().aborted()) {
        done();
        return;
    }
    RemotingPacketReader in{bytes, length};
    uint16_t version = 0, headers = 0, messages = 0;
    in.u16(version);
    if (version > kEncodingVersion) {
        sendBatchStatus("error", "NetConnection.Call.BadVersion", "", "");
        done();
        return;
    }
    // A packet that ends before the headers and messages it announces was cut short on its
    // way (a server that closed early without announcing a length): what came whole is
    // delivered, and the connection hears that the calls failed, as for a transfer that
    // ended short of its length.
    in.u16(headers);
    uint16_t header = 0;
    for (; header < headers && in.remaining() > 0; ++header) {
        bool refused = false;
        if (!readHeader(in, refused)) {
            if (!refused)
                sendCallFailed(0);
            done();
            return;
        }
    }
    bool cut = header < headers || !in.u16(messages);
    if (!cut) {
        std::vector<uint32_t> answered;
        uint16_t message = 0;
        for (; message < messages && in.remaining() > 0; ++message)
            if (!readMessage(in, answered))
                break;
        cut = message < messages;
        for (uint32_t id : answered)
            m_owner.removeResponder(id);
    }
    if (cut)
        sendCallFailed(0);
    done();
}

bool RemotingConnection::deliverResult(const std::string& target, ScriptValue value, bool headerMode,
                                       std::vector<uint32_t>* answered)
{
    if (target.empty())
        return false;
    StageScriptHost& e = m_owner.manager().engine();
    Interpreter& in = e.interpreter();
    ScriptObject* connectionObject = m_object;
    if (!connectionObject)
        return false;
    const size_t slash = target.rfind('/');
    std::string path, method;
    if (slash == std::string::npos) {
        method = target;
    } else {
        path = target.substr(0, slash == 0 ? 1 : slash);
        method = target.substr(slash + 1);
    }
    enum class Kind { Result, Status, Error, Call } kind = Kind::Call;
    if (method == "onResult") {
        kind = Kind::Result;
    } else if (method == "onStatus") {
        kind = Kind::Status;
        if (value.isObject()) {
            ScriptValue level = in.getMember(value.object(), name(e, "level"), 0);
            if (level.isString() && in.toText(level) == "error")
                kind = Kind::Error;
        }
    } else if (method == "onError") {
        kind = Kind::Error;
    }
    ScriptObject* object = connectionObject;
    if (!path.empty()) {
        object = path == "/" ? nullptr : in.resolveTargetPath(connectionObject, path, 0);
        if (!object) {
            // "/" and a transaction id: the responder of that call.
            const size_t idStart = path.rfind('/') + 1;
            const std::string digits = path.substr(idStart);
            if (!digits.empty() && digits.size() <= 10 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const uint32_t id = uint32_t(std::min<uint64_t>(std::stoull(digits), 0xFFFFFFFFu));
                object = m_owner.findResponder(id);
                if (object && answered)
                    answered->push_back(id);
            }
        }
    }
    if (!object)
        return false;
    HeldValues args(e);
    if (headerMode || kind != Kind::Call) {
        args.push(value);
    } else if (value.isObject()) {
        // A plain call's arguments are the elements of its value, in order.
        ScriptObject* list = value.object();
        const double count = in.toNumber(in.getMember(list, name(e, "length"), 0));
        // At most 64 arguments; a length that is no number (NaN) gives none.
        const int32_t listed = count >= 0 ? doubleToInt32(std::min(count, 64.0)) : 0;
        for (int32_t i = 0; i < listed; ++i)
            args.push(in.getMember(list, ScriptValue::fromInt(i, &e), 0));
    }
    bool found = false;
    in.callMethod(object, method.c_str(), args.data(), uint32_t(args.size()), &found);
    if (found || kind != Kind::Error)
        return found;
    // An unhandled error: the connection's onStatus, else System's (of the domain's
    // _global: the connection object is no clip, so no target path from it reaches that).
    ScriptValue argument = value;
    in.callMethod(connectionObject, "onStatus", &argument, 1, &found);
    if (!found)
        if (ScriptObject* global = e.getGlobal(true)) {
            ScriptValue system = in.getMember(global, name(e, "System"), 0);
            if (system.isObject())
                in.callMethod(system.object(), "onStatus", &argument, 1, &found);
        }
    return found;
}

}  // namespace vx
