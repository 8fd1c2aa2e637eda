/*
 * Stores the characters of one movie in hash chains and owns them until they are freed or cleared.
 * Each character is linked through its own next field, so it can sit in only one chain, and
 * removal must unlink it before destroying it. A character still in use outlives its removal, but
 * lookups no longer find it.
 */
#include "movie/records/Dictionary.h"

namespace vx {

Character* CharacterDictionary::findOwn(uint16_t id) const
{
    // The low seven bits pick the bucket, so ids 0x0005 and 0x0085 share bucket 5 and the full id
    // must be compared.
    for (Character* c = m_buckets[id & 0x7F]; c; c = c->next)
        if (c->id == id)
            return c;
    return nullptr;
}

Character* CharacterDictionary::createCharacter(uint16_t id)
{
    if (findOwn(id))
        return nullptr;
    Character* c = Character::create();
    if (!c)
        return nullptr;
    // init() resets the whole record, next included, so linking has to come after it.
    c->init(m_owner, id, CharacterType::Shape, 0);
    Character*& head = m_buckets[id & 0x7F];
    c->next = head;
    head = c;
    return c;
}

Character* CharacterDictionary::findCharacter(uint16_t id) const
{
    Character* c = findOwn(id);
    // A bound placeholder points at a character of another movie; a chain of them is
    // followed with a bound, in case two movies import from each other.
    for (int hops = 0; c && c->type == CharacterType::ImportPlaceholder; ++hops) {
        if (hops >= 64)
            return nullptr;
        c = c->target;
    }
    return c;
}

void CharacterDictionary::freeCharacter(uint16_t id)
{
    // Holding the address of the link lets the head and later nodes be unlinked alike.
    Character** link = &m_buckets[id & 0x7F];
    while (*link) {
        Character* c = *link;
        if (c->id == id) {
            *link = c->next;
            Character::destroy(c);
        } else {
            link = &c->next;
        }
    }
}

void CharacterDictionary::clear()
{
    for (Character*& head : m_buckets) {
        while (head) {
            Character* c = head;
            // The head moves on first, because destroy() either frees the record or clears its
            // next.
            head = c->next;
            Character::destroy(c);
        }
    }
}

void CharacterDictionary::forEach(const std::function<void(Character&)>& visit) const
{
    for (Character* head : m_buckets)
        for (Character* c = head; c;) {
            // Taken before the visit, so the visitor may free the character it is given.
            Character* next = c->next;
            visit(*c);
            c = next;
        }
}

int CharacterDictionary::count() const
{
    int n = 0;
    for (Character* head : m_buckets)
        for (Character* c = head; c; c = c->next)
            ++n;
    return n;
}

} // namespace vx
