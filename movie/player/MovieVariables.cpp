#include "movie/player/MovieVariables.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"

namespace vx {

namespace {
UrlVariablesDecoder g_decoder = nullptr;
}  // namespace

void setUrlVariablesDecoder(UrlVariablesDecoder decoder)
{
    g_decoder = decoder;
}

void MoviePlayer::decodeUrlVariables()
{
    CorePlayer* player = core();
    if (!g_decoder || !player)
        return;
    // Everything after the first '?' (nothing when it ends there).
    const size_t query = m_url.find('?');
    if (query != std::string::npos && query + 1 < m_url.size())
        g_decoder(*player, *this, m_url.c_str() + query + 1, player->host().queryStringDecodeFlag());
    // The host's parameters are the root movie's alone, given once.
    if (this == player->level0()) {
        if (const char* parameters = player->host().hostParameters()) {
            if (*parameters)
                g_decoder(*player, *this, parameters, player->host().hostParametersDecodeFlag());
            player->host().releaseHostParameters();
        }
    }
}

}  // namespace vx
