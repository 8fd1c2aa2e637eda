#pragma once

#include <cstdint>

namespace vx {

// The stops of a gradient as a movie or a script gives them. Colours are not
// premultiplied. At most 16 stops are used; `count` may claim more when it comes
// from outside, so every reader limits it.
struct GradientRecord {
    static constexpr int kMaxStops = 16;

    struct Colour {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        uint8_t alpha = 0;
        friend bool operator==(const Colour&, const Colour&) = default;
    };

    uint8_t count = 0;
    uint8_t ratios[kMaxStops] = {};
    Colour colours[kMaxStops] = {};

    // The number of stops actually used (0..16).
    int usedCount() const { return count > kMaxStops ? kMaxStops : count; }
};

} // namespace vx
