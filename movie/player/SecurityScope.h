#pragma once
// Makes a security context the player's current one for a stretch of code and gives the
// previous current and secondary contexts back when it ends.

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
    // A movie is going: the contexts this scope (and every scope entered before it) will
    // restore take the lasting equal instead of the movie's own context.
    void movieGoing(const SecurityContext* own, SecurityContext* lasting);
    // Whether this scope or one entered before it will restore the context.
    bool restores(const SecurityContext* context) const;

private:
    CorePlayer* m_player = nullptr;
    SecurityContext* m_savedCurrent = nullptr;
    SecurityContext* m_savedSecondary = nullptr;
    SecurityScope* m_outer = nullptr;  // the scope entered before this one, still entered
};

}  // namespace vx
