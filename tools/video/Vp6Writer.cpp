/*
 * Encodes planned VP6 frames into bytes and keeps the pictures they should decode to. frame()
 * first writes the header fields and model updates, then goes over the macroblocks, coding modes
 * and vectors, turning DC values into differences and rebuilding the picture through
 * reconstruct(). A second pass codes the stored coefficients, either with the boolean Encoder or
 * with Huffman codes and a BitWriter. The rebuilt picture then becomes a reference for later
 * frames, so frames must be made in stream order, starting with a key frame that sets up the
 * models.
 */
#include "tools/video/Vp6Writer.h"

#include "media/video/vp6/Vp6Models.h"
#include "media/video/vp6/Vp6Tables.h"
#include "media/video/vp6/Vp6Transform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx::testvideo {

using namespace video::vp6;

// ----------------------------------------------------------------------------
// The boolean coder in reverse
// ----------------------------------------------------------------------------

class Encoder {
public:
    // Splits the range in proportion to `probability`, the share of a 0 bit in 256ths: a 0 keeps
    // the lower part, a 1 moves m_bottom past it and keeps the rest. With range 255 and
    // probability 128 the split is 1 + (254 * 128 >> 8) = 128, so a 0 leaves range 128 and a 1
    // leaves 127. The added 1 keeps the lower part from being empty.
    void encode(uint32_t probability, int32_t bit)
    {
        uint32_t split = 1 + (((m_range - 1) * probability) >> 8);
        if (bit) {
            m_bottom += split;
            m_range -= split;
        } else {
            m_range = split;
        }
        // Doubling the range back to at least 128 keeps enough precision for the next split.
        // m_bottom moves one bit with each doubling so that both stay on the same scale.
        while (m_range < 128) {
            m_range <<= 1;
            shift();
        }
    }
    // The even bit: one shift whatever the range (which may reach 256), as the decoder does.
    void evenBit(int32_t bit)
    {
        // The half is rounded up, so 255 splits into 128 and 127. From a range of 128 or more both
        // halves are at least 64, which is why a single doubling is enough.
        uint32_t split = (m_range + 1) >> 1;
        if (bit) {
            m_bottom += split;
            m_range -= split;
        } else {
            m_range = split;
        }
        m_range <<= 1;
        shift();
    }
    // Sends the most significant bit first: literal(5, 3) codes 1, 0, 1.
    void literal(uint32_t value, int32_t bits)
    {
        for (int32_t i = bits - 1; i >= 0; --i)
            evenBit(static_cast<int32_t>((value >> i) & 1));
    }
    std::vector<uint8_t> finish()
    {
        // Zeros add nothing to m_bottom but cause at least 31 shifts, enough to push all bits
        // still held there into m_out. Without them the last coded decisions would be missing.
        for (int32_t i = 0; i < 32; ++i)
            encode(128, 0);
        return m_out;
    }

private:
    void shift()
    {
        // An addition that overflowed into bytes already written shows as bit 31 just before the
        // next byte is due. It must be added to them now, because the shift drops it.
        if (m_bottom & (1u << 31))
            carry();
        m_bottom <<= 1;
        if (--m_bitCount == 0) {
            m_out.push_back(static_cast<uint8_t>(m_bottom >> 24));
            m_bottom &= (1u << 24) - 1;
            m_bitCount = 8;
        }
    }
    // Adds one to the written bytes as if they were one long number: 0x12 0xFF becomes 0x13 0x00.
    void carry()
    {
        for (size_t i = m_out.size(); i-- > 0;) {
            if (m_out[i] != 255) {
                ++m_out[i];
                return;
            }
            m_out[i] = 0;
        }
    }
    uint32_t m_range = 255;
    uint32_t m_bottom = 0;
    // Shifts left until a byte is due. The first needs 24, to lift the low 8 working bits to the
    // top of the word; after that one is due every 8.
    int32_t m_bitCount = 24;
    std::vector<uint8_t> m_out;
};

