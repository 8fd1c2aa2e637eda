// Loading and sending of LoadVars and XML objects (class 301: load, send, sendAndLoad,
// decode). The natives fill a request for the core's URL queue with a listener that stands
// for the receiving object: it publishes `_bytesLoaded` and `_bytesTotal`, raises
// onHTTPStatus, and hands the text (or undefined, for a refusal or a failure) to the
// object's onData, whose script members parse or decode it.

#include "script/LoadVarsNatives.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/UrlQueue.h"
#include "movie/player/LoadListener.h"
#include "net/RequestHeaders.h"
#include "net/SandboxLoads.h"
#include "runtime/CString.h"
#include "runtime/GCRef.h"
#include "runtime/ScanRoot.h"
#include "runtime/TextEncoding.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/PropertySlot.h"
#include "script/StageScriptHost.h"
#include "script/XmlDocument.h"
#include "script/StageNatives.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace vx {

namespace {

enum Member : int32_t { kLoad = 0, kSend = 1, kSendAndLoad = 2, kDecode = 3 };

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// Header names a movie may not set: the transfer itself decides them.
constexpr const char* kRefusedHeaders[] = {
    "Accept-Ranges", "Age", "Allow", "Allowed", "Connection", "Content-Length", "Content-Location",
    "Content-Range", "ETag", "Host", "Last-Modified", "Location", "Max-Forwards", "Proxy-Authenticate",
    "Proxy-Authorization", "Public", "Range", "Retry-After", "Server", "TE", "Trailer", "Transfer-Encoding",
    "Upgrade", "URI", "Vary", "Via", "Warning", "WWW-Authenticate",
};

std::string text(NativeCall& call, ScriptValue value)
{
    char* t = call.toText(value);
    std::string out = t ? t : "";
    textFree(t);
    return out;
}

ScriptValue nameOf(NativeCall& call, const char* name) { return call.host->nameTable()->internName(name, call.version()); }

// The script object's side of a load into it.
class ObjectLoadListener final : public LoadListener {
public:
    ObjectLoadListener(CorePlayer& core, StageScriptHost& engine, ScriptObject* object, std::string url,
                       SecurityContext* context)
        : m_core(core), m_engine(engine), m_object(object), m_root(GC::ofObject(object), &m_object, sizeof m_object),
          m_url(std::move(url)), m_context(core.security().lastingContext(context))
    {
        m_object->addRef();
    }
    ~ObjectLoadListener() override
    {
        m_root.clear();
        if (m_object)
            m_object->release();
    }

    void loadRefused() override { deliver(ScriptValue::undefined()); }

    void loadProgress(uint64_t loaded, int64_t total) override
    {
        ScriptValue value;
        value.setDouble(&m_engine, double(loaded));
        m_object->setSlot(name("_bytesLoaded"), value, kDontEnum | kDontDelete);
        // A length the server never announced counts as 0.
        value.setDouble(&m_engine, double(std::max<int64_t>(total, 0)));
        m_object->setSlot(name("_bytesTotal"), value, kDontEnum | kDontDelete);
    }

    void loadHttpStatus(int32_t status) override
    {
        // Movies from version 8 hear the status of network loads.
        if (m_core.scriptVersion() <= 7 || m_core.security().isLocalFileUrl(m_url.c_str()))
            return;
        ScriptValue argument;
        argument.setDouble(&m_engine, double(uint32_t(status)));
        call("onHTTPStatus", argument);
        m_core.runQueues();
    }

    void loadEnded(bool ok, const std::vector<uint8_t>& bytes) override
    {
        ScriptValue argument;
        if (ok)
            argument = loadedText(bytes);
        deliver(argument);
    }

private:
    ScriptValue name(const char* text) { return m_engine.nameTable()->internName(text, 8); }

