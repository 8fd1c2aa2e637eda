// The frame layers of the VP6 decoder: header, partitions, frame buffers, probability
// models, and macroblock modes with their motion vectors.

#include "media/video/vp6/Vp6Context.h"

#include "media/video/DecodeClock.h"

#include "media/video/vp6/Vp6Models.h"
#include "media/video/vp6/Vp6Tables.h"
#include "runtime/Processor.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vx::video::vp6 {

namespace {

// Decodes one VP6 frame and keeps the reference frames that later frames predict from.
// decodePicture drives the sequence: parseHeader sets up the bit readers and geometry, the
// probability models are reset or updated, and decodeMacroblocks then reads modes, vectors and
// coefficients and rebuilds the picture one macroblock at a time. Reads must keep exactly this
// order, because each one moves a reader forward and uses models that earlier frames and earlier
// fields have shaped. The finished picture becomes a reference only after the check that the
// readers did not run past the data.
constexpr int32_t kBorder = 48;
// A frame whose readers had to deliver more zero bytes past its end than this was cut short.
constexpr size_t kOverrunSlack = 4;

// A probability sent as a 7-bit literal v: 2v, or 1 for 0.
uint8_t readProbability(BoolDecoder& d)
{
    uint32_t v = d.readLiteral(7);
    // The result lies in 1..254, so a stored probability is never zero and fits the byte: v = 100
    // gives 200, v = 127 gives 254.
    return static_cast<uint8_t>(v ? 2 * v : 1);
}

}  // namespace

// ----------------------------------------------------------------------------
// Frame buffers
// ----------------------------------------------------------------------------

void Plane::allocate(int32_t w, int32_t h, int32_t b)
{
    width = w;
    height = h;
    border = b;
    // Rounding up to 16 can leave spare bytes on the right: a width of 168 with a border of 24
    // needs 216 bytes and gets a stride of 224, so 32 bytes follow each visible row instead of 24.
    stride = (static_cast<ptrdiff_t>(w) + 2 * b + 15) & ~ptrdiff_t{15};
    storage.assign(static_cast<size_t>(stride) * (static_cast<size_t>(h) + 2 * b), 0);
    // The pointer aims into this plane's own storage. Moving a plane keeps it valid, since the
    // vector hands over its memory, but a plain copy would still point at the source's samples.
    origin = storage.data() + stride * b + b;
}

// Repeats the edge samples outwards, sides first. The top and bottom rows are then copied at full
// stride with their sides already filled, which also gives the corners their values.
void Plane::extendBorders()
{
    // A plane that was never allocated has a null origin and must not be touched.
    if (width <= 0 || height <= 0)
        return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* r = row(y);
        std::memset(r - border, r[0], static_cast<size_t>(border));
        // The length comes from the stride rather than the border, so the rounding bytes are
        // filled as well.
        std::memset(r + width, r[width - 1], static_cast<size_t>(stride - width - border));
    }
    uint8_t* first = row(0) - border;
    uint8_t* last = row(height - 1) - border;
    for (int32_t k = 1; k <= border; ++k) {
        std::memcpy(first - k * stride, first, static_cast<size_t>(stride));
        std::memcpy(last + k * stride, last, static_cast<size_t>(stride));
    }
}

void FrameBuffer::allocate(int32_t width, int32_t height, int32_t border)
{
    y.allocate(width, height, border);
    // Chroma has half the resolution in both directions, so half the border covers the same
    // distance in the picture.
    u.allocate(width / 2, height / 2, border / 2);
    v.allocate(width / 2, height / 2, border / 2);
}

void FrameBuffer::extendBorders(bool lumaOnly)
{
    y.extendBorders();
    if (!lumaOnly) {
        u.extendBorders();
        v.extendBorders();
    }
}

// Both buffers must already have the same dimensions, as nothing is reallocated. Only visible
// samples are copied, and the borders are then rebuilt from them.
void FrameBuffer::copyFrom(const FrameBuffer& other, bool lumaOnly)
{
    auto copyPlane = [](const Plane& from, Plane& to) {
        for (int32_t r = 0; r < from.height; ++r)
            std::memcpy(to.row(r), from.row(r), static_cast<size_t>(from.width));
    };
    copyPlane(other.y, y);
    if (!lumaOnly) {
        copyPlane(other.u, u);
        copyPlane(other.v, v);
    }
    extendBorders(lumaOnly);
}

// ----------------------------------------------------------------------------
// Creation and geometry
// ----------------------------------------------------------------------------

