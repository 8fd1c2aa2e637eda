#include "movie/records/Character.h"

#include <new>

#include "runtime/SizeClassHeap.h"

namespace vx {

void Character::init(MovieContext* owner, uint16_t newId, CharacterType newType, uint8_t newTagCode)
{
    release();
    *this = Character();
    movie = owner;
    id = newId;
    type = newType;
    tagCode = newTagCode;
    bounds.setEmpty();
    edgeBounds.setEmpty();
    endBounds.setEmpty();
    endEdgeBounds.setEmpty();
}

void Character::release()
{
    delete payload;
    payload = nullptr;
}

Character* Character::create()
{
    void* block = memAlloc(sizeof(Character));
    return block ? new (block) Character() : nullptr;
}

namespace {

void freeRecord(Character* c)
{
    c->release();
    c->~Character();
    memFree(c);
}

} // namespace

void Character::destroy(Character* c)
{
    if (!c)
        return;
    if (c->useCount > 0) {
        // Still shown somewhere: keep the record (and what it owns) until the last use
        // goes, so no display object is left pointing at freed memory.
        c->freePending = true;
        c->next = nullptr;
        return;
    }
    freeRecord(c);
}

void Character::dropUse(Character* c)
{
    if (!c || c->useCount == 0)
        return;
    if (--c->useCount == 0 && c->freePending)
        freeRecord(c);
}

} // namespace vx
