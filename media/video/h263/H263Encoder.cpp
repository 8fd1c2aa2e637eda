/*
 * Turns RGB pictures into a bitstream and rebuilds each coded picture as a decoder would, so that
 * later pictures are predicted from matching samples. encodeRgbFrame converts the image into
 * m_input and points m_writer at the caller's buffer; encodeFrame then picks an intra, inter or
 * disposable picture. For an inter picture chooseModes first fills a plan for each macroblock,
 * then the coding loop transforms, quantises, rebuilds and writes one macroblock at a time. Two
 * reconstruction sets take turns through m_current, and a disposable picture does not swap them.
 * m_rate supplies the quantiser and is called in a fixed order: picture start, around each
 * macroblock, row end, picture end.
 */
#include "media/video/h263/H263Encoder.h"

#include "media/video/CodecMemory.h"
#include "media/video/h263/H263Tables.h"
#include "media/video/h263/H263Vectors.h"
#include "media/video/h263/IntegerDct.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vx::video {

using namespace h263;

namespace {

// The chroma border is half the luma border because the chroma planes have half the width and
// height. Motion vectors may point outside the picture, and these margins keep such reads inside
// the allocated planes.
constexpr int32_t kLumaBorder = 32;
constexpr int32_t kChromaBorder = 16;
// Counted in inter pictures: a macroblock whose counter reaches this value is coded intra, which
// limits how long a prediction error can live on.
constexpr int32_t kRefreshPeriod = 132;
constexpr int32_t kSearchLow = -4;  // integer search window in pels: -4 .. +3
constexpr int32_t kSearchHigh = 3;

// Half-pel sample of an 8-bit plane, the decoder's rule.
inline int32_t halfPel(const uint8_t* a, ptrdiff_t stride, bool hx, bool hy)
{
    // The extra column or row is read only when its half-pel flag is set, so a whole-pel vector
    // touches no sample beyond the block. The rounding has to match the decoder exactly, otherwise
    // the two reconstructions drift apart from picture to picture.
    if (hx && hy)
        return (a[0] + a[1] + a[stride] + a[stride + 1] + 2) >> 2;
    if (hx)
        return (a[0] + a[1] + 1) >> 1;
    if (hy)
        return (a[0] + a[stride] + 1) >> 1;
    return a[0];
}

// Vectors are in half pels. The arithmetic shift rounds down and the low bit holds the half, so
// negative values work too: vx = -3 gives a whole offset of -2 plus a half, which is -1.5 pels.
void predictPlane(const uint8_t* reference, ptrdiff_t stride, int32_t n, int32_t vx, int32_t vy, uint8_t* out,
                  int32_t outStride)
{
    const uint8_t* a = reference + (vy >> 1) * stride + (vx >> 1);
    bool hx = vx & 1, hy = vy & 1;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            out[r * outStride + c] = static_cast<uint8_t>(halfPel(a + r * stride + c, stride, hx, hy));
}

// The largest possible result for a 16x16 block is 256 * 255 = 65280, so an int32_t cannot
// overflow here.
int32_t sad(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, int32_t n)
{
    int32_t sum = 0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            sum += std::abs(a[r * aStride + c] - b[r * bStride + c]);
    return sum;
}

// Sum over the 64 pixels of |pixel - mean|, mean = (sum + 32) / 64.
int32_t blockDeviation(const uint8_t* p, ptrdiff_t stride)
{
    int32_t sum = 0;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            sum += p[r * stride + c];
    int32_t mean = (sum + 32) / 64;
    int32_t deviation = 0;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            deviation += std::abs(p[r * stride + c] - mean);
    return deviation;
}

// The process-wide generator of refresh start values.
int32_t nextRefreshValue()
{
    // The state is shared by all encoders in the process, hence the lock. A function-local static
    // mutex is initialised once, even when several threads arrive together.
    static std::mutex mutex;
    static uint32_t state = 13381;
    std::lock_guard<std::mutex> lock(mutex);
    state = ((~state) * 32699u) & 0xFFFF;
    // Scales the 16-bit state to 0..131. Rounding can yield 132 at the top (65535 gives 132.5, cut
    // to 132), and the modulo folds that back to 0.
    return static_cast<int32_t>(static_cast<double>(state) / 65535 * 132 + 0.5) % 132;
}

// A code length of 0 marks a symbol the table does not have. The error is latched in the writer
// instead of writing nothing, since a missing code would leave the reader out of step; encodeFrame
// returns it after the picture loop.
void writeSymbol(BitReader& writer, const VlcTable& table, int32_t symbol)
{
    VlcCode code = table.codeOf(symbol);
    if (code.length == 0) {
        writer.setError(kBitsNoSuchSymbol);
        return;
    }
    writer.writeBits(code.code, code.length);
}

}  // namespace

// ----------------------------------------------------------------------------
// Creation and settings
// ----------------------------------------------------------------------------

