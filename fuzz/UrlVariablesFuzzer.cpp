// Loaded variables come from any file or server, and movies ask for any URL: the variable
// decoding, the URL forms of the request queue and the sandbox's request rule must take any
// bytes without reading outside them or looping.
#include "movie/player/UrlQueue.h"
#include "net/Sandbox.h"
#include "net/SandboxLoads.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t pairs = 0;
    for (int32_t version : {5, 8})
        vx::decodeUrlVariables(bytes, size, version, false, true,
                               [&](const std::string& name, const std::string& value) { pairs += name.size() + value.size(); });

    std::string text(bytes, size);
    for (char& c : text)
        if (c == 0) c = ' ';
    int32_t level = 0;
    vx::parseLevelName(text.c_str(), level);
    bool keep = false;
    vx::splitLocalUrl(text.c_str(), keep);
    vx::isScriptUrl(text.c_str());
    vx::isMailtoUrl(text.c_str());
    vx::hasNoPathAfterScheme(text.c_str());

    vx::SecurityManager sandbox(nullptr, nullptr);
    for (const char* requester : {"file:///home/u/a.qvm", "http://www.example.com/a.qvm"}) {
        vx::SecurityContext context;
        context.url = requester;
        context.version = 8;
        sandbox.assignMovieContext(context);
        sandbox.mayRequestUrl(text.c_str(), &context, 0x80);
        vx::SecurityContext target;
        target.url = text;
        target.version = 6;
        sandbox.assignMovieContext(target);
        sandbox.canAccess(&context, &target, false);
    }
    std::vector<std::string> allowed{text};
    vx::SecurityContext own;
    own.url = "http://www.example.com/b.qvm";
    own.version = 6;
    sandbox.assignMovieContext(own);
    sandbox.allowDomain(&own, allowed, false);
    vx::SecurityManager::escapeDomainText(text.c_str());
    return pairs > size * 4 ? 1 : 0;
}