Vp6Context::Vp6Context() : m_speedMHz(cpuSpeedMHz())
{
    setAutomaticLevel(70);
}

// Rebuilds everything whose size depends on the macroblock grid. It runs in the middle of header
// parsing, before the key frame that asked for the new size has been decoded.
bool Vp6Context::resize(int32_t columns, int32_t rows)
{
    m_mbColumns = columns;
    m_mbRows = rows;
    if (m_autoPercentage)
        setAutomaticLevel(m_autoPercentage);
    // The mode and vector grids have three spare cells on every side. With 20 columns the stride
    // is 26 and the first macroblock sits at cell 3 * 26 + 3 = 81.
    m_gridStride = columns + 6;
    // Turns row and column distances into single index steps, which depend on the stride and so
    // must be redone on each resize. With a stride of 26, one row up becomes -26.
    for (int32_t i = 0; i < 12; ++i)
        m_candidateOffsets[i] = kCandidatePositions[i][0] * m_gridStride + kCandidatePositions[i][1];
    size_t grid = static_cast<size_t>(rows + 6) * static_cast<size_t>(m_gridStride);
    // The spare cells keep mode 1 and a zero vector, because decoding writes only the inner cells.
    // findCandidates skips zero vectors, so a cell outside the picture never supplies a candidate.
    m_modes.assign(grid, 1);
    m_vectors.assign(grid, MotionVector{});
    // A macroblock is two luma blocks wide but only one block wide in each chroma plane.
    m_aboveY.assign(static_cast<size_t>(columns) * 2, BlockContext{});
    m_aboveU.assign(static_cast<size_t>(columns), BlockContext{});
    m_aboveV.assign(static_cast<size_t>(columns), BlockContext{});
    int32_t width = columns * 16, height = rows * 16;
    // The picture shown may be one of the frames of the old size: they stay until the owner
    // shows one of the new size. Frames of a size that never got that far are let go.
    if (!m_hasRetired) {
        // A move passes on the sample memory itself, so pointers into the old pictures stay usable
        // while the members get new buffers.
        for (int32_t i = 0; i < 3; ++i)
            m_retired[i] = std::move(m_frames[i]);
        for (int32_t i = 0; i < 2; ++i)
            m_retired[3 + i] = std::move(m_postProcessed[i]);
        m_hasRetired = true;
    }
    for (FrameBuffer& f : m_frames)
        f.allocate(width, height, kBorder);
    for (FrameBuffer& f : m_postProcessed)
        f.allocate(width, height, kBorder);
    m_activity.assign(static_cast<size_t>(columns) * rows * 6, 0);
    // The new buffers hold no picture yet, so parseHeader refuses inter frames until a key frame
    // has been decoded completely.
    m_hasFrame = false;
    return true;
}

void Vp6Context::releaseRetiredFrames()
{
    if (!m_hasRetired)
        return;
    for (FrameBuffer& f : m_retired)
        f = FrameBuffer{};
    // Clearing the flag lets the next resize put its old frames aside again.
    m_hasRetired = false;
}

// ----------------------------------------------------------------------------
// Header
// ----------------------------------------------------------------------------