std::unique_ptr<H263Encoder> H263Encoder::create(int32_t width, int32_t height)
{
    // The object is built in two steps because init can fail on memory. When it does, the
    // unique_ptr destroys the encoder and the destructor releases the planes that were already
    // allocated.
    if (width <= 0 || height <= 0 || width > kH263MaxSide || height > kH263MaxSide)
        return nullptr;
    std::unique_ptr<H263Encoder> e(new (std::nothrow) H263Encoder());
    if (!e)
        return nullptr;
    e->m_width = width;
    e->m_height = height;
    if (!e->init())
        return nullptr;
    return e;
}

H263Encoder::~H263Encoder() { freeSets(); }

bool H263Encoder::init()
{
    // Sides are rounded up to whole macroblocks: a width of 180 becomes (180 + 15) & ~15 = 192,
    // which is 12 columns, with a luma stride of 192 + 64 = 256 and a chroma stride of 96 + 32 =
    // 128. The picture header still carries the unpadded size.
    m_paddedWidth = (m_width + 15) & ~15;
    m_paddedHeight = (m_height + 15) & ~15;
    m_mbColumns = m_paddedWidth / 16;
    m_mbRows = m_paddedHeight / 16;
    m_yStride = m_paddedWidth + 2 * kLumaBorder;
    m_uvStride = m_paddedWidth / 2 + 2 * kChromaBorder;
    size_t lumaSize = static_cast<size_t>(m_paddedWidth) * m_paddedHeight;
    // The three input planes share one buffer and have no border, so their strides are the padded
    // width and half of it. Only the reconstruction sets, which motion vectors read from, need
    // margins.
    m_inputStorage.assign(lumaSize + lumaSize / 2, 0);
    m_input.y = m_inputStorage.data();
    m_input.u = m_input.y + lumaSize;
    m_input.v = m_input.u + lumaSize / 4;
    size_t mbCount = static_cast<size_t>(m_mbColumns) * m_mbRows;
    m_refresh.assign(mbCount, 0);
    m_plans.assign(mbCount, MacroblockPlan{});
    m_codedVectors.assign(mbCount * 4, Vector{});
    for (ReconSet& set : m_sets) {
        size_t yBytes = static_cast<size_t>(m_yStride) * (m_paddedHeight + 2 * kLumaBorder);
        size_t uvBytes = static_cast<size_t>(m_uvStride) * (m_paddedHeight / 2 + 2 * kChromaBorder);
        size_t sizes[3] = {yBytes, uvBytes, uvBytes};
        for (int i = 0; i < 3; ++i) {
            // The decoder's frames start at 127: so do the encoder's, so that both predict
            // alike even from a stream that does not begin with an intra picture.
            set.blocks[i] = codecAllocAligned(sizes[i], 32);
            if (!set.blocks[i])
                return false;
            std::memset(set.blocks[i], 127, sizes[i]);
        }
        // The plane pointers skip the top and left borders, so sample (0, 0) of the picture is at
        // index 0 and negative offsets reach into the border. The block pointers are kept
        // separately because those are what must be freed.
        set.y = static_cast<uint8_t*>(set.blocks[0]) + kLumaBorder * m_yStride + kLumaBorder;
        set.u = static_cast<uint8_t*>(set.blocks[1]) + kChromaBorder * m_uvStride + kChromaBorder;
        set.v = static_cast<uint8_t*>(set.blocks[2]) + kChromaBorder * m_uvStride + kChromaBorder;
    }
    return true;
}

void H263Encoder::freeSets()
{
    for (ReconSet& set : m_sets)
        for (void*& block : set.blocks) {
            codecFreeAligned(block);
            block = nullptr;
        }
}

int32_t H263Encoder::getSettings(H263EncoderSettings& settings) const
{
    if (settings.recordType != kH263SettingsRecordType)
        return kH263BadRecord;
    settings = m_settings;
    return 0;
}

int32_t H263Encoder::setSettings(const H263EncoderSettings& settings)
{
    if (settings.recordType != kH263SettingsRecordType)
        return kH263BadRecord;
    m_settings = settings;
    return 0;
}

// ----------------------------------------------------------------------------
// Picture sequence
// ----------------------------------------------------------------------------

int32_t H263Encoder::encodeRgbFrame(const RgbImage& image, bool keyFrame, int32_t bytesPerPicture, int32_t quality,
                                    float frameRate, uint8_t* output, size_t capacity, H263EncodeResult& result)
{
    // Cleared before any return, so a skipped or failed picture does not leave the values of an
    // earlier one in the result.
    result = H263EncodeResult{};
    // A key frame asked for stays owed until a picture is coded (not skipped, not failed):
    // a receiver has nothing to take an inter picture from before it.
    if (keyFrame)
        m_keyFrameOwed = true;
    if (image.kind != kRgbImage24 && image.kind != kRgbImage32)
        return kH263EncodeBadImageKind;
    // The image must have exactly the encoder's size. The conversion is given the padded size and
    // fills m_input, the only source the rest of the encoder reads.
    if (image.width != m_width || image.height != m_height ||
        !convertRgbToYuv420(image, m_paddedWidth, m_paddedHeight, m_input))
        return kH263EncodeBadImageKind;
    m_writer.initWrite(output, capacity);
    int32_t macroblocks = m_mbColumns * m_mbRows;
    // The byte budget is passed on in bits, and zero or a negative budget becomes 0.
    m_rate.setTargets(bytesPerPicture > 0 ? bytesPerPicture * 8 : 0, macroblocks, quality,
                      m_settings.intraQuantizer != 0);
    // Maps a quality limit of 0..100 onto a quantiser ceiling of 31..1 with integer division: 0
    // gives 3050 / 100 + 1 = 31, 50 gives 1550 / 100 + 1 = 16 and 100 gives 50 / 100 + 1 = 1.
    // Values outside the range are clamped first, so the ceiling stays a valid 5-bit quantiser.
    m_rate.setMaxQuantizer(m_settings.qualityLimit ? (3050 - 30 * std::clamp(m_settings.qualityLimitValue, 0, 100)) / 100 + 1
                                                   : 31);
    return encodeFrame(keyFrame, frameRate, result);
}

