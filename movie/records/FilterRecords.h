#pragma once
// The filter list of a version-3 placement as the movie records it: the count byte and
// the entries that follow (each a filter id byte and that filter's body). The display
// list keeps, copies and compares these lists with the placements; the filter objects
// that apply them are built from the same bytes. Until then the list also lets a
// placement reader step over the filters to the blend mode, cacheAsBitmap and clip
// actions behind them.

#include <cstdint>
#include <vector>

namespace vx {

class FilterRecords {
public:
    // Body bytes of a filter id (ids 0 to 7; other ids have no body: the next byte is
    // read as the next entry). The gradient and convolution bodies depend on their
    // own counts; `measure` reads those.
    static constexpr int32_t kDropShadowBody = 23;
    static constexpr int32_t kBlurBody = 9;
    static constexpr int32_t kGlowBody = 15;
    static constexpr int32_t kBevelBody = 27;
    static constexpr int32_t kColorMatrixBody = 80;

    // The bytes the list at data[0, length) takes, count byte included: bodies that run
    // past the end stop there (a reader past the data reads zeros without moving), so
    // the answer is never above length. 0 for no data at all.
    static int32_t measure(const uint8_t* data, int32_t length);

    // Takes the list at data (measured as above); false when it cannot be stored.
    bool read(const uint8_t* data, int32_t length);

    int32_t count() const { return m_bytes.empty() ? 0 : m_bytes[0]; }
    bool empty() const { return count() == 0; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    // A copy of another list (nothing when it is this list).
    void assign(const FilterRecords& other);
    void clear() { m_bytes.clear(); }
    // The same filters in the same order (an empty list equals no list).
    bool equals(const FilterRecords& other) const;

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace vx
