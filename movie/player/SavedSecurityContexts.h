#pragma once
// The contexts an entered SecurityScope gives back when it ends, linked to those of the
// scope entered before it: the player keeps the innermost, so a movie that goes can have
// every scope still entered give back its lasting context instead of its own.

namespace vx {

struct SecurityContext;

struct SavedSecurityContexts {
    SecurityContext* current = nullptr;
    SecurityContext* secondary = nullptr;
    SavedSecurityContexts* outer = nullptr;  // of the scope entered before, still entered

    // Whether these or those of a scope entered before will restore the context.
    bool restores(const SecurityContext* context) const
    {
        for (const SavedSecurityContexts* s = this; s; s = s->outer)
            if (s->current == context || s->secondary == context)
                return true;
        return false;
    }
    // A movie is going: its own context, wherever it is to be restored, becomes the
    // lasting equal.
    void movieGoing(const SecurityContext* own, SecurityContext* lasting)
    {
        for (SavedSecurityContexts* s = this; s; s = s->outer) {
            if (s->current == own)
                s->current = lasting;
            if (s->secondary == own)
                s->secondary = lasting;
        }
    }
};

}  // namespace vx
