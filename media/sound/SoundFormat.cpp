/*
 * Looks up a sampling rate by the index's low two bits.
 */
#include "media/sound/SoundFormat.h"

namespace vx {

uint32_t soundIndexRate(uint32_t rateIndex)
{
    static constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    return kRates[rateIndex & 3];
}

}  // namespace vx
