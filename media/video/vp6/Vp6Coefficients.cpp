// VP6 coefficients: the token alphabet under the boolean coder and under Huffman codes
// built from the same model, the run counters of Huffman coding, and DC prediction.

#include "media/video/vp6/Vp6Context.h"

#include "media/video/vp6/Vp6Models.h"
#include "media/video/vp6/Vp6Tables.h"

#include <algorithm>
#include <cstring>

namespace vx::video::vp6 {

// Luma has two slots per macroblock column: with m_mbx 3, blocks 1 and 3 both use slot 7. Sharing
// the slot lets block 3 see block 1 as its upper neighbour once block 1 has updated it.
Vp6Context::BlockContext& Vp6Context::aboveContext(int32_t block)
{
    if (block < 4)
        return m_aboveY[static_cast<size_t>(m_mbx * 2 + (block & 1))];
    return block == 4 ? m_aboveU[static_cast<size_t>(m_mbx)] : m_aboveV[static_cast<size_t>(m_mbx)];
}

// Luma rows use slots 0 and 1, blocks 4 and 5 use slots 2 and 3. Block 1 finds the state that
// block 0 left in their shared slot.
Vp6Context::BlockContext& Vp6Context::leftContext(int32_t block)
{
    return m_left[block < 4 ? block >> 1 : block - 2];
}

// ----------------------------------------------------------------------------
// Boolean coding
// ----------------------------------------------------------------------------

void Vp6Context::decodeCoefficients()
{
    // Only non-zero values are stored, so all six blocks must hold zeros on entry. Each decode
    // changes the reader's state, so the order of the calls below is the order of the stream.
    BoolDecoder& d = *m_coefficientReader;
    const CoefficientModel& m = m_coefficientModel;
    // The value of a non-zero token from node 2 of the tree, with the node set n and the
    // DC context set (null for AC).
    auto readValue = [&d](const uint8_t* n, const uint8_t* context) -> int32_t {
        int32_t value;
        // For DC, nodes 2 to 4 come from the neighbour context and the deeper nodes from n.
        if (!d.decode(context ? context[2] : n[2])) {
            value = 1;
        } else if (!d.decode(context ? context[3] : n[3])) {
            value = !d.decode(context ? context[4] : n[4]) ? 2 : 3 + d.decode(n[5]);
        } else {
            int32_t token;
            if (!d.decode(n[6]))
                token = 5 + d.decode(n[7]);
            else if (!d.decode(n[8]))
                token = 7 + d.decode(n[9]);
            else
                token = 9 + d.decode(n[10]);
            const TokenCategory& c = kTokenCategories[token - 5];
            int32_t extra = 0;
            // Extra bits arrive highest first while their probabilities are stored by bit number,
            // hence the downward loop.
            for (int32_t bit = c.bits - 1; bit >= 0; --bit)
                extra = extra << 1 | d.decode(c.probabilities[bit]);
            value = c.base + extra;
        }
        return d.readBit() ? -value : value;
    };

    for (int32_t b = 0; b < 6; ++b) {
        int32_t plane = b < 4 ? 0 : 1;
        int16_t* coefficients = m_coefficients[b];
        BlockContext& above = aboveContext(b);
        BlockContext& left = leftContext(b);
        int32_t context = left.nonZero + above.nonZero;
        int32_t cls = 0;
        const uint8_t* dcContext = m.dcContext[plane][context];
        if (d.decode(dcContext[0])) {
            int32_t value = readValue(m.dc[plane], dcContext);
            coefficients[0] = static_cast<int16_t>(value);
            // The class selects the probabilities of the next token: 0 after a zero, 1 after a
            // magnitude of 1, 2 after a larger one.
            cls = std::abs(value) == 1 ? 1 : 2;
        }
        above.nonZero = left.nonZero = coefficients[0] != 0;

        int32_t position = 1;
        int32_t end = 64;
        bool afterZero = false;
        while (position < 64) {
            const uint8_t* n = m.ac[plane][cls][coefficientGroup(position)];
            // After a run of zeros the next token must be a non-zero value, so nodes 0 and 1 are
            // not coded for it.
            if (!afterZero) {
                if (!d.decode(n[0])) {
                    if (!d.decode(n[1])) {
                        end = position;  // end of block
                        break;
                    }
                    // A zero token and its run of zeros; a non-zero value follows.
                    const uint8_t* r = m.run[position <= 5 ? 0 : 1];
                    int32_t run;
                    if (!d.decode(r[0])) {
                        run = !d.decode(r[1]) ? 1 + d.decode(r[2]) : 3 + d.decode(r[3]);
                    } else if (!d.decode(r[4])) {
                        run = !d.decode(r[5]) ? 5 + d.decode(r[6]) : 7 + d.decode(r[7]);
                    } else {
                        // Long runs add six bits, lowest first, for 9 to 72 zeros.
                        run = 9;
                        for (int32_t i = 0; i < 6; ++i)
                            run += d.decode(r[8 + i]) << i;
                    }
                    // A run may pass position 63; the loop then stops with end still 64.
                    position += run;
                    cls = 0;
                    afterZero = true;
                    continue;
                }
            }
            int32_t value = readValue(n, nullptr);
            coefficients[m_scanOrder[position]] = static_cast<int16_t>(value);
            cls = std::abs(value) == 1 ? 1 : 2;
            afterZero = false;
            ++position;
        }
        // An end token gives its own position, a block without one the last position reached. The
        // limit of 63 keeps an overlong run inside the table.
        int32_t k = end < 64 ? end : position - 1;
        m_selectors[b] = m_selectorTable[std::min(k, 63)];
    }
}

// ----------------------------------------------------------------------------
// Huffman coding
// ----------------------------------------------------------------------------

void HuffmanTree::build(uint32_t* weights, int32_t n)
{
    struct Node {
        uint32_t weight;
        int16_t value;
    };
    // Kept sorted by rising weight. Twelve slots serve n up to 12, since each merge removes two
    // nodes and adds one.
    Node list[12];
    int32_t size = 0;
    auto insert = [&](Node node) {
        int32_t at = 0;
        // The strict comparison puts a new node ahead of those of equal weight. Ties shape the
        // tree and so the codes; changing this to <= would decode different symbols.
        while (at < size && list[at].weight < node.weight)
            ++at;
        std::memmove(list + at + 1, list + at, static_cast<size_t>(size - at) * sizeof(Node));
        list[at] = node;
        ++size;
    };
    for (int32_t s = 0; s < n; ++s) {
        // Truncated products can be 0. The raised weight is also written back to the caller's
        // array.
        if (weights[s] == 0)
            weights[s] = 1;
        // Odd values 2s + 1 mark leaves, even values 2k mark the inner node at entries[2k].
        insert({weights[s], static_cast<int16_t>(2 * s + 1)});
    }
    count = n;
    // Counting down makes the last merge node 0, so the root is at entries[0]. Weights 5, 1, 1
    // first give entries[2] = 5 and entries[3] = 3 (symbols 2 and 1), then entries[0] = 2 and
    // entries[1] = 1, the leaf of symbol 0.
    for (int32_t k = n - 2; k >= 0; --k) {
        Node a = list[0], b = list[1];
        std::memmove(list, list + 2, static_cast<size_t>(size - 2) * sizeof(Node));
        size -= 2;
        entries[2 * k] = a.value;
        entries[2 * k + 1] = b.value;
        insert({a.weight + b.weight, static_cast<int16_t>(2 * k)});
    }
}

// Symbol weights of the token tree from its node probabilities, each product reduced by
// eight bits at once.
void tokenWeights(const uint8_t* p, uint32_t* w)
{
    // Truncates after each product, so regrouping the products could change the weights and with
    // them the codes. With p[0] and p[1] both 128, w[11] is 64 but w[0] is 128 x 127 >> 8 = 63.
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    w[11] = mul(p[0], p[1]);        // end of block
    w[0] = mul(p[0], 255 - p[1]);   // zero
    w[1] = mul(255 - p[0], p[2]);
    // Covers tokens 2 to 10; b narrows this to tokens 2 to 4 and a1 to tokens 5 to 10.
    uint32_t a = mul(255 - p[0], 255 - p[2]);
    uint32_t b = mul(a, p[3]);
    w[2] = mul(b, p[4]);
    uint32_t b2 = mul(b, 255 - p[4]);
    w[3] = mul(b2, p[5]);
    w[4] = mul(b2, 255 - p[5]);
    uint32_t a1 = mul(a, 255 - p[3]);
    uint32_t c = mul(a1, p[6]);
    w[5] = mul(c, p[7]);
    w[6] = mul(c, 255 - p[7]);
    uint32_t a2 = mul(a1, 255 - p[6]);
    uint32_t dd = mul(a2, p[8]);
    w[7] = mul(dd, p[9]);
    w[8] = mul(dd, 255 - p[9]);
    uint32_t a3 = mul(a2, 255 - p[8]);
    w[9] = mul(a3, p[10]);
    w[10] = mul(a3, 255 - p[10]);
}

void runWeights(const uint8_t* p, uint32_t* w)
{
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    // w[0] to w[7] stand for runs of 1 to 8 and w[8] for the long form, whose six extra bits are
    // read plain under Huffman coding and need no weights.
    uint32_t a = mul(p[0], p[1]);
    w[0] = mul(a, p[2]);
    w[1] = mul(a, 255 - p[2]);
    uint32_t b = mul(p[0], 255 - p[1]);
    w[2] = mul(b, p[3]);
    w[3] = mul(b, 255 - p[3]);
    uint32_t c = mul(mul(255 - p[0], p[4]), p[5]);
    w[4] = mul(c, p[6]);
    w[5] = mul(c, 255 - p[6]);
    uint32_t d = mul(mul(255 - p[0], p[4]), 255 - p[5]);
    w[6] = mul(d, p[7]);
    w[7] = mul(d, 255 - p[7]);
    w[8] = mul(255 - p[0], 255 - p[4]);
}

// Must run after the coefficient model changes and before decodeCoefficientsHuffman uses the
// trees.
void Vp6Context::buildHuffmanTrees()
{
    uint32_t w[12];
    for (int32_t plane = 0; plane < 2; ++plane) {
        tokenWeights(m_coefficientModel.dc[plane], w);
        m_dcTrees[plane].build(w, 12);
        // The run model is indexed by position range, up to 5 or beyond, not by plane; the loop
        // only happens to need the same two indices.
        runWeights(m_coefficientModel.run[plane], w);
        m_runTrees[plane].build(w, 9);
        for (int32_t cls = 0; cls < 3; ++cls)
            for (int32_t group = 0; group < 6; ++group) {
                tokenWeights(m_coefficientModel.ac[plane][cls][group], w);
                m_acTrees[plane][cls][group].build(w, 12);
            }
    }
}

int32_t Vp6Context::readHuffmanRunCount()
{
    // The prefixes 00 and 01 give 0 and 1, 10 gives 2 to 5, 110 gives 6 to 9, and 111 gives 10 to
    // 73. The bits 110 10 mean 6 + 2 = 8.
    uint32_t v = m_huffman.readBits(2);
    if (v < 2)
        return static_cast<int32_t>(v);
    if (v == 2)
        return 2 + static_cast<int32_t>(m_huffman.readBits(2));
    if (!m_huffman.readBit())
        return 6 + static_cast<int32_t>(m_huffman.readBits(2));
    return 10 + static_cast<int32_t>(m_huffman.readBits(6));
}

void Vp6Context::decodeCoefficientsHuffman()
{
    constexpr int32_t kEndOfBlock = 11;
    auto readValue = [this](int32_t token) {
        int32_t value = token;
        if (token >= 5) {
            const TokenCategory& c = kTokenCategories[token - 5];
            value = c.base + static_cast<int32_t>(m_huffman.readBits(c.bits));
        }
        return m_huffman.readBit() ? -value : value;
    };
    for (int32_t b = 0; b < 6; ++b) {
        int32_t plane = b < 4 ? 0 : 1;
        int16_t* coefficients = m_coefficients[b];
        int32_t cls = 0;
        int32_t k = 0;
        bool ended = false;
        // An earlier zero DC in this plane announced this one, so no DC token is read, but AC
        // values may still follow.
        if (m_dcZeroRun[plane] > 0) {
            --m_dcZeroRun[plane];
        } else {
            int32_t token = m_dcTrees[plane].decode(m_huffman);
            // Ends the whole block and leaves m_eobRun uncounted.
            if (token == kEndOfBlock) {
                ended = true;  // k = 0
            } else if (token == 0) {
                m_dcZeroRun[plane] = readHuffmanRunCount();
            } else {
                int32_t value = readValue(token);
                coefficients[0] = static_cast<int16_t>(value);
                cls = std::abs(value) == 1 ? 1 : 2;
            }
        }
        if (!ended) {
            // An earlier block announced that this one has no AC values either, so no AC token is
            // read.
            if (m_eobRun[plane] > 0) {
                --m_eobRun[plane];
                k = 1;
            } else {
                int32_t position = 1;
                k = -1;
                while (position < 64) {
                    int32_t group = std::min<int32_t>(coefficientGroup(position), 3);
                    int32_t token = m_acTrees[plane][cls][group].decode(m_huffman);
                    if (token == kEndOfBlock) {
                        // Only an end at the first AC position is followed by a count of further
                        // blocks without AC values.
                        if (position == 1)
                            m_eobRun[plane] = readHuffmanRunCount();
                        k = position;
                        break;
                    }
                    if (token == 0) {
                        int32_t symbol = m_runTrees[position <= 5 ? 0 : 1].decode(m_huffman);
                        // Symbol 8 is the long run, with its six bits highest first, unlike in
                        // decodeCoefficients. The token after a run comes from the full tree, so
                        // it can again be a zero or an end.
                        position += symbol < 8 ? symbol + 1 : 9 + static_cast<int32_t>(m_huffman.readBits(6));
                        cls = 0;
                        continue;
                    }
                    int32_t value = readValue(token);
                    coefficients[m_scanOrder[position]] = static_cast<int16_t>(value);
                    cls = std::abs(value) == 1 ? 1 : 2;
                    ++position;
                }
                // Still -1 when the positions ran out without an end token; a long run can push
                // the result past 63, hence the clamp below.
                if (k < 0)
                    k = position - 1;
            }
        }
        m_selectors[b] = m_selectorTable[std::clamp(k, 0, 63)];
    }
}

// ----------------------------------------------------------------------------
// DC prediction
// ----------------------------------------------------------------------------

void Vp6Context::predictDc()
{
    int32_t reference = kModeReference[m_mode];
    for (int32_t b = 0; b < 6; ++b) {
        // U and V keep separate last DC values, although they share one coefficient model.
        int32_t plane = b < 4 ? 0 : b - 3;
        BlockContext& above = aboveContext(b);
        BlockContext& left = leftContext(b);
        // Only neighbours with the same reference count. Two give their average, truncated towards
        // zero (7 and -10 give -1), one gives its own DC, and none gives the last DC of this plane
        // and reference.
        int32_t prediction = above.reference == reference ? above.dc : m_lastDc[plane][reference];
        if (left.reference == reference)
            prediction = above.reference == reference ? (left.dc + above.dc) / 2 : left.dc;
        int16_t dc = static_cast<int16_t>(m_coefficients[b][0] + prediction);
        m_coefficients[b][0] = dc;
        m_lastDc[plane][reference] = dc;
        // Later blocks predict from these values, so blocks must be handled in order, after their
        // coefficients are decoded.
        left.dc = above.dc = dc;
        left.reference = above.reference = static_cast<uint8_t>(reference);
    }
}

}  // namespace vx::video::vp6
