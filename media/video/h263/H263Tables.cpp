/*
 * Builds code tables from code words written as text. VlcTable::decode maps bits to a symbol and
 * codeOf maps a symbol back to its code, both from one list whose order fixes the symbol numbers.
 * Each table is a function-local static, built on the first call and constant afterwards. For
 * TCOEF, one row array supplies the codes, the symbol-to-event lookup and the reverse index. The
 * scan order and the quantiser functions share no state with the tables.
 */
#include "media/video/h263/H263Tables.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vx::video::h263 {

namespace {

// Codes written as their bit strings; the table builders turn them into code values.
VlcCode bits(const char* text)
{
    VlcCode c{0, 0};
    for (const char* p = text; *p; ++p) {
        if (*p == ' ')
            continue;
        // The length is kept beside the value because leading zeros vanish in it: "0000 011"
        // becomes code 3, length 7.
        c.code = c.code << 1 | static_cast<uint32_t>(*p == '1');
        ++c.length;
    }
    return c;
}

// The position in the list becomes the symbol number, so inserting or reordering entries renumbers
// symbols.
std::vector<VlcCode> codeList(std::initializer_list<const char*> texts)
{
    std::vector<VlcCode> codes;
    for (const char* t : texts)
        codes.push_back(bits(t));
    return codes;
}

}  // namespace

// ----------------------------------------------------------------------------
// VlcTable
// ----------------------------------------------------------------------------

VlcTable::VlcTable(int32_t first, const std::vector<VlcCode>& codes) : m_first(first), m_codes(codes)
{
    m_entries.resize(256);
    for (size_t i = 0; i < codes.size(); ++i) {
        const VlcCode& c = codes[i];
        if (c.length == 0)
            continue;
        int32_t level = 0;  // first entry of the current level
        int32_t consumed = 0;
        for (;;) {
            int32_t remaining = c.length - consumed;
            if (remaining <= 8) {
                // Every entry whose leading bits equal the code's last bits maps to it.
                uint32_t prefix = (c.code & ((1u << remaining) - 1)) << (8 - remaining);
                // A code with fewer than 8 bits left owns every index that starts with those bits.
                // For "0000 0000 1" the first 8 bits select entry 0, which links to a second
                // level; one bit remains, prefix is 128, and entries 128 to 255 there are filled.
                // The codes must be prefix-free, or one would overwrite another's entries.
                for (uint32_t k = 0; k < (1u << (8 - remaining)); ++k) {
                    Entry& e = m_entries[static_cast<size_t>(level) + (prefix | k)];
                    e.symbol = static_cast<int16_t>(first + static_cast<int32_t>(i));
                    // The whole length is stored, not the part within this level, because decode
                    // skips the code in one go.
                    e.length = c.length;
                }
                break;
            }
            uint32_t index = (c.code >> (remaining - 8)) & 255;
            Entry& e = m_entries[static_cast<size_t>(level) + index];
            // Codes that share these 8 bits share one follow-up level. It starts at the old end of
            // the vector, so the link is taken before the resize.
            if (e.next < 0) {
                e.next = static_cast<int32_t>(m_entries.size());
                m_entries.resize(m_entries.size() + 256);
            }
            // Indexes the vector again instead of using e, which the resize may have left
            // dangling.
            level = m_entries[static_cast<size_t>(level) + index].next;
            consumed += 8;
        }
    }
}

bool VlcTable::decode(BitReader& reader, int32_t& symbol) const
{
    // 32 bits serve at most four levels of 8. The reader advances only after a match, through
    // skipBits.
    uint32_t window = reader.peek32();
    int32_t level = 0;
    for (int32_t shift = 24; shift >= 0; shift -= 8) {
        const Entry& e = m_entries[static_cast<size_t>(level) + ((window >> shift) & 255)];
        if (e.length) {
            // The length is checked before anything is consumed or symbol is written, so a code
            // cut off by the end of the data is not accepted.
            if (reader.bitsLeft() < e.length) {
                reader.setError(kBitsExhausted);
                return false;
            }
            reader.skipBits(e.length);
            symbol = e.symbol;
            return true;
        }
        if (e.next < 0)
            break;
        level = e.next;
    }
    // With no bits left the failure counts as end of data, otherwise as a pattern without a code.
    reader.setError(reader.bitsLeft() == 0 ? kBitsExhausted : kBitsInvalidCode);
    return false;
}

