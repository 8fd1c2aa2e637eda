/*
 * Decodes one H.263-style picture per call into 16-bit planes and can convert it to RGB. The
 * header picks intra or inter decoding; each macroblock first writes its samples or residuals with
 * a bias of 256, and a second step removes the bias, adding the prediction for inter macroblocks.
 * Picture sets rotate between the one being decoded, the reference and a spare, so the shown
 * picture survives a failed frame. Errors gather in the bit reader, and decodeFrame checks them
 * before it changes the reference. The optional deblocking runs last and, for pictures that serve
 * as references, writes to a separate set.
 */
#include "media/video/h263/H263Decoder.h"

#include "media/video/CodecMemory.h"
#include "media/video/ColorConversion.h"
#include "media/video/h263/H263Deblocking.h"
#include "media/video/h263/H263Tables.h"
#include "media/video/h263/H263Vectors.h"
#include "media/video/h263/IntegerDct.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vx::video {

using namespace h263;

namespace {
// Samples kept on each side of every plane, so that motion vectors pointing outside the picture
// read repeated edge samples instead of foreign memory.
constexpr int32_t kBorder = 32;
// New planes hold this value throughout, so an inter picture that arrives first predicts from an
// even grey.
constexpr int32_t kFillSample = 127;
}  // namespace

// ----------------------------------------------------------------------------
// Picture header
// ----------------------------------------------------------------------------

int32_t readH263PictureHeader(BitReader& reader, H263PictureHeader& header)
{
    // The start code is sixteen 0 bits and a 1. Testing the length first reports short data as
    // invalid rather than as a reader error.
    if (reader.bitsLeft() < 17 || reader.readBits(17) != 1)
        return kH263InvalidData;
    // Besides being checked here, the version later chooses the form of escaped coefficients in
    // readCoefficient.
    header.version = static_cast<int32_t>(reader.readBits(5));
    if (header.version > 1)
        return kH263InvalidData;
    header.temporalReference = static_cast<int32_t>(reader.readBits(8));
    // The first two rows are never used, since codes 0 and 1 carry the size in the stream.
    static const int32_t kSizes[7][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    uint32_t sizeCode = reader.readBits(3);
    if (sizeCode == 0 || sizeCode == 1) {
        // Code 0 allows sides up to 255 in one byte each, code 1 up to 65535 in two.
        int32_t bits = sizeCode == 0 ? 8 : 16;
        header.width = static_cast<int32_t>(reader.readBits(bits));
        header.height = static_cast<int32_t>(reader.readBits(bits));
    } else if (sizeCode == 7) {
        return kH263InvalidData;
    } else {
        header.width = kSizes[sizeCode][0];
        header.height = kSizes[sizeCode][1];
    }
    header.type = static_cast<H263PictureType>(reader.readBits(2));
    header.deblocking = reader.readBits(1) != 0;
    header.quantizer = static_cast<int32_t>(reader.readBits(5));
    // Extra information: while the next bit is 1, eight more bits (bounded by the data).
    while (reader.error() == 0 && reader.readBits(1))
        reader.readBits(8);
    // One check covers the fields above, because reads past the end answer 0 and the reader keeps
    // its first error.
    if (reader.error())
        return reader.error();
    // A quantiser of 0 has no inverse quantisation: the header is damaged.
    if (header.quantizer == 0)
        return kH263InvalidData;
    return kH263Ok;
}

// ----------------------------------------------------------------------------
// Creation and frames
// ----------------------------------------------------------------------------

std::unique_ptr<H263Decoder> H263Decoder::create(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > kH263MaxSide || height > kH263MaxSide)
        return nullptr;
    std::unique_ptr<H263Decoder> d(new (std::nothrow) H263Decoder());
    if (!d)
        return nullptr;
    d->m_width = width;
    d->m_height = height;
    // Macroblocks are 16 samples square, so the planes are rounded up: 160x120 is stored as
    // 160x128, or 10 by 8 macroblocks, with a luma stride of 160 + 64 = 224.
    d->m_paddedWidth = (width + 15) & ~15;
    d->m_paddedHeight = (height + 15) & ~15;
    d->m_mbColumns = d->m_paddedWidth / 16;
    d->m_mbRows = d->m_paddedHeight / 16;
    d->m_yStride = d->m_paddedWidth + 2 * kBorder;
    d->m_uvStride = d->m_paddedWidth / 2 + 2 * kBorder;
    size_t mbCount = static_cast<size_t>(d->m_mbColumns) * static_cast<size_t>(d->m_mbRows);
    d->m_types.reset(new (std::nothrow) uint16_t[mbCount]());
    d->m_quantizers.reset(new (std::nothrow) int32_t[mbCount]());
    // Four vectors per macroblock, one for each 8x8 luma block.
    d->m_vectors.reset(new (std::nothrow) Vector[mbCount * 4]());
    if (!d->m_types || !d->m_quantizers || !d->m_vectors || !d->allocFrames())
        return nullptr;
    d->m_handle.tables = yuvTables();
    // The handle carries the real picture size, not the padded one, so the padding is not part of
    // the picture it describes.
    d->m_handle.width = width;
    d->m_handle.height = height;
    d->m_handle.sampleWidth = SampleWidth::Sixteen;
    return d;
}