RejectReason Vp6Context::parseHeader(const uint8_t* data, size_t length, size_t& partition)
{
    if (length < 1)
        return RejectReason::Truncated;
    // The first byte packs the frame type in the top bit, six quantizer bits and the partition
    // flag in the lowest bit. 0xB5 reads as an inter frame with quantizer 26 and a separate
    // partition.
    bool inter = data[0] >> 7;
    int32_t quantizer = (data[0] >> 1) & 63;
    bool separated = data[0] & 1;
    size_t at = 1;
    if (!inter) {
        if (length < 2)
            return RejectReason::Truncated;
        // Version and profile come with key frames only. Inter frames go on using the stored
        // values, both here and when the scan order is built.
        m_version = data[1] >> 3;
        m_profile = (data[1] >> 1) & 3;
        if (m_version > 8 || (data[1] & 1))
            return RejectReason::Header;  // too new, or interlaced
        at = 2;
    } else if (m_mbColumns == 0 || !m_hasFrame) {
        return RejectReason::Header;  // no key frame yet
    }
    m_inter = inter;
    m_quantizer = quantizer;
    m_separated = separated;
    // The two-byte offset is present only under this condition, and decodePicture must test the
    // same one before using it. The offset counts from the start of the frame, not from the end of
    // the header.
    if (separated || m_profile == 0) {
        if (length < at + 2)
            return RejectReason::Truncated;
        m_coefficientOffset = static_cast<uint32_t>(data[at]) << 8 | data[at + 1];
        at += 2;
    }
    partition = at;
    m_bool.init(data + at, length - at);
    if (!inter) {
        // The row count comes before the column count.
        int32_t rows = static_cast<int32_t>(m_bool.readLiteral(8));
        int32_t columns = static_cast<int32_t>(m_bool.readLiteral(8));
        // These 18 bits are not used, but they must be consumed so that the next fields are read
        // from the right position.
        m_bool.readLiteral(8);
        m_bool.readLiteral(8);
        m_bool.readLiteral(2);
        if (rows == 0 || columns == 0)
            return RejectReason::Header;
        if (rows != m_mbRows || columns != m_mbColumns) {
            if (!resize(columns, rows))
                return RejectReason::NoMemory;
        }
        if (m_profile != 0) {
            if (m_bool.decode(128)) {
                m_filterMode = 2;
                // Versions below 8 send the threshold in steps of 32: a literal of 3 means 96
                // there and 3 in version 8.
                m_varianceThreshold = static_cast<int32_t>(m_bool.readLiteral(5)) << (m_version < 8 ? 5 : 0);
                m_maxVectorLength = static_cast<int32_t>(m_bool.readLiteral(3));
            } else {
                m_filterMode = m_bool.decode(128);
            }
            m_filterSelection = m_version > 7 ? static_cast<int32_t>(m_bool.readLiteral(4)) : 16;
        }
    } else {
        // Key frames do not set this flag. decodePicture refreshes the golden frame for them in
        // any case.
        m_refreshGolden = m_bool.decode(128);
        if (m_profile != 0) {
            m_useLoopFilter = m_bool.decode(128);
            if (m_useLoopFilter)
                m_bool.decode(128);
            // Version 8 sends the filter settings only behind a flag. Without it, the values of
            // the earlier frame stay in force.
            if (m_version < 8) {
                m_filterSelection = 16;
            } else if (m_bool.decode(128)) {
                if (m_bool.decode(128)) {
                    m_filterMode = 2;
                    // No scaling is needed here, since this branch is reached only with version 8.
                    m_varianceThreshold = static_cast<int32_t>(m_bool.readLiteral(5));
                    m_maxVectorLength = static_cast<int32_t>(m_bool.readLiteral(3));
                } else {
                    m_filterMode = m_bool.decode(128);
                }
                m_filterSelection = static_cast<int32_t>(m_bool.readLiteral(4));
            }
        }
    }
    m_useHuffman = m_bool.decode(128);
    // The tables depend on the quantizer alone, so they are kept while it stays the same. The
    // initial -1 matches no quantizer and forces the first build.
    if (m_quantizer != m_dequantBuiltFor)
        buildDequantisation();
    return RejectReason::None;
}

// Takes the worse of the two readers. When the coefficients share the first partition,
// m_coefficientReader points at m_bool and the comparison is harmless. decodePicture must have
// chosen the reader before this is called.
size_t Vp6Context::overrun() const
{
    return std::max(m_bool.overrun(), m_useHuffman ? m_huffman.overrun() : m_coefficientReader->overrun());
}

bool Vp6Context::parseHeaderOnly(const uint8_t* data, size_t length)
{
    size_t partition = 0;
    return parseHeader(data, length, partition) == RejectReason::None;
}

void Vp6Context::buildDequantisation()
{
    // Both tables receive the same factors, one for entry 0 and a single one for the other 63. The
    // index is in range because the quantizer is a 6-bit value.
    for (int16_t* table : {m_dequant[0], m_dequant[1]}) {
        table[0] = static_cast<int16_t>(4 * kDcQuant[m_quantizer]);
        for (int32_t i = 1; i < 64; ++i)
            table[i] = static_cast<int16_t>(4 * kAcQuant[m_quantizer]);
    }
    m_dequantBuiltFor = m_quantizer;
}

// ----------------------------------------------------------------------------
// Frame decode
// ----------------------------------------------------------------------------

