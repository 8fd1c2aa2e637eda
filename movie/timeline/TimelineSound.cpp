#include "movie/timeline/TimelineSound.h"

#include "movie/display/DisplayObject.h"
#include "movie/timeline/Timeline.h"

namespace vx {

SoundTransform TimelineSound::combined(const Timeline& timeline,
                                       const std::function<const SoundTransform*(const Timeline&)>& ownOf,
                                       const SoundTransform& global)
{
    SoundTransform result;
    if (const DisplayObject* o = timeline.object()) {
        // The stage root has no parent and shapes nothing.
        for (; o && o->parent; o = o->parent) {
            const Timeline* clip = o->timeline;
            if (!clip || clip->object() != o)
                continue;  // not a clip of its own (a shape, a button...)
            if (const SoundTransform* own = ownOf(*clip))
                result = SoundTransform::combine(result, *own);
        }
    } else if (const SoundTransform* own = ownOf(timeline)) {
        result = *own;
    }
    return SoundTransform::combine(result, global);
}

}  // namespace vx
