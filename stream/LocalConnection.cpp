#include "stream/LocalConnection.h"

#include "movie/player/CorePlayer.h"
#include "movie/records/SecurityContext.h"
#include "net/Sandbox.h"
#include "net/Url.h"
#include "platform/SharedBlockFile.h"
#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/WeakHandle.h"
#include "script/Interpreter.h"
#include "script/ScriptObject.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"
#include "stream/LocalConnectionBlock.h"
#include "stream/ZdeStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace Block = LocalConnectionBlock;

namespace {

// Values that reading never turns into script objects or script runs.
bool isPlainMarker(uint8_t marker)
{
    switch (marker) {
    case kZdeNumber:
    case kZdeBoolean:
    case kZdeString:
    case kZdeShortText:
    case kZdeNull:
    case kZdeUndefined:
    case kZdeLongString:
        return true;
    default:
        return false;
    }
}

bool isTextMarker(uint8_t marker) { return marker == kZdeString || marker == kZdeShortText || marker == kZdeLongString; }

// The next value's marker; -1 at the end or after an error.
int32_t nextMarker(ZdeStream& in)
{
    ZdeBuffer& b = in.buffer();
    if (b.error() || b.remaining() == 0)
        return -1;
    return b.bytes()[b.position()];
}

// Reads the next value when it is plain; false (and the stream marked) otherwise.
bool readPlain(ZdeStream& in, ScriptValue& out)
{
    const int32_t marker = nextMarker(in);
    if (marker < 0 || !isPlainMarker(uint8_t(marker)))
        return false;
    in.transferTopLevel(out, false);
    return !in.buffer().error();
}

int32_t integerOf(ScriptValue v)
{
    if (!v.isNumber())
        return 0;
    const double d = v.numberValue();
    if (std::isnan(d))
        return 0;
    return int32_t(std::clamp(d, -2147483648.0, 2147483647.0));
}

ScriptValue textValue(StageScriptHost& e, const std::string& s, int32_t version)
{
    ScriptValue v;
    v.setStringVersioned(&e, s.c_str(), version);
    return v;
}

SecurityContext* contextOf(ScriptObject* object) { return object ? object->securityContext() : nullptr; }

// The names a message may not call: the class's own members and its callbacks.
bool isReservedMethod(const std::string& name)
{
    static const char* const kReserved[] = {"connect", "send", "close", "domain",
                                            "allowDomain", "allowInsecureDomain", "onStatus"};
    for (const char* r : kReserved)
        if (equalsNoCase(name, r))
            return true;
    return false;
}

}  // namespace

// ---- Messages -----------------------------------------------------------------------------

bool LocalConnectionMessages::readText(ZdeStream& in, StageScriptHost& engine, std::string& out)
{
    const int32_t marker = nextMarker(in);
    if (marker < 0 || !isTextMarker(uint8_t(marker)))
        return false;
    ScriptValue v;
    in.transferTopLevel(v, false);
    if (in.buffer().error() || !v.isString())
        return false;
    out = engine.interpreter().toText(v);
    return true;
}

void LocalConnectionMessages::read(ZdeStream& in, StageScriptHost& engine, LocalConnectionMessage& m,
                                   HeldValues* arguments)
{
    auto damaged = [&] { m.damaged = true; };
    if (!readText(in, engine, m.name) || !readText(in, engine, m.domain))
        return damaged();
    ScriptValue third;
    if (!readPlain(in, third))
        return damaged();
    if (third.isString()) {
        m.level = 1;
        m.method = engine.interpreter().toText(third);
    } else {
        m.exactDomain = engine.interpreter().toBoolean(third);
        ScriptValue https, fifth;
        if (!readPlain(in, https) || !readPlain(in, fifth))
            return damaged();
        m.https = engine.interpreter().toBoolean(https);
        if (fifth.isString()) {
            m.level = 2;
            m.method = engine.interpreter().toText(fifth);
        } else {
            m.level = 3;
            m.hasSandbox = true;
            m.sandboxType = integerOf(fifth);
            ScriptValue version;
            if (!readPlain(in, version))
                return damaged();
            m.version = integerOf(version);
            if (m.sandboxType == kSandboxLocalWithFile && !readText(in, engine, m.filePath))
                return damaged();
            if (!readText(in, engine, m.method))
                return damaged();
        }
    }
    if (!arguments)
        return;
    while (in.buffer().remaining() > 0 && !in.buffer().error()) {
        ScriptValue v;
        in.transferTopLevel(v, false);
        if (in.buffer().error())
            break;
        arguments->push(v);
    }
}