int32_t Vp6Context::decodePicture(const uint8_t* data, size_t length)
{
    uint32_t start = decodeClockMicros();
    size_t partition = 0;
    if (parseHeader(data, length, partition) != RejectReason::None)
        return -1;
    // An offset equal to the length is accepted and gives an empty partition, whose reads then
    // count towards the overrun.
    if (m_separated || m_profile == 0) {
        if (m_coefficientOffset > length)
            return -1;
        if (m_useHuffman) {
            m_huffman.init(data + m_coefficientOffset, length - m_coefficientOffset);
        } else {
            m_coefficientBool.init(data + m_coefficientOffset, length - m_coefficientOffset);
            m_coefficientReader = &m_coefficientBool;
        }
    } else {
        if (m_useHuffman)
            return -1;  // Huffman-coded coefficients need a partition of their own
        // Here coefficients and modes alternate in one stream, so each macroblock must be read
        // completely before the next.
        m_coefficientReader = &m_bool;
    }

    if (m_inter) {
        decodeModeUpdates();
        decodeVectorUpdates();
    } else {
        setKeyFrameDefaults();
    }
    // Must follow the key frame defaults, since the scan bands sent here change single entries of
    // the default table.
    decodeCoefficientUpdates();
    decodeMacroblocks();

    if (overrun() > kOverrunSlack)
        return -1;  // cut short: the references stay as they were

    // Only indices change hands: the finished picture becomes the last frame, and the old last
    // frame will be overwritten by the next decode. The golden index stays put and its buffer is
    // refreshed by copying.
    std::swap(m_current, m_last);
    m_frames[m_last].extendBorders(m_lumaOnly);
    if (!m_inter || m_refreshGolden)
        m_frames[m_golden].copyFrom(m_frames[m_last], m_lumaOnly);
    m_hasFrame = true;

    // A key frame restarts the average, and an inter frame moves it a quarter of the way with
    // rounding: quantizer 40 after a strength of 20 gives (40 + 60 + 2) >> 2 = 25.
    m_strength = m_inter ? (m_quantizer + 3 * m_strength + 2) >> 2 : m_quantizer;
    m_decodeTime = decodeClockMicros() - start;
    // Zero means no measurement yet, so the first time is taken as it is. Later ones count for an
    // eighth: 1600 after an average of 800 gives 900.
    m_averageTime = m_averageTime == 0 ? m_decodeTime : (m_decodeTime + 7 * m_averageTime) >> 3;
    return 0;
}

// ----------------------------------------------------------------------------
// Probability models
// ----------------------------------------------------------------------------

void Vp6Context::setKeyFrameDefaults()
{
    // Resets the models that a key frame takes from fixed tables. The DC, AC and run probabilities
    // are not handled here, because decodeCoefficientUpdates resets them while it reads.
    for (int32_t c = 0; c < 2; ++c) {
        m_vectorModel[c].sign = 128;
        m_vectorModel[c].longForm = kVectorLongFormDefaults[c];
        std::memcpy(m_vectorModel[c].shortTree, kVectorShortDefaults[c], 7);
        std::memcpy(m_vectorModel[c].longBits, kVectorLongDefaults[c], 8);
    }
    // Only the counts are restored. The probabilities made from them are rebuilt by
    // decodeModeUpdates when the next inter frame arrives.
    std::memcpy(m_modeModel.stats, kModeStatsDefaults, sizeof m_modeModel.stats);
    std::memcpy(m_coefficientModel.bands, kScanBandDefaults, 64);
    // Needs both the bands just copied and the version from the header. decodeCoefficientUpdates
    // repeats it only if the frame sends new bands.
    buildScanOrder();
    // Key frames do not pass through decodeMacroblockHeader, so their single mode is entered in
    // the grid here.
    std::fill(m_modes.begin(), m_modes.end(), uint8_t{1});
}

// Adjusts the mode statistics for each of the three contexts in two optional stages: first a whole
// predefined set replaces the old one, then single entries are changed by differences. The result
// carries over to later frames.
void Vp6Context::decodeModeUpdates()
{
    for (int32_t c = 0; c < 3; ++c) {
        if (m_bool.decode(174)) {
            uint32_t i = m_bool.readLiteral(4);
            std::memcpy(m_modeModel.stats[c], kModeStatsPredefined[c][i], sizeof m_modeModel.stats[c]);
        }
        if (m_bool.decode(254)) {
            for (int32_t mode = 0; mode < 10; ++mode) {
                for (int32_t k = 0; k < 2; ++k) {
                    int32_t delta = 0;
                    if (m_bool.decode(205)) {
                        bool negative = m_bool.readBit();
                        int32_t magnitude;
                        // Differences are multiples of 4. The values 4 to 24 have codes of their
                        // own, and anything else is sent as four times a 7-bit number, up to 508.
                        if (!m_bool.decode(171))
                            magnitude = m_bool.decode(83) ? 4 : 8;
                        else if (m_bool.decode(199))
                            magnitude = 4 * static_cast<int32_t>(m_bool.readLiteral(7));
                        else if (m_bool.decode(140))
                            magnitude = 12;
                        else if (m_bool.decode(125))
                            magnitude = 16;
                        else if (m_bool.decode(104))
                            magnitude = 20;
                        else
                            magnitude = 24;
                        delta = negative ? -magnitude : magnitude;
                    }
                    // The clamp is needed because a difference can exceed the byte range: 200 +
                    // 508 is stored as 255.
                    m_modeModel.stats[c][mode][k] =
                        static_cast<uint8_t>(std::clamp(m_modeModel.stats[c][mode][k] + delta, 0, 255));
                }
            }
        }
    }
    // Runs even when no update was sent, because a preceding key frame may have replaced the
    // statistics without deriving anything.
    deriveModeProbabilities();
}

