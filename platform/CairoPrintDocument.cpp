/*
 * Draws printed pages through one cairo context, whose surface is a PDF file, a picture in memory
 * or one handed in by the caller. startPage sets up a transform in which callers draw in device
 * pixels from the printable corner; endPage undoes it, emits the page and, for pictures, passes
 * the pixels to a callback. Drawing calls outside an open page or after a failure do nothing.
 * endDocument closes the surface before it runs the finish callback, which for a PDF moves the
 * file into place, and the destructor calls it too, so a dropped document is still finished.
 */
#include "platform/CairoPrintDocument.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/DeviceFonts.h"

namespace vx::platform {

// Converts points to whole pixels, rounding to nearest: 595 pt at 300 dpi is 2479.17, so 2479. A
// dpi that is zero, negative, infinite or NaN becomes 72, and margins wider than the paper give a
// printable size of 0.
void PrintDocument::setMeasurements(const PrintPaper& paper)
{
    const double dpi = paper.dpi > 0 && std::isfinite(paper.dpi) ? paper.dpi : 72.0;
    auto pixels = [dpi](double points) { return int32_t(std::max(0.0, std::floor(points * dpi / 72.0 + 0.5))); };
    m_dpiX = m_dpiY = dpi;
    m_paperWidth = pixels(paper.widthPt);
    m_paperHeight = pixels(paper.heightPt);
    m_printableWidth = pixels(paper.widthPt - paper.marginLeftPt - paper.marginRightPt);
    m_printableHeight = pixels(paper.heightPt - paper.marginTopPt - paper.marginBottomPt);
}

namespace {

// Takes the color as 0xRRGGBB; the top byte is ignored and the paint is opaque.
void setColor(cairo_t* cr, uint32_t rgb)
{
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

// Owns the surface from construction on: endDocument releases it even when the constructor found
// it in error.
class CairoPrintDocument final : public PrintDocument {
public:
    CairoPrintDocument(cairo_surface_t* surface, const PrintPaper& paper,
                       std::function<bool(int32_t, std::string&)> finish, PagePicture pageDone = nullptr)
        : m_surface(surface), m_paper(paper), m_finish(std::move(finish)), m_pageDone(std::move(pageDone))
    {
        // The measurements come first because the picture scale below depends on the resolution.
        setMeasurements(paper);
        m_cr = cairo_create(surface);
        // Cairo reports creation errors through a status rather than a null pointer, so both
        // objects are asked.
        m_failed = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_status(m_cr) != CAIRO_STATUS_SUCCESS;
        // A picture's unit is its pixel, not the point.
        if (m_pageDone)
            cairo_scale(m_cr, dpiX() / 72.0, dpiY() / 72.0);
    }

    ~CairoPrintDocument() override
    {
        std::string ignored;
        // The class is final, so this virtual call in the destructor reaches the right function.
        // After an explicit endDocument it does nothing more.
        endDocument(ignored);
    }

    bool failed() const { return m_failed; }

    bool startPage() override
    {
        if (m_failed || !m_cr)
            return false;
        if (m_pageOpen)
            endPage();
        // Paired with the restore in endPage, so clips and transforms set on one page do not reach
        // the next.
        cairo_save(m_cr);
        if (m_pageDone) {
            // A picture document reuses one image for its pages, so the previous page has to be
            // wiped to transparent first.
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(m_cr);
            cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        }
        // Device pixels from the printable area's corner.
        cairo_translate(m_cr, m_paper.marginLeftPt, m_paper.marginTopPt);
        // The margin shift above is in points, so it must precede this scale. For pictures the
        // scale cancels the one from the constructor: at 144 dpi a 36 pt margin is 72 image
        // pixels, and one unit is then one pixel.
        cairo_scale(m_cr, 72.0 / dpiX(), 72.0 / dpiY());
        // The current path is not covered by save and restore, so leftovers are dropped here.
        cairo_new_path(m_cr);
        m_pageOpen = true;
        return true;
    }

    bool endPage() override
    {
        if (!m_pageOpen || !m_cr)
            return false;
        // Cleared before anything can fail, so endDocument does not end the same page twice.
        m_pageOpen = false;
        // Pops a single level, so the caller's save and restore calls must balance within the
        // page.
        cairo_restore(m_cr);
        if (m_pageDone && cairo_status(m_cr) == CAIRO_STATUS_SUCCESS) {
            // Pending drawing must be flushed before the memory is read. The callback gets the
            // image's own pixels with the stride in bytes; the next page overwrites them, so it
            // must copy what it keeps.
            cairo_surface_flush(m_surface);
            m_pageDone(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(m_surface)),
                       cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface),
                       cairo_image_surface_get_stride(m_surface));
        }
        // A page is counted only when the context is still without error afterwards; m_failed is
        // never reset, so one bad page fails the document.
        cairo_show_page(m_cr);
        if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS)
            m_failed = true;
        else
            ++m_pages;
        return !m_failed;
    }