// ---- The hub ------------------------------------------------------------------------------

class LocalConnectionHub::Lock {
public:
    Lock(LocalConnectionHub& hub, int32_t waitMs) : m_hub(hub), m_held(hub.lock(waitMs) > 0) {}
    ~Lock() { release(); }
    explicit operator bool() const { return m_held; }
    void release()
    {
        if (m_held)
            m_hub.unlock();
        m_held = false;
    }
    bool retake(int32_t waitMs)
    {
        if (!m_held)
            m_held = m_hub.lock(waitMs) > 0;
        return m_held;
    }

private:
    LocalConnectionHub& m_hub;
    bool m_held;
};

LocalConnectionHub::LocalConnectionHub(CorePlayer& core, StageScriptHost& engine) : m_core(core), m_engine(engine)
{
    m_file = platform::SharedBlockFile::open(Block::kFileName, Block::kLockFileName, Block::kBlockSize, Block::initialise);
    if (!m_file)
        return;
    // A block set up by something else is not used.
    if (m_file->lock(kScriptWaitMs)) {
        const bool ours = Block::isInitialised(m_file->bytes());
        m_file->unlock();
        if (ours)
            m_block = m_file->bytes();
    }
    if (!m_block)
        m_file.reset();
}

LocalConnectionHub::~LocalConnectionHub()
{
    if (Lock held{*this, kScriptWaitMs}) {
        for (const Listener& l : m_listeners)
            Block::removeName(m_block, l.name);
    }
    m_listeners.clear();
    m_queue.clear();
    m_block = nullptr;
    m_file.reset();
}

int32_t LocalConnectionHub::lock(int32_t waitMs)
{
    if (!m_block)
        return 0;
    if (m_depth > 0)
        return ++m_depth;
    if (!m_file->lock(waitMs))
        return 0;
    // The machine's tick count: time stamps are compared across processes.
    m_lockTime = tickCount();
    m_depth = 1;
    return m_depth;
}

void LocalConnectionHub::unlock()
{
    if (m_depth <= 0)
        return;
    if (--m_depth == 0)
        m_file->unlock();
}

std::string LocalConnectionHub::domainOf(ScriptObject* object, bool exact)
{
    const SecurityContext* context = contextOf(object);
    if (!context)
        return {};
    if (Url::fromText(context->url.c_str()).kind() == UrlKind::Local)
        return "localhost";
    std::string domain = context->url;
    urlDomain(UrlSchemeList(), domain, exact);
    return domain;
}

bool LocalConnectionHub::isHttpsMovie(ScriptObject* object)
{
    const SecurityContext* context = contextOf(object);
    return context && startsWithNoCase(context->url.c_str(), "https:");
}

bool LocalConnectionHub::connect(ScriptObject* object, const std::string& fullName)
{
    for (const Listener& l : m_listeners)
        if (l.object->target() == object)
            return false;
    Lock held(*this, kScriptWaitMs);
    if (!held)
        return false;
    if (!Block::canAddName(m_block, fullName)) {
        // Collected LocalConnection objects give their names back.
        m_engine.gc()->collect();
        purgeDeadListeners();
    }
    if (!Block::addName(m_block, fullName))
        return false;
    Listener l;
    l.name = fullName;
    l.object.reset(new WeakHandle(GC::ofObject(object), object));
    m_listeners.insert(m_listeners.begin(), std::move(l));
    return true;
}

bool LocalConnectionHub::close(ScriptObject* object)
{
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                           [&](const Listener& l) { return l.object->target() == object; });
    if (it == m_listeners.end())
        return false;
    Lock held(*this, kScriptWaitMs);
    if (!held)
        return false;
    const bool removed = Block::removeName(m_block, it->name);
    m_listeners.erase(it);
    return removed;
}

int32_t LocalConnectionHub::listenerProtocol(const std::string& fullName)
{
    Lock held(*this, kScriptWaitMs);
    return held ? Block::listenerProtocol(m_block, fullName) : 0;
}

bool LocalConnectionHub::queueMessage(ScriptObject* sender, const uint8_t* bytes, uint32_t size)
{
    if (size > Block::kSlotSize || m_queue.size() >= kMaxQueued)
        return false;
    Queued q;
    q.bytes.assign(bytes, bytes + size);
    q.sender.reset(new WeakHandle(GC::ofObject(sender), sender));
    m_queue.push_back(std::move(q));
    return true;
}

