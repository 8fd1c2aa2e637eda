#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {
class DeviceFont;
}

namespace vx::platform {

// One glyph of device text: its character and the pen's place on the baseline.
struct PrintGlyph {
    char32_t code = 0;
    double x = 0, y = 0;
};

// A sheet of paper and the resolution it is printed at: the size in points (1/72 inch)
// and the device's dots per inch, which fixes the device pixels pages are measured in.
struct PrintPaper {
    double widthPt = 595.0;   // A4
    double heightPt = 842.0;
    // The printable area's margins in points (a PDF file has none).
    double marginLeftPt = 0, marginTopPt = 0, marginRightPt = 0, marginBottomPt = 0;
    double dpi = 300.0;
};

// A print document: pages drawn one after another in the device pixels of a printer.
// Drawing goes to the current page, between startPage and endPage; the origin is the
// top-left corner of the printable area. Paths are built with moveTo, lineTo and curveTo
// (cubic) and used once by fillPath, strokePath or clipToPath. Colours are 0xRRGGBB.
class PrintDocument {
public:
    virtual ~PrintDocument() = default;

    // The device's measurements: the printable area and the whole paper in device pixels,
    // and the resolution.
    int32_t printableWidth() const { return m_printableWidth; }
    int32_t printableHeight() const { return m_printableHeight; }
    int32_t paperWidth() const { return m_paperWidth; }
    int32_t paperHeight() const { return m_paperHeight; }
    double dpiX() const { return m_dpiX; }
    double dpiY() const { return m_dpiY; }

    // False when the page could not be begun or finished (the document is then failed).
    virtual bool startPage() = 0;
    virtual bool endPage() = 0;
    // Finishes the document (a page still open is ended); false when it could not be
    // written or sent. `error` says why.
    virtual bool endDocument(std::string& error) = 0;
    // The number of pages ended so far.
    virtual int32_t pageCount() const = 0;

    virtual void fillRect(double x, double y, double width, double height, uint32_t rgb) = 0;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void clipRect(double x, double y, double width, double height) = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    // winding: the non-zero rule, else even-odd.
    virtual void fillPath(uint32_t rgb, bool winding) = 0;
    // A stroke of the width in device pixels with round ends and joins.
    virtual void strokePath(uint32_t rgb, double width) = 0;
    // Drawing from here to the next restore shows only inside the path.
    virtual void clipToPath(bool winding) = 0;
    // Text in a device font (the font's size is in device pixels) in one colour: the
    // printer draws the font's outlines, and the document keeps the text.
    virtual void drawGlyphs(DeviceFont& font, const PrintGlyph* glyphs, size_t count, uint32_t rgb) = 0;
    // Pixels (0xAARRGGBB words, premultiplied, `stride` bytes a row) stretched onto a
    // rectangle of the page.
    virtual void drawPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride, double x,
                            double y, double destWidth, double destHeight) = 0;

protected:
    void setMeasurements(const PrintPaper& paper);

private:
    int32_t m_printableWidth = 0;
    int32_t m_printableHeight = 0;
    int32_t m_paperWidth = 0;
    int32_t m_paperHeight = 0;
    double m_dpiX = 72.0;
    double m_dpiY = 72.0;
};

// A document written as a PDF file at the path (created or replaced when the document
// ends). Null when the file cannot be made; `error` says why.
std::unique_ptr<PrintDocument> createPdfDocument(const std::string& path, const PrintPaper& paper,
                                                 std::string& error);

// A document whose pages are pictures: each page, as it ends, is handed to `pageDone` as
// premultiplied 0xAARRGGBB words (`stride` bytes a row) the paper's size in device pixels.
// Null when the picture cannot be made.
using PagePicture = std::function<void(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride)>;
std::unique_ptr<PrintDocument> createPictureDocument(const PrintPaper& paper, PagePicture pageDone);

}  // namespace vx::platform