H263Decoder::~H263Decoder()
{
    m_worker.reset();  // joined before the frames go
    freeFrames();
}

// Planes are recorded in set.blocks as soon as they exist, so after a failure part way the
// destructor can release those already allocated.
bool H263Decoder::allocFrames()
{
    ptrdiff_t yRows = m_paddedHeight + 2 * kBorder;
    ptrdiff_t uvRows = m_paddedHeight / 2 + 2 * kBorder;
    for (FrameSet& set : m_sets) {
        size_t sizes[3] = {static_cast<size_t>(m_yStride * yRows), static_cast<size_t>(m_uvStride * uvRows),
                           static_cast<size_t>(m_uvStride * uvRows)};
        for (int i = 0; i < 3; ++i) {
            auto* plane = static_cast<uint16_t*>(codecAllocAligned(sizes[i] * sizeof(uint16_t), 32));
            if (!plane)
                return false;
            std::fill(plane, plane + sizes[i], static_cast<uint16_t>(kFillSample));
            set.blocks[i] = plane;
        }
        // These point at the first picture sample, past the border's rows and columns; with a
        // stride of 224 that is 32 * 224 + 32 = 7200 samples into the block.
        set.y = static_cast<uint16_t*>(set.blocks[0]) + kBorder * m_yStride + kBorder;
        set.u = static_cast<uint16_t*>(set.blocks[1]) + kBorder * m_uvStride + kBorder;
        set.v = static_cast<uint16_t*>(set.blocks[2]) + kBorder * m_uvStride + kBorder;
    }
    return true;
}

void H263Decoder::freeFrames()
{
    for (FrameSet& set : m_sets) {
        for (void*& block : set.blocks) {
            // The allocation itself is freed here; y, u and v point into its middle and cannot be
            // used for that.
            codecFreeAligned(block);
            block = nullptr;
        }
    }
}

int32_t H263Decoder::setDeblocking(int32_t recordType, H263Deblocking mode)
{
    // Another record type is refused and leaves the present mode in force.
    if (recordType != 8)
        return kH263BadRecord;
    m_deblocking = mode;
    return kH263Ok;
}

int32_t H263Decoder::readHeader(const uint8_t* data, size_t length, H263PictureType& type, int32_t& width,
                                int32_t& height)
{
    width = height = 0;
    m_reader.initRead(data, length);
    // A local header keeps m_header untouched by a mere look at the data. On failure the size is 0
    // by 0 and type keeps the caller's value.
    H263PictureHeader header;
    int32_t result = readH263PictureHeader(m_reader, header);
    if (result == kH263Ok) {
        type = header.type;
        width = header.width;
        height = header.height;
    }
    return result;
}

int32_t H263Decoder::decode(const uint8_t* data, size_t length, const RgbImage* image)
{
    FrameSet* output = nullptr;
    int32_t result = decodeFrame(data, length, output);
    // A failed frame leaves the handle as it was, still naming the last good picture.
    if (result != kH263Ok)
        return result;
    // decodeFrame later compares these pointers with its sets to find out which one is being
    // shown.
    m_handle.planes.y = output->y;
    m_handle.planes.u = output->u;
    m_handle.planes.v = output->v;
    m_handle.yStride = m_yStride;
    m_handle.uvStride = m_uvStride;
    if (image)
        convertYuvToRgb(m_handle, image);
    return kH263Ok;
}

