#include "script/SecurityNatives.h"

#include "movie/records/SecurityContext.h"
#include "runtime/CString.h"
#include "script/NativeRegistry.h"

#include <string>
#include <vector>

namespace vx {

namespace SystemSecurity {

namespace {

// An argument's text, or false when it is missing or cannot be made.
bool argumentText(NativeCall& call, int32_t i, std::string& out)
{
    if (!call.hasArg(i))
        return false;
    char* text = call.toText(call.arg(i));
    if (!text)
        return false;
    out = text;
    textFree(text);
    return true;
}

}  // namespace

void dispatchNative(NativeCall& call)
{
    SecurityServices* sandbox = call.services ? call.services->securityServices() : nullptr;
    SecurityContext* context = call.services ? call.services->runningSecurityContext() : nullptr;
    switch (call.memberIndex) {
    case 0:
    case 1: {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < call.argc; ++i) {
            std::string text;
            if (argumentText(call, i, text))
                texts.push_back(text);
        }
        bool any = !texts.empty();
        // The domains are allowed for the secondary context: a copy's own code of an
        // older movie allows them for the code that entered it.
        if (sandbox)
            any = sandbox->allowDomain(call.services->effectiveSecurityContext(), texts, call.memberIndex == 1);
        call.result.setBoolean(any);
        break;
    }
    case 2: {
        std::string url;
        if (!argumentText(call, 0, url))
            break;
        if (url.find(':') == std::string::npos)
            url = "http://" + url;
        // Kept for the secondary context: what that code may request.
        if (sandbox)
            sandbox->addPolicyFile(url, call.services->effectiveSecurityContext());
        call.result.setBoolean(true);
        break;
    }
    case 3: {
        // chooseLocalQvmPath (kind, initial path): the host's dialogs, for trusted code only.
        if (!sandbox || !context || !context->isTrusted() || call.argc < 1)
            break;
        const int32_t kind = call.arg(0).toInteger(call.host);
        std::string initial;
        const bool hasInitial = argumentText(call, 1, initial);
        std::vector<std::string> chosen;
        if (!sandbox->chooseLocalPath(context, kind, hasInitial ? initial.c_str() : nullptr, chosen))
            break;
        if (kind == 0) {
            // The folder as a text.
            call.setResultText(chosen.front().c_str());
            break;
        }
        // The files as an array of full paths.
        call.result.setNewArray(call.host);
        ScriptObject* list = call.result.object();
        for (const std::string& path : chosen) {
            ScriptValue text;
            text.setStringVersioned(call.host, path.c_str(), call.version());
            if (list)
                list->push(text, 0);
        }
        break;
    }
    case 4: {
        std::string url;
        if (!sandbox || !context || !context->isTrusted() || !argumentText(call, 0, url))
            break;
        call.setResultText(sandbox->escapeDomain(url.c_str()).c_str());
        break;
    }
    case 5:
        if (context)
            call.setResultText(sandboxTypeName(context->sandboxType()));
        break;
    default:
        break;
    }
}

}  // namespace SystemSecurity

}  // namespace vx
