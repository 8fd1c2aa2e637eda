/*
 * Swaps the player's current and secondary security contexts and keeps the old pair in a record
 * linked at the head of the player's list. When enter() declines, m_player stays null, and leave()
 * then restores nothing.
 */
#include "movie/player/SecurityScope.h"

#include "movie/display/Display.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/SecurityContext.h"

namespace vx {

void SecurityScope::enter(CorePlayer* player, SecurityContext* context)
{
    // A second enter would overwrite the contexts saved by the first, so an entered scope refuses
    // it.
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
    m_saved.current = current;
    m_saved.secondary = player->secondarySecurityContext();
    m_saved.outer = player->innermostSecurityScope();
    player->setInnermostSecurityScope(&m_saved);
    player->setCurrentSecurityContext(context);
    player->setSecondarySecurityContext(secondary);
}

void SecurityScope::leave()
{
    if (!m_player)
        return;
    m_player->setCurrentSecurityContext(m_saved.current);
    m_player->setSecondarySecurityContext(m_saved.secondary);
    // Scopes leave in the reverse order of entering, but one kept in a record may go later.
    for (SavedSecurityContexts** link = m_player->innermostSecurityScopeSlot(); *link; link = &(*link)->outer)
        if (*link == &m_saved) {
            *link = m_saved.outer;
            break;
        }
    // The record is cleared only after it is unlinked, because the search needs its outer link.
    // The null player makes a later leave, such as the destructor's, do nothing.
    m_saved = SavedSecurityContexts();
    m_player = nullptr;
}

}  // namespace vx
