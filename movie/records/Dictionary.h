#pragma once
// The character dictionary of one movie: 128 chained buckets, a character in bucket
// (id & 0x7F), new characters linked at the head. The first definition of an id wins.

#include <cstdint>
#include <functional>

#include "movie/records/Character.h"

namespace vx {

class CharacterDictionary {
public:
    static constexpr int kBucketCount = 128;

    explicit CharacterDictionary(MovieContext* owner = nullptr) : m_owner(owner) {}
    ~CharacterDictionary() { clear(); }
    CharacterDictionary(const CharacterDictionary&) = delete;
    CharacterDictionary& operator=(const CharacterDictionary&) = delete;

    // A new character (type Shape, tagCode 0, rectangles empty) for the id, or null when
    // the id exists already or memory ran out.
    Character* createCharacter(uint16_t id);
    // The character of the id; import placeholders are followed to their bound target,
    // an unbound one gives null.
    Character* findCharacter(uint16_t id) const;
    // The character of the id as stored (placeholders not followed).
    Character* findOwn(uint16_t id) const;
    // Unlinks, releases and frees every character of the id (CharacterFree).
    void freeCharacter(uint16_t id);
    // Releases and frees every character.
    void clear();

    void forEach(const std::function<void(Character&)>& visit) const;
    int count() const;

private:
    MovieContext* m_owner;
    Character* m_buckets[kBucketCount] = {};
};

} // namespace vx
