#pragma once

// A timeline as the mixer sees it: the clip's own sound transform and the transform its
// sounds are played with, that of the clip combined with those of the clips around it
// (the stage root excluded) and last with the player's global one.
//
// The mixer reads the combined transform on its own thread under the sound lock; the UI
// thread works it out (walking the display tree, which only it may touch) and stores it
// under the same lock whenever a transform changes or the timeline first shapes a sound.

#include "media/sound/SoundHost.h"

#include <functional>

namespace vx {

class Timeline;

class TimelineSound final : public SoundTimeline {
public:
    explicit TimelineSound(const Timeline& timeline) : m_timeline(timeline) {}

    const Timeline& timeline() const { return m_timeline; }

    // The clip's own transform (identity at first).
    SoundTransform transform;

    // The transform the mixer applies. Read under the sound lock.
    SoundTransform effectiveSoundTransform() const override { return m_effective; }
    // Stores what combined() gave. Call under the sound lock.
    void setEffective(const SoundTransform& t) { m_effective = t; }

    // The transform of sounds shaped by `timeline`: from its display object up through
    // its parents (the stage root excluded) every enclosing clip's own transform, inner
    // first, each outer one after; a timeline without a display object uses its own;
    // last the global one. `ownOf` gives a timeline's own transform (null: identity).
    // UI thread only.
    static SoundTransform combined(const Timeline& timeline,
                                   const std::function<const SoundTransform*(const Timeline&)>& ownOf,
                                   const SoundTransform& global);

private:
    const Timeline& m_timeline;
    SoundTransform m_effective;
};

}  // namespace vx