int32_t H263Encoder::encodeFrame(bool keyFrame, float frameRate, H263EncodeResult& result)
{
    keyFrame = keyFrame || m_keyFrameOwed;
    // A skip returns success with a result size of 0. It comes before any picture state changes,
    // so the temporal reference does not advance and an owed key frame remains owed.
    if (m_settings.qualityLimit && m_rate.shouldSkip())
        return 0;
    // The header field has 8 bits, so the count wraps from 255 to 0.
    m_temporalReference = m_pictures == 0 ? 0 : (m_temporalReference + 1) & 255;
    // m_current is 0 or 1, and the exclusive or picks the other set. The new picture is rebuilt
    // into the current set while the other one stays untouched as the reference.
    ReconSet& current = m_sets[m_current];
    ReconSet& reference = m_sets[m_current ^ 1];
    H263PictureType type;
    int32_t motion = 0;
    if (keyFrame) {
        type = H263PictureType::Intra;
        m_disposableCount = 0;
        if (m_pictures > 0) {
            int32_t largest = 0;
            for (int32_t mby = 0; mby < m_mbRows; ++mby)
                for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx)
                    largest = std::max(largest, sad(m_input.y + mby * 16 * m_paddedWidth + mbx * 16, m_paddedWidth,
                                                    current.y + mby * 16 * m_yStride + mbx * 16, m_yStride, 16));
            motion = motionValue(largest, false, frameRate);
        }
        encodeIntraPicture(current);
    } else {
        // Up to maxDisposableRun disposable pictures are coded between two inter pictures. With a
        // value of 2 the sequence after a key frame is disposable, disposable, inter, and so on;
        // with 0 every such picture is a plain inter picture.
        if (m_disposableCount < m_settings.maxDisposableRun) {
            type = H263PictureType::Disposable;
            ++m_disposableCount;
        } else {
            type = H263PictureType::Inter;
            m_disposableCount = 0;
        }
        // Has to happen before the mode search, which may read outside the picture. With zero
        // motion all vectors are zero and no border sample is used, so the work is saved.
        if (!m_settings.zeroMotion)
            extendBorders(reference);
        encodeInterPicture(current, reference, type, frameRate, motion);
    }
    // The writer keeps its error until here, so one check covers the whole picture. Returning now
    // leaves the set order, the picture count and the owed key frame as they were, and the next
    // picture still predicts from the same reference.
    if (m_writer.error())
        return m_writer.error();
    m_keyFrameOwed = false;
    result.type = type;
    result.size = (m_writer.bitsWritten() + 7) / 8;
    result.motion = motion;
    ++m_pictures;
    // Recorded before the swap, because m_current may name the other set a moment later.
    m_lastCoded = m_current;
    // After an intra or inter picture the set just rebuilt becomes the reference. After a
    // disposable one the roles stay, so the next picture overwrites it and nothing is ever
    // predicted from it.
    if (type != H263PictureType::Disposable)
        m_current ^= 1;
    return 0;
}

int32_t H263Encoder::motionValue(int32_t largestDifference, bool inter, float frameRate) const
{
    // The divisor 65280 is the largest 16x16 difference; 56064 is smaller, so m can fall below 0
    // for inter pictures, which the final clamp covers.
    float k = inter ? 1.0f / 56064 : 1.0f / 65280;
    int32_t m = static_cast<int32_t>((1.0f - static_cast<float>(largestDifference) * k) * 100.0f);
    // No difference gives m = 100, c = 0 and a value of 100. The largest intra difference gives m
    // = 0 and c = 3000, so about 42 at 10 frames per second and 14 at 30. Both formulas agree at a
    // rate of 10, and the fixed factor below that also avoids dividing by a rate of zero.
    int32_t c = 3000 - 30 * m;
    int32_t value = frameRate <= 10 ? static_cast<int32_t>(m + c * 0.014) : static_cast<int32_t>(m + c * 0.14 / frameRate);
    return std::clamp(value, 0, 100);
}

void H263Encoder::randomizeRefresh()
{
    // Only counters at 0 get a new start value; those already under way keep their phase.
    // Different start values spread the forced intra macroblocks over many pictures instead of
    // letting them all fall due in one.
    for (int32_t& counter : m_refresh)
        if (counter == 0)
            counter = nextRefreshValue();
}