// ----------------------------------------------------------------------------
// Frame
// ----------------------------------------------------------------------------

int32_t H263Decoder::decodeFrame(const uint8_t* data, size_t length, FrameSet*& output)
{
    m_reader.initRead(data, length);
    int32_t result = readH263PictureHeader(m_reader, m_header);
    if (result != kH263Ok)
        return result;
    // The planes and macroblock arrays were sized once in create(), so a picture of another size
    // must be turned away before any set is touched.
    if (m_header.width != m_width || m_header.height != m_height)
        return kH263SizeChanged;
    // The picture shown stays whole while a frame is decoded, so that a frame that fails part
    // way shows nothing of itself. The set to decode into is the one shown after a disposable
    // or a deblocked picture: the spare takes its place then.
    if (m_header.type != H263PictureType::Undefined && m_sets[m_current].y == m_handle.planes.y)
        std::swap(m_sets[m_current], m_sets[kSpare]);
    // These references are taken after the swap above, which may have changed what the slot holds.
    // The other slot is the reference: with m_current 0 a picture goes to set 0 and, once
    // m_current flips to 1, the next one goes to set 1 and predicts from set 0.
    FrameSet& current = m_sets[m_current];
    FrameSet& other = m_sets[m_current ^ 1];
    m_quantizer = m_header.quantizer;
    switch (m_header.type) {
    case H263PictureType::Intra:
        decodeIntraPicture(current);
        break;
    case H263PictureType::Inter:
    case H263PictureType::Disposable:
        // The borders are filled only now, when the set is about to be read as a reference; an
        // intra picture needs none.
        extendBorders(other);
        // Intra and uncoded macroblocks store no vectors, so without this reset their neighbours
        // would be predicted from vectors of an earlier picture.
        std::fill(m_vectors.get(), m_vectors.get() + static_cast<size_t>(m_mbColumns) * m_mbRows * 4, Vector{});
        decodeInterPicture(current, other);
        break;
    case H263PictureType::Undefined:
        break;  // no macroblock data: the current set is shown as it stands
    }
    // Returning before m_current flips keeps the old reference for the next frame; the
    // half-written set is simply decoded over.
    if (m_reader.error())
        return m_reader.error();

    bool disposable = m_header.type == H263PictureType::Disposable;
    bool deblock = m_deblocking == H263Deblocking::Always ||
                   (m_deblocking == H263Deblocking::AsHeader && m_header.deblocking);
    output = &current;
    if (deblock) {
        // The worker is made for the first picture that needs filtering and then kept. If it
        // cannot be allocated, deblockFrame does the whole work on this thread.
        if (!m_worker && DeblockWorker::useful())
            m_worker.reset(new (std::nothrow) DeblockWorker());
        DeblockGeometry geometry{m_yStride, m_uvStride, m_mbColumns, m_mbRows};
        DeblockPlanes from{current.y, current.u, current.v};
        // A disposable picture is filtered in place; others into the other set, so that the
        // unfiltered picture stays the reference.
        FrameSet& target = disposable ? current : other;
        deblockFrame(from, {target.y, target.u, target.v}, geometry, m_quantizers.get(), m_worker.get());
        output = &target;
    }
    // A disposable picture never becomes a reference, so the next picture predicts from the same
    // set as this one did.
    if (!disposable)
        m_current ^= 1;
    return kH263Ok;
}

// ----------------------------------------------------------------------------
// Macroblock layer
// ----------------------------------------------------------------------------