    // The answer as a string: a byte-order mark chooses UTF-16 or UTF-8; otherwise UTF-8,
    // or the system code page with System.useCodepage (and always below version 6).
    ScriptValue loadedText(const std::vector<uint8_t>& bytes)
    {
        const int32_t version = m_core.scriptVersion();
        std::vector<uint8_t> data(bytes);
        data.push_back(0);
        data.push_back(0);
        const int32_t n = int32_t(std::min<size_t>(bytes.size(), 0x7FFFFFF0));
        const int32_t type = textTypeFromByteOrderMark(data.data(), n);
        ScriptValue value;
        if (type == kTextUtf16BE || type == kTextUtf16LE) {
            char* converted = convertTextN(reinterpret_cast<const char*>(data.data() + 2), n - 2, type);
            value.setStringVersioned(&m_engine, converted ? converted : "", std::max(version, 6));
            textFree(converted);
            return value;
        }
        const char* start = reinterpret_cast<const char*>(data.data()) + (type == kTextUtf8 ? 3 : 0);
        if (version >= 6 && type != kTextUtf8 && m_engine.useCodepage()) {
            char* converted = codePageToUtf8(start, kTextSystemCodePage);
            value.setStringVersioned(&m_engine, converted ? converted : "", version);
            textFree(converted);
            return value;
        }
        value.setStringVersioned(&m_engine, start, version);
        return value;
    }

    // The object's handler runs in the security context of the code that started the load,
    // so that it sees that domain's `_global` and classes (no script thread is running
    // when a load reports). That code's movie may be unloaded before the answer comes, so
    // the listener holds a context that lives as long as the player.
    void call(const char* method, ScriptValue& argument)
    {
        SecurityContext* context = m_context ? m_context : m_object->securityContext();
        if (!context) {
            m_engine.interpreter().callMethod(m_object, method, &argument, 1);
            return;
        }
        m_engine.withContext(context, [&](ScriptObject*) {
            m_engine.interpreter().callMethod(m_object, method, &argument, 1);
        });
    }

    // Once: a load that fails as it starts is reported by the transfer and by the queue.
    void deliver(ScriptValue argument)
    {
        if (m_delivered)
            return;
        m_delivered = true;
        call("onData", argument);
        m_core.runQueues();
    }

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    ScriptObject* m_object;  // counted, and scanned while the load lives
    ScanRoot m_root;
    std::string m_url;
    SecurityContext* m_context;
    bool m_delivered = false;
};

void loadOrSend(NativeCall& call, CorePlayer& core, StageScriptHost& engine, ScriptObject* self)
{
    const int32_t member = call.memberIndex;
    if (call.argc < 1 || (member == kSendAndLoad && (call.argc < 2 || !call.args[1].isObject())))
        return;
    ScriptObject* target = member == kLoad ? self : member == kSendAndLoad ? call.host->toObject(call.args[1]) : nullptr;
    if (member != kSend && !target)
        return;
    auto request = std::make_unique<RequestParams>();
    request->url = text(call, call.args[0]);
    int32_t method = 2;  // POST unless GET is asked for
    if (member != kLoad && call.hasArg(2) && strcasecmp(text(call, call.args[2]).c_str(), "GET") == 0)
        method = 1;
    request->dataWord = method;
    if (member != kLoad) {
        std::string body = text(call, call.thisValue);
        if (call.version() >= 6 && engine.useCodepage()) {
            char* converted = utf8ToAnsi(body.c_str());
            body = converted ? converted : "";
            textFree(converted);
        }
        if (method == 1) {
            request->url += "?" + body;
        } else {
            request->data = std::move(body);
            request->hasData = true;
            std::string contentType = text(call, call.services->getMember(self, nameOf(call, "contentType")));
            ScriptValue custom = call.services->getMember(self, nameOf(call, "_customHeaders"));
            if (!LoadVarsNatives::buildRequestHeaders(call, contentType, custom, request->headers)) {
                core.trace(("Load of " + request->url + " refused: a request header is unsafe").c_str());
                return;
            }
        }
    }
    if (member == kSend && call.hasArg(1) && !call.args[1].isNull()) {
        request->target = text(call, call.args[1]);  // a browser window shows the answer
    } else {
        // Into the target object, or, for send without a window, nowhere: the answer is
        // read and dropped. Such a send has no target object, so no later request of the
        // object takes its place in the queue.
        request->flags = RequestParams::kLoadWithoutTarget | (target ? RequestParams::kNeedsPermission : 0);
        request->targetObject = target;
        if (target) {
            for (const char* slot : {"_bytesLoaded", "_bytesTotal"}) {
                ScriptValue value = std::strcmp(slot, "_bytesLoaded") == 0 ? ScriptValue::smallInteger(0)
                                                                           : ScriptValue::undefined();
                target->setSlot(nameOf(call, slot), value, kDontEnum | kDontDelete);
            }
            if (XmlNode* document = XmlNode::fromObject(target); document && document->isDocument)
                document->loaded = 0;
            else
                target->setSlot(nameOf(call, "loaded"), ScriptValue::boolean(false), kDontEnum | kDontDelete);
            // The listener judges the URL the load reads (a path from the server's root is
            // no local file).
            request->listener = std::make_shared<ObjectLoadListener>(
                core, engine, target, core.urlQueue().resolve(request->url, engine.currentContext()),
                engine.currentContext());
        } else {
            request->listener = std::make_shared<LoadListener>();
        }
    }
    request->securityContext = engine.currentContext();
    core.urlQueue().queueRequest(std::move(request));
    call.result.setBoolean(true);
}

}  // namespace