void H263Encoder::writePictureHeader(H263PictureType type)
{
    // The 22 bits are a 17-bit start code of value 1 followed by a 5-bit version: (1 << 5) | 1 =
    // 33.
    m_writer.writeBits(33, 22);  // start code and version 1
    m_writer.writeBits(static_cast<uint32_t>(m_temporalReference), 8);
    static const int32_t kSizes[5][3] = {{352, 288, 2}, {176, 144, 3}, {128, 96, 4}, {320, 240, 5}, {160, 120, 6}};
    int32_t code = -1;
    for (const auto& s : kSizes)
        if (s[0] == m_width && s[1] == m_height)
            code = s[2];
    // A listed size costs 3 bits. Other sizes are written out, with 8 bits per side when both are
    // below 256 and 16 bits otherwise: 200x100 takes code 0 and 300x100 takes code 1.
    if (code >= 0) {
        m_writer.writeBits(static_cast<uint32_t>(code), 3);
    } else if (m_width < 256 && m_height < 256) {
        m_writer.writeBits(0, 3);
        m_writer.writeBits(static_cast<uint32_t>(m_width), 8);
        m_writer.writeBits(static_cast<uint32_t>(m_height), 8);
    } else {
        m_writer.writeBits(1, 3);
        m_writer.writeBits(static_cast<uint32_t>(m_width), 16);
        m_writer.writeBits(static_cast<uint32_t>(m_height), 16);
    }
    m_writer.writeBits(static_cast<uint32_t>(type), 2);
    m_writer.writeBits(m_settings.deblocking ? 1 : 0, 1);
    m_writer.writeBits(static_cast<uint32_t>(m_rate.quantizer()), 5);
    m_writer.writeBits(0, 1);
}

// ----------------------------------------------------------------------------
// Intra pictures
// ----------------------------------------------------------------------------

void H263Encoder::encodeIntraPicture(ReconSet& current)
{
    // The rate control starts the picture first because the header stores its quantiser.
    m_rate.beginPicture(false);
    writePictureHeader(H263PictureType::Intra);
    // A writer error is looked at once per row, so the rest of a row is still worked through after
    // a failure.
    for (int32_t mby = 0; mby < m_mbRows && !m_writer.error(); ++mby) {
        for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx) {
            int32_t type = 3;
            m_rate.beforeMacroblock(type);
            encodeIntraMacroblock(current, mbx, mby, type, false);
            m_rate.afterMacroblock();
        }
        m_rate.endRow(static_cast<int64_t>(m_writer.bitsWritten()));
    }
    m_writer.alignByte();
    m_rate.endPicture(static_cast<int64_t>(m_writer.bitsWritten()));
    // An intra picture does not reset the refresh counters. It only gives start values to those at
    // 0.
    randomizeRefresh();
}

void H263Encoder::encodeIntraMacroblock(ReconSet& current, int32_t mbx, int32_t mby, int32_t type, bool interPicture)
{
    int32_t q = m_rate.quantizer();
    struct Block {
        const uint8_t* source;
        ptrdiff_t sourceStride;
        uint8_t* recon;
        ptrdiff_t reconStride;
    };
    // Input and reconstruction offsets differ because the input planes have no border. The six
    // blocks run top left, top right, bottom left, bottom right, then U and V, and that order also
    // fixes their bits in the pattern and their place in the stream.
    ptrdiff_t lumaIn = mby * 16 * m_paddedWidth + mbx * 16;
    ptrdiff_t lumaOut = mby * 16 * m_yStride + mbx * 16;
    ptrdiff_t chromaIn = mby * 8 * (m_paddedWidth / 2) + mbx * 8;
    ptrdiff_t chromaOut = mby * 8 * m_uvStride + mbx * 8;
    Block blocks[6] = {
        {m_input.y + lumaIn, m_paddedWidth, current.y + lumaOut, m_yStride},
        {m_input.y + lumaIn + 8, m_paddedWidth, current.y + lumaOut + 8, m_yStride},
        {m_input.y + lumaIn + 8 * m_paddedWidth, m_paddedWidth, current.y + lumaOut + 8 * m_yStride, m_yStride},
        {m_input.y + lumaIn + 8 * m_paddedWidth + 8, m_paddedWidth, current.y + lumaOut + 8 * m_yStride + 8, m_yStride},
        {m_input.u + chromaIn, m_paddedWidth / 2, current.u + chromaOut, m_uvStride},
        {m_input.v + chromaIn, m_paddedWidth / 2, current.v + chromaOut, m_uvStride},
    };
    int32_t levels[6][64];
    int32_t pattern = 0;
    for (int32_t b = 0; b < 6; ++b) {
        const Block& blk = blocks[b];
        int32_t samples[64], coefficients[64];
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                samples[r * 8 + c] = blk.source[r * blk.sourceStride + c];
        fdctIslow(samples, coefficients);
        // The DC has a fixed step of 8 whatever the quantiser is: 1027 gives (1027 + 4) >> 3 =
        // 128. Keeping it within 1..254 leaves 0 unused and frees 255 for its special meaning when
        // the value is written.
        int32_t dc = std::clamp((coefficients[0] + 4) >> 3, 1, 254);
        levels[b][0] = dc;
        bool coded = false;
        for (int32_t k = 1; k < 64; ++k) {
            levels[b][k] = quantize(q, coefficients[k]);
            coded |= levels[b][k] != 0;
        }
        if (coded) {
            // Block 0 takes bit 5 and block 5 takes bit 0, so the four luma blocks are the upper
            // four bits and U and V the lower two.
            pattern |= 1 << (5 - b);
            int32_t dequantized[64];
            // The picture is rebuilt from the quantised levels, not from the source, because these
            // are all a decoder receives.
            dequantized[0] = dc * 8;
            for (int32_t k = 1; k < 64; ++k)
                dequantized[k] = dequantize(q, levels[b][k]);
            int32_t values[64];
            idctIslowValues(dequantized, values);
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    blk.recon[r * blk.reconStride + c] = static_cast<uint8_t>(std::clamp(values[r * 8 + c], 0, 255));
        } else {
            // With no AC level the block is flat at the DC value, so the inverse transform can be
            // left out.
            for (int32_t r = 0; r < 8; ++r)
                std::memset(blk.recon + r * blk.reconStride, dc, 8);
        }
    }
    // Writing waits until all six blocks are quantised, since the header in front of them needs
    // the complete pattern.
    writeMacroblockHeader(interPicture, type, pattern, m_rate.lastChange());
    for (int32_t b = 0; b < 6; ++b) {
        int32_t dc = levels[b][0];
        // H.263 does not use the DC code 128 and sends 255 in its place.
        m_writer.writeBits(dc == 128 ? 255u : static_cast<uint32_t>(dc), 8);
        if (pattern & (1 << (5 - b)))
            writeBlock(levels[b], 1);
    }
}