VlcCode VlcTable::codeOf(int32_t symbol) const
{
    int32_t i = symbol - m_first;
    if (i < 0 || i >= count())
        return {0, 0};
    return m_codes[static_cast<size_t>(i)];
}

// ----------------------------------------------------------------------------
// The tables
// ----------------------------------------------------------------------------

const VlcTable& mcbpcIntraTable()
{
    // The last code is symbol 8, kMcbpcIntraStuffing; at 9 bits it is the only one here that needs
    // a second level.
    static const VlcTable table(0, codeList({"1", "001", "010", "011", "0001", "0000 01", "0000 10", "0000 11",
                                             "0000 0000 1"}));
    return table;
}

const VlcTable& mcbpcInterTable()
{
    // The last of the 21 codes must remain symbol 20, kMcbpcInterStuffing.
    static const VlcTable table(
        0, codeList({"1", "0011", "0010", "0001 01", "011", "0000 111", "0000 110", "0000 0010 1", "010", "0000 101",
                     "0000 100", "0000 0101", "0001 1", "0000 0100", "0000 0011", "0000 011", "0001 00",
                     "0000 0010 0", "0000 0001 1", "0000 0001 0", "0000 0000 1"}));
    return table;
}

const VlcTable& cbpyTable()
{
    static const VlcTable table(0, codeList({"0011", "0010 1", "0010 0", "1001", "0001 1", "0111", "0000 10", "1011",
                                             "0001 0", "0000 11", "0101", "1010", "0100", "1000", "0110", "11"}));
    return table;
}

const VlcTable& mvdTable()
{
    static const VlcTable table = [] {
        // Magnitude codes 0..32 in half-pels; every non-zero magnitude is followed by a sign
        // bit (1 negative). Symbols run from -32 to 31.
        static const char* const magnitudes[33] = {
            "1", "01", "001", "0001", "0000 11", "0000 101", "0000 100", "0000 011", "0000 0101 1",
            "0000 0101 0", "0000 0100 1", "0000 0100 01", "0000 0100 00", "0000 0011 11", "0000 0011 10",
            "0000 0011 01", "0000 0011 00", "0000 0010 11", "0000 0010 10", "0000 0010 01", "0000 0010 00",
            "0000 0001 11", "0000 0001 10", "0000 0001 01", "0000 0001 00", "0000 0000 111", "0000 0000 110",
            "0000 0000 101", "0000 0000 100", "0000 0000 011", "0000 0000 010", "0000 0000 0011",
            "0000 0000 0010"};
        std::vector<VlcCode> codes;
        for (int32_t s = -32; s <= 31; ++s) {
            VlcCode c = bits(magnitudes[std::abs(s)]);
            if (s != 0) {
                // The sign becomes the lowest bit, so one lookup yields a signed symbol: 1 is
                // "010" and -1 is "011". Magnitude 32 occurs only as -32, with 13 bits and code
                // value 5.
                c.code = c.code << 1 | static_cast<uint32_t>(s < 0);
                ++c.length;
            }
            codes.push_back(c);
        }
        return VlcTable(-32, codes);
    }();
    return table;
}

