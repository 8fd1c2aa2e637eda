/*
 * Collects what the player can say about itself and turns it into query text. forPlayer fills a
 * record from the version text, the shared switches and the host's machine data; queryString then
 * joins that record with the constant flags. The order of the appends is the order of the query,
 * flags first and switches last.
 */
#include "script/Capabilities.h"

#include "movie/player/CorePlayer.h"

namespace vx {

namespace {

// With commas set, "A 1,2" becomes "A%201%2C2"; without it the comma stays.
std::string escaped(const std::string& text, bool commas)
{
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else if (commas && c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

const char* yesNo(bool on) { return on ? "t" : "f"; }

}  // namespace

// queryString walks this table in order, so moving a row reorders the query.
const std::array<CapabilityRecord::Flag, 12>& CapabilityRecord::flags()
{
    static const std::array<Flag, 12> kFlags = {{
        {"hasAudio", "A", true},
        {"hasStreamingAudio", "SA", true},
        {"hasStreamingVideo", "SV", true},
        {"hasEmbeddedVideo", "EV", true},
        {"hasMP3", "MP3", true},
        {"hasAudioEncoder", "AE", true},
        {"hasVideoEncoder", "VE", true},
        {"hasAccessibility", "ACC", false},
        {"hasPrinting", "PR", true},
        {"hasScreenPlayback", "SP", true},
        {"hasScreenBroadcast", "SB", false},
        {"isDebugger", "DEB", false},
    }};
    return kFlags;
}

CapabilityRecord CapabilityRecord::forPlayer(CorePlayer& core)
{
    CapabilityRecord r;
    r.version = CorePlayer::kVersionText;
    if (SharedPlayerState* shared = core.globals())
        shared->capabilitySwitches(r.avHardwareDisable, r.localFileReadDisable, r.windowlessDisable);
    MoviePlayer* root = core.level0();
    // Until the root movie's header is parsed its version and frame cannot be used, so version 8
    // is assumed and the host's screen size is left as it is.
    const bool known = root && root->intake().headerParsed();
    core.host().platformCapabilities(r.platform, known ? root->movieVersion() : 8);
    // Without a view or a screen the movie's own size stands for the screen.
    if ((r.platform.screenWidth <= 0 || r.platform.screenHeight <= 0) && known) {
        // One missing dimension replaces both. Frame coordinates count twentieths of a pixel: a
        // width of 11000 becomes 550.
        const Rect frame = root->intake().frameRect();
        r.platform.screenWidth = (frame.xmax - frame.xmin) / 20;
        r.platform.screenHeight = (frame.ymax - frame.ymin) / 20;
    }
    return r;
}

std::string CapabilityRecord::queryString() const
{
    std::string s;
    for (const Flag& f : flags()) {
        if (!s.empty())
            s += '&';
        s += f.key;
        s += '=';
        s += yesNo(f.value);
    }
    s += "&V=" + escaped(version, true);
    const PlatformCapabilities& p = platform;
    const std::string machine = "&M=" + p.manufacturer + "&R=" + std::to_string(p.screenWidth) + "x" +
                                std::to_string(p.screenHeight) + "&DP=" + std::to_string(p.screenDpi) +
                                "&COL=" + p.screenColor + "&AR=1.0&OS=" + p.os + "&L=" + p.language +
                                "&IME=" + yesNo(p.hasIme);
    // The joined text can be escaped in one go, since the keys and separators hold no spaces and
    // only the values change.
    s += escaped(machine, false);
    s += "&PT=" + playerType;
    s += std::string("&AVD=") + yesNo(avHardwareDisable) + "&LFD=" + yesNo(localFileReadDisable) +
         "&WD=" + yesNo(windowlessDisable);
    return s;
}

}  // namespace vx
