#include "movie/display/PlaceRecord.h"

#include "movie/display/ClipActions.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/StageTimeline.h"

namespace vx {

void PlaceRecord::initTransforms(bool floatMatrix)
{
    matrix = Matrix::identity(floatMatrix);
    colorTransform.setIdentity();
}

PlaceRecord PlaceRecord::copying(const DisplayObject& o)
{
    PlaceRecord r;
    r.flags = kHasCharacter | kHasMatrix | kHasColorTransform | kHasName;
    r.character = o.character;
    r.depth = o.depth;
    r.matrix = o.matrix;
    r.colorTransform = o.extras().colorTransform;
    r.ratio = o.extras().ratio;
    r.hasName = true;
    r.name = o.name;
    r.clipDepth = o.extras().clipDepth;
    if (r.clipDepth)
        r.flags |= kHasClipDepth;
    // A copy carries the clip actions its source was placed with.
    if (o.ownsTimeline && o.timeline && o.stageTimeline->clipActions && !o.stageTimeline->clipActions->empty()) {
        const ClipActions& actions = *o.stageTimeline->clipActions;
        const ClipActions::Block& first = actions.blocks().back();
        r.flags |= kHasClipActions;
        r.clipActionData = first.data;
        r.clipActionLength = static_cast<int32_t>(first.records - first.data) + first.length;
        r.clipActionPosition = first.position;
        r.version = actions.version();
    }
    return r;
}

} // namespace vx