void Vp6Context::deriveModeProbabilities()
{
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t j = 0; j < 10; ++j)
            vp6::deriveModeProbabilities(m_modeModel.stats[c], j, m_modeModel.same[c][j], m_modeModel.tree[c][j]);
}

// Converts counts into the probabilities decodeMode uses when j was the previous mode. Column 0 of
// the statistics weighs repeating a mode, column 1 weighs changing to it.
void deriveModeProbabilities(const uint8_t stats[10][2], int32_t j, uint8_t& same, uint8_t t[9])
{
    uint32_t p[10];
    // Mode j gets no weight in the tree, since staying with it is already signalled by the
    // separate flag.
    for (int32_t k = 0; k < 10; ++k)
        p[k] = k == j ? 0 : 100u * stats[k][1];
    uint32_t a = stats[j][0], b = stats[j][1];
    // With counts 9 and 0 this gives 255 - 2295 / 10 = 26. The added 1 avoids a division by zero
    // when both counts are 0.
    same = static_cast<uint8_t>(255 - (255 * a) / (a + b + 1));
    // The sums follow the branches of the tree in decodeMode, so a change to either must be made
    // in both.
    uint32_t p02 = p[0] + p[2], p34 = p[3] + p[4], p0234 = p02 + p34, p17 = p[1] + p[7], p56 = p[5] + p[6],
             p89 = p[8] + p[9], p5689 = p56 + p89, p156789 = p17 + p5689;
    // Each entry is the share of the first branch at its node, always within 1..255. For t[3],
    // weights of 300 and 100 give 1 + 76500 / 401 = 191.
    t[0] = static_cast<uint8_t>(1 + 255 * p0234 / (p0234 + p156789 + 1));
    t[1] = static_cast<uint8_t>(1 + 255 * p02 / (p0234 + 1));
    t[2] = static_cast<uint8_t>(1 + 255 * p17 / (p156789 + 1));
    t[3] = static_cast<uint8_t>(1 + 255 * p[0] / (p02 + 1));
    t[4] = static_cast<uint8_t>(1 + 255 * p[3] / (p34 + 1));
    t[5] = static_cast<uint8_t>(1 + 255 * p[1] / (p17 + 1));
    t[6] = static_cast<uint8_t>(1 + 255 * p56 / (p5689 + 1));
    t[7] = static_cast<uint8_t>(1 + 255 * p[5] / (p56 + 1));
    t[8] = static_cast<uint8_t>(1 + 255 * p[8] / (p89 + 1));
}

// The stream sends the form and sign probabilities of both components first, then both short
// trees, then both sets of long bits, so the three loops cannot be merged. Entries without an
// update keep their value.
void Vp6Context::decodeVectorUpdates()
{
    for (int32_t c = 0; c < 2; ++c) {
        if (m_bool.decode(kVectorUpdateProbabilities[c][0]))
            m_vectorModel[c].longForm = readProbability(m_bool);
        if (m_bool.decode(kVectorUpdateProbabilities[c][1]))
            m_vectorModel[c].sign = readProbability(m_bool);
    }
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 7; ++i)
            if (m_bool.decode(kVectorUpdateProbabilities[c][2 + i]))
                m_vectorModel[c].shortTree[i] = readProbability(m_bool);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 8; ++i)
            if (m_bool.decode(kVectorUpdateProbabilities[c][9 + i]))
                m_vectorModel[c].longBits[i] = readProbability(m_bool);
}