namespace {

struct TcoefRow {
    RunLevel event;
    const char* code;  // without the sign bit
};

// LAST, RUN, |LEVEL| and code of every TCOEF symbol in symbol order.
const TcoefRow kTcoefRows[102] = {
    {{0, 0, 1}, "10"}, {{0, 0, 2}, "1111"}, {{0, 0, 3}, "0101 01"}, {{0, 0, 4}, "0010 111"},
    {{0, 0, 5}, "0001 1111"}, {{0, 0, 6}, "0001 0010 1"}, {{0, 0, 7}, "0001 0010 0"}, {{0, 0, 8}, "0000 1000 01"},
    {{0, 0, 9}, "0000 1000 00"}, {{0, 0, 10}, "0000 0000 111"}, {{0, 0, 11}, "0000 0000 110"},
    {{0, 0, 12}, "0000 0100 000"}, {{0, 1, 1}, "110"}, {{0, 1, 2}, "0101 00"}, {{0, 1, 3}, "0001 1110"},
    {{0, 1, 4}, "0000 0011 11"}, {{0, 1, 5}, "0000 0100 001"}, {{0, 1, 6}, "0000 0101 0000"}, {{0, 2, 1}, "1110"},
    {{0, 2, 2}, "0001 1101"}, {{0, 2, 3}, "0000 0011 10"}, {{0, 2, 4}, "0000 0101 0001"}, {{0, 3, 1}, "0110 1"},
    {{0, 3, 2}, "0001 0001 1"}, {{0, 3, 3}, "0000 0011 01"}, {{0, 4, 1}, "0110 0"}, {{0, 4, 2}, "0001 0001 0"},
    {{0, 4, 3}, "0000 0101 0010"}, {{0, 5, 1}, "0101 1"}, {{0, 5, 2}, "0000 0011 00"}, {{0, 5, 3}, "0000 0101 0011"},
    {{0, 6, 1}, "0100 11"}, {{0, 6, 2}, "0000 0010 11"}, {{0, 6, 3}, "0000 0101 0100"}, {{0, 7, 1}, "0100 10"},
    {{0, 7, 2}, "0000 0010 10"}, {{0, 8, 1}, "0100 01"}, {{0, 8, 2}, "0000 0010 01"}, {{0, 9, 1}, "0100 00"},
    {{0, 9, 2}, "0000 0010 00"}, {{0, 10, 1}, "0010 110"}, {{0, 10, 2}, "0000 0101 0101"}, {{0, 11, 1}, "0010 101"},
    {{0, 12, 1}, "0010 100"}, {{0, 13, 1}, "0001 1100"}, {{0, 14, 1}, "0001 1011"}, {{0, 15, 1}, "0001 0000 1"},
    {{0, 16, 1}, "0001 0000 0"}, {{0, 17, 1}, "0000 1111 1"}, {{0, 18, 1}, "0000 1111 0"}, {{0, 19, 1}, "0000 1110 1"},
    {{0, 20, 1}, "0000 1110 0"}, {{0, 21, 1}, "0000 1101 1"}, {{0, 22, 1}, "0000 1101 0"},
    {{0, 23, 1}, "0000 0100 010"}, {{0, 24, 1}, "0000 0100 011"}, {{0, 25, 1}, "0000 0101 0110"},
    {{0, 26, 1}, "0000 0101 0111"}, {{1, 0, 1}, "0111"}, {{1, 0, 2}, "0000 1100 1"}, {{1, 0, 3}, "0000 0000 101"},
    {{1, 1, 1}, "0011 11"}, {{1, 1, 2}, "0000 0000 100"}, {{1, 2, 1}, "0011 10"}, {{1, 3, 1}, "0011 01"},
    {{1, 4, 1}, "0011 00"}, {{1, 5, 1}, "0010 011"}, {{1, 6, 1}, "0010 010"}, {{1, 7, 1}, "0010 001"},
    {{1, 8, 1}, "0010 000"}, {{1, 9, 1}, "0001 1010"}, {{1, 10, 1}, "0001 1001"}, {{1, 11, 1}, "0001 1000"},
    {{1, 12, 1}, "0001 0111"}, {{1, 13, 1}, "0001 0110"}, {{1, 14, 1}, "0001 0101"}, {{1, 15, 1}, "0001 0100"},
    {{1, 16, 1}, "0001 0011"}, {{1, 17, 1}, "0000 1100 0"}, {{1, 18, 1}, "0000 1011 1"}, {{1, 19, 1}, "0000 1011 0"},
    {{1, 20, 1}, "0000 1010 1"}, {{1, 21, 1}, "0000 1010 0"}, {{1, 22, 1}, "0000 1001 1"}, {{1, 23, 1}, "0000 1001 0"},
    {{1, 24, 1}, "0000 1000 1"}, {{1, 25, 1}, "0000 0001 11"}, {{1, 26, 1}, "0000 0001 10"},
    {{1, 27, 1}, "0000 0001 01"}, {{1, 28, 1}, "0000 0001 00"}, {{1, 29, 1}, "0000 0100 100"},
    {{1, 30, 1}, "0000 0100 101"}, {{1, 31, 1}, "0000 0100 110"}, {{1, 32, 1}, "0000 0100 111"},
    {{1, 33, 1}, "0000 0101 1000"}, {{1, 34, 1}, "0000 0101 1001"}, {{1, 35, 1}, "0000 0101 1010"},
    {{1, 36, 1}, "0000 0101 1011"}, {{1, 37, 1}, "0000 0101 1100"}, {{1, 38, 1}, "0000 0101 1101"},
    {{1, 39, 1}, "0000 0101 1110"}, {{1, 40, 1}, "0000 0101 1111"},
};

}  // namespace

