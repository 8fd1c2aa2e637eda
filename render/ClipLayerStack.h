#pragma once

#include "render/ColorTables.h"

#include <cstdint>

namespace vx {

// The nesting of blend-mode groups (and their colour transforms) that a colour source
// is painted inside. Owned by the source; transform records are owned by the stack.
struct ClipLayerStack {
    static constexpr int kMaxLayers = 24;

    uint8_t count = 0;
    uint8_t cursor = 0; // layer for table lookup; bit 7: iterate from it upward
    uint16_t ids[kMaxLayers] = {};
    uint8_t modes[kMaxLayers] = {};
    ColorTransformRecord* transforms[kMaxLayers] = {};

    ClipLayerStack() = default;
    ClipLayerStack(const ClipLayerStack&) = delete;
    ClipLayerStack& operator=(const ClipLayerStack&) = delete;
    ~ClipLayerStack() { clear(); }

    // Copies count, cursor, ids and modes and each layer's transform (without tables).
    // Returns false when a transform record could not be made; that layer then has none.
    bool assign(const ClipLayerStack& other);
    // Gives layer k a copy of a transform, or none for null.
    bool setTransform(int k, const ColorTransform* transform);
    // Layer k's record becomes the identity without tables (made when missing).
    bool resetTransform(int k);
    void freeTransform(int k);
    void clear();
    // Clears the slots only, for records handed to another owner.
    void forgetTransforms();

    // Layer k's tables, built on first use; false when the layer has no record or the
    // record is the identity.
    bool buildTables(int k);
    // The tables to apply for a source inside the stack; see the cursor. With an
    // iteration counter, each call returns the next layer's tables from the cursor
    // upward (null when none is left).
    const ColorTables* nextTables(int* counter);
};

} // namespace vx
