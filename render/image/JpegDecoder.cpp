#include "render/image/JpegDecoder.h"

#include "render/bitmap/Bitmap.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace vx {

// The library's records and the jump target of its error handler. Plain data only: the
// library is left by longjmp, so nothing between a setjmp and the library calls it guards
// may own resources with destructors.
struct JpegDecoder::Context {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool created = false;
    bool headerRead = false; // a picture's header was read and not yet decoded
    bool damaged = false;    // the last picture decoded lost some of its data
    const uint8_t* data = nullptr;
    size_t left = 0;
    JOCTET endMarker[2] = {0xFF, JPEG_EOI};
    JSAMPLE* scanline = nullptr;
};

namespace {

using Context = JpegDecoder::Context;

inline Context* contextOf(j_common_ptr info) { return static_cast<Context*>(info->client_data); }
inline Context* contextOf(j_decompress_ptr info) { return static_cast<Context*>(info->client_data); }

[[noreturn]] void errorExit(j_common_ptr info) { std::longjmp(contextOf(info)->jump, 1); }
// Warnings pass silently; those that tell of lost picture data mark the picture damaged
// (its data ended early or broke off, or a code or restart was wrong).
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    const int code = info->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC)
        contextOf(info)->damaged = true;
}
void outputMessage(j_common_ptr) {}
void formatMessage(j_common_ptr, char* buffer)
{
    if (buffer)
        buffer[0] = 0;
}
void resetErrors(j_common_ptr) {}

// Each scan of a picture is a pass over all of it: a picture of more scans than writers
// make (about ten for a progressive one) is refused as damaged, so that a small file of
// empty scans cannot keep the decoder busy for minutes.
constexpr int kMaxScans = 500;

void watchScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        errorExit(info);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// The rest of the data, read in place; past its end an end-of-image marker, so that a cut
// picture ends as if it were complete. (The library decodes its fastest when it has a
// few hundred bytes ahead, so the data is not handed over in small copies.)
boolean fillInput(j_decompress_ptr info)
{
    Context* c = contextOf(info);
    if (c->left == 0) {
        c->source.next_input_byte = c->endMarker;
        c->source.bytes_in_buffer = 2;
        return TRUE;
    }
    c->source.next_input_byte = c->data;
    c->source.bytes_in_buffer = c->left;
    c->data += c->left;
    c->left = 0;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    Context* c = contextOf(info);
    size_t n = size_t(count);
    while (n > c->source.bytes_in_buffer) {
        n -= c->source.bytes_in_buffer;
        if (c->left == 0) {
            // Skipped past the end: only the end-of-image marker remains.
            fillInput(info);
            return;
        }
        fillInput(info);
    }
    c->source.next_input_byte += n;
    c->source.bytes_in_buffer -= n;
}

// Each library call in a function of its own that catches the error handler's jump.
bool guardedCreate(Context* c)
{
    if (setjmp(c->jump))
        return false;
    jpeg_create_decompress(&c->info);
    return true;
}

int guardedReadHeader(Context* c, bool requireImage)
{
    if (setjmp(c->jump))
        return -1;
    return jpeg_read_header(&c->info, requireImage ? TRUE : FALSE);
}

bool guardedStart(Context* c, J_COLOR_SPACE outSpace)
{
    if (setjmp(c->jump))
        return false;
    c->info.out_color_space = outSpace;
    return jpeg_start_decompress(&c->info) != FALSE;
}

bool guardedReadRow(Context* c, JSAMPROW row)
{
    if (setjmp(c->jump))
        return false;
    return jpeg_read_scanlines(&c->info, &row, 1) == 1;
}

bool guardedFinish(Context* c)
{
    if (setjmp(c->jump))
        return false;
    jpeg_finish_decompress(&c->info);
    return true;
}

void guardedAbort(Context* c)
{
    if (setjmp(c->jump))
        return;
    jpeg_abort_decompress(&c->info);
}

void guardedDestroy(Context* c)
{
    if (setjmp(c->jump))
        return;
    jpeg_destroy_decompress(&c->info);
}

// The picture's colour space as the bitmap takes it: three-component and grey pictures
// straight into the bitmap's blue, green, red, opaque order; four-component ones through
// a scanline of their own.
J_COLOR_SPACE outputSpaceFor(J_COLOR_SPACE jpegSpace)
{
    return (jpegSpace == JCS_CMYK || jpegSpace == JCS_YCCK) ? JCS_CMYK : JCS_EXT_BGRA;
}

inline uint32_t clampChannel(int v) { return uint32_t(v < 0 ? 0 : v); }

} // namespace

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() { release(); }