    bool endDocument(std::string& error) override
    {
        // A null context marks the document as ended: later calls repeat the stored result and
        // leave error untouched.
        if (!m_cr)
            return m_result;
        if (m_pageOpen)
            endPage();
        cairo_destroy(m_cr);
        m_cr = nullptr;
        // Finishing writes out what is left and may be where a write error first shows, so the
        // status is read after it and before the surface is released.
        cairo_surface_finish(m_surface);
        const cairo_status_t status = cairo_surface_status(m_surface);
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        m_result = !m_failed && status == CAIRO_STATUS_SUCCESS;
        if (!m_result)
            error = status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : "a page could not be drawn";
        if (m_finish) {
            // Moved out before the call, so the callback runs at most once. It receives the page
            // count, or -1 on failure, and can turn success into failure but not the reverse.
            auto finish = std::move(m_finish);
            m_finish = nullptr;
            const bool sent = finish(m_result ? m_pages : -1, error);
            m_result = m_result && sent;
        }
        return m_result;
    }

    int32_t pageCount() const override { return m_pages; }

    void fillRect(double x, double y, double width, double height, uint32_t rgb) override
    {
        if (!drawing())
            return;
        // Starting a new path discards one the caller was building with moveTo and lineTo.
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, x, y, width, height);
        setColor(m_cr, rgb);
        cairo_fill(m_cr);
    }
    void save() override
    {
        if (drawing())
            cairo_save(m_cr);
    }
    void restore() override
    {
        if (drawing())
            cairo_restore(m_cr);
    }
    void clipRect(double x, double y, double width, double height) override
    {
        if (!drawing())
            return;
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, x, y, width, height);
        // A clip can only narrow the current one; widening it again takes the restore of an
        // earlier save.
        cairo_clip(m_cr);
    }
    void moveTo(double x, double y) override
    {
        if (drawing())
            cairo_move_to(m_cr, x, y);
    }
    void lineTo(double x, double y) override
    {
        if (drawing())
            cairo_line_to(m_cr, x, y);
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override
    {
        if (drawing())
            cairo_curve_to(m_cr, x1, y1, x2, y2, x3, y3);
    }
    // The fill consumes the path, so filling and then stroking one shape means building it twice.
    // The winding flag picks the nonzero rule, otherwise even-odd applies.
    void fillPath(uint32_t rgb, bool winding) override
    {
        if (!drawing())
            return;
        cairo_set_fill_rule(m_cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        setColor(m_cr, rgb);
        cairo_fill(m_cr);
    }
    // Width is in the page's device pixels. Like the fill, the stroke consumes the path.
    void strokePath(uint32_t rgb, double width) override
    {
        if (!drawing())
            return;
        setColor(m_cr, rgb);
        cairo_set_line_width(m_cr, width);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(m_cr);
    }
    void clipToPath(bool winding) override
    {
        if (!drawing())
            return;
        cairo_set_fill_rule(m_cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(m_cr);
    }
    void drawGlyphs(DeviceFont& font, const PrintGlyph* glyphs, size_t count, uint32_t rgb) override
    {
        const DeviceFont::Face face = font.face();
        // Written as !(x > 0) so that a NaN em size is rejected as well.
        if (!drawing() || !glyphs || count == 0 || !face.handle || !(face.emX > 0) || !(face.emY > 0))
            return;
        auto* ft = static_cast<FT_Face>(face.handle);
        // Cairo borrows the FT_Face without owning it, so the font has to stay alive while cairo
        // may still use it; a PDF surface can need it until the document is finished.
        cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cairoFace);
            return;
        }
        if (face.embolden)
            cairo_ft_font_face_set_synthesize(cairoFace, CAIRO_FT_SYNTHESIZE_BOLD);
        std::vector<cairo_glyph_t> out;
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Codes are mapped through the face's selected character map. Index 0 means the face
            // has no such glyph, which is skipped; the others keep their places because each
            // carries its own position.
            const FT_UInt index = FT_Get_Char_Index(ft, FT_ULong(glyphs[i].code));
            if (index != 0)
                out.push_back(cairo_glyph_t{index, glyphs[i].x, glyphs[i].y});
        }
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        cairo_set_font_face(m_cr, cairoFace);
        // The em square across and down, leaning right as the screen's slanted faces do.
        cairo_matrix_t size;
        // The slant factor is 13930 / 65536, about 0.2126. It is negative because y grows
        // downwards: with emY 100, a point one em above the baseline moves about 21 pixels to the
        // right.
        cairo_matrix_init(&size, face.emX, 0, face.slant ? -face.emY * 0x366A / 65536.0 : 0, face.emY, 0, 0);
        cairo_set_font_matrix(m_cr, &size);
        setColor(m_cr, rgb);
        if (!out.empty())
            cairo_show_glyphs(m_cr, out.data(), int(out.size()));
        cairo_restore(m_cr);
        cairo_font_face_destroy(cairoFace);
    }
    // Stride is in bytes and must cover at least width * 4. The pixels are taken as cairo's
    // ARGB32, premultiplied and in native byte order, without conversion.
    void drawPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, double x, double y,
                    double destWidth, double destHeight) override
    {
        if (!drawing() || !pixels || width <= 0 || height <= 0 || stride < width * 4 || destWidth <= 0 ||
            destHeight <= 0)
            return;
        // Drawing goes through a copy that cairo counts references on, so the caller's buffer is
        // not needed after the return.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return;
        }
        cairo_surface_flush(image);
        uint8_t* out = cairo_image_surface_get_data(image);
        const int32_t outStride = cairo_image_surface_get_stride(image);
        const auto* in = reinterpret_cast<const uint8_t*>(pixels);
        // Copied row by row because the two strides may differ.
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(out + size_t(row) * size_t(outStride), in + size_t(row) * size_t(stride), size_t(width) * 4);
        // Cairo has to be told that its pixels were changed directly, or it may use stale
        // contents.
        cairo_surface_mark_dirty(image);
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        cairo_translate(m_cr, x, y);
        // From here one unit is one image pixel: 200 pixels drawn 50 wide give a scale of 0.25,
        // and the rectangle below is in image pixels.
        cairo_scale(m_cr, destWidth / width, destHeight / height);
        cairo_set_source_surface(m_cr, image, 0, 0);
        // The filter belongs to the pattern made by the line above, so it must be set after it.
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(m_cr, 0, 0, width, height);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
        cairo_surface_destroy(image);
    }