namespace {

// Packs bits from the top of each byte downwards, for Huffman-coded coefficients: bits(5, 3) on an
// empty writer gives the byte 0xA0. finish() pads with zero bytes to a multiple of four.
class BitWriter {
public:
    void bits(uint32_t value, int32_t n)
    {
        for (int32_t i = n - 1; i >= 0; --i) {
            if (m_used % 8 == 0)
                m_out.push_back(0);
            m_out.back() = static_cast<uint8_t>(m_out.back() | ((value >> i) & 1) << (7 - m_used % 8));
            ++m_used;
        }
    }
    std::vector<uint8_t> finish()
    {
        while (m_out.size() % 4)
            m_out.push_back(0);
        return m_out;
    }

private:
    std::vector<uint8_t> m_out;
    size_t m_used = 0;
};

// The code of every symbol of a Huffman tree: bits and length, by walking it.
struct HuffmanCodes {
    // A symbol that the tree lacks keeps length 0, and write() then puts out nothing for it.
    uint32_t code[12] = {};
    int32_t length[12] = {};
    // Entries come in pairs, one per bit value. An odd entry is a leaf for symbol (v - 1) / 2, an
    // even one is the index of the next pair: 7 ends at symbol 3, while 4 leads on to entries 4
    // and 5. The bits taken on the way down form the code.
    void from(const HuffmanTree& tree)
    {
        struct Item {
            int32_t at;
            uint32_t code;
            int32_t length;
        };
        Item stack[32];
        int32_t top = 0;
        stack[top++] = {0, 0, 0};
        while (top) {
            Item item = stack[--top];
            for (int32_t bit = 0; bit < 2; ++bit) {
                int32_t v = tree.entries[item.at + bit];
                uint32_t c = item.code << 1 | static_cast<uint32_t>(bit);
                if (v & 1) {
                    code[(v - 1) / 2] = c;
                    length[(v - 1) / 2] = item.length + 1;
                } else {
                    stack[top++] = {v, c, item.length + 1};
                }
            }
        }
    }
    void write(BitWriter& w, int32_t symbol) const { w.bits(code[symbol], length[symbol]); }
};

// Magnitudes from 5 up share six tokens. A category starts at `base`, and the offset from it
// follows the token in `bits` extra bits.
struct Category {
    int32_t token, base, bits;
};
Category categoryOf(int32_t magnitude)
{
    // The ranges join without gaps: 5-6, 7-10, 11-18, 19-34, 35-66 and 67-2114. Magnitude 20 gives
    // token 8 with offset 1 in four bits. Callers come here only with magnitudes above 4.
    static const Category kCategories[6] = {{5, 5, 1}, {6, 7, 2}, {7, 11, 3}, {8, 19, 4}, {9, 35, 5}, {10, 67, 11}};
    for (const Category& c : kCategories)
        if (magnitude < c.base + (1 << c.bits))
            return c;
    return kCategories[5];
}

int32_t tokenOf(int32_t magnitude) { return magnitude <= 4 ? magnitude : categoryOf(magnitude).token; }

// A non-zero value from node 2 of the token tree (with the DC context set for DC).
void writeValue(Encoder& e, int32_t v, const uint8_t* n, const uint8_t* context)
{
    // The caller has already coded that the value is not zero. For example, -12 codes 1 (above 1),
    // 1 (above 4), category 7 as 1, 0, 0, the offset 12 - 11 = 1 as 0, 0, 1, and finally the sign
    // 1.
    int32_t m = std::abs(v);
    // A DC context replaces only nodes 2 to 4; the deeper nodes use `n` for DC as well.
    e.encode(context ? context[2] : n[2], m > 1);
    if (m > 1) {
        e.encode(context ? context[3] : n[3], m > 4);
        if (m <= 4) {
            e.encode(context ? context[4] : n[4], m > 2);
            if (m > 2)
                e.encode(n[5], m == 4);
        } else {
            Category c = categoryOf(m);
            e.encode(n[6], c.token >= 7);
            if (c.token < 7)
                e.encode(n[7], c.token == 6);
            else {
                e.encode(n[8], c.token >= 9);
                e.encode(c.token < 9 ? n[9] : n[10], c.token == 8 || c.token == 10);
            }
            const TokenCategory& tc = kTokenCategories[c.token - 5];
            for (int32_t bit = c.bits - 1; bit >= 0; --bit)
                e.encode(tc.probabilities[bit], ((m - c.base) >> bit) & 1);
        }
    }
    e.evenBit(v < 0);
}

void writeRun(Encoder& e, const uint8_t* r, int32_t run)
{
    // A run is at least 1. Up to 8 it is a path in a small tree: 3 codes 0, 1, 0 and 6 codes 1, 0,
    // 0, 1.
    if (run <= 4) {
        e.encode(r[0], 0);
        e.encode(r[1], run > 2);
        e.encode(run > 2 ? r[3] : r[2], run == 2 || run == 4);
    } else if (run <= 8) {
        e.encode(r[0], 1);
        e.encode(r[4], 0);
        e.encode(r[5], run > 6);
        e.encode(run > 6 ? r[7] : r[6], run == 6 || run == 8);
    } else {
        e.encode(r[0], 1);
        e.encode(r[4], 1);
        // Six bits of run - 9, least significant first: a run of 14 sends 5 as 1, 0, 1, 0, 0, 0.
        // The longest run, 62 zeros at positions 1 to 62, leaves 53, which fits.
        for (int32_t i = 0; i < 6; ++i)
            e.encode(r[8 + i], ((run - 9) >> i) & 1);
    }
}

// Writes 0 and 1 in two bits; larger counts follow a prefix: 10 for 2 to 5, 110 for 6 to 9, 111
// for 10 to 73. A count of 7 is 110 01. Beyond 73 the extra bits would run into the prefix, so
// callers must stop there.
void writeRunCount(BitWriter& w, int32_t count)
{
    if (count < 2)
        w.bits(static_cast<uint32_t>(count), 2);
    else if (count < 6)
        w.bits(2u << 2 | static_cast<uint32_t>(count - 2), 4);
    else if (count < 10)
        w.bits(6u << 2 | static_cast<uint32_t>(count - 6), 5);
    else
        w.bits(7u << 6 | static_cast<uint32_t>(count - 10), 9);
}

// Last scan position holding a non-zero coefficient, 0 when only the DC (or nothing).
int32_t lastPosition(const int16_t* c, const uint8_t* scan)
{
    int32_t last = 0;
    for (int32_t p = 1; p < 64; ++p)
        if (c[scan[p]])
            last = p;
    return last;
}

}  // namespace

// ----------------------------------------------------------------------------
// Writer
// ----------------------------------------------------------------------------

