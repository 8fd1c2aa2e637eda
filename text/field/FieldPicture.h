#pragma once

#include "render/ColorTransform.h"

#include <cstdint>
#include <vector>

namespace vx {

class EdgeAllocator;
struct TextFieldDrawRequest;

// The pixels of a device-font field drawn off screen: premultiplied 0xAARRGGBB words,
// row by row, placed at (left, top) of device space.
struct FieldPicture {
    std::vector<uint32_t> pixels;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool opaque = false;  // drawn over an opaque background: every pixel is opaque
};

// Paints a picture into the raster of a render build as a clipped fill of its rectangle,
// under the request's colour transform and clip chain.
void paintFieldPicture(const TextFieldDrawRequest& request, FieldPicture&& picture);

// The edge allocator and movie version of the request's render build (null: none).
EdgeAllocator* fieldEdgeAllocator(const TextFieldDrawRequest& request, int32_t& movieVersion);

}  // namespace vx