void Vp6Context::decodeCoefficientUpdates()
{
    CoefficientModel& m = m_coefficientModel;
    uint8_t d[11];
    std::memset(d, 128, sizeof d);
    bool key = !m_inter;
    // On a key frame, an entry without an update takes the value last sent for the same node,
    // starting from 128. If node 3 of plane 0 was set to 200, plane 1 inherits 200 unless it gets
    // its own. The memory carries on from the DC to the AC entries. On inter frames such entries
    // stay unchanged.
    auto update = [&](uint8_t probability, uint8_t& entry, int32_t node) {
        if (m_bool.decode(probability)) {
            d[node] = readProbability(m_bool);
            entry = d[node];
        } else if (key) {
            entry = d[node];
        }
    };
    for (int32_t plane = 0; plane < 2; ++plane)
        for (int32_t node = 0; node < 11; ++node)
            update(kDcUpdateProbabilities[plane][node], m.dc[plane][node], node);
    if (key)
        std::memcpy(m.run, kRunDefaults, sizeof m.run);
    if (m_bool.decode(128)) {
        // Index 0 is left out because the DC coefficient always comes first in the scan.
        for (int32_t i = 1; i < 64; ++i)
            if (m_bool.decode(kScanBandUpdateProbabilities[i]))
                m.bands[i] = static_cast<uint8_t>(m_bool.readLiteral(4));
        buildScanOrder();
    }
    for (int32_t range = 0; range < 2; ++range)
        for (int32_t node = 0; node < 14; ++node)
            if (m_bool.decode(kRunUpdateProbabilities[range][node]))
                m.run[range][node] = readProbability(m_bool);
    // The stream and its probability table go by class and then plane, while the model array is
    // indexed by plane first.
    for (int32_t cls = 0; cls < 3; ++cls)
        for (int32_t plane = 0; plane < 2; ++plane)
            for (int32_t group = 0; group < 6; ++group)
                for (int32_t node = 0; node < 11; ++node)
                    update(kAcUpdateProbabilities[cls][plane][group][node], m.ac[plane][cls][group][node], node);
    // Derived data must wait until all updates are in, and is rebuilt for each frame.
    deriveDcContextProbabilities(m.dc, m.dcContext);
    if (m_useHuffman)
        buildHuffmanTrees();
}

void Vp6Context::buildScanOrder()
{
    vp6::buildScanOrder(m_coefficientModel.bands, m_version, m_scanOrder, m_selectorTable);
}

// Adapts the first five DC node probabilities to each of three contexts by a rounded factor in
// 256ths plus an offset. A factor of 128 and an offset of 10 would turn 100 into 50 + 10 = 60.
// Clamping keeps the result a usable nonzero probability.
void deriveDcContextProbabilities(const uint8_t dc[2][11], uint8_t dcContext[2][3][5])
{
    for (int32_t plane = 0; plane < 2; ++plane)
        for (int32_t ctx = 0; ctx < 3; ++ctx)
            for (int32_t node = 0; node < 5; ++node) {
                int32_t v = ((dc[plane][node] * kDcContextFactors[ctx][node][0] + 128) >> 8) + kDcContextFactors[ctx][node][1];
                dcContext[plane][ctx][node] = static_cast<uint8_t>(std::clamp(v, 1, 255));
            }
}

void buildScanOrder(const uint8_t bands[64], int32_t streamVersion, uint8_t scan[64], uint8_t selectors[64])
{
    int32_t at = 0;
    scan[at++] = 0;
    // Sorts the indices by band and keeps them ascending within a band. If indices 1 and 3 are in
    // band 0 and 2 is in band 1, the order has 1 and 3 before 2.
    for (int32_t band = 0; band < 16; ++band)
        for (int32_t k = 1; k < 64; ++k)
            if (bands[k] == band)
                scan[at++] = static_cast<uint8_t>(k);
    // Bands of 0..15 cover every index (4-bit values); keep the order whole regardless.
    for (; at < 64; ++at)
        scan[at] = 0;
    // Records for each scan position the highest coefficient index reached so far. A scan starting
    // 0, 1, 8, 2 gives 0, 1, 8, 8, or 1, 2, 9, 9 for versions above 6.
    int32_t largest = 0;
    for (int32_t i = 0; i < 64; ++i) {
        largest = std::max<int32_t>(largest, scan[i]);
        selectors[i] = static_cast<uint8_t>(largest + (streamVersion > 6 ? 1 : 0));
    }
}

// ----------------------------------------------------------------------------
// Modes and vectors
// ----------------------------------------------------------------------------

