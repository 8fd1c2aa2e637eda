// ExternalInterface (class 14). The standalone player has no page around it: `available`
// is false, calls out reach nobody, and callbacks are recorded (on the class object, one per
// name, never called). What scripts can still use are the three text transforms.

#include "script/LoadNatives.h"

#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/PropertySlot.h"
#include "script/StageScriptHost.h"
#include "script/StageNatives.h"

#include <string>

namespace vx {

namespace {

// Answers the script calls of one native class by switching on the member index. Each call arrives
// at the dispatcher, which sets a refusing or null result before it does any work, so an early
// return already carries the right answer. Registering a callback first passes the URL access
// check, then stores the function in a table kept on the class object, which is the state that
// lasts between calls. The text transforms turn their first argument into a std::string, build a
// new string and hand it back.
enum Member : int32_t {
    kInitJs = 0,
    kObjectId = 1,
    kAddCallback = 2,
    kEvalJs = 3,
    kCallOut = 4,
    kEscapeXml = 5,
    kUnescapeXml = 6,
    kJsQuoteString = 7,
    kAvailable = 100,
};

// Copies the converted text and frees the buffer at once, so callers hold no memory to release; a
// null conversion reads as empty.
std::string text(NativeCall& call, ScriptValue value)
{
    char* t = call.toText(value);
    std::string out = t ? t : "";
    textFree(t);
    return out;
}

// Without an engine or a core the answer is no; otherwise the core's security rules judge the
// context that is running now.
bool hostAccessAllowed(StageScriptHost* engine)
{
    CorePlayer* core = engine ? engine->core() : nullptr;
    return core && core->security().checkUrlAccess(engine->currentContext());
}

// Records the callback under its name; a name registered by a movie the caller may not
// access keeps its first registration.
bool addCallback(NativeCall& call, StageScriptHost* engine, ScriptObject* holder, const std::string& name,
                 ScriptObject* function)
{
    NameTable* names = call.host->nameTable();
    // The table's name and the callback names are interned with the same fixed 8, not the caller's
    // version, so movies of different versions meet in the same entries.
    ScriptValue tableName = names->internName("_callbacks", 8);
    PropertySlot* slot = holder->findSlot(tableName, true);
    ScriptObject* table = slot && slot->value.isObject() ? slot->value.object() : nullptr;
    // Made on the first registration, and again when the slot holds something that is no object.
    if (!table) {
        table = call.host->newObject(0);
        if (!table)
            return false;
        holder->setSlot(tableName, ScriptValue::fromPointer(table, kTypeObject), kDontEnum | kDontDelete);
    }
    ScriptValue key = names->internName(name.c_str(), 8);
    // The old entry is kept only when both contexts are known, differ and access is refused; in
    // other cases the new function replaces it.
    if (PropertySlot* old = table->findSlot(key, true); old && old->value.isObject()) {
        SecurityContext* previous = old->value.object()->securityContext();
        SecurityContext* current = engine->currentContext();
        if (previous && current && previous != current &&
            !engine->core()->security().canAccess(current, previous, false))
            return false;
    }
    table->setSlot(key, ScriptValue::fromPointer(function, kTypeObject), 0);
    return true;
}

// Works on one input character at a time, so the ampersands it writes are not escaped again.
std::string escapeXml(const std::string& in)
{
    std::string out;
    for (char c : in) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Makes a single pass without rereading its output: &amp;lt; becomes &lt; and stays so. An
// ampersand that starts none of the five names is copied as it is.
std::string unescapeXml(const std::string& in)
{
    static const std::pair<const char*, char> kNames[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'},
    };
    std::string out;
    for (size_t i = 0; i < in.size();) {
        bool replaced = false;
        if (in[i] == '&') {
            for (const auto& [name, c] : kNames) {
                if (in.compare(i, std::char_traits<char>::length(name), name) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(name);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += in[i++];
    }
    return out;
}

}  // namespace

namespace ExternalInterfaceNatives {

void dispatchNative(NativeCall& call)
{
    StageScriptHost* engine = StageNatives::stage(call);
    switch (call.memberIndex) {
    case kAvailable:
        call.result.setBoolean(false);
        return;
    case kInitJs:
        (void)hostAccessAllowed(engine);  // there is no page to prepare
        return;
    case kObjectId:
    case kEvalJs:
    case kCallOut:
        call.result.setNull();
        return;
    case kAddCallback: {
        // Stands for each early exit below; only a stored callback turns it into true.
        call.result.setBoolean(false);
        ScriptObject* holder = nativeThisObject(call);
        if (!holder || call.argc < 2 || !hostAccessAllowed(engine))
            return;
        const std::string name = text(call, call.args[0]);
        ScriptObject* function = call.host->toObject(call.args[1]);
        if (!name.empty() && function)
            call.result.setBoolean(addCallback(call, engine, holder, name, function));
        return;
    }
    case kEscapeXml:
    case kUnescapeXml:
    case kJsQuoteString: {
        call.result.setNull();
        if (call.argc < 1)
            return;
        const std::string in = text(call, call.args[0]);
        std::string out;
        if (call.memberIndex == kEscapeXml) {
            out = escapeXml(in);
        } else if (call.memberIndex == kUnescapeXml) {
            out = unescapeXml(in);
        } else {
            for (char c : in) {
                if (c == '"')
                    out += '\\';
                out += c;
            }
        }
        // An empty output leaves the null set above, so an empty argument gives null, not an empty
        // string.
        if (!out.empty())
            call.setResultText(out.c_str());
        return;
    }
    default:
        return;
    }
}

}  // namespace ExternalInterfaceNatives

}  // namespace vx
