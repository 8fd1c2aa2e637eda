#include "media/sound/MediaRegistry.h"

#include <algorithm>

namespace vx {

void MediaRegistry::addStreamPlayer(ListedStreamPlayer* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamPlayers.insert(m_streamPlayers.begin(), player);
}

void MediaRegistry::removeStreamPlayer(ListedStreamPlayer* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamPlayers.erase(std::remove(m_streamPlayers.begin(), m_streamPlayers.end(), player), m_streamPlayers.end());
}

bool MediaRegistry::allStreamPlayersEnded()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::all_of(m_streamPlayers.begin(), m_streamPlayers.end(),
                       [](ListedStreamPlayer* p) { return p->hasEnded(); });
}

size_t MediaRegistry::streamPlayerCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamPlayers.size();
}

}  // namespace vx
