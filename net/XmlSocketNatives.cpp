// The natives of XMLSocket (class 400). A script object that connects gets a link record as
// its native data; the link names the object's current connection, an XmlSocket in the
// player's request registry, and the connection names the object through the same link.
// Either side may go first: the object when it is collected (its connection is closed), the
// connection when it closes or its player goes (the object keeps a link to nothing).
// Every event reaches the object on the UI thread, in the security context of the code
// that made it.

#include "net/XmlSocketNatives.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/UrlQueue.h"
#include "net/PendingRequest.h"
#include "net/PolicyFile.h"
#include "net/SandboxLoads.h"
#include "net/SocketConnection.h"
#include "net/Url.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "script/Interpreter.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "script/StageNatives.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace vx {

namespace {

enum Member : int32_t { kConnect = 0, kSend = 1, kClose = 2 };

// The kind byte of an object that has had a connection.
constexpr uint8_t kKindXmlSocket = 1;

class XmlSocket;

struct SocketLink {
    ScriptObject* object = nullptr;   // null once the object was collected
    XmlSocket* connection = nullptr;  // null while the object has no connection
    // Counts the object's connects and closes: a permission decision that arrives after a
    // later connect or a close was asked for no longer connects anything.
    uint32_t attempt = 0;
};
using LinkHolder = std::shared_ptr<SocketLink>;

class XmlSocket final : public NotifySocketConnection {
public:
    XmlSocket(RequestRegistry& registry, CorePlayer& core, StageScriptHost& engine, LinkHolder link)
        : NotifySocketConnection(registry, &core), m_core(core), m_engine(engine), m_link(std::move(link))
    {
        m_link->connection = this;
    }
    ~XmlSocket() override { detach(); }

    bool staysOpen() const override { return state() == Connected && !released(); }

    // Starts connecting; false (and no event) when the attempt could not start.
    bool start(const std::string& host, int32_t port)
    {
        m_starting = true;
        const bool started = connect(host, port);
        m_starting = false;
        if (!started)
            closeByOwner();
        return started;
    }

    // The object no longer hears of this connection.
    void detach()
    {
        if (m_link && m_link->connection == this)
            m_link->connection = nullptr;
        m_link.reset();
    }

    // The object closes it (or is collected, or connects anew): no event reaches it.
    void closeByOwner()
    {
        detach();
        if (state() != Closed && !released())
            closeQuietly();
        setReleased();
    }

    void onConnect(bool failed) override
    {
        // A failure while the attempt starts is told by connect's answer instead.
        if (m_starting && failed)
            return;
        LinkHolder link = m_link;
        if (failed)
            detach();
        ScriptValue ok = ScriptValue::boolean(!failed);
        deliver(link, "onConnect", &ok, 1);
    }

    void onClose() override
    {
        LinkHolder link = m_link;
        detach();
        deliver(link, "onClose", nullptr, 0);
    }

    void onBytes(uint32_t flags, const uint8_t* bytes, size_t count) override
    {
        if ((flags & kErrorFlag) || count == 0)
            return;
        for (size_t i = 0; i < count; ++i) {
            if (!m_link || !m_link->object || m_core.unloading())
                return;
            if (bytes[i] != 0) {
                if (m_message.size() >= kMaxMessageBytes) {
                    endOverlongMessage();
                    return;
                }
                m_message.push_back(char(bytes[i]));
                continue;
            }
            // A zero byte ends the message.
            std::string message;
            message.swap(m_message);
            deliverMessage(message);
        }
    }

private:
    // A message that never ends would hold the player's memory without bound: past this
    // size the connection closes, as if the server had closed it.
    static constexpr size_t kMaxMessageBytes = size_t(16) << 20;

    void endOverlongMessage()
    {
        m_message.clear();
        m_message.shrink_to_fit();
        m_core.trace("XMLSocket message longer than 16 MB: the connection is closed");
        LinkHolder link = m_link;
        detach();
        if (state() != Closed && !released())
            closeQuietly();
        setReleased();
        deliver(link, "onClose", nullptr, 0);
    }

    void deliverMessage(const std::string& bytes)
    {
        LinkHolder link = m_link;
        ScriptObject* object = link->object;
        object->addRef();
        m_engine.withContext(object->securityContext(), [&](ScriptObject*) {
            ScriptValue text = messageText(bytes);
            m_engine.interpreter().callMethod(object, "onData", &text, 1);
        });
        object->release();
        m_core.runQueues();
    }

