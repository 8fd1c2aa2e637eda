/*
 * Keeps shared values in a recency list and finds them through a hash map of iterators into that
 * list, so lookup, promotion and eviction need no search. Each insertion or removal must change
 * list, map and byte total together. The hashing below serves the map and also condenses drawing
 * parameters into one word of a key.
 */
#include "text/advanced/GlyphCache.h"

#include <cmath>

namespace vx {

GlyphCache::GlyphCache(uint32_t budget, uint32_t maxEntries) : m_budget(budget), m_maxEntries(maxEntries) {}

size_t GlyphCache::KeyHash::operator()(const GlyphCacheKey& k) const
{
    return hashWords(reinterpret_cast<const uint8_t*>(k.data()), sizeof(k));
}

std::shared_ptr<CachedValue> GlyphCache::find(const GlyphCacheKey& key, bool touch)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    // Splicing relinks the node without invalidating iterators, so the map entry stays right.
    if (touch && it->second != m_recency.begin())
        m_recency.splice(m_recency.begin(), m_recency, it->second);
    return it->second->value;
}

bool GlyphCache::insert(const GlyphCacheKey& key, std::shared_ptr<CachedValue> value)
{
    if (!value || value->byteSize() > m_budget || m_entries.count(key))
        return false;
    const uint32_t size = value->byteSize();
    // Both tests must precede the insertion, which changes the count and the total.
    const bool roomByCount = count() < m_maxEntries;
    const bool roomByBytes = uint64_t(m_used) + size <= m_budget;
    m_recency.push_front(Entry{key, std::move(value)});
    m_entries.emplace(key, m_recency.begin());
    m_used += size + kNodeSize;
    // One insertion adds one entry, so one eviction restores the count; the size test spares the
    // newcomer.
    if (!roomByCount && m_recency.size() > 1)
        evict(std::prev(m_recency.end()));
    if (!roomByBytes)
        while (m_used > m_budget && m_recency.size() > 1)
            evict(std::prev(m_recency.end()));
    return true;
}

void GlyphCache::evict(Recency::iterator it)
{
    // The value must report the same size as when inserted, or the total drifts.
    m_used -= it->value->byteSize() + kNodeSize;
    // The key lives in the list node, so the map entry goes first.
    m_entries.erase(it->key);
    m_recency.erase(it);
}

void GlyphCache::remove(const GlyphCacheKey& key)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        evict(it->second);
}

void GlyphCache::flush()
{
    m_entries.clear();
    m_recency.clear();
    m_used = 0;
}

GlyphImage::GlyphImage(int32_t w, int32_t h, bool subpixelForm) : width(w), height(h), subpixel(subpixelForm)
{
    if (subpixel)
        words.resize(size_t(w) * size_t(h));
    else
        pixels.resize(size_t(w) * size_t(h));
}

uint32_t hashWords(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return 0;
    // Assembled from bytes, so neither alignment nor host byte order matters.
    auto half = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    uint32_t hash = uint32_t(length);
    const size_t rest = length & 3;
    for (size_t n = length >> 2; n > 0; --n, data += 4) {
        hash += half(data);
        const uint32_t tmp = (half(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }
    switch (rest) {
    case 3:
        hash += half(data);
        hash ^= hash << 16;
        hash ^= uint32_t(data[2]) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += half(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += data[0];
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    default:
        break;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash;
}

void KeyBuilder::addWord(uint32_t word)
{
    // Words past the sixteenth are dropped, which keeps the 64-byte buffer in hash() large enough.
    if (m_length < m_words.size())
        m_words[m_length++] = word;
}

void KeyBuilder::addFixed(float value)
{
    const double v = std::nearbyint(double(value) * 65536.0);
    // Magnitudes from 32768 up and non-finite values become 0, yet still take their place in the
    // key.
    addWord(std::isfinite(v) && std::fabs(v) < 2147483648.0 ? uint32_t(int32_t(v)) : 0u);
}

void KeyBuilder::addFraction(float value)
{
    const double v = std::nearbyint(double(value) * 65536.0);
    // Masking the two's complement value measures up from the floor: 2.75 and -0.25 both give
    // 49152.
    addWord(std::isfinite(v) && std::fabs(v) < 9.0e15 ? uint32_t(int64_t(v) & 0xffff) : 0u);
}

uint32_t KeyBuilder::hash() const
{
    uint8_t bytes[64];
    for (size_t i = 0; i < m_length; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(m_words[i] >> (8 * b));
    return m_length ? hashWords(bytes, 4 * m_length) : 0;
}

}  // namespace vx
