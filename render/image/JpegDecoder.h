#pragma once

// The program's layer over the JPEG library: one decompression context with a silent
// error manager and a source that reads the data in place. One decoder per
// movie keeps the tables of the movie's shared JPEG tables and decodes every picture of
// its table-less JPEG bitmaps with them; other pictures use a decoder of their own.
//
// No library error ends the program or prints anything: each library call that meets one
// returns failure here (the error handler jumps back out of the library, which is never
// resumed), and the context stays releasable. Data that ends early ends the picture as if
// an end-of-image marker followed.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

struct Bitmap;

class JpegDecoder {
public:
    JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    ~JpegDecoder();

    // Creates the context over the data (not owned) and reads its header without
    // requiring an image: a tables-only stream loads its tables, a full picture its
    // header. False when the context cannot be made or the header is bad.
    bool create(const uint8_t* data, size_t size);
    // Points the source at the next picture's data, keeping the loaded tables.
    void setSource(const uint8_t* data, size_t size);
    // Decodes the current picture into an opaque format-5 bitmap (allocated at the output
    // size, rows rounded to 16 bytes, unless it already has pixels). A failure after the
    // bitmap was set up leaves it without pixels.
    bool decodeToBitmap(Bitmap& bitmap);
    // Whether the picture decoded last lost some of its data on the way (its data ended
    // early or broke off, or was corrupt where the decoder could tell); such a picture is
    // still decoded, the lost part filled in.
    bool lastPictureDamaged() const;
    // The picture size from the header read last (0 when none was read).
    int32_t imageWidth() const;
    int32_t imageHeight() const;
    // Frees the library's context.
    void release();

    // The library's records (defined with the glue).
    struct Context;

private:
    std::unique_ptr<Context> m_context;
};

} // namespace vx