void H263Decoder::decodeIntraPicture(FrameSet& current)
{
    const VlcTable& mcbpc = mcbpcIntraTable();
    for (int32_t mby = 0; mby < m_mbRows; ++mby) {
        for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx) {
            int32_t mb = mby * m_mbColumns + mbx;
            int32_t symbol = kMcbpcIntraStuffing;
            // Stuffing codes carry no macroblock and are skipped until a real symbol comes.
            while (symbol == kMcbpcIntraStuffing) {
                if (!mcbpc.decode(m_reader, symbol))
                    return;
            }
            int32_t cbpy = 0;
            if (!cbpyTable().decode(m_reader, cbpy))
                return;
            // Symbols from 4 up carry a quantiser change, and the low two bits are the chroma
            // pattern: 6 means a change with only U coded. The new quantiser stays in force for
            // the macroblocks that follow.
            if (symbol >= 4)
                m_quantizer = std::clamp(m_quantizer + kDquantSteps[m_reader.readBits(2)], 1, 31);
            m_types[mb] = symbol >= 4 ? 4 : 3;
            if (!decodeIntraMacroblock(current, mb, mbx, mby, symbol & 3, cbpy))
                return;
        }
    }
}

// The six blocks are read straight from the stream, so their order is fixed: four luma blocks row
// by row, then U, then V. Each block leaves samples biased by 256, which finishIntraMacroblock
// takes off at the end.
bool H263Decoder::decodeIntraMacroblock(FrameSet& current, int32_t mb, int32_t mbx, int32_t mby, int32_t cbpc,
                                        int32_t cbpy)
{
    uint16_t* y = current.y + mby * 16 * m_yStride + mbx * 16;
    decodeIntraBlock(y, m_yStride, cbpy & 8);
    decodeIntraBlock(y + 8, m_yStride, cbpy & 4);
    decodeIntraBlock(y + 8 * m_yStride, m_yStride, cbpy & 2);
    decodeIntraBlock(y + 8 * m_yStride + 8, m_yStride, cbpy & 1);
    ptrdiff_t chroma = mby * 8 * m_uvStride + mbx * 8;
    decodeIntraBlock(current.u + chroma, m_uvStride, cbpc & 2);
    decodeIntraBlock(current.v + chroma, m_uvStride, cbpc & 1);
    // Kept for the deblocking filter, which needs the quantiser of each macroblock after the whole
    // picture is decoded.
    m_quantizers[mb] = m_quantizer;
    finishIntraMacroblock(current, mbx, mby);
    return m_reader.error() == 0;
}

void H263Decoder::decodeInterPicture(FrameSet& current, const FrameSet& reference)
{
    const VlcTable& mcbpc = mcbpcInterTable();
    for (int32_t mby = 0; mby < m_mbRows; ++mby) {
        for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx) {
            int32_t mb = mby * m_mbColumns + mbx;
            int32_t symbol = kMcbpcInterStuffing;
            bool notCoded = false;
            // Stuffing starts the same macroblock again with its COD bit.
            while (symbol == kMcbpcInterStuffing) {
                // A COD bit of 1 means that nothing more is sent for this macroblock.
                if (m_reader.readBits(1)) {
                    notCoded = true;
                    break;
                }
                if (!mcbpc.decode(m_reader, symbol))
                    return;
            }
            if (m_reader.error())
                return;
            if (notCoded) {
                // The reference samples already lie in 0 to 255 without the bias, so no finishing
                // step follows.
                copyMacroblock(current, reference, mbx, mby);
                m_types[mb] = 0;
                continue;
            }
            // The symbol packs the type above two chroma bits: 9 is type 2 with V coded. Type 2
            // has four vectors, 1 and 4 change the quantiser, and 3 and 4 are intra.
            int32_t type = symbol / 4;
            if (type > 4) {
                m_reader.setError(kH263InvalidMacroblockType);
                return;
            }
            int32_t cbpy = 0;
            if (!cbpyTable().decode(m_reader, cbpy))
                return;
            if (type < 3)
                cbpy ^= 15;  // inter patterns are sent inverted
            if (type == 1 || type == 4)
                m_quantizer = std::clamp(m_quantizer + kDquantSteps[m_reader.readBits(2)], 1, 31);
            int32_t cbpc = symbol & 3;
            m_types[mb] = static_cast<uint16_t>(type);
            if (type >= 3) {
                if (!decodeIntraMacroblock(current, mb, mbx, mby, cbpc, cbpy))
                    return;
                continue;
            }
            // The vectors come before the residual blocks in the stream, so they are read and
            // stored first and applied only in reconstructInterMacroblock.
            decodeVectors(mbx, mby, type == 2 ? 4 : 1);
            uint16_t* y = current.y + mby * 16 * m_yStride + mbx * 16;
            // The current planes hold the biased residual until the prediction is added to it in
            // place, which saves a separate buffer.
            decodeInterBlock(y, m_yStride, cbpy & 8);
            decodeInterBlock(y + 8, m_yStride, cbpy & 4);
            decodeInterBlock(y + 8 * m_yStride, m_yStride, cbpy & 2);
            decodeInterBlock(y + 8 * m_yStride + 8, m_yStride, cbpy & 1);
            ptrdiff_t chroma = mby * 8 * m_uvStride + mbx * 8;
            decodeInterBlock(current.u + chroma, m_uvStride, cbpc & 2);
            decodeInterBlock(current.v + chroma, m_uvStride, cbpc & 1);
            m_quantizers[mb] = m_quantizer;
            // This also catches failures in the vectors and the blocks, whose routines report
            // nothing themselves.
            if (m_reader.error())
                return;
            reconstructInterMacroblock(current, reference, mb, mbx, mby, type);
        }
    }
}