void LocalConnectionHub::purgeDeadListeners()
{
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (it->object->target()) {
            ++it;
            continue;
        }
        Block::removeName(m_block, it->name);
        it = m_listeners.erase(it);
    }
}

void LocalConnectionHub::expireMessage()
{
    const uint32_t length = Block::messageLength(m_block);
    if (length == 0)
        return;
    const uint32_t posted = Block::readWord(m_block, Block::kTimeStampOffset);
    // A stamp ahead of this player's clock is not old.
    if (int32_t(m_lockTime - posted) <= kExpiryMs)
        return;
    // Nobody took it in time: its listener is taken to be gone.
    std::vector<uint8_t> bytes(m_block + Block::kSlotOffset, m_block + Block::kSlotOffset + length);
    ZdeStream in(bytes.data(), length, &m_engine, &m_engine);
    std::string name;
    if (LocalConnectionMessages::readText(in, m_engine, name) && !name.empty())
        Block::removeName(m_block, name);
    in.resetReferences();
    Block::clearMessage(m_block);
}

bool LocalConnectionHub::takeMessage(std::vector<uint8_t>& bytes, Listener*& listener)
{
    const uint32_t length = Block::messageLength(m_block);
    if (length == 0 || m_listeners.empty())
        return false;
    bytes.assign(m_block + Block::kSlotOffset, m_block + Block::kSlotOffset + length);
    ZdeStream in(bytes.data(), length, &m_engine, &m_engine);
    std::string name, domain;
    const bool named = LocalConnectionMessages::readText(in, m_engine, name) && !name.empty();
    const bool readable = named && LocalConnectionMessages::readText(in, m_engine, domain);
    in.resetReferences();
    if (!named)
        return false;
    listener = nullptr;
    for (Listener& l : m_listeners)
        if (equalsNoCase(l.name, name)) {
            listener = &l;
            break;
        }
    // Another player's listener, or a message without a sender's domain: it stays.
    if (!listener || !listener->object->target() || (readable && domain.empty()))
        return false;
    Block::clearMessage(m_block);
    // A message for this player whose sender cannot be read is nobody's: it goes.
    return readable;
}