private:
    bool drawing() const { return m_cr && m_pageOpen && !m_failed; }

    cairo_surface_t* m_surface;
    cairo_t* m_cr = nullptr;
    PrintPaper m_paper;
    std::function<bool(int32_t, std::string&)> m_finish;
    // Also serves as the mark of a picture document: when set, pages are scaled and cleared
    // differently.
    PagePicture m_pageDone;
    bool m_failed = false;
    bool m_pageOpen = false;
    bool m_result = false;
    int32_t m_pages = 0;
};

}  // namespace

// Takes over the surface unless it is null, in which case finish is never called. A surface in
// error still yields a document, whose startPage returns false.
std::unique_ptr<PrintDocument> createCairoDocument(cairo_surface_t* surface, const PrintPaper& paper,
                                                   std::function<bool(int32_t pages, std::string& error)> finish)
{
    if (!surface)
        return nullptr;
    return std::make_unique<CairoPrintDocument>(surface, paper, std::move(finish));
}

std::unique_ptr<PrintDocument> createPdfDocument(const std::string& path, const PrintPaper& paper,
                                                 std::string& error)
{
    if (path.empty()) {
        error = "no file named";
        return nullptr;
    }
    // The file is written as a sibling and put in place once the document is whole, so a
    // failed print leaves what was there before.
    const std::string partial = path + ".partial";
    cairo_surface_t* surface = cairo_pdf_surface_create(partial.c_str(), paper.widthPt, paper.heightPt);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        std::remove(partial.c_str());
        return nullptr;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Vexil");
    // Both paths are captured by value because the callback runs long after this function has
    // returned.
    auto document = std::make_unique<CairoPrintDocument>(surface, paper, [partial, path](int32_t pages, std::string& why) {
        // Nothing printed (or the drawing failed): no file.
        if (pages <= 0) {
            std::remove(partial.c_str());
            // No pages is a success that leaves no file; -1 is a failure, whose reason endDocument
            // has already filled in.
            return pages == 0;
        }
        if (std::rename(partial.c_str(), path.c_str()) == 0)
            return true;
        // The reason is built before the removal, which could overwrite errno.
        why = std::string("cannot put the file in place: ") + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    });
    if (document->failed()) {
        std::string ignored;
        // Ending the document closes the partial file before it is removed.
        document->endDocument(ignored);
        std::remove(partial.c_str());
        error = "cannot write " + path;
        return nullptr;
    }
    return document;
}

std::unique_ptr<PrintDocument> createPictureDocument(const PrintPaper& paper, PagePicture pageDone)
{
    const double dpi = paper.dpi > 0 && std::isfinite(paper.dpi) ? paper.dpi : 72.0;
    // Rounded up so the image covers the whole page: 595 pt at 300 dpi gives 2480 here, against a
    // paper width of 2479. The dpi fallback must match setMeasurements, or the context's scale
    // would not fit the image.
    const double width = std::ceil(paper.widthPt * dpi / 72.0), height = std::ceil(paper.heightPt * dpi / 72.0);
    // The limits are checked on doubles, before the conversion to int, and the negated form also
    // rejects NaN.
    if (!pageDone || !(width >= 1 && height >= 1 && width <= 32767 && height <= 32767))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto document = std::make_unique<CairoPrintDocument>(surface, paper, nullptr, std::move(pageDone));
    // The document already owns the surface, so dropping it here releases both.
    if (document->failed())
        return nullptr;
    return document;
}

}  // namespace vx::platform
