#pragma once
// A bounded cache of what the advanced text road builds (distance fields, glyph images),
// found by a key of three words and emptied least recently used first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vx {

// What a cache holds: the bytes it counts against the budget.
class CachedValue {
public:
    virtual ~CachedValue() = default;
    virtual uint32_t byteSize() const = 0;
};

using GlyphCacheKey = std::array<uint32_t, 3>;

class GlyphCache {
public:
    // Bytes every entry costs besides its value.
    static constexpr uint32_t kNodeSize = 32;

    GlyphCache(uint32_t budget, uint32_t maxEntries);

    // The value of the key, made the most recent; null when absent.
    std::shared_ptr<CachedValue> find(const GlyphCacheKey& key, bool touch = true);
    // Adds a value as the most recent entry, evicting the least recent ones while the
    // bytes exceed the budget (never the new one). False, with nothing changed, for a
    // null value, a value larger than the budget or a key already present.
    bool insert(const GlyphCacheKey& key, std::shared_ptr<CachedValue> value);
    void remove(const GlyphCacheKey& key);
    // Lets go of every entry (values that others still hold live on with them).
    void flush();

    uint32_t used() const { return m_used; }
    uint32_t count() const { return uint32_t(m_entries.size()); }
    uint32_t budget() const { return m_budget; }

private:
    struct KeyHash {
        size_t operator()(const GlyphCacheKey& k) const;
    };
    struct Entry {
        GlyphCacheKey key;
        std::shared_ptr<CachedValue> value;
    };
    using Recency = std::list<Entry>;  // most recent first
    void evict(Recency::iterator it);

    uint32_t m_budget;
    uint32_t m_maxEntries;
    uint32_t m_used = 0;
    Recency m_recency;
    std::unordered_map<GlyphCacheKey, Recency::iterator, KeyHash> m_entries;
};

// A glyph's coverage image: `height` rows of `width` pixels, the bottom row first, and the
// placement that lets a cached image be placed at another origin. A pixel is a coverage
// byte, or in the sub-pixel form a word of three coverages: bits 16-23 for the red
// stripe (the pixel's left third), 8-15 green (its middle), 0-7 blue (its right third).
// A sub-pixel word whose top byte k is not zero covers nothing, nor do the k pixels
// after it.
class GlyphImage : public CachedValue {
public:
    static constexpr uint32_t kMetricCount = 11;
    GlyphImage(int32_t width, int32_t height, bool subpixel = false);
    uint32_t byteSize() const override
    {
        return 20 + 4 * kMetricCount + uint32_t(width) * uint32_t(height) * (subpixel ? 4u : 1u);
    }
    // The row of pixels `fromBottom` rows above the glyph's bottom row.
    const uint8_t* row(int32_t fromBottom) const { return pixels.data() + size_t(fromBottom) * size_t(width); }
    uint8_t* row(int32_t fromBottom) { return pixels.data() + size_t(fromBottom) * size_t(width); }
    const uint32_t* wordRow(int32_t fromBottom) const { return words.data() + size_t(fromBottom) * size_t(width); }
    uint32_t* wordRow(int32_t fromBottom) { return words.data() + size_t(fromBottom) * size_t(width); }

    int32_t width = 0;
    int32_t height = 0;
    bool subpixel = false;
    std::array<uint32_t, kMetricCount> metrics{};
    std::vector<uint8_t> pixels;  // coverage bytes (empty in the sub-pixel form)
    std::vector<uint32_t> words;  // sub-pixel words (empty otherwise)
};

// The 32-bit hash of a byte string with which the road keys its caches.
uint32_t hashWords(const uint8_t* bytes, size_t length);

// Builds the parameter hash of a cache key from up to 16 words.
class KeyBuilder {
public:
    void reset() { m_length = 0; }
    void addWord(uint32_t word);
    // value × 65536, rounded to the nearest integer.
    void addFixed(float value);
    // The same, keeping its low 16 bits.
    void addFraction(float value);
    // 0 for no words.
    uint32_t hash() const;

private:
    std::array<uint32_t, 16> m_words{};
    size_t m_length = 0;
};

}  // namespace vx