Vp6Writer::Vp6Writer(int32_t columns, int32_t rows, Vp6WriterOptions options)
    : m_options(options), m_columns(columns), m_rows(rows), m_gridStride(columns + 6)
{
    // Three spare cells on each side keep neighbour lookups at the picture edge inside the array,
    // provided they reach no further than that. frame() writes only the inner cells, so border
    // vectors stay zero and findCandidates() passes over them.
    m_modes.assign(static_cast<size_t>(rows + 6) * m_gridStride, 1);
    m_vectors.assign(m_modes.size(), MotionVector{});
    for (int32_t p = 0; p < 3; ++p) {
        size_t size = static_cast<size_t>(columns * 16 >> (p ? 1 : 0)) * (rows * 16 >> (p ? 1 : 0));
        m_last[p].assign(size, 0);
        m_golden[p].assign(size, 0);
        m_current[p].assign(size, 0);
    }
}

// Searches twelve neighbours in table order for vectors into the same reference. The first
// non-zero one becomes nearest, and the next that differs from it becomes near. The context is 0
// when both are found, 2 when only nearest is, and otherwise keeps its default; writeMode()
// chooses its statistics by it.
Vp6Writer::Candidates Vp6Writer::findCandidates(int32_t grid, int32_t reference) const
{
    Candidates c;
    int32_t i = 0;
    auto offset = [this](int32_t k) { return kCandidatePositions[k][0] * m_gridStride + kCandidatePositions[k][1]; };
    for (; i < 12; ++i) {
        size_t e = static_cast<size_t>(grid + offset(i));
        if (kModeReference[m_modes[e]] == reference && !m_vectors[e].isZero()) {
            c.nearest = m_vectors[e];
            c.position = i;
            break;
        }
    }
    if (i == 12)
        return c;
    c.context = 2;
    for (++i; i < 12; ++i) {
        size_t e = static_cast<size_t>(grid + offset(i));
        if (kModeReference[m_modes[e]] == reference && !m_vectors[e].isZero() && !(m_vectors[e] == c.nearest)) {
            c.near = m_vectors[e];
            c.context = 0;
            break;
        }
    }
    return c;
}

// Codes a flag for a repeat of the previous mode, otherwise a path through a tree. Modes 0, 2, 3
// and 4 lie on one side, 1 and 5 to 9 on the other. Mode 9 after a different mode codes 0 for the
// flag, then 1 with each of t[0], t[2], t[6] and t[8]. `previous` also shapes the probabilities,
// so it must be the mode coded last in this frame, or 0 at its start.
void Vp6Writer::writeMode(int32_t previous, int32_t context, int32_t mode)
{
    uint8_t same, t[9];
    deriveModeProbabilities(m_modeStats[context], previous, same, t);
    Encoder& e = *m_header;
    e.encode(same, mode == previous);
    if (mode == previous)
        return;
    bool high = mode == 1 || mode >= 5;
    e.encode(t[0], high);
    if (!high) {
        bool nearOnes = mode == 3 || mode == 4;
        e.encode(t[1], nearOnes);
        e.encode(nearOnes ? t[4] : t[3], mode == 2 || mode == 4);
    } else if (mode == 1 || mode == 7) {
        e.encode(t[2], 0);
        e.encode(t[5], mode == 7);
    } else {
        e.encode(t[2], 1);
        bool golden89 = mode >= 8;
        e.encode(t[6], golden89);
        e.encode(golden89 ? t[8] : t[7], mode == 6 || mode == 9);
    }
}

// Codes a vector as a difference from its base and returns the vector really coded, which callers
// must use in place of the wanted one. With base x 10 and wanted x 300, the difference 290 is cut
// to 255 and the result is 265. The default probabilities hold here because frame() sends all
// vector update flags as 0.
MotionVector Vp6Writer::writeVector(const Candidates& candidates, MotionVector v)
{
    // A component differs from its base by at most 255: a vector beyond is brought within.
    MotionVector base = candidates.position < 2 ? candidates.nearest : MotionVector{};
    int32_t deltas[2] = {std::clamp(v.x - base.x, -255, 255), std::clamp(v.y - base.y, -255, 255)};
    static const uint8_t kSign[2] = {128, 128};
    for (int32_t c = 0; c < 2; ++c) {
        Encoder& e = *m_header;
        int32_t m = std::abs(deltas[c]);
        const uint8_t* shortTree = kVectorShortDefaults[c];
        const uint8_t* longBits = kVectorLongDefaults[c];
        bool longForm = m >= 8;
        e.encode(kVectorLongFormDefaults[c], longForm);
        if (longForm) {
            // Bit 3 comes last and is left out when bits 4 to 7 are zero: a long magnitude is at
            // least 8, so bit 3 must then be set. Thus 12 sends no bit 3, while 20 sends it as 0.
            for (int32_t i : {0, 1, 2, 7, 6, 5, 4})
                e.encode(longBits[i], (m >> i) & 1);
            if (m & 0xF0)
                e.encode(longBits[3], (m >> 3) & 1);
        } else if (m < 4) {
            e.encode(shortTree[0], 0);
            e.encode(shortTree[1], m >= 2);
            e.encode(m >= 2 ? shortTree[3] : shortTree[2], m & 1);
        } else {
            e.encode(shortTree[0], 1);
            e.encode(shortTree[4], m >= 6);
            e.encode(m >= 6 ? shortTree[6] : shortTree[5], m & 1);
        }
        if (m)
            e.encode(kSign[c], deltas[c] < 0);
    }
    return {static_cast<int16_t>(base.x + deltas[0]), static_cast<int16_t>(base.y + deltas[1])};
}