const VlcTable& tcoefTable()
{
    static const VlcTable table = [] {
        std::vector<VlcCode> codes;
        for (const TcoefRow& row : kTcoefRows)
            codes.push_back(bits(row.code));
        // Appended after the 102 rows, so its symbol is 102, the value of kTcoefEscape.
        codes.push_back(bits("0000 011"));  // ESCAPE
        return VlcTable(0, codes);
    }();
    return table;
}

// The index is not checked: symbol must be 0 to 101, and a caller has to handle the escape symbol
// 102 before this call.
const RunLevel& tcoefEvent(int32_t symbol) { return kTcoefRows[symbol].event; }

int32_t tcoefSymbol(int32_t last, int32_t run, int32_t level)
{
    // (RUN, |LEVEL|) lookups: LAST 0 runs 0..26 levels 1..12, LAST 1 runs 0..40 levels 1..3.
    static const auto index = [] {
        // |LEVEL| is used directly as an index, hence 13 slots with slot 0 left at -1. Events
        // without a code need -1 because 0 is a valid symbol.
        std::array<std::array<std::array<int8_t, 13>, 41>, 2> t{};
        for (auto& a : t)
            for (auto& b : a)
                b.fill(-1);
        for (int32_t s = 0; s < 102; ++s) {
            const RunLevel& e = kTcoefRows[s].event;
            t[e.last][e.run][e.level] = static_cast<int8_t>(s);
        }
        return t;
    }();
    // The bounds keep the index inside the array. Gaps within them answer -1 as well: (0, 1, 6) is
    // symbol 17, whereas (0, 1, 7) has no row.
    if (last < 0 || last > 1 || run < 0 || run > 40 || level < 1 || level > 12)
        return -1;
    return index[static_cast<size_t>(last)][static_cast<size_t>(run)][static_cast<size_t>(level)];
}

const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int32_t dequantize(int32_t quantizer, int32_t level)
{
    // The formula below would turn a zero level into Q or Q - 1.
    if (level == 0)
        return 0;
    // Subtracting 1 for an even quantiser keeps the magnitude odd. Q 5 with level -3 gives 5 x 7 =
    // 35, thus -35; Q 4 gives 4 x 7 - 1 = 27, thus -27.
    int32_t magnitude = quantizer * (2 * std::abs(level) + 1) - ((quantizer & 1) ? 0 : 1);
    int32_t value = level < 0 ? -magnitude : magnitude;
    return std::clamp(value, -2048, 2047);
}

int32_t quantize(int32_t quantizer, int32_t coefficient)
{
    // Taking off Q / 2 before the truncating division widens the range that becomes 0. With Q 5,
    // magnitudes below 12 give 0, and -37 gives (37 - 2) / 10 = 3, thus -3, which dequantize
    // restores as -35. Q must not be 0.
    int32_t magnitude = (std::abs(coefficient) - quantizer / 2) / (2 * quantizer);
    if (magnitude <= 0)
        return 0;
    // Levels run from -1024 to 1023, so the limit depends on the sign.
    magnitude = std::min(magnitude, coefficient < 0 ? 1024 : 1023);
    return coefficient < 0 ? -magnitude : magnitude;
}

}  // namespace vx::video::h263
