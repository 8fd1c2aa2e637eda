/*
 * Supplies the host's default answers on URLs, platform capabilities and a selected path, and the
 * wording for each kind of movie trouble. The three URL methods share one path: the absolute and
 * request forms both go through resolveUrl, so the text rule is kept in one place. Results are
 * written into objects the caller owns.
 */
#include "movie/player/HostInterface.h"

#include "platform/SystemInfo.h"
#include "runtime/String8.h"

namespace vx {

// The texts are string literals, so the caller must not free them. They start in lower case and
// have no full stop, which lets them follow other words.
const char* describeMovieTrouble(MovieTrouble trouble)
{
    switch (trouble) {
    case MovieTrouble::Truncated:
        return "the movie is truncated: its data ends before the length its header gives, so it plays only as far as "
               "its data goes";
    case MovieTrouble::CompressedDamaged:
        return "the movie's compressed data is damaged, so it plays only as far as its data could be read";
    case MovieTrouble::NoFrame:
        return "not one frame of the movie is complete: its data ends too soon";
    case MovieTrouble::Damaged:
        return "the movie is damaged: a tag in it cannot be read, so playing stopped";
    case MovieTrouble::ScriptRecursion:
        return "the movie's scripts were stopped: their calls went deeper than the recursion limit";
    case MovieTrouble::ScriptNesting:
        return "the movie's scripts were stopped: they nested deeper than the script engine allows";
    case MovieTrouble::ScriptTime:
        return "the movie's scripts were stopped: they ran longer than the script time limit";
    case MovieTrouble::ScriptPrototypes:
        return "the movie's scripts were stopped: a prototype chain is too long or loops";
    // Leaves the switch for the general text at the end, which also serves a value that matches no
    // case.
    case MovieTrouble::ScriptLimit:
        break;
    case MovieTrouble::RootNotLoaded:
        return "the server cannot be reached or did not send it";
    case MovieTrouble::RootNotAMovie:
        return "what the server sent is not a movie";
    }
    return "the movie's scripts were stopped by a limit of the script engine";
}

// Without a loader the core keeps a URL text as it was given.
void HostInterface::resolveUrl(String8& out, const char* text)
{
    // A null text gives an empty string, so whatever out held before is replaced in either case.
    out.assign(text ? text : "");
}

void HostInterface::resolveUrlOrAbsolute(String8& out, const char* text)
{
    resolveUrl(out, text);
}

String8& HostInterface::resolveRequestUrl(String8& out, const char* text)
{
    resolveUrl(out, text);
    // This is the caller's own object, so the reference lasts only as long as that does.
    return out;
}

void HostInterface::platformCapabilities(PlatformCapabilities& out, int32_t movieVersion)
{
    out.manufacturer = "Kestravoni Linux";
    Rect view;
    getClientRect(view);
    // With an empty view the width and height keep the values the caller passed in. Otherwise they
    // are differences of the edges: xmin 100 and xmax 740 give a width of 640.
    if (!view.isEmpty()) {
        out.screenWidth = view.xmax - view.xmin;
        out.screenHeight = view.ymax - view.ymin;
    }
    out.os = operatingSystemName();
    out.language = userLanguageCode(movieVersion);
}

} // namespace vx

namespace vx {

void HostInterface::takeSelectedPath(String8& out) { out.assign(""); }

}  // namespace vx
