/*
 * Fills placement parameters either from an object already on the display list or from the bytes
 * of a place tag. In both cases flags tells which optional fields were given, so a field's value
 * means little without its bit. The tag reader consumes its fields strictly in stream order.
 */
#include "movie/display/PlaceRecord.h"

#include "movie/display/ClipActions.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/StageTimeline.h"
#include "movie/records/StreamReader.h"

#include <algorithm>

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
    // A clip depth of 0 means the object clips nothing, so the flag stays off.
    if (r.clipDepth)
        r.flags |= kHasClipDepth;
    // A copy carries the clip actions its source was placed with.
    if (o.ownsTimeline && o.timeline && o.stageTimeline->clipActions && !o.stageTimeline->clipActions->empty()) {
        const ClipActions& actions = *o.stageTimeline->clipActions;
        const ClipActions::Block& first = actions.blocks().back();
        r.flags |= kHasClipActions;
        // Only the pointer is stored, so the source's action bytes must outlive this record. The
        // length covers the bytes from data to records plus the block's own length: 10 and 30 give
        // 40.
        r.clipActionData = first.data;
        r.clipActionLength = static_cast<int32_t>(first.records - first.data) + first.length;
        r.clipActionPosition = first.position;
        r.version = actions.version();
    }
    return r;
}

int32_t PlaceRecord::readPlaceFields(StreamReader& r, bool extendedFlags)
{
    // Only the transforms are reset here; other fields whose flags are off keep their earlier
    // values.
    initTransforms(false);
    flags = r.takeU8();
    if (extendedFlags)
        flags |= static_cast<uint32_t>(r.takeU8()) << 8;
    depth = r.takeU16();
    // An id is 16 bits wide, so -1 cannot collide with one. The record's character pointer is left
    // for the caller to set.
    const int32_t characterId = (flags & kHasCharacter) ? r.takeU16() : -1;
    if (flags & kHasMatrix)
        r.readMatrix(matrix);
    if (flags & kHasColorTransform)
        r.readColorTransform(colorTransform, true);
    if (flags & kHasRatio)
        ratio = r.takeU16();
    if (flags & kHasName) {
        if (const char* text = r.readCString()) {
            const char* end = reinterpret_cast<const char*>(r.data + std::max(r.tagEnd(), 0));
            // The search for the terminator stops at the tag's end, so a name never takes in bytes
            // of the next tag.
            name.assign(text, text < end ? std::find(text, end, '\0') : text);
        }
        hasName = true;
    }
    if (flags & kHasClipDepth)
        clipDepth = r.takeU16();
    return characterId;
}

} // namespace vx
