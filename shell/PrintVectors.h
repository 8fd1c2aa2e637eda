#pragma once
// A frame printed as vectors: the outlines of every shape the clip shows go to the printer
// as paths (lines and cubic curves) filled or stroked with solid colours, so the printer
// draws them at its own resolution. Gradient and bitmap fills are rendered off screen by
// the player and shown inside their outlines; masks and clip layers clip with their
// outlines; text, video and pictures held by clips are rendered off screen over their own
// areas. Printed objects are opaque.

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
// (and nothing drawn) when something it shows has no vector form: filters, blend modes
// that mix with what lies below, scroll rectangles, cache backgrounds, scaling grids,
// lines filled with gradients or bitmaps, and text or pictures used as masks (the page is
// then printed as a picture).
bool printFrame(CorePlayer& core, platform::PrintDocument& document, const DisplayObject& object,
                const Rect& bounds, double scale);

}  // namespace PrintVectors

}  // namespace vx
