#pragma once
// A frame printed as vectors: the outlines of every shape the clip shows go to the printer
// as paths (lines and cubic curves) filled or stroked with solid colours, so the printer
// draws them at its own resolution. Printed objects are opaque.

#include "runtime/Geometry.h"

namespace vx {

class CorePlayer;
class DisplayObject;
namespace platform {
class PrintDocument;
}

namespace PrintVectors {

// Draws the object and its subtree onto the open page: `bounds` (twips of the object's
// parent) lands on the page's origin and twips scale by `scale` to device pixels. False
// (and nothing drawn) when something it shows cannot be drawn as solid paths: only shapes
// and drawings with solid fills and lines, in clips without masks, blend modes, filters,
// caches, scroll rectangles or scaling grids, can (text, pictures, gradients, video and
// the rest are printed as a picture).
bool printFrame(CorePlayer& core, platform::PrintDocument& document, const DisplayObject& object,
                const Rect& bounds, double scale);

}  // namespace PrintVectors

}  // namespace vx