// ----------------------------------------------------------------------------
// Inter pictures
// ----------------------------------------------------------------------------

int32_t H263Encoder::searchVector(const ReconSet& reference, int32_t x, int32_t y, int32_t size, int32_t centerX,
                                  int32_t centerY, int32_t radius, Vector& best) const
{
    const uint8_t* source = m_input.y + y * m_paddedWidth + x;
    const uint8_t* origin = reference.y + y * m_yStride + x;
    uint8_t predicted[256];
    // The zero vector gets a bonus of 100, as it is cheap to code and may let the macroblock be
    // skipped. A cost can therefore be negative.
    auto cost = [&](int32_t vx, int32_t vy) {
        predictPlane(origin, m_yStride, size, vx, vy, predicted, size);
        int32_t c = sad(source, m_paddedWidth, predicted, size, size);
        return vx == 0 && vy == 0 ? c - 100 : c;
    };
    // Whole pels first, earlier candidates kept on ties; then the eight half-pel neighbours.
    int32_t bestCost = INT32_MAX;
    // A 16x16 search ignores the radius and tries -4..+3 pels around its centre; an 8x8 search
    // uses the radius.
    int32_t low = size == 16 ? kSearchLow : -radius, high = size == 16 ? kSearchHigh : radius;
    for (int32_t dy = low; dy <= high; ++dy)
        for (int32_t dx = low; dx <= high; ++dx) {
            // One pel is two vector units. Around centre 0 the 16x16 candidates are -8..6, and the
            // half-pel step widens that to -9..7.
            int32_t vx = centerX + 2 * dx, vy = centerY + 2 * dy;
            int32_t c = cost(vx, vy);
            if (c < bestCost) {
                bestCost = c;
                best = {vx, vy};
            }
        }
    // The centre is copied because best changes during the loop; without the copy the neighbours
    // would be taken around a moving point.
    Vector whole = best;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            int32_t c = cost(whole.x + dx, whole.y + dy);
            if (c < bestCost) {
                bestCost = c;
                best = {whole.x + dx, whole.y + dy};
            }
        }
    return bestCost;
}