bool JpegDecoder::create(const uint8_t* data, size_t size)
{
    release();
    m_context.reset(new (std::nothrow) Context());
    Context* c = m_context.get();
    if (!c)
        return false;
    c->info.err = jpeg_std_error(&c->errors);
    c->errors.error_exit = errorExit;
    c->errors.emit_message = emitMessage;
    c->errors.output_message = outputMessage;
    c->errors.format_message = formatMessage;
    c->errors.reset_error_mgr = resetErrors;
    c->info.client_data = c;
    if (!guardedCreate(c)) {
        m_context.reset();
        return false;
    }
    c->created = true;
    c->info.client_data = c; // jpeg_create_decompress clears the record but the error manager
    c->source.init_source = initSource;
    c->source.fill_input_buffer = fillInput;
    c->source.skip_input_data = skipInput;
    c->source.resync_to_restart = jpeg_resync_to_restart;
    c->source.term_source = termSource;
    c->info.src = &c->source;
    c->progress.progress_monitor = watchScans;
    c->info.progress = &c->progress;
    setSource(data, size);
    const int result = guardedReadHeader(c, false);
    if (result == JPEG_HEADER_OK) {
        c->headerRead = true;
        return true;
    }
    return result == JPEG_HEADER_TABLES_ONLY;
}

void JpegDecoder::setSource(const uint8_t* data, size_t size)
{
    Context* c = m_context.get();
    if (!c)
        return;
    c->data = data;
    c->left = data ? size : 0;
    c->source.next_input_byte = nullptr;
    c->source.bytes_in_buffer = 0;
}

bool JpegDecoder::decodeToBitmap(Bitmap& bitmap)
{
    Context* c = m_context.get();
    if (!c || !c->created)
        return false;
    if (!c->headerRead) {
        if (guardedReadHeader(c, true) != JPEG_HEADER_OK) {
            guardedAbort(c);
            return false;
        }
    }
    c->headerRead = false;
    c->damaged = false;
    // The picture must fit its bitmap before the library sets up its buffers: a picture of
    // several scans is gathered whole in the library's own memory while decompression
    // starts, so a header that announces a vast picture would cost that memory (and the
    // time to fill it) before the bitmap could refuse the picture.
    const int64_t pictureWidth = c->info.image_width, pictureHeight = c->info.image_height;
    const bool fits = !bitmap.borrowed && !bitmap.hasPixels()
                          ? pictureWidth * pictureHeight <= kMaxBitmapPixels
                          : pictureWidth <= bitmap.width && pictureHeight <= bitmap.height;
    if (!fits) {
        guardedAbort(c);
        return false;
    }
    const J_COLOR_SPACE space = outputSpaceFor(c->info.jpeg_color_space);
    if (!guardedStart(c, space)) {
        guardedAbort(c);
        return false;
    }
    const int32_t width = int32_t(c->info.output_width), height = int32_t(c->info.output_height);
    if (!bitmap.borrowed && !bitmap.hasPixels())
        bitmap.init(kBitmap32, width, height, nullptr, true);
    if (!bitmap.hasPixels() || bitmap.format != kBitmap32 || bitmap.width < width || bitmap.height < height) {
        guardedAbort(c);
        return false;
    }
    const bool direct = space == JCS_EXT_BGRA;
    if (!direct) {
        c->scanline = static_cast<JSAMPLE*>(std::malloc(size_t(width) * size_t(c->info.output_components)));
        if (!c->scanline) {
            guardedAbort(c);
            bitmap.release();
            return false;
        }
    }
    bitmap.lock();
    bool complete = true;
    while (c->info.output_scanline < c->info.output_height) {
        const int32_t y = int32_t(c->info.output_scanline);
        uint8_t* row = bitmap.bits + int64_t(y) * bitmap.rowBytes;
        if (direct) {
            if (!guardedReadRow(c, row)) {
                complete = false;
                break;
            }
            continue;
        }
        if (!guardedReadRow(c, c->scanline)) {
            complete = false;
            break;
        }
        // Four components: k = 255 - (fourth >> 1), each colour k minus its byte (not
        // below 0).
        uint32_t* out = reinterpret_cast<uint32_t*>(row);
        const JSAMPLE* in = c->scanline;
        for (int32_t x = 0; x < width; ++x, in += 4) {
            const int k = 255 - (in[3] >> 1);
            out[x] = 0xff000000u | clampChannel(k - in[0]) << 16 | clampChannel(k - in[1]) << 8 |
                     clampChannel(k - in[2]);
        }
    }
    bitmap.unlock();
    std::free(c->scanline);
    c->scanline = nullptr;
    if (!complete) {
        bitmap.release();
        guardedAbort(c);
        return false;
    }
    if (!guardedFinish(c))
        guardedAbort(c);
    return true;
}

bool JpegDecoder::lastPictureDamaged() const { return m_context && m_context->damaged; }

int32_t JpegDecoder::imageWidth() const
{
    return m_context && m_context->created ? int32_t(m_context->info.image_width) : 0;
}

int32_t JpegDecoder::imageHeight() const
{
    return m_context && m_context->created ? int32_t(m_context->info.image_height) : 0;
}

void JpegDecoder::release()
{
    Context* c = m_context.get();
    if (!c)
        return;
    if (c->created)
        guardedDestroy(c);
    std::free(c->scanline);
    m_context.reset();
}

} // namespace vx