// Writes one frame from `plan`, which must hold columns * rows macroblocks in row order. Models,
// modes, vectors and reference pictures stay behind for the next call. On a key frame the planned
// modes are ignored and mode 1 is used throughout.
std::vector<uint8_t> Vp6Writer::frame(bool keyFrame, int32_t quantizer, const std::vector<Vp6Macroblock>& plan,
                                      bool refreshGolden)
{
    m_quantizer = quantizer;
    m_inter = !keyFrame;
    Encoder header;
    // writeMode() and writeVector() write through this pointer to a local encoder, so it is
    // cleared once the header is finished.
    m_header = &header;
    bool huffman = m_options.huffman;
    if (keyFrame) {
        // The size in macroblocks goes out twice with eight bits per field, so neither side may
        // exceed 255.
        header.literal(static_cast<uint32_t>(m_rows), 8);
        header.literal(static_cast<uint32_t>(m_columns), 8);
        header.literal(static_cast<uint32_t>(m_rows), 8);
        header.literal(static_cast<uint32_t>(m_columns), 8);
        header.literal(0, 2);
        if (m_options.profile != 0) {
            header.encode(128, m_options.filterMode == 2);
            if (m_options.filterMode == 2) {
                header.literal(static_cast<uint32_t>(m_options.varianceThreshold), 5);
                header.literal(static_cast<uint32_t>(m_options.maxVectorLength), 3);
            } else {
                header.encode(128, m_options.filterMode == 1);
            }
            if (m_options.version > 7)
                header.literal(static_cast<uint32_t>(m_options.filterSelection), 4);
        }
    } else {
        header.encode(128, refreshGolden);
        if (m_options.profile != 0) {
            header.encode(128, m_options.loopFilter);
            if (m_options.loopFilter)
                header.encode(128, 0);
            if (m_options.version >= 8)
                header.encode(128, 0);  // the filter fields stay
        }
    }
    header.encode(128, huffman);

    // Models: the key-frame defaults, then this frame's updates (as few as the options ask).
    if (keyFrame) {
        // Earlier inter frames may have replaced statistics and left their modes in the grid; a
        // key frame sets both back.
        std::memcpy(m_modeStats, kModeStatsDefaults, sizeof m_modeStats);
        buildScanOrder(kScanBandDefaults, m_options.version, m_scan, m_selectors);
        std::fill(m_modes.begin(), m_modes.end(), uint8_t{1});
    } else {
        for (int32_t c = 0; c < 3; ++c) {
            // Only context 0 can receive new statistics. They are copied into m_modeStats as well,
            // because writeMode() derives this frame's probabilities from it.
            bool replace = c == 0 && m_options.modeStatsIndex >= 0;
            header.encode(174, replace);
            if (replace) {
                header.literal(static_cast<uint32_t>(m_options.modeStatsIndex), 4);
                std::memcpy(m_modeStats[0], kModeStatsPredefined[0][m_options.modeStatsIndex], sizeof m_modeStats[0]);
            }
            header.encode(254, 0);
        }
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 17; ++i)
                header.encode(kVectorUpdateProbabilities[c][i], 0);
    }
    // Holds the value last set for each node and carries it from table to table on a key frame.
    // With dcUpdate, 30 is sent in seven bits and stands for 60. As d[3] then stays 60, node 3 of
    // the chroma DC table and of the AC tables becomes 60 too, without updates of their own.
    uint8_t d[11];
    std::memset(d, 128, sizeof d);
    for (int32_t plane = 0; plane < 2; ++plane)
        for (int32_t node = 0; node < 11; ++node) {
            bool update = keyFrame && m_options.dcUpdate && plane == 0 && node == 3;
            header.encode(kDcUpdateProbabilities[plane][node], update);
            if (update) {
                header.literal(30, 7);
                d[node] = 60;
                m_dc[plane][node] = 60;
            } else if (keyFrame) {
                m_dc[plane][node] = d[node];
            }
        }
    if (keyFrame)
        std::memcpy(m_run, kRunDefaults, sizeof m_run);
    header.encode(128, 0);  // no band updates
    for (int32_t range = 0; range < 2; ++range)
        for (int32_t node = 0; node < 14; ++node)
            header.encode(kRunUpdateProbabilities[range][node], 0);
    for (int32_t cls = 0; cls < 3; ++cls)
        for (int32_t plane = 0; plane < 2; ++plane)
            for (int32_t group = 0; group < 6; ++group)
                for (int32_t node = 0; node < 11; ++node) {
                    header.encode(kAcUpdateProbabilities[cls][plane][group][node], 0);
                    if (keyFrame)
                        m_ac[plane][cls][group][node] = d[node];
                }
    // Must follow the loop that fills m_dc, from which it is derived; the boolean pass reads the
    // result.
    deriveDcContextProbabilities(m_dc, m_dcContext);

    // Pass 1: macroblock headers, DC differences by the decoder's prediction, and the
    // reconstruction the decoder will make.
    struct Coded {
        int16_t c[64];
        int32_t plane;  // 0 luma, 1 chroma
        int32_t last;   // last non-zero scan position
    };
    // Filled in coding order, four luma blocks and two chroma blocks per macroblock. Pass 2 relies
    // on that order.
    std::vector<Coded> blocks;
    // The DC values above last for the whole frame, with two luma columns and one column per
    // chroma plane for each macroblock. `left` starts anew in each row.
    std::vector<Context> aboveY(static_cast<size_t>(m_columns) * 2), aboveU(static_cast<size_t>(m_columns)),
        aboveV(static_cast<size_t>(m_columns));
    // The last DC by plane and reference, used as prediction when no neighbour shares the
    // reference.
    int16_t lastDc[3][3] = {{0, 0, 0}, {128, 0, 0}, {128, 0, 0}};
    int32_t previous = 0;
    for (int32_t mby = 0; mby < m_rows; ++mby) {
        Context left[4];
        for (int32_t mbx = 0; mbx < m_columns; ++mbx) {
            const Vp6Macroblock& mb = plan[static_cast<size_t>(mby * m_columns + mbx)];
            int32_t grid = (mby + 3) * m_gridStride + mbx + 3;
            int32_t mode = keyFrame ? 1 : mb.mode;
            int32_t blockModes[6];
            MotionVector vectors[6];
            if (!keyFrame) {
                // The mode context comes from vectors into reference 1, even if the mode then
                // turns out to use reference 2.
                Candidates last = findCandidates(grid, 1);
                writeMode(previous, last.context, mode);
                previous = mode;
                m_modes[static_cast<size_t>(grid)] = static_cast<uint8_t>(mode);
                // Modes 2 and 6 code a vector, 3 and 8 take the nearest, 4 and 9 the near one; the
                // second of each pair searches reference 2. Modes 0, 1 and 5 leave v as
                // constructed.
                MotionVector v;
                if (mode == 2) {
                    v = writeVector(last, mb.vector);
                } else if (mode == 3) {
                    v = last.nearest;
                } else if (mode == 4) {
                    v = last.near;
                } else if (mode == 6) {
                    v = writeVector(findCandidates(grid, 2), mb.vector);
                } else if (mode == 8) {
                    v = findCandidates(grid, 2).nearest;
                } else if (mode == 9) {
                    v = findCandidates(grid, 2).near;
                }
                for (int32_t b = 0; b < 6; ++b) {
                    blockModes[b] = mode;
                    vectors[b] = v;
                }
                if (mode == 7) {
                    int32_t sx = 0, sy = 0;
                    for (int32_t b = 0; b < 4; ++b) {
                        // The two-bit code has no value for mode 1: block modes 0, 2, 3 and 4
                        // become 0, 1, 2 and 3. A block mode above 4 would read past the table.
                        static const int32_t kCodes[5] = {0, 0, 1, 2, 3};  // by block mode
                        int32_t code = kCodes[mb.blockModes[b]];
                        header.evenBit(code >> 1);
                        header.evenBit(code & 1);
                        MotionVector bv;
                        if (code == 1) {
                            bv = writeVector(last, mb.blockVectors[b]);
                        } else if (code == 2) {
                            bv = last.nearest;
                        } else if (code == 3) {
                            bv = last.near;
                        }
                        blockModes[b] = mb.blockModes[b];
                        vectors[b] = bv;
                        sx += bv.x;
                        sy += bv.y;
                    }
                    // Divides the sum of four vectors by 4 with halves rounded away from zero: 6
                    // gives 8 >> 2 = 2, and -6 gives -5 >> 2 = -2.
                    auto average = [](int32_t s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; };
                    vectors[4] = vectors[5] = {static_cast<int16_t>(average(sx)), static_cast<int16_t>(average(sy))};
                    blockModes[4] = blockModes[5] = 7;
                    // The last block's vector stands for the whole macroblock when later ones
                    // search for candidates.
                    v = vectors[3];
                }
                m_vectors[static_cast<size_t>(grid)] = v;
            } else {
                for (int32_t b = 0; b < 6; ++b) {
                    blockModes[b] = 1;
                    vectors[b] = MotionVector{};
                }
            }
            int32_t reference = kModeReference[mode];
            int32_t selectors[6];
            for (int32_t b = 0; b < 6; ++b) {
                Context& above = b < 4 ? aboveY[static_cast<size_t>(mbx * 2 + (b & 1))]
                                       : b == 4 ? aboveU[static_cast<size_t>(mbx)] : aboveV[static_cast<size_t>(mbx)];
                Context& l = left[b < 4 ? b >> 1 : b - 2];
                int32_t plane = b < 4 ? 0 : b - 3;
                // A neighbour counts only if it has the same reference. Two that count give their
                // mean, cut toward zero: above 10 and left 13 predict 11, so a DC of 15 is stored
                // as 4. One alone is taken as it is.
                int32_t prediction = above.reference == reference ? above.dc : lastDc[plane][reference];
                if (l.reference == reference)
                    prediction = above.reference == reference ? (l.dc + above.dc) / 2 : l.dc;
                int16_t dc = mb.blocks[b].coefficients[0];
                lastDc[plane][reference] = dc;
                l.dc = above.dc = dc;
                l.reference = above.reference = static_cast<uint8_t>(reference);
                Coded coded;
                std::memcpy(coded.c, mb.blocks[b].coefficients, sizeof coded.c);
                // Only the copy for pass 2 gets the difference. The contexts keep the full DC for
                // later predictions, and reconstruct() reads the full value from the plan.
                coded.c[0] = static_cast<int16_t>(dc - prediction);
                coded.plane = b < 4 ? 0 : 1;
                coded.last = lastPosition(coded.c, m_scan);
                blocks.push_back(coded);
                // The selector goes by the position after the last non-zero one, held at 63 so
                // that the index stays within the 64 positions. A block without AC values uses
                // entry 1.
                int32_t k = coded.last < 63 ? coded.last + 1 : 63;
                selectors[b] = m_selectors[k];
            }
            reconstruct(mbx, mby, blockModes, vectors, mb, selectors);
        }
    }

    // Pass 2: the coefficients, boolean or Huffman coded.
    std::vector<uint8_t> coefficients;
    if (!huffman) {
        Encoder e;
        std::vector<uint8_t> nzAboveY(static_cast<size_t>(m_columns) * 2), nzAboveU(static_cast<size_t>(m_columns)),
            nzAboveV(static_cast<size_t>(m_columns));
        uint8_t nzLeft[4] = {};
        size_t at = 0;
        for (int32_t mby = 0; mby < m_rows; ++mby) {
            std::memset(nzLeft, 0, sizeof nzLeft);
            for (int32_t mbx = 0; mbx < m_columns; ++mbx)
                for (int32_t b = 0; b < 6; ++b, ++at) {
                    const Coded& blk = blocks[at];
                    uint8_t& above = b < 4 ? nzAboveY[static_cast<size_t>(mbx * 2 + (b & 1))]
                                           : b == 4 ? nzAboveU[static_cast<size_t>(mbx)] : nzAboveV[static_cast<size_t>(mbx)];
                    uint8_t& l = nzLeft[b < 4 ? b >> 1 : b - 2];
                    // above + l is 0, 1 or 2: how many of the two neighbours have a non-zero DC
                    // difference.
                    const uint8_t* context = m_dcContext[blk.plane][above + l];
                    int32_t dc = blk.c[0];
                    e.encode(context[0], dc != 0);
                    if (dc)
                        writeValue(e, dc, m_dc[blk.plane], context);
                    above = l = dc != 0;
                    // The class of the value just coded (0 for zero, 1 for magnitude 1, 2 for
                    // more) selects the AC probabilities for the next one.
                    int32_t cls = dc == 0 ? 0 : std::abs(dc) == 1 ? 1 : 2;
                    int32_t position = 1;
                    bool afterZero = false;
                    while (position < 64) {
                        const uint8_t* n = m_ac[blk.plane][cls][coefficientGroup(position)];
                        // When the last non-zero value sits at position 63, the loop ends by
                        // itself and no end of block is coded.
                        if (position > blk.last) {
                            e.encode(n[0], 0);
                            e.encode(n[1], 0);  // end of block
                            break;
                        }
                        int32_t v = blk.c[m_scan[position]];
                        if (v == 0) {
                            int32_t run = 0;
                            // This needs no bound: position is at most blk.last here, so a
                            // non-zero coefficient stops it.
                            while (blk.c[m_scan[position + run]] == 0)
                                ++run;
                            e.encode(n[0], 0);
                            e.encode(n[1], 1);
                            writeRun(e, m_run[position <= 5 ? 0 : 1], run);
                            position += run;
                            cls = 0;
                            afterZero = true;
                            continue;
                        }
                        // A run covers all zeros up to the next non-zero value. After a run that
                        // value is certain, so its zero test is left out.
                        if (!afterZero)
                            e.encode(n[0], 1);
                        writeValue(e, v, n, nullptr);
                        cls = std::abs(v) == 1 ? 1 : 2;
                        afterZero = false;
                        ++position;
                    }
                }
        }
        coefficients = e.finish();
    } else {
        // The codes are built from the same probabilities that the boolean pass would use, after
        // the header has settled them. AC groups from 3 up share the last tree.
        HuffmanTree tree;
        HuffmanCodes dcCodes[2], runCodes[2], acCodes[2][3][4];
        uint32_t w[12];
        for (int32_t plane = 0; plane < 2; ++plane) {
            tokenWeights(m_dc[plane], w);
            tree.build(w, 12);
            dcCodes[plane].from(tree);
            runWeights(m_run[plane], w);
            tree.build(w, 9);
            runCodes[plane].from(tree);
            for (int32_t cls = 0; cls < 3; ++cls)
                for (int32_t group = 0; group < 4; ++group) {
                    tokenWeights(m_ac[plane][cls][group], w);
                    tree.build(w, 12);
                    acCodes[plane][cls][group].from(tree);
                }
        }
        BitWriter bw;
        auto writeHuffmanValue = [&bw](const HuffmanCodes& codes, int32_t v) {
            int32_t m = std::abs(v);
            int32_t token = tokenOf(m);
            codes.write(bw, token);
            if (token >= 5) {
                Category c = categoryOf(m);
                bw.bits(static_cast<uint32_t>(m - c.base), c.bits);
            }
            bw.bits(v < 0 ? 1 : 0, 1);
        };
        // The blocks of one plane type after `from` that satisfy a test, counted while they last.
        auto runAfter = [&blocks](size_t from, int32_t plane, auto test) {
            // Blocks of the other plane type are passed over without ending the run. 73 is the
            // largest count that writeRunCount() can hold; the block after a full run starts a new
            // one.
            int32_t count = 0;
            for (size_t i = from + 1; i < blocks.size() && count < 73; ++i) {
                if (blocks[i].plane != plane)
                    continue;
                if (!test(blocks[i]))
                    break;
                ++count;
            }
            return count;
        };
        int32_t dcRun[2] = {}, eobRun[2] = {};
        for (size_t i = 0; i < blocks.size(); ++i) {
            const Coded& blk = blocks[i];
            int32_t p = blk.plane;
            int32_t cls = 0;
            // A block already counted writes no DC. For luma differences 0, 0, 0, 5 the first
            // block writes token 0 and count 2, the next two only use up the count, and the fourth
            // writes its value.
            if (dcRun[p] > 0) {
                --dcRun[p];
            } else if (blk.c[0] == 0) {
                dcCodes[p].write(bw, 0);
                dcRun[p] = runAfter(i, p, [](const Coded& c) { return c.c[0] == 0; });
                writeRunCount(bw, dcRun[p]);
            } else {
                writeHuffmanValue(dcCodes[p], blk.c[0]);
                cls = std::abs(blk.c[0]) == 1 ? 1 : 2;
            }
            // The blocks counted here were found to have last == 0, so leaving out their AC part
            // loses nothing.
            if (eobRun[p] > 0) {
                --eobRun[p];
                continue;
            }
            int32_t position = 1;
            while (position < 64) {
                const HuffmanCodes& codes = acCodes[p][cls][std::min(coefficientGroup(position), 3)];
                if (position > blk.last) {
                    // Token 11 ends the block. At position 1 it means that there are no AC values
                    // at all, and only then does a count of further such blocks follow.
                    codes.write(bw, 11);
                    if (position == 1) {
                        eobRun[p] = runAfter(i, p, [](const Coded& c) { return c.last == 0; });
                        writeRunCount(bw, eobRun[p]);
                    }
                    break;
                }
                int32_t v = blk.c[m_scan[position]];
                if (v == 0) {
                    int32_t run = 0;
                    while (blk.c[m_scan[position + run]] == 0)
                        ++run;
                    codes.write(bw, 0);
                    // Symbols 0 to 7 stand for runs of 1 to 8. Symbol 8 announces six more bits: a
                    // run of 12 writes 8, then 3.
                    if (run <= 8) {
                        runCodes[position <= 5 ? 0 : 1].write(bw, run - 1);
                    } else {
                        runCodes[position <= 5 ? 0 : 1].write(bw, 8);
                        bw.bits(static_cast<uint32_t>(run - 9), 6);
                    }
                    position += run;
                    cls = 0;
                    continue;
                }
                writeHuffmanValue(codes, v);
                cls = std::abs(v) == 1 ? 1 : 2;
                ++position;
            }
        }
        coefficients = bw.finish();
    }

    std::vector<uint8_t> first = header.finish();
    m_header = nullptr;
    std::vector<uint8_t> out;
    // Bit 7 marks an inter frame and bits 1 to 6 hold the quantizer, which must therefore stay
    // below 64. Quantizer 20 gives 0x29 on a key frame and 0xA9 otherwise.
    out.push_back(static_cast<uint8_t>((keyFrame ? 0 : 0x80) | quantizer << 1 | 1));
    if (keyFrame)
        out.push_back(static_cast<uint8_t>(m_options.version << 3 | m_options.profile << 1));  // progressive
    // Counted from the first byte of the frame, with the two offset bytes included: a key frame
    // with 100 header bytes gives 2 + 2 + 100 = 104. It has to fit in 16 bits.
    size_t offset = out.size() + 2 + first.size();
    out.push_back(static_cast<uint8_t>(offset >> 8));
    out.push_back(static_cast<uint8_t>(offset));
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), coefficients.begin(), coefficients.end());

    // The references change only now, after all macroblocks have been predicted from the old ones.
    for (int32_t p = 0; p < 3; ++p) {
        m_last[p] = m_current[p];
        if (keyFrame || refreshGolden)
            m_golden[p] = m_current[p];
    }
    return out;
}

