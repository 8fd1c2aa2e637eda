#pragma once
// The capability record that describes the player to scripts (System.capabilities) and,
// as a query string, to servers.

#include <array>
#include <string>

#include "movie/player/HostInterface.h"

namespace vx {

class CorePlayer;

struct CapabilityRecord {
    struct Flag {
        const char* name;   // the member of System.capabilities
        const char* key;    // the key of the query string
        bool value;
    };

    std::string version;
    std::string playerType = "StandAlone";
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool windowlessDisable = false;
    PlatformCapabilities platform;

    // The twelve constant answers, in record order.
    static const std::array<Flag, 12>& flags();

    // The record of a player: its version text, the administrator's switches and the
    // host's machine part for the root movie's version.
    static CapabilityRecord forPlayer(CorePlayer& core);

    // "A=t&SA=t&...&V=...&M=...&R=WxH&...&PT=StandAlone&AVD=f&LFD=f&WD=f", spaces written
    // %20 and commas of the version %2C.
    std::string queryString() const;
};

}  // namespace vx
