#pragma once
// Makes a security context the player's current one for a stretch of code and gives the
// previous current and secondary contexts back when it ends.

#include "movie/player/SavedSecurityContexts.h"

namespace vx {

class CorePlayer;
struct SecurityContext;

class SecurityScope {
public:
    SecurityScope() = default;
    SecurityScope(CorePlayer* player, SecurityContext* context) { enter(player, context); }
    ~SecurityScope() { leave(); }
    SecurityScope(const SecurityScope&) = delete;
    SecurityScope& operator=(const SecurityScope&) = delete;

    // Nothing for a null context, a context already current, or a content context while
    // another is current. A copy entered between script threads from code of the same
    // effective domain keeps that code as the secondary context before version 7, and
    // changes nothing from version 7 on. Otherwise the context becomes current and
    // secondary. A scope enters once.
    void enter(CorePlayer* player, SecurityContext* context);
    void leave();
    bool entered() const { return m_player != nullptr; }

private:
    CorePlayer* m_player = nullptr;
    SavedSecurityContexts m_saved;  // linked into the player's list while entered
};

}  // namespace vx