// Builds the six blocks of one macroblock in m_current as prediction plus residual. Predictions
// read only m_last and m_golden, never samples of the current frame. m_quantizer and m_inter must
// already be set for this frame.
void Vp6Writer::reconstruct(int32_t mbx, int32_t mby, const int32_t* blockModes, const MotionVector* vectors,
                            const Vp6Macroblock& mb, const int32_t* selectors)
{
    int16_t factors[64];
    factors[0] = static_cast<int16_t>(4 * kDcQuant[m_quantizer]);
    for (int32_t i = 1; i < 64; ++i)
        factors[i] = static_cast<int16_t>(4 * kAcQuant[m_quantizer]);
    for (int32_t b = 0; b < 6; ++b) {
        int32_t p = b < 4 ? 0 : b - 3;
        int32_t width = m_columns * 16 >> (p ? 1 : 0), height = m_rows * 16 >> (p ? 1 : 0);
        int32_t bx = p == 0 ? mbx * 16 + (b & 1) * 8 : mbx * 8;
        int32_t by = p == 0 ? mby * 16 + (b >> 1) * 8 : mby * 8;
        int16_t residual[64];
        inverseTransform(mb.blocks[b].coefficients, factors, selectors[b], residual);
        int32_t mode = blockModes[b];
        const std::vector<uint8_t>& reference = mode == 5 || mode == 6 || mode == 8 || mode == 9 ? m_golden[p] : m_last[p];
        auto at = [&](int32_t x, int32_t y) {  // the reference, edges repeated without end
            return reference[static_cast<size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
        };
        uint8_t prediction[64];
        if (mode == 1) {
            std::fill(prediction, prediction + 64, uint8_t{128});
        } else {
            // Luma vectors count quarters of a sample and chroma vectors eighths; the phase is in
            // eighths for both. A luma x of -5 has phase (-5 & 3) * 2 = 6.
            int32_t shift = p == 0 ? 2 : 3, mask = p == 0 ? 3 : 7;
            MotionVector v = mode == 0 || mode == 5 ? MotionVector{} : vectors[b];
            int32_t phaseX = (v.x & mask) * (p == 0 ? 2 : 1), phaseY = (v.y & mask) * (p == 0 ? 2 : 1);
            uint8_t window[12 * 16];
            // The window around the whole-sample part of the vector (toward zero), with the
            // loop filter smoothed across the block grid lines inside it.
            bool smooth = m_options.profile != 0 && m_options.loopFilter && m_inter && mode != 0 && mode != 5;
            // Shifting the magnitude rounds toward zero, where a plain right shift would round
            // down: a luma x of -5 gives -1, not -2.
            int32_t ix = v.x < 0 ? -(-v.x >> shift) : v.x >> shift;
            int32_t iy = v.y < 0 ? -(-v.y >> shift) : v.y >> shift;
            // Two extra samples on each side leave room for smoothing and filtering. Working on a
            // copy also keeps the smoothing from altering the reference picture.
            for (int32_t r = 0; r < 12; ++r)
                for (int32_t c = 0; c < 12; ++c)
                    window[r * 16 + c] = at(bx + ix - 2 + c, by + iy - 2 + r);
            const uint8_t* anchor = window + 2 * 16 + 2;
            if (smooth) {
                int32_t limit = kPredictionEdgeLimit[m_quantizer];
                auto edge = [limit](uint8_t* q, int32_t across, int32_t along) {
                    for (int32_t i = 0; i < 12; ++i, q += along) {
                        // The correction passes unchanged up to `limit`, then falls to zero at
                        // twice the limit, so strong edges survive. With limit 10, a value of 8
                        // stays 8, 14 becomes 6 and 25 becomes 0.
                        int32_t value = (q[-2 * across] - q[across] + 3 * (q[0] - q[-across]) + 4) >> 3;
                        int32_t m = std::abs(value);
                        int32_t u = m <= limit ? value : m < 2 * limit ? (value < 0 ? m - 2 * limit : 2 * limit - m) : 0;
                        q[-across] = static_cast<uint8_t>(std::clamp(q[-across] + u, 0, 255));
                        q[0] = static_cast<uint8_t>(std::clamp(q[0] - u, 0, 255));
                    }
                };
                // Finds the window column whose picture position is a multiple of 8: a remainder
                // of 3 gives 2 + 5 = 7, and -3 gives 2 + 3 = 5. The column lies between 3 and 9,
                // so the four samples that `edge` reads stay in the window.
                if ((bx + ix) % 8)
                    edge(window + 2 + (8 - (bx + ix) % 8 + 8) % 8, 1, 16);
                // Where the two lines cross, this works on samples that the first call has already
                // changed, so swapping the calls would alter the prediction.
                if ((by + iy) % 8)
                    edge(window + (2 + (8 - (by + iy) % 8 + 8) % 8) * 16, 16, 1);
            }
            // The filters start at the vector rounded down.
            const uint8_t* origin = anchor - (v.x < 0 && phaseX ? 1 : 0) - (v.y < 0 && phaseY ? 16 : 0);
            bool bicubic = false;
            if (p == 0 && m_options.profile != 0) {
                // The largest vector component for which filterMode 2 still picks bicubic:
                // maxVectorLength 3 gives 16, or four luma samples. A maxVectorLength of 0 means
                // no limit, and a threshold of 0 accepts any variance.
                int32_t bound = 1 << (m_options.maxVectorLength + 1);
                int32_t threshold = m_options.varianceThreshold << (m_options.version < 8 ? 5 : 0);
                // The variance of the block at the anchor, over its even rows and columns.
                int32_t sum = 0, squares = 0;
                for (int32_t r = 0; r < 8; r += 2)
                    for (int32_t c = 0; c < 8; c += 2) {
                        sum += anchor[r * 16 + c];
                        squares += anchor[r * 16 + c] * anchor[r * 16 + c];
                    }
                // With 16 samples, the difference is 256 times the variance. Eight samples of 100
                // and eight of 120 give 3123200 - 3097600 = 25600, and the shift leaves 100.
                int32_t variance = (16 * squares - sum * sum) >> 8;
                if (m_options.filterMode == 1)
                    bicubic = true;
                else if (m_options.filterMode == 2)
                    bicubic = !(m_options.maxVectorLength && (std::abs(v.x) > bound || std::abs(v.y) > bound)) &&
                              (threshold == 0 || variance >= threshold);
            }
            int32_t taps = m_options.version > 7 ? m_options.filterSelection : 16;
            // The copy comes from the window rather than the reference, so whole-sample vectors
            // keep the smoothing too.
            if (phaseX == 0 && phaseY == 0) {
                for (int32_t r = 0; r < 8; ++r)
                    std::memcpy(prediction + r * 8, anchor + r * 16, 8);
            } else {
                filterBlock(origin, 16, phaseX, phaseY, bicubic, taps, prediction);
            }
        }
        std::vector<uint8_t>& out = m_current[p];
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                out[static_cast<size_t>(by + r) * width + bx + c] =
                    static_cast<uint8_t>(std::clamp(prediction[r * 8 + c] + residual[r * 8 + c], 0, 255));
    }
}

}  // namespace vx::testvideo
