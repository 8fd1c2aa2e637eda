#pragma once
// The print document over a cairo surface whose unit is the point (a PDF file, or the
// surface of a print job the desktop's print dialog made). Used inside platform/ only.

#include <functional>
#include <memory>
#include <string>

#include "platform/PrintDocument.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vx::platform {

// Takes over the surface. `finish` runs once after the surface is finished, when the
// document ends, with the number of pages printed (-1 when drawing failed): it sends the
// result on, or drops it, and answers false (with `error` set) when that failed.
std::unique_ptr<PrintDocument> createCairoDocument(cairo_surface_t* surface, const PrintPaper& paper,
                                                   std::function<bool(int32_t pages, std::string& error)> finish);

}  // namespace vx::platform
