#include "movie/HostInterface.h"

#include "runtime/String8.h"

namespace vx {

// Without a loader the core keeps a URL text as it was given.
void HostInterface::resolveUrl(String8& out, const char* text)
{
    out.assign(text ? text : "");
}

void HostInterface::resolveUrlOrAbsolute(String8& out, const char* text)
{
    resolveUrl(out, text);
}

String8& HostInterface::resolveRequestUrl(String8& out, const char* text)
{
    resolveUrl(out, text);
    return out;
}

} // namespace vx
