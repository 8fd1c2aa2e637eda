#include "movie/player/SecurityScope.h"

#include "movie/display/Display.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/SecurityContext.h"

namespace vx {

void SecurityScope::enter(CorePlayer* player, SecurityContext* context)
{
    if (m_player || !player || !context)
        return;
    SecurityContext* current = player->currentSecurityContext();
    if (context == current || (context->content && current))
        return;
    SecurityContext* secondary = context;
    if (context->copy && current && !player->display().topRunner() && current->domain == context->domain) {
        if (current->version > 6)
            return;
        secondary = current;
    }
    m_player = player;
    m_savedCurrent = current;
    m_savedSecondary = player->secondarySecurityContext();
    player->setCurrentSecurityContext(context);
    player->setSecondarySecurityContext(secondary);
}

void SecurityScope::leave()
{
    if (!m_player)
        return;
    m_player->setCurrentSecurityContext(m_savedCurrent);
    m_player->setSecondarySecurityContext(m_savedSecondary);
    m_player = nullptr;
}

}  // namespace vx