void LocalConnectionHub::deliver(const std::vector<uint8_t>& bytes, ScriptObject* listener)
{
    SecurityContext* listenerContext = listener->securityContext();
    int32_t notice = 0;
    LocalConnectionMessage m;
    m_engine.withContext(listenerContext, [&](ScriptObject*) {
        Interpreter& in = m_engine.interpreter();
        HeldValues arguments(m_engine);
        ZdeStream stream(bytes.data(), uint32_t(bytes.size()), &m_engine, &m_engine);
        LocalConnectionMessages::read(stream, m_engine, m, &arguments);
        if (m.damaged) {
            stream.resetReferences();
            return;
        }
        const bool localSender = m.domain == "localhost";
        const bool exactOnly = !listenerContext || listenerContext->usesExactDomain();
        bool exact;
        if (m.level >= 2 && m.exactDomain) {
            exact = true;
        } else if (exactOnly) {
            exact = true;
        } else {
            exact = false;
            if (m.level >= 2 && !localSender) {
                std::string reduced = "http://" + m.domain;
                urlDomain(UrlSchemeList(), reduced, false);
                m.domain = reduced;
            }
        }
        const int32_t listenerVersion = listenerContext ? listenerContext->version : 0;
        const bool insecure =
            exact && isHttpsMovie(listener) && !m.https && (listenerVersion >= 8 || !localSender);
        const char* decider = insecure && exactOnly ? "allowInsecureDomain" : "allowDomain";
        const int32_t listenerType = listenerContext ? listenerContext->sandboxType() : kSandboxLocalTrusted;
        const int32_t version = listenerVersion > 0 ? listenerVersion : m_core.scriptVersion();

        bool found = false;
        ScriptValue domainValue = textValue(m_engine, m.domain, version);
        arguments.push(domainValue);
        const ScriptValue answer = in.callMethod(listener, decider, &domainValue, 1, &found);
        bool accept;
        if (found) {
            accept = in.toBoolean(answer);
            if (accept && m.level == 3) {
                const int32_t s = m.sandboxType;
                if ((s == kSandboxLocalWithFile && listenerType == kSandboxLocalWithNetwork) ||
                    (s == kSandboxLocalWithNetwork && listenerType == kSandboxLocalWithFile)) {
                    accept = false;
                } else if (s == kSandboxLocalWithFile && listenerType == kSandboxRemote) {
                    accept = false;
                    notice = 1;
                } else if (s == kSandboxRemote && listenerType == kSandboxLocalWithFile) {
                    accept = false;
                    notice = 2;
                }
            }
        } else {
            const int32_t senderType = m.level == 3 ? m.sandboxType : kSandboxRemote;
            if (m.level < 3 && localSender)
                accept = true;
            else if (insecure || (exact && m.level == 1))
                accept = false;
            else if (m.level == 3 && m.sandboxType == kSandboxLocalTrusted)
                accept = true;
            else if (senderType != listenerType)
                accept = false;
            else if (senderType != kSandboxRemote)
                accept = true;
            else
                accept = equalsNoCase(domainOf(listener, exact), m.domain);
        }
        if (accept && !m_core.unloading()) {
            // The first argument was read last.
            std::vector<ScriptValue> ordered;
            for (size_t i = arguments.size() - 1; i-- > 0;)
                ordered.push_back(arguments[i]);
            in.callMethod(listener, m.method.c_str(), ordered.data(), uint32_t(ordered.size()));
        }
        stream.resetReferences();
    });
    if (notice == 0)
        return;
    auto* sandbox = dynamic_cast<SecurityManager*>(&m_core.security());
    if (!sandbox)
        return;
    const std::string listenerUrl = listenerContext ? listenerContext->url : std::string();
    const int32_t listenerVersion = listenerContext ? listenerContext->version : 0;
    if (notice == 1) {
        const Url url = Url::fromText(listenerUrl.c_str());
        const std::string host = url.host().text() ? url.host().text() : "";
        sandbox->askLocalAccess(m.filePath.c_str(), host.c_str(), false, m.version, listenerVersion);
    } else {
        sandbox->askLocalAccess(listenerUrl.c_str(), m.domain.c_str(), true, listenerVersion, m.version);
    }
}

int32_t LocalConnectionHub::postMessage(Queued& posted)
{
    if (Block::messageLength(m_block) != 0 || m_queue.empty())
        return 0;
    posted = std::move(m_queue.front());
    m_queue.pop_front();
    const auto length = uint32_t(posted.bytes.size());
    Block::postMessage(m_block, posted.bytes.data(), length, m_lockTime);
    ZdeStream in(posted.bytes.data(), length, &m_engine, &m_engine);
    std::string name;
    const bool listed = LocalConnectionMessages::readText(in, m_engine, name) && !name.empty() &&
                        Block::listenerProtocol(m_block, name) != 0;
    in.resetReferences();
    if (listed)
        return 1;
    Block::clearMessage(m_block);
    return 2;
}

void LocalConnectionHub::tellSender(const Queued& posted, bool listed)
{
    auto* sender = static_cast<ScriptObject*>(posted.sender ? posted.sender->target() : nullptr);
    if (!sender || m_core.unloading())
        return;
    sender->addRef();
    m_engine.withContext(sender->securityContext(), [&](ScriptObject*) {
        ScriptObject* info = m_engine.newObject(4);
        if (!info)
            return;
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, info, "Object", false);
        ScriptValue infoValue = ScriptValue::fromPointer(info, kTypeObject);
        HeldValues keep(m_engine);
        keep.push(infoValue);
        const int32_t version = m_core.scriptVersion();
        info->setSlot(m_engine.nameTable()->internName("level", version),
                      textValue(m_engine, listed ? "status" : "error", version), 0);
        m_engine.interpreter().callMethod(sender, "onStatus", &infoValue, 1);
    });
    sender->release();
}

void LocalConnectionHub::pump()
{
    if (m_listeners.empty() && m_queue.empty())
        return;
    Lock held(*this, kTickWaitMs);
    if (!held)
        return;
    purgeDeadListeners();
    expireMessage();
    std::vector<uint8_t> bytes;
    Listener* listener = nullptr;
    if (takeMessage(bytes, listener)) {
        // Scripts run without the block: the message is already taken.
        auto* object = static_cast<ScriptObject*>(listener->object->target());
        held.release();
        object->addRef();
        deliver(bytes, object);
        object->release();
        if (!held.retake(kTickWaitMs))
            return;
    }
    Queued posted;
    const int32_t status = postMessage(posted);
    held.release();
    if (status != 0)
        tellSender(posted, status == 1);
}