int32_t H263Encoder::chooseModes(const ReconSet& reference)
{
    int32_t largest = 0;
    m_intraCount = 0;
    for (int32_t mby = 0; mby < m_mbRows; ++mby) {
        for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx) {
            int32_t mb = mby * m_mbColumns + mbx;
            MacroblockPlan& plan = m_plans[static_cast<size_t>(mb)];
            plan = MacroblockPlan{};
            const uint8_t* source = m_input.y + mby * 16 * m_paddedWidth + mbx * 16;
            int32_t zeroSad = sad(source, m_paddedWidth, reference.y + mby * 16 * m_yStride + mbx * 16, m_yStride, 16);
            largest = std::max(largest, zeroSad);
            // The counter goes up once per inter picture. Starting from 100, the macroblock is
            // forced to intra in the 32nd one, and the search is skipped since its result would
            // not be used.
            if (++m_refresh[static_cast<size_t>(mb)] >= kRefreshPeriod) {
                plan.type = 3;
                m_refresh[static_cast<size_t>(mb)] = 0;
                ++m_intraCount;
                continue;
            }
            // Without motion the zero vector gets the same bonus as in searchVector, and fourCost
            // stays at its maximum so that four vectors cannot win.
            int32_t interCost = zeroSad - 100;
            int32_t fourCost = INT32_MAX;
            Vector four[4];
            if (!m_settings.zeroMotion) {
                Vector best;
                interCost = searchVector(reference, mbx * 16, mby * 16, 16, 0, 0, 0, best);
                for (Vector& v : plan.vectors)
                    v = best;
                int64_t sum = 0;
                // Each 8x8 block is refined around the whole-pel part of the 16x16 vector.
                // Clearing the low bit rounds down, so 7 becomes 6 and -9 becomes -10, and the
                // search then starts on whole pels.
                for (int32_t k = 0; k < 4; ++k)
                    sum += searchVector(reference, mbx * 16 + (k & 1) * 8, mby * 16 + (k >> 1) * 8, 8, best.x & ~1,
                                        best.y & ~1, 1, four[k]);
                fourCost = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
            }
            // Four vectors cost more bits than one, so they must win by more than 100.
            if (fourCost < interCost - 100) {
                interCost = fourCost;
                plan.type = 2;
                for (int32_t k = 0; k < 4; ++k)
                    plan.vectors[k] = four[k];
            }
            // Each quarter is measured against its own mean, much as intra coding gives each block
            // its own DC. A macroblock made of four flat quarters at different levels scores 0.
            int32_t deviation = 0;
            for (int32_t k = 0; k < 4; ++k)
                deviation += blockDeviation(source + (k >> 1) * 8 * m_paddedWidth + (k & 1) * 8, m_paddedWidth);
            // Intra is taken only when it wins by more than 500. The chosen vectors are dropped,
            // and the refresh counter restarts because the macroblock is now refreshed anyway.
            if (deviation < interCost - 500) {
                plan = MacroblockPlan{};
                plan.type = 3;
                m_refresh[static_cast<size_t>(mb)] = 0;
                ++m_intraCount;
            }
        }
    }
    return largest;
}

void H263Encoder::encodeInterPicture(ReconSet& current, const ReconSet& reference, H263PictureType type,
                                     float frameRate, int32_t& motion)
{
    motion = motionValue(chooseModes(reference), true, frameRate);
    // Macroblocks coded intra or skipped never write their entries, so clearing here makes them
    // count as zero vectors when their neighbours are predicted. Values left from the previous
    // picture would spoil that prediction.
    std::fill(m_codedVectors.begin(), m_codedVectors.end(), Vector{});
    m_rate.beginPicture(true);
    writePictureHeader(type);
    for (int32_t mby = 0; mby < m_mbRows && !m_writer.error(); ++mby) {
        for (int32_t mbx = 0; mbx < m_mbColumns; ++mbx) {
            int32_t mbType = m_plans[static_cast<size_t>(mby * m_mbColumns + mbx)].type;
            m_rate.beforeMacroblock(mbType);
            if (mbType >= 3)
                encodeIntraMacroblock(current, mbx, mby, mbType, true);
            else
                encodeInterMacroblock(current, reference, mbx, mby, mbType);
            m_rate.afterMacroblock();
        }
        m_rate.endRow(static_cast<int64_t>(m_writer.bitsWritten()));
    }
    m_writer.alignByte();
    m_rate.endPicture(static_cast<int64_t>(m_writer.bitsWritten()));
    // When more than 30 percent of the macroblocks were intra, many counters stand at 0 together
    // and would fall due together. Of 99 macroblocks, 30 are enough (300 > 297) and 29 are not.
    if (m_intraCount * 10 > m_mbColumns * m_mbRows * 3)
        randomizeRefresh();
}

void H263Encoder::predictMacroblock(const ReconSet& reference, int32_t mbx, int32_t mby, const MacroblockPlan& plan,
                                    uint8_t* luma, uint8_t* u, uint8_t* v) const
{
    ptrdiff_t lumaAt = mby * 16 * m_yStride + mbx * 16;
    ptrdiff_t chromaAt = mby * 8 * m_uvStride + mbx * 8;
    int32_t cx, cy;
    // With four vectors each luma quarter is predicted on its own, and chroma uses one vector
    // derived from their sum, which is passed undivided. Otherwise the first vector serves the
    // whole macroblock.
    if (plan.type == 2) {
        int32_t sx = 0, sy = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const Vector& vec = plan.vectors[k];
            predictPlane(reference.y + lumaAt + (k >> 1) * 8 * m_yStride + (k & 1) * 8, m_yStride, 8, vec.x, vec.y,
                         luma + (k >> 1) * 8 * 16 + (k & 1) * 8, 16);
            sx += vec.x;
            sy += vec.y;
        }
        cx = chromaFromFour(sx);
        cy = chromaFromFour(sy);
    } else {
        const Vector& vec = plan.vectors[0];
        predictPlane(reference.y + lumaAt, m_yStride, 16, vec.x, vec.y, luma, 16);
        cx = chromaFromOne(vec.x);
        cy = chromaFromOne(vec.y);
    }
    predictPlane(reference.u + chromaAt, m_uvStride, 8, cx, cy, u, 8);
    predictPlane(reference.v + chromaAt, m_uvStride, 8, cx, cy, v, 8);
}