bool H263Decoder::readCoefficient(int32_t& last, int32_t& run, int32_t& level)
{
    int32_t symbol = -1;
    // With last preset to 1, a symbol that names no event ends the caller's loop.
    last = 1;
    run = 0;
    level = 0;
    if (!tcoefTable().decode(m_reader, symbol))
        return false;
    if (symbol == kTcoefEscape) {
        if (m_header.version == 0) {
            last = static_cast<int32_t>(m_reader.readBits(1));
            run = static_cast<int32_t>(m_reader.readBits(6));
            // The cast through int8_t restores the sign: the byte 0xFB becomes -5.
            level = static_cast<int8_t>(m_reader.readBits(8));
        } else if (m_reader.readBits(1)) {
            last = static_cast<int32_t>(m_reader.readBits(1));
            run = static_cast<int32_t>(m_reader.readBits(6));
            int32_t bits = static_cast<int32_t>(m_reader.readBits(11));
            // An 11-bit two's complement level: 1023 is the largest, 1024 becomes -1024 and 2047
            // becomes -1.
            level = bits >= 1024 ? bits - 2048 : bits;
        } else {
            last = static_cast<int32_t>(m_reader.readBits(1));
            run = static_cast<int32_t>(m_reader.readBits(6));
            int32_t bits = static_cast<int32_t>(m_reader.readBits(7));
            // The same in 7 bits: 63 stays as it is, 64 becomes -64 and 127 becomes -1.
            level = bits >= 64 ? bits - 128 : bits;
        }
        return m_reader.error() == 0;
    }
    if (symbol < 0 || symbol >= kTcoefEscape)
        return true;  // no such event: the block ends
    const RunLevel& e = tcoefEvent(symbol);
    last = e.last;
    run = e.run;
    // Table events hold the magnitude only; the sign follows as a bit of its own.
    level = m_reader.readBits(1) ? -e.level : e.level;
    return m_reader.error() == 0;
}

// The DC value is sent even for a block without further coefficients, so it must be read before
// coded is tested. The code 255 stands for 128.
void H263Decoder::decodeIntraBlock(uint16_t* block, ptrdiff_t stride, bool coded)
{
    int32_t dc = static_cast<int32_t>(m_reader.readBits(8));
    if (dc == 255)
        dc = 128;
    if (!coded) {
        // A block with DC alone is flat, so the transform is skipped: DC 100 fills it with 356,
        // and finishIntraMacroblock brings that back to 100.
        for (int32_t r = 0; r < 8; ++r)
            std::fill(block + r * stride, block + r * stride + 8, static_cast<uint16_t>(dc + 256));
        return;
    }
    // The DC takes the first place, so the remaining coefficients start at position 1.
    m_coefficients[0] = dc * 8;
    readBlock(block, stride, 1);
}

