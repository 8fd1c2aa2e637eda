#pragma once

// The script object of a movie clip: a script object that knows its timeline. Values of
// clips hold its clip reference, so a clip that goes away leaves values that resolve to
// nothing (or to the clip now found under the same path).

#include "script/ScriptObject.h"

namespace vx {

class ClipObject : public ScriptObject {
public:
    // A clip object with room for 4 slots; null when memory is exhausted.
    static ClipObject* create(GC* gc, Timeline* timeline);
    // The timeline forgets its object first (unless a sweep is finalizing both).
    ~ClipObject() override;

    Timeline* clip() const override { return m_timeline; }
    void setTimeline(Timeline* timeline);

private:
    ClipObject() = default;
    Timeline* m_timeline = nullptr;
};

}  // namespace vx