void H263Encoder::encodeInterMacroblock(ReconSet& current, const ReconSet& reference, int32_t mbx, int32_t mby,
                                        int32_t type)
{
    const MacroblockPlan& plan = m_plans[static_cast<size_t>(mby * m_mbColumns + mbx)];
    uint8_t luma[256], pu[64], pv[64];
    predictMacroblock(reference, mbx, mby, plan, luma, pu, pv);
    int32_t q = m_rate.quantizer();
    struct Block {
        const uint8_t* source;
        ptrdiff_t sourceStride;
        const uint8_t* prediction;
        int32_t predictionStride;
        uint8_t* recon;
        ptrdiff_t reconStride;
    };
    ptrdiff_t lumaIn = mby * 16 * m_paddedWidth + mbx * 16;
    ptrdiff_t lumaOut = mby * 16 * m_yStride + mbx * 16;
    ptrdiff_t chromaIn = mby * 8 * (m_paddedWidth / 2) + mbx * 8;
    ptrdiff_t chromaOut = mby * 8 * m_uvStride + mbx * 8;
    Block blocks[6] = {
        {m_input.y + lumaIn, m_paddedWidth, luma, 16, current.y + lumaOut, m_yStride},
        {m_input.y + lumaIn + 8, m_paddedWidth, luma + 8, 16, current.y + lumaOut + 8, m_yStride},
        {m_input.y + lumaIn + 8 * m_paddedWidth, m_paddedWidth, luma + 128, 16, current.y + lumaOut + 8 * m_yStride,
         m_yStride},
        {m_input.y + lumaIn + 8 * m_paddedWidth + 8, m_paddedWidth, luma + 136, 16,
         current.y + lumaOut + 8 * m_yStride + 8, m_yStride},
        {m_input.u + chromaIn, m_paddedWidth / 2, pu, 8, current.u + chromaOut, m_uvStride},
        {m_input.v + chromaIn, m_paddedWidth / 2, pv, 8, current.v + chromaOut, m_uvStride},
    };
    int32_t levels[6][64];
    int32_t pattern = 0;
    for (int32_t b = 0; b < 6; ++b) {
        const Block& blk = blocks[b];
        int32_t residual[64], coefficients[64];
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                residual[r * 8 + c] = blk.source[r * blk.sourceStride + c] - blk.prediction[r * blk.predictionStride + c];
        fdctIslow(residual, coefficients);
        bool coded = false;
        for (int32_t k = 0; k < 64; ++k) {
            // Unlike in intra blocks, position 0 is quantised like the others, because a residual
            // has no separately coded DC.
            levels[b][k] = quantize(q, coefficients[k]);
            coded |= levels[b][k] != 0;
        }
        // Zeros stand for an uncoded block, so the loop below then rebuilds the plain prediction.
        int32_t values[64] = {};
        if (coded) {
            pattern |= 1 << (5 - b);
            int32_t dequantized[64];
            for (int32_t k = 0; k < 64; ++k)
                dequantized[k] = dequantize(q, levels[b][k]);
            idctIslowValues(dequantized, values);
        }
        // The decoder's arithmetic: a residual limited to -256..255 added to the prediction.
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                blk.recon[r * blk.reconStride + c] = static_cast<uint8_t>(std::clamp(
                    blk.prediction[r * blk.predictionStride + c] + std::clamp(values[r * 8 + c], -256, 255), 0, 255));
    }
    Vector* coded = &m_codedVectors[static_cast<size_t>(mby * m_mbColumns + mbx) * 4];
    // Only a zero vector with an empty pattern can be skipped, because a skipped macroblock means
    // a plain copy from the same place in the reference. That is also what the loop above has
    // rebuilt.
    bool zeroVector = plan.type != 2 && plan.vectors[0].x == 0 && plan.vectors[0].y == 0;
    if (pattern == 0 && zeroVector) {
        // A skipped macroblock has no field for a quantiser change, so the change is taken back;
        // otherwise encoder and decoder would go on with different quantisers.
        m_rate.undoQuantChange();
        m_writer.writeBits(1, 1);  // COD: not coded
        return;
    }
    // Stored before writeVectors, which predicts later blocks from earlier ones of this
    // macroblock. With a single vector all four entries are equal, so a neighbour may read any of
    // them.
    for (int32_t k = 0; k < 4; ++k)
        coded[k] = plan.vectors[k];
    writeMacroblockHeader(true, type, pattern, type == 2 ? 0 : m_rate.lastChange());
    writeVectors(mbx, mby, type == 2 ? 4 : 1);
    for (int32_t b = 0; b < 6; ++b)
        if (pattern & (1 << (5 - b)))
            writeBlock(levels[b], 0);
}

// ----------------------------------------------------------------------------
// Bit writing
// ----------------------------------------------------------------------------