void H263Decoder::decodeInterBlock(uint16_t* block, ptrdiff_t stride, bool coded)
{
    if (!coded) {
        // 256 is the bias alone, a residual of zero that leaves the prediction unchanged.
        for (int32_t r = 0; r < 8; ++r)
            std::fill(block + r * stride, block + r * stride + 8, uint16_t{256});
        return;
    }
    readBlock(block, stride, 0);
}

void H263Decoder::readBlock(uint16_t* block, ptrdiff_t stride, int32_t position)
{
    // Events until LAST; a position beyond 63 abandons the block, which is left unwritten.
    int32_t last = 0, run = 0, level = 0;
    bool abandoned = false;
    while (!last) {
        if (!readCoefficient(last, run, level))
            break;
        // run counts the zeros skipped: from position 1 a run of 2 stores at 3 and goes on at 4. A
        // run can be as large as 63, so the limit must be tested before kZigzag is indexed.
        position += run;
        if (position > 63) {
            abandoned = true;
            break;
        }
        m_coefficients[kZigzag[position]] = dequantize(m_quantizer, level);
        ++position;
    }
    if (!abandoned && m_reader.error() == 0)
        idctIslow(m_coefficients, block, stride);
    // Only coefficients that were sent are stored, so the next block relies on finding zeros here,
    // also after one that was broken off.
    std::fill(m_coefficients, m_coefficients + 64, 0);
}

// ----------------------------------------------------------------------------
// Motion vectors
// ----------------------------------------------------------------------------

void H263Decoder::decodeVectors(int32_t mbx, int32_t mby, int32_t count)
{
    // Vectors are in half samples and wrap at the ends of -32 to 31: a prediction of 30 plus a
    // difference of 5 gives 35, which becomes -29.
    auto wrap = [](int32_t v) { return v >= 32 ? v - 64 : v < -32 ? v + 64 : v; };
    for (int32_t k = 0; k < count; ++k) {
        // The predictor reads stored vectors through vectorAt, so each result must be stored
        // before the next one is predicted.
        h263::MotionVector prediction = h263::predictVector(
            mbx, mby, k, m_mbColumns, [this](int32_t x, int32_t y, int32_t b) {
                const Vector& v = vectorAt(x, y, b);
                return h263::MotionVector{v.x, v.y};
            });
        int32_t dx = 0, dy = 0;
        mvdTable().decode(m_reader, dx);
        mvdTable().decode(m_reader, dy);
        Vector v{wrap(prediction.x + dx), wrap(prediction.y + dy)};
        if (count == 1) {
            // A single vector is copied to the four blocks, so neighbours can ask for any of them
            // without knowing the macroblock's type.
            for (int32_t b = 0; b < 4; ++b)
                vectorAt(mbx, mby, b) = v;
        } else {
            vectorAt(mbx, mby, k) = v;
        }
    }
}

// ----------------------------------------------------------------------------
// Reconstruction
// ----------------------------------------------------------------------------

namespace {

// Half-pel prediction of an n x n block added to the biased residual in place.
void predictBlock(const uint16_t* reference, uint16_t* current, ptrdiff_t stride, int32_t n, int32_t vx, int32_t vy)
{
    // The shift rounds down and the low bit adds the half: -3 is -2 whole samples plus a half,
    // that is -1.5. The half positions also read one column or row beyond the block.
    const uint16_t* a = reference + (vy >> 1) * stride + (vx >> 1);
    bool halfX = vx & 1, halfY = vy & 1;
    for (int32_t r = 0; r < n; ++r) {
        const uint16_t* row = a + r * stride;
        uint16_t* out = current + r * stride;
        for (int32_t c = 0; c < n; ++c) {
            int32_t p;
            if (halfX && halfY)
                p = (row[c] + row[c + 1] + row[c + stride] + row[c + stride + 1] + 2) >> 2;
            else if (halfX)
                p = (row[c] + row[c + 1] + 1) >> 1;
            else if (halfY)
                p = (row[c] + row[c + stride] + 1) >> 1;
            else
                p = row[c];
            // out[c] comes in as residual plus 256 and goes out as a finished sample: a prediction
            // of 100 with 250 stored gives 94. Running this twice on a block would take the bias
            // off twice.
            out[c] = static_cast<uint16_t>(std::clamp(p + out[c] - 256, 0, 255));
        }
    }
}

}  // namespace

