#include "platform/GtkSurfaceBlit.h"

#include "platform/WindowSystemBlit.h"

#include <cairo.h>

#include <vector>

namespace vx {

bool paintSurfacePixels(cairo_t* cr, const SurfacePixels& pixels, const ClientRect& asked)
{
    ClientRect r = clipToPixels(pixels, asked);
    if (!cr || r.width == 0)
        return false;
    cairo_surface_t* image;
    // Converted rows go to a buffer kept per thread: a fresh frame-sized allocation would
    // cost more in page faults than the conversion itself.
    thread_local std::vector<uint32_t> scratch;
    double originX = 0;
    // Rows that run backwards in memory (a bottom-up surface) are laid over directly only
    // for a picture in memory: a window's upload of a small image refuses them and aborts.
    const bool imageTarget = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    if (pixels.layout == SurfacePixels::Layout::Xrgb32 && pixels.stride % 4 == 0 && (!pixels.bottomUp || imageTarget)) {
        // The rows rect.y .. rect.y + height - 1 of the picture, straight from memory.
        const uint8_t* first = pixelRow(pixels, r.y);
        int stride = pixels.bottomUp ? -pixels.stride : pixels.stride;
        image = cairo_image_surface_create_for_data(const_cast<uint8_t*>(first), CAIRO_FORMAT_RGB24, pixels.width,
                                                    r.height, stride);
    } else {
        size_t needed = size_t(r.width) * size_t(r.height);
        if (scratch.size() < needed)
            scratch.resize(needed);
        uint32_t* converted = scratch.data();
        for (int32_t y = 0; y < r.height; ++y)
            convertRowToXrgb32(pixels, pixelRow(pixels, r.y + y), r.x, r.width, &converted[size_t(y) * r.width]);
        image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(converted),
                                                    CAIRO_FORMAT_RGB24, r.width, r.height, r.width * 4);
        originX = r.x;
    }
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, originX, r.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    return true;
}

bool blitToImage(const SurfacePixels& pixels, const ClientRect& rect, uint8_t* dst, int32_t dstWidth,
                 int32_t dstHeight, int32_t dstStride)
{
    cairo_surface_t* target = cairo_image_surface_create_for_data(dst, CAIRO_FORMAT_RGB24, dstWidth, dstHeight, dstStride);
    cairo_t* cr = cairo_create(target);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && paintSurfacePixels(cr, pixels, rect);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return ok;
}

}  // namespace vx
