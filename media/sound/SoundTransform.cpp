#include "media/sound/SoundTransform.h"

#include "media/sound/SoundFormat.h"

namespace vx {

namespace {

// Products of script-supplied percentages are 32-bit on the wire of the mixer: compute
// wide and keep the low 32 bits. Two products of the lowest 32-bit values add up past 64
// bits.
using Wide = __int128;
int32_t wrap32(Wide v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(v))); }

int16_t clamp16(__int128 v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

}  // namespace

SoundTransform SoundTransform::combine(const SoundTransform& inner, const SoundTransform& outer)
{
    SoundTransform r;
    r.volume = wrap32(Wide{inner.volume} * outer.volume / 100);
    r.ll = wrap32((Wide{outer.ll} * inner.ll + Wide{outer.rl} * inner.lr) / 100);
    r.rl = wrap32((Wide{outer.ll} * inner.rl + Wide{outer.rl} * inner.rr) / 100);
    r.lr = wrap32((Wide{outer.lr} * inner.ll + Wide{outer.rr} * inner.lr) / 100);
    r.rr = wrap32((Wide{outer.lr} * inner.rl + Wide{outer.rr} * inner.rr) / 100);
    return r;
}

void SoundTransform::apply(uint32_t format, uint8_t* buffer, uint32_t frames) const
{
    if (!soundIs16Bit(format) || isIdentity())
        return;
    int16_t* s = reinterpret_cast<int16_t*>(buffer);
    if (soundIsStereo(format)) {
        for (uint32_t i = 0; i < frames; ++i) {
            // Wide enough that no script-supplied percentage can overflow.
            __int128 left = s[2 * i];
            __int128 right = s[2 * i + 1];
            s[2 * i] = clamp16(volume * (rl * right + ll * left) / 10000);
            s[2 * i + 1] = clamp16(volume * (lr * left + rr * right) / 10000);
        }
    } else {
        for (uint32_t i = 0; i < frames; ++i)
            s[i] = clamp16(int64_t{volume} * s[i] / 100);
    }
}

}  // namespace vx