    // From version 6 a byte-order mark makes the message UTF-16; otherwise it is UTF-8, or
    // text in the system code page with System.useCodepage. Older movies take the bytes.
    ScriptValue messageText(const std::string& bytes)
    {
        const int32_t version = m_core.scriptVersion();
        ScriptValue value;
        if (version < 6) {
            value.setStringVersioned(&m_engine, bytes.c_str(), version);
            return value;
        }
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        const bool big = bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
        const bool little = bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
        char* converted = nullptr;
        if (big || little)
            converted = convertTextN(bytes.data() + 2, int32_t(bytes.size() - 2), big ? kTextUtf16BE : kTextUtf16LE);
        else if (m_engine.useCodepage())
            converted = codePageToUtf8(bytes.c_str(), kTextSystemCodePage);
        else {
            value.setStringVersioned(&m_engine, bytes.c_str(), version);
            return value;
        }
        value.setStringVersioned(&m_engine, converted ? converted : "", version);
        textFree(converted);
        return value;
    }

    void deliver(const LinkHolder& link, const char* method, ScriptValue* arguments, uint32_t count)
    {
        ScriptObject* object = link ? link->object : nullptr;
        if (!object || m_core.unloading())
            return;
        object->addRef();
        m_engine.withContext(object->securityContext(), [&](ScriptObject*) {
            m_engine.interpreter().callMethod(object, method, arguments, count);
        });
        object->release();
        m_core.runQueues();
    }

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    LinkHolder m_link;
    std::string m_message;  // the bytes of the message not yet ended
    bool m_starting = false;
};

void releaseLink(ScriptObject*, intptr_t data)
{
    auto* holder = reinterpret_cast<LinkHolder*>(data);
    if (!holder)
        return;
    SocketLink& link = **holder;
    link.object = nullptr;
    if (XmlSocket* connection = link.connection)
        connection->closeByOwner();
    delete holder;
}

SocketLink* linkOf(ScriptObject* object)
{
    if (object->kind() != kKindXmlSocket || object->native()->release != releaseLink)
        return nullptr;
    auto* holder = reinterpret_cast<LinkHolder*>(object->native()->nativeData);
    return holder ? holder->get() : nullptr;
}

// The object's link, made on its first connect; null for an object of another kind.
LinkHolder* makeLink(ScriptObject* object)
{
    if (linkOf(object))
        return reinterpret_cast<LinkHolder*>(object->native()->nativeData);
    if (object->kind() != kKindPlain || object->native()->release || object->native()->nativeData)
        return nullptr;
    auto* holder = new LinkHolder(std::make_shared<SocketLink>());
    (*holder)->object = object;
    object->setNativeData(reinterpret_cast<intptr_t>(holder));
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(holder)) {
        delete holder;
        return nullptr;
    }
    object->setNativeRelease(releaseLink);
    object->setKind(kKindXmlSocket);
    return holder;
}

bool create(CorePlayer& core, StageScriptHost& engine, const LinkHolder& link, const std::string& host, int32_t port)
{
    auto* loader = dynamic_cast<SandboxLoader*>(core.urlQueue().loader());
    if (!loader || !link->object)
        return false;
    auto* socket = new XmlSocket(loader->registry(), core, engine, link);  // the registry owns it
    if (!socket->start(host, port))
        return false;
    // A host that never answers would leave the attempt open for good: once the loader's
    // connect time-out has passed, the attempt fails as a refused one does (onConnect(false)).
    RequestRegistry* registry = &loader->registry();
    const uint32_t id = socket->id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(loader->socketConnectTimeoutMs);
    loader->afterNextTick([registry, id, deadline] {
        AsyncRequest* request = registry->findById(id);
        SocketConnection* attempt = request ? request->socketConnection() : nullptr;
        if (!attempt || attempt->state() == SocketConnection::Connected || attempt->state() == SocketConnection::Closed)
            return true;
        if (std::chrono::steady_clock::now() < deadline)
            return false;
        attempt->setState(SocketConnection::Closed);
        return true;
    });
    return true;
}

std::string textOf(NativeCall& call, ScriptValue value)
{
    char* t = call.toText(value);
    std::string out = t ? t : "";
    textFree(t);
    return out;
}