Vp6Context::Candidates Vp6Context::findCandidates(int32_t gridIndex, int32_t reference) const
{
    // Looks through the twelve neighbours in table order for nonzero vectors that use the given
    // reference. The first is nearest, and the next one that differs from it is near. Neighbours
    // (0,0), (4,0), (4,0), (2,1) give (4,0) at position 1 and then (2,1). The context is 0 for two
    // vectors, 1 for none and 2 for just one.
    Candidates c;
    int32_t i = 0;
    for (; i < 12; ++i) {
        int32_t e = gridIndex + m_candidateOffsets[i];
        if (kModeReference[m_modes[static_cast<size_t>(e)]] == reference && !m_vectors[static_cast<size_t>(e)].isZero()) {
            c.nearest = m_vectors[static_cast<size_t>(e)];
            c.position = i;
            break;
        }
    }
    if (i == 12) {
        // The position keeps its initial 12, which makes decodeVector start from a zero vector.
        c.context = 1;
        return c;
    }
    c.context = 2;
    for (++i; i < 12; ++i) {
        int32_t e = gridIndex + m_candidateOffsets[i];
        const MotionVector& v = m_vectors[static_cast<size_t>(e)];
        if (kModeReference[m_modes[static_cast<size_t>(e)]] == reference && !v.isZero() && !(v == c.nearest)) {
            c.near = v;
            c.context = 0;
            break;
        }
    }
    return c;
}

// One flag says whether the previous mode repeats, otherwise the tree is walked. Bits 1, 1, 0, 1
// at nodes 0, 2, 6 and 7 lead to mode 6.
int32_t Vp6Context::decodeMode(int32_t previous, int32_t context)
{
    const uint8_t* t = m_modeModel.tree[context][previous];
    if (m_bool.decode(m_modeModel.same[context][previous]))
        return previous;
    if (!m_bool.decode(t[0])) {
        if (!m_bool.decode(t[1]))
            return m_bool.decode(t[3]) ? 2 : 0;
        return m_bool.decode(t[4]) ? 4 : 3;
    }
    if (!m_bool.decode(t[2]))
        return m_bool.decode(t[5]) ? 7 : 1;
    if (!m_bool.decode(t[6]))
        return m_bool.decode(t[7]) ? 6 : 5;
    return m_bool.decode(t[8]) ? 9 : 8;
}

MotionVector Vp6Context::decodeVector(const Candidates& candidates)
{
    // The nearest vector serves as the base only if it was found at one of the first two
    // positions. Otherwise the sent values are the whole vector.
    MotionVector base = candidates.position < 2 ? candidates.nearest : MotionVector{};
    int32_t components[2] = {base.x, base.y};
    for (int32_t c = 0; c < 2; ++c) {
        const VectorModel& m = m_vectorModel[c];
        int32_t magnitude = 0;
        if (m_bool.decode(m.longForm)) {
            // Bit 3 is left to the end because it may be implied by the others.
            static const int32_t kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
            for (int32_t i : kOrder)
                if (m_bool.decode(m.longBits[i]))
                    magnitude += 1 << i;
            // Without any of the upper four bits, the value must have bit 3 set, as 0 to 7 belong
            // to the short form. So it is added unread: low bits of 5 mean 13. With bit 4 set as
            // well, the value is 21 or 29, depending on the bit read.
            if (magnitude & 0xF0) {
                if (m_bool.decode(m.longBits[3]))
                    magnitude += 8;
            } else {
                magnitude += 8;
            }
        } else if (!m_bool.decode(m.shortTree[0])) {
            magnitude = !m_bool.decode(m.shortTree[1]) ? m_bool.decode(m.shortTree[2]) : 2 + m_bool.decode(m.shortTree[3]);
        } else {
            magnitude = !m_bool.decode(m.shortTree[4]) ? 4 + m_bool.decode(m.shortTree[5]) : 6 + m_bool.decode(m.shortTree[6]);
        }
        // Zero has no sign, and no bit is read for it. Reading one would shift everything that
        // follows.
        if (magnitude && m_bool.decode(m.sign))
            magnitude = -magnitude;
        components[c] += magnitude;
    }
    return {static_cast<int16_t>(components[0]), static_cast<int16_t>(components[1])};
}