void H263Decoder::reconstructInterMacroblock(FrameSet& current, const FrameSet& reference, int32_t mb, int32_t mbx,
                                             int32_t mby, int32_t type)
{
    ptrdiff_t luma = mby * 16 * m_yStride + mbx * 16;
    ptrdiff_t chroma = mby * 8 * m_uvStride + mbx * 8;
    int32_t cx, cy;
    if (type == 2) {
        int32_t sx = 0, sy = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const Vector& v = vectorAt(mbx, mby, k);
            // k counts the blocks row by row: bit 1 selects the lower pair and bit 0 the
            // right-hand one.
            ptrdiff_t offset = luma + (k >> 1) * 8 * m_yStride + (k & 1) * 8;
            predictBlock(reference.y + offset, current.y + offset, m_yStride, 8, v.x, v.y);
            sx += v.x;
            sy += v.y;
        }
        // Chroma has one 8x8 block for the whole macroblock, so its vector is derived from the sum
        // of the four luma vectors.
        cx = chromaFromFour(sx);
        cy = chromaFromFour(sy);
    } else {
        const Vector& v = vectorAt(mbx, mby, 0);
        predictBlock(reference.y + luma, current.y + luma, m_yStride, 16, v.x, v.y);
        // Chroma planes have half the luma resolution, so the luma vector cannot be used on them
        // as it is.
        cx = chromaFromOne(v.x);
        cy = chromaFromOne(v.y);
    }
    predictBlock(reference.u + chroma, current.u + chroma, m_uvStride, 8, cx, cy);
    predictBlock(reference.v + chroma, current.v + chroma, m_uvStride, 8, cx, cy);
    (void)mb;
}

// Equals a prediction with a zero vector and no residual, so the samples are copied as they are.
void H263Decoder::copyMacroblock(FrameSet& current, const FrameSet& reference, int32_t mbx, int32_t mby)
{
    ptrdiff_t luma = mby * 16 * m_yStride + mbx * 16;
    for (int32_t r = 0; r < 16; ++r)
        std::memcpy(current.y + luma + r * m_yStride, reference.y + luma + r * m_yStride, 16 * sizeof(uint16_t));
    ptrdiff_t chroma = mby * 8 * m_uvStride + mbx * 8;
    for (int32_t r = 0; r < 8; ++r) {
        std::memcpy(current.u + chroma + r * m_uvStride, reference.u + chroma + r * m_uvStride, 8 * sizeof(uint16_t));
        std::memcpy(current.v + chroma + r * m_uvStride, reference.v + chroma + r * m_uvStride, 8 * sizeof(uint16_t));
    }
}

void H263Decoder::finishIntraMacroblock(FrameSet& current, int32_t mbx, int32_t mby)
{
    // Takes the bias of 256 off and limits the result to 8 bits. Only intra macroblocks come here,
    // since predictBlock does the same for inter ones.
    auto finish = [](uint16_t* p, ptrdiff_t stride, int32_t n) {
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c)
                p[r * stride + c] = static_cast<uint16_t>(std::clamp(p[r * stride + c] - 256, 0, 255));
    };
    finish(current.y + mby * 16 * m_yStride + mbx * 16, m_yStride, 16);
    ptrdiff_t chroma = mby * 8 * m_uvStride + mbx * 8;
    finish(current.u + chroma, m_uvStride, 8);
    finish(current.v + chroma, m_uvStride, 8);
}

void H263Decoder::extendBorders(FrameSet& set)
{
    // The padded size is used because macroblocks are decoded in full beyond the visible picture.
    // Chroma gets the same border width as luma, as allocFrames laid it out.
    extendPlaneBorders(set.y, m_yStride, m_paddedWidth, m_paddedHeight, kBorder);
    extendPlaneBorders(set.u, m_uvStride, m_paddedWidth / 2, m_paddedHeight / 2, kBorder);
    extendPlaneBorders(set.v, m_uvStride, m_paddedWidth / 2, m_paddedHeight / 2, kBorder);
}

}  // namespace vx::video