void connect(NativeCall& call, CorePlayer& core, StageScriptHost& engine, ScriptObject* self)
{
    if (call.argc != 2)
        return;
    LinkHolder* holder = makeLink(self);
    if (!holder)
        return;
    LinkHolder link = *holder;
    if (XmlSocket* old = link->connection)
        old->closeByOwner();
    const uint32_t attempt = ++link->attempt;
    const double number = call.host->toNumber(call.args[1]);
    if (number >= 65536.0) {
        call.result.setBoolean(false);
        return;
    }
    const int32_t port = std::isnan(number) ? 0 : number < -1.0 ? -1 : int32_t(number);
    call.result.setBoolean(false);
    // The decision may come after the movie that connected went.
    SecurityContext* context = core.security().lastingContext(self->securityContext());
    if (!context)
        return;
    const ScriptValue hostArg = call.args[0];
    std::string host = hostArg.isNull() || hostArg.isUndefined() ? std::string() : textOf(call, hostArg);
    const bool explicitHost = !host.empty();
    if (!explicitHost) {
        // The movie's own host.
        host = context->url;
        urlDomain(UrlSchemeList(), host, true);
    }
    // Blocked schemes, and the sandbox: a local movie that may read files reaches no host.
    if (!core.security().mayRequestUrl(("http://" + host + "/").c_str(), context, -1))
        return;
    if (explicitHost || port < 1024) {
        auto* loader = dynamic_cast<SandboxLoader*>(core.urlQueue().loader());
        if (!loader)
            return;
        const std::string place = host + ":" + std::to_string(port);
        CorePlayer* player = &core;
        StageScriptHost* scripts = &engine;
        auto request = std::make_unique<PendingRequest>(
            &core,
            [player, scripts, link, context, attempt](PendingRequest& decided, bool allowed) {
                if (!link->object || link->attempt != attempt)
                    return;
                scripts->withContext(context, [&](ScriptObject*) {
                    if (allowed) {
                        std::string target = decided.targetUrl;
                        urlDomain(UrlSchemeList(), target, true);
                        if (create(*player, *scripts, link, target, decided.port))
                            return;
                    }
                    if (!link->object || player->unloading())
                        return;
                    ScriptValue ok = ScriptValue::boolean(false);
                    ScriptObject* object = link->object;
                    object->addRef();
                    scripts->interpreter().callMethod(object, "onConnect", &ok, 1);
                    object->release();
                });
                player->runQueues();
            },
            context->url, "xmlsocket://" + place, context->url, place, context->usesExactDomain() ? 1 : 2);
        request->sandboxType = context->sandboxType();
        request->trusted = context->isTrusted();
        request->version = context->version;
        request->context = context;
        request->port = port;
        submitNetworkRequest(loader->policies(), std::move(request));
        call.result.setBoolean(true);
        return;
    }
    call.result.setBoolean(create(core, engine, link, host, port));
}

void send(NativeCall& call, StageScriptHost& engine, ScriptObject* self)
{
    SocketLink* link = linkOf(self);
    XmlSocket* connection = link ? link->connection : nullptr;
    if (!connection)
        return;
    engine.withContext(self->securityContext(), [&](ScriptObject*) {
        const bool codePage = call.version() >= 6 && engine.useCodepage();
        for (int32_t i = 0; i < call.argc; ++i) {
            std::string text = textOf(call, call.args[i]);
            if (codePage) {
                char* converted = utf8ToAnsi(text.c_str());
                text = converted ? converted : "";
                textFree(converted);
            }
            connection->sendText(text.c_str());
        }
    });
    connection->putByteIfOpen(0);
    connection->flush();
}

}  // namespace

namespace XmlSocketNatives {

void install()
{
    NativeRegistry::installDispatcher(400, dispatchNative);
}

void dispatchNative(NativeCall& call)
{
    StageScriptHost* engine = StageNatives::stage(call);
    CorePlayer* core = StageNatives::core(call);
    ScriptObject* self = nativeThisObject(call);
    if (!core || !self)
        return;
    switch (call.memberIndex) {
    case kConnect:
        connect(call, *core, *engine, self);
        break;
    case kSend:
        send(call, *engine, self);
        break;
    case kClose:
        if (SocketLink* link = linkOf(self)) {
            ++link->attempt;
            if (link->connection)
                link->connection->closeByOwner();
        }
        break;
    default:
        break;
    }
}

}  // namespace XmlSocketNatives

}  // namespace vx
