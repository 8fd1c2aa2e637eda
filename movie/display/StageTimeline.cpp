/*
 * Takes a timeline's version from its movie context.
 */
#include "movie/display/StageTimeline.h"

#include "movie/records/MovieContext.h"

namespace vx {

StageTimeline::~StageTimeline() = default;

int32_t StageTimeline::version() const
{
    // Without a movie context, callers get 8.
    return m_movieContext ? m_movieContext->movieVersion() : 8;
}

} // namespace vx
