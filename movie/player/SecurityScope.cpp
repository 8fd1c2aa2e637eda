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
    m_outer = player->innermostSecurityScope();
    player->setInnermostSecurityScope(this);
    player->setCurrentSecurityContext(context);
    player->setSecondarySecurityContext(secondary);
}

void SecurityScope::leave()
{
    if (!m_player)
        return;
    m_player->setCurrentSecurityContext(m_savedCurrent);
    m_player->setSecondarySecurityContext(m_savedSecondary);
    // Scopes leave in the reverse order of entering, but one kept in a record may go later.
    for (SecurityScope** link = m_player->innermostSecurityScopeSlot(); *link; link = &(*link)->m_outer)
        if (*link == this) {
            *link = m_outer;
            break;
        }
    m_outer = nullptr;
    m_player = nullptr;
}

void SecurityScope::movieGoing(const SecurityContext* own, SecurityContext* lasting)
{
    for (SecurityScope* scope = this; scope; scope = scope->m_outer) {
        if (scope->m_savedCurrent == own)
            scope->m_savedCurrent = lasting;
        if (scope->m_savedSecondary == own)
            scope->m_savedSecondary = lasting;
    }
}

bool SecurityScope::restores(const SecurityContext* context) const
{
    for (const SecurityScope* scope = this; scope; scope = scope->m_outer)
        if (scope->m_savedCurrent == context || scope->m_savedSecondary == context)
            return true;
    return false;
}

}  // namespace vx
