#include "movie/player/PlayerServices.h"

namespace vx {

void reportRefusal(StageServices& services, const std::string& url, const char* why)
{
    // The classes that report refusals to the movie (onData, onLoadError) are not built:
    // the player's trace shows them.
    services.trace(("Load of " + url + " refused: " + why).c_str());
}

} // namespace vx
