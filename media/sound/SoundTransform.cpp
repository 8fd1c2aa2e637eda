#include "media/sound/SoundTransform.h"

#include "media/sound/SoundFormat.h"

namespace vx {

namespace {

// Products of script-supplied percentages are 32-bit on the wire of the mixer: compute
// wide and keep the low 32 bits.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int16_t clamp16(__int128 v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

}  // namespace

SoundTransform SoundTransform::combine(const SoundTransform& inner, const SoundTransform& outer)
{
    SoundTransform r;
    r.volume = wrap32(int64_t{inner.volume} * outer.volume / 100);
    r.ll = wrap32((int64_t{outer.ll} * inner.ll + int64_t{outer.rl} * inner.lr) / 100);
    r.rl = wrap32((int64_t{outer.ll} * inner.rl + int64_t{outer.rl} * inner.rr) / 100);
    r.lr = wrap32((int64_t{outer.lr} * inner.ll + int64_t{outer.rr} * inner.lr) / 100);
    r.rr = wrap32((int64_t{outer.lr} * inner.rl + int64_t{outer.rr} * inner.rr) / 100);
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