void H263Encoder::writeMacroblockHeader(bool interPicture, int32_t type, int32_t pattern, int32_t quantChange)
{
    if (type < 0 || type > 4) {
        m_writer.setError(kH263InvalidMacroblockType);
        return;
    }
    // Only inter pictures have the coded bit and the inter table, which holds four chroma patterns
    // per type: type 2 with only V coded is 1 + 4 * 2 = 9.
    if (interPicture) {
        m_writer.writeBits(0, 1);  // COD: coded
        writeSymbol(m_writer, mcbpcInterTable(), (pattern & 3) + 4 * type);
    } else {
        writeSymbol(m_writer, mcbpcIntraTable(), (pattern & 3) + (type == 4 ? 4 : 0));
    }
    // For the inter types 0 to 2 the luma pattern is sent inverted: with only the top left block
    // coded, 8 becomes 8 ^ 15 = 7.
    int32_t cbpy = pattern >> 2;
    writeSymbol(m_writer, cbpyTable(), type <= 2 ? cbpy ^ 15 : cbpy);
    if (type == 1 || type == 4) {
        // Maps changes of -2, -1, 1 and 2 to 1, 0, 2 and 3. A change of 0 has no code, so types 1
        // and 4 must come with a real change.
        static const int32_t kCodes[5] = {1, 0, -1, 2, 3};  // by change + 2
        if (quantChange < -2 || quantChange > 2 || quantChange == 0) {
            m_writer.setError(kH263EncodeBadQuantChange);
            return;
        }
        m_writer.writeBits(static_cast<uint32_t>(kCodes[quantChange + 2]), 2);
    }
}

void H263Encoder::writeVectors(int32_t mbx, int32_t mby, int32_t count)
{
    const Vector* vectors = &m_codedVectors[static_cast<size_t>(mby * m_mbColumns + mbx) * 4];
    for (int32_t k = 0; k < count; ++k) {
        MotionVector prediction =
            h263::predictVector(mbx, mby, k, m_mbColumns, [this](int32_t x, int32_t y, int32_t b) {
                const Vector& v = m_codedVectors[static_cast<size_t>(y * m_mbColumns + x) * 4 + static_cast<size_t>(b)];
                return MotionVector{v.x, v.y};
            });
        int32_t diff[2] = {vectors[k].x - prediction.x, vectors[k].y - prediction.y};
        for (int32_t& d : diff) {
            // Differences wrap modulo 64 to fit the table. A vector of 20 predicted as -15 differs
            // by 35 and is sent as -29; the decoder gets -44 and adds 64 to reach 20. What still
            // lies outside -32..31 is refused.
            if (d >= 32)
                d -= 64;
            else if (d < -32)
                d += 64;
            if (d < -32 || d > 31) {
                m_writer.setError(kH263EncodeBadVector);
                return;
            }
            writeSymbol(m_writer, mvdTable(), d);
        }
    }
}

void H263Encoder::writeBlock(const int32_t* levels, int32_t firstPosition)
{
    // The last nonzero level must be known beforehand, because its code carries the end-of-block
    // flag. Intra blocks start at position 1, as their DC has already been written.
    int32_t lastPosition = -1;
    for (int32_t p = firstPosition; p < 64; ++p)
        if (levels[kZigzag[p]] != 0)
            lastPosition = p;
    int32_t run = 0;
    for (int32_t p = firstPosition; p <= lastPosition; ++p) {
        int32_t level = levels[kZigzag[p]];
        if (level == 0) {
            // Zeros are only counted, and the next nonzero level carries the run: 0, 0, 5 is sent
            // as run 2, level 5.
            ++run;
            continue;
        }
        int32_t last = p == lastPosition ? 1 : 0;
        int32_t symbol = tcoefSymbol(last, run, std::abs(level));
        if (symbol >= 0) {
            VlcCode code = tcoefTable().codeOf(symbol);
            m_writer.writeBits(code.code, code.length);
            m_writer.writeBits(level < 0 ? 1 : 0, 1);
        } else {
            // Combinations without a code of their own are spelled out after the escape: width
            // flag, last flag, 6 bits of run (at most 63) and the level in two's complement.
            // Levels -64..63 take 7 bits and others 11, so -70 is masked to 2048 - 70 = 1978.
            VlcCode escape = tcoefTable().codeOf(kTcoefEscape);
            m_writer.writeBits(escape.code, escape.length);
            bool wide = level < -64 || level > 63;
            m_writer.writeBits(wide ? 1 : 0, 1);
            m_writer.writeBits(static_cast<uint32_t>(last), 1);
            m_writer.writeBits(static_cast<uint32_t>(run), 6);
            int32_t bits = wide ? 11 : 7;
            m_writer.writeBits(static_cast<uint32_t>(level) & ((1u << bits) - 1), bits);
        }
        run = 0;
    }
}

void H263Encoder::extendBorders(ReconSet& set)
{
    // The borders cover the padded planes, so they continue the outermost macroblocks and not the
    // edge of the unpadded picture.
    extendPlaneBorders(set.y, m_yStride, m_paddedWidth, m_paddedHeight, kLumaBorder);
    extendPlaneBorders(set.u, m_uvStride, m_paddedWidth / 2, m_paddedHeight / 2, kChromaBorder);
    extendPlaneBorders(set.v, m_uvStride, m_paddedWidth / 2, m_paddedHeight / 2, kChromaBorder);
}

}  // namespace vx::video