// ---- Natives ------------------------------------------------------------------------------

namespace {

enum Member : int32_t { kConnect = 0, kSend = 1, kClose = 2, kDomain = 3 };

// A non-empty text argument.
bool textArgument(NativeCall& call, int32_t i, std::string& out)
{
    const ScriptValue v = call.arg(i);
    if (!v.isString())
        return false;
    char* t = call.toText(v);
    out = t ? t : "";
    textFree(t);
    return !out.empty();
}

void connectNative(NativeCall& call, LocalConnectionHub& hub, ScriptObject* self)
{
    call.result.setBoolean(false);
    std::string name;
    if (!textArgument(call, 0, name) || name.find(':') != std::string::npos)
        return;
    if (name[0] != '_') {
        const std::string domain = LocalConnectionHub::domainOf(self, false);
        if (domain.empty())
            return;
        name = domain + ":" + name;
    }
    call.result.setBoolean(hub.connect(self, name));
}

void sendNative(NativeCall& call, StageScriptHost& e, LocalConnectionHub& hub, ScriptObject* self)
{
    call.result.setBoolean(false);
    std::string connection, method;
    if (call.argc < 2 || !textArgument(call, 0, connection) || !textArgument(call, 1, method))
        return;
    const std::string superdomain = LocalConnectionHub::domainOf(self, false);
    if (superdomain.empty() || isReservedMethod(method))
        return;
    const std::string fullName = connection.find(':') != std::string::npos || connection[0] == '_'
                                     ? connection
                                     : superdomain + ":" + connection;
    int32_t level = hub.listenerProtocol(fullName);
    level = level <= 1 ? 1 : std::min(level, 3);

    const int32_t version = call.version();
    const SecurityContext* context = contextOf(self);
    HeldValues values(e);
    values.push(textValue(e, fullName, version));
    values.push(textValue(e, level == 1 ? superdomain : LocalConnectionHub::domainOf(self, true), version));
    if (level >= 2) {
        ScriptValue exact, https;
        exact.setBoolean(!self->creatingContext() || !context || context->usesExactDomain());
        https.setBoolean(LocalConnectionHub::isHttpsMovie(self));
        values.push(exact);
        values.push(https);
        if (level == 3 && context) {
            const int32_t type = context->sandboxType();
            values.push(ScriptValue::fromInt(type, &e));
            values.push(ScriptValue::fromInt(context->version, &e));
            if (type == kSandboxLocalWithFile) {
                std::string path;
                localPathFromUrl(context->url.c_str(), path);
                values.push(textValue(e, path, version));
            }
        }
    }
    values.push(textValue(e, method, version));
    for (int32_t i = call.argc - 1; i >= 2; --i)
        values.push(call.args[i]);

    ZdeStream out(&e, &e, false);
    for (size_t i = 0; i < values.size(); ++i) {
        ScriptValue v = values[i];
        out.transferTopLevel(v, false);
        if (out.buffer().error() || out.buffer().position() > LocalConnectionBlock::kSlotSize)
            break;
    }
    const bool written = !out.buffer().error() && out.buffer().position() <= LocalConnectionBlock::kSlotSize;
    out.resetReferences();
    if (written)
        call.result.setBoolean(hub.queueMessage(self, out.buffer().bytes(), out.buffer().position()));
}

}  // namespace

void LocalConnectionNatives::dispatchNative(NativeCall& call, const std::function<LocalConnectionHub*()>& hubOf)
{
    StageScriptHost* engine = StageNatives::stage(call);
    ScriptObject* self = nativeThisObject(call);
    LocalConnectionHub* hub = engine && self ? hubOf() : nullptr;
    if (!hub)
        return;
    switch (call.memberIndex) {
    case kConnect:
        connectNative(call, *hub, self);
        break;
    case kSend:
        sendNative(call, *engine, *hub, self);
        break;
    case kClose:
        call.result.setBoolean(hub->close(self));
        break;
    case kDomain: {
        const SecurityContext* context = self->creatingContext();
        const bool exact = !context || context->usesExactDomain();
        call.setResultText(LocalConnectionHub::domainOf(self, exact).c_str());
        break;
    }
    default:
        break;
    }
}

}  // namespace vx