namespace LoadVarsNatives {

bool isAllowedRequestHeader(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char* refused : kRefusedHeaders)
        if (strcasecmp(name.c_str(), refused) == 0)
            return false;
    return true;
}

bool buildRequestHeaders(NativeCall& call, const std::string& contentType, ScriptValue custom, std::string& joined)
{
    std::vector<HeaderField> fields;  // newest first, as the list is walked
    std::string type = contentType.empty() ? kFormContentType : contentType;
    ScriptObject* array = custom.isObject() ? call.host->toObject(custom) : nullptr;
    const int32_t length = array ? array->length() : 0;
    for (int32_t i = 0; i + 1 < length; i += 2) {
        ScriptValue name, value;
        array->getElement(i, name);
        array->getElement(i + 1, value);
        if (!name.isString() || !value.isString())
            continue;
        std::string n = text(call, name), v = text(call, value);
        // A name or value that could add header lines of its own is dropped like a refused
        // name.
        if (!isAllowedRequestHeader(n) || v.empty() || !isSafeHeaderName(n) || !isSafeHeaderValue(v))
            continue;
        bool replaced = false;
        for (HeaderField& field : fields)
            if (strcasecmp(field.first.c_str(), n.c_str()) == 0) {
                field.second = v;
                replaced = true;
            }
        if (!replaced)
            fields.insert(fields.begin(), {n, v});
    }
    std::vector<HeaderField> sent;
    for (HeaderField& field : fields) {
        if (strcasecmp(field.first.c_str(), "Content-type") == 0)
            type = field.second;
        else
            sent.push_back(field);
    }
    return joinRequestHeaders(type, sent, joined);
}

void dispatchNative(NativeCall& call)
{
    StageScriptHost* engine = StageNatives::stage(call);
    CorePlayer* core = StageNatives::core(call);
    ScriptObject* self = nativeThisObject(call);
    if (!core || !self)
        return;
    if (call.memberIndex == kDecode) {
        if (call.argc < 1)
            return;
        std::string encoded = text(call, call.args[0]);
        const int32_t version = call.version();
        // The argument is script text already, its characters those of the code page when
        // the answer was read in it: only the bytes of %XY escapes are code-page bytes.
        const bool codePage = engine->useCodepage();
        const bool escapesOnly = version >= 6 && codePage;
        decodeUrlVariables(encoded.data(), encoded.size(), version, codePage && !escapesOnly, escapesOnly,
                           [&](const std::string& name, const std::string& value) {
                               ScriptValue v;
                               v.setStringVersioned(call.host, value.c_str(), version);
                               self->setSlot(nameOf(call, name.c_str()), v, 0);
                           });
        return;
    }
    if (call.argc < 1) {
        call.result.setBoolean(false);
        return;
    }
    call.result.setBoolean(false);
    loadOrSend(call, *core, *engine, self);
}

}  // namespace LoadVarsNatives

}  // namespace vx
