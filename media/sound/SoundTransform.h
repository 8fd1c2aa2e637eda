#pragma once

// Five percentages that shape 16-bit samples: the volume, and four channel weights (ll
// and rl feed the left output from the left and right inputs, lr and rr the right).

#include <cstdint>

namespace vx {

struct SoundTransform {
    int32_t volume = 100;
    int32_t ll = 100;
    int32_t rl = 0;
    int32_t lr = 0;
    int32_t rr = 100;

    bool isIdentity() const { return volume == 100 && ll == 100 && rl == 0 && lr == 0 && rr == 100; }
    bool operator==(const SoundTransform&) const = default;

    // The transform of a sound inside `outer` whose own transform is `inner`: volumes
    // multiply, the channel weights form the product outer x inner.
    static SoundTransform combine(const SoundTransform& inner, const SoundTransform& outer);

    // Applies to 16-bit samples in place (8-bit buffers pass unchanged; nothing for the
    // identity), clamping to the 16-bit range.
    void apply(uint32_t format, uint8_t* buffer, uint32_t frames) const;
};

}  // namespace vx