void Vp6Context::decodeMacroblockHeader(int32_t gridIndex)
{
    // The mode context always comes from the neighbours that use reference 1, even if the mode
    // turns out to use reference 2.
    Candidates last = findCandidates(gridIndex, 1);
    int32_t mode = decodeMode(m_previousMode, last.context);
    // Carries over to the next macroblock, also across row ends. It is reset only at the start of
    // a frame.
    m_previousMode = mode;
    m_mode = mode;
    m_modes[static_cast<size_t>(gridIndex)] = static_cast<uint8_t>(mode);
    MotionVector v;
    Candidates golden;
    switch (mode) {
    case 2:
        v = decodeVector(last);
        break;
    case 3:
        v = last.nearest;
        break;
    case 4:
        v = last.near;
        break;
    case 6:
        golden = findCandidates(gridIndex, 2);
        v = decodeVector(golden);
        break;
    case 8:
        v = findCandidates(gridIndex, 2).nearest;
        break;
    case 9:
        v = findCandidates(gridIndex, 2).near;
        break;
    // The remaining modes keep a zero vector, except mode 7, which sets its vectors below.
    default:
        break;
    }
    for (int32_t b = 0; b < 6; ++b) {
        m_blockModes[b] = mode;
        m_blockVectors[b] = v;
    }
    if (mode == 7) {
        int32_t sx = 0, sy = 0;
        for (int32_t b = 0; b < 4; ++b) {
            // Two statements fix the order of the bits, high bit first: 1 then 0 is code 2, which
            // picks mode 3 and the nearest vector.
            int32_t code = m_bool.readBit() << 1;
            code |= m_bool.readBit();
            static const int32_t kBlockModes[4] = {0, 2, 3, 4};
            m_blockModes[b] = kBlockModes[code];
            // All four blocks use the candidates found for the macroblock as a whole, not each
            // other's vectors.
            MotionVector bv = code == 1 ? decodeVector(last) : code == 2 ? last.nearest : code == 3 ? last.near : MotionVector{};
            m_blockVectors[b] = bv;
            sx += bv.x;
            sy += bv.y;
        }
        // Rounds to the nearest quarter with halves away from zero, the same way for both signs: 2
        // gives 1 and -2 gives -1. Adding 2 to negative sums would turn -2 into 0.
        auto average = [](int32_t s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; };
        MotionVector chroma{static_cast<int16_t>(average(sx)), static_cast<int16_t>(average(sy))};
        m_blockVectors[4] = m_blockVectors[5] = chroma;
        m_blockModes[4] = m_blockModes[5] = 7;
        // The grid has one vector per macroblock, so the last luma block stands for all four when
        // neighbours look it up.
        v = m_blockVectors[3];
    }
    m_vectors[static_cast<size_t>(gridIndex)] = v;
}

// ----------------------------------------------------------------------------
// Macroblock loop
// ----------------------------------------------------------------------------

void Vp6Context::decodeMacroblocks()
{
    // Contexts and running values must not leak from one frame into the next, or decoding would
    // depend on the picture before.
    std::fill(m_aboveY.begin(), m_aboveY.end(), BlockContext{});
    std::fill(m_aboveU.begin(), m_aboveU.end(), BlockContext{});
    std::fill(m_aboveV.begin(), m_aboveV.end(), BlockContext{});
    std::memset(m_lastDc, 0, sizeof m_lastDc);
    m_lastDc[1][0] = m_lastDc[2][0] = 128;
    m_previousMode = 0;
    m_dcZeroRun[0] = m_dcZeroRun[1] = 0;
    m_eobRun[0] = m_eobRun[1] = 0;
    for (m_mby = 0; m_mby < m_mbRows; ++m_mby) {
        // A frame whose data ran out is refused: stop at the first row past its end.
        if (overrun() > kOverrunSlack)
            return;
        // Left contexts start afresh on every row, while the above contexts carry over from the
        // row before.
        for (BlockContext& c : m_left)
            c = BlockContext{};
        for (m_mbx = 0; m_mbx < m_mbColumns; ++m_mbx) {
            int32_t grid = (m_mby + 3) * m_gridStride + m_mbx + 3;
            if (m_inter) {
                decodeMacroblockHeader(grid);
            } else {
                m_mode = 1;
                for (int32_t b = 0; b < 6; ++b) {
                    m_blockModes[b] = 1;
                    m_blockVectors[b] = MotionVector{};
                }
            }
            if (m_useHuffman)
                decodeCoefficientsHuffman();
            else
                decodeCoefficients();
            // DC prediction needs the coefficients just read and must finish before reconstruction
            // uses them.
            predictDc();
            reconstructMacroblock();
        }
    }
}

}  // namespace vx::video::vp6
