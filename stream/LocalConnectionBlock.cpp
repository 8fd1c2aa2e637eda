/*
 * Edits the shared block as raw bytes: the header words, the message slot and the packed list of
 * names. Nothing here takes a lock, so the caller must hold it around a call, or around several
 * that belong together. The list functions rest on findName, whose result has three meanings: a
 * match, the ending empty string where a new name would go, or kListSize for a damaged list.
 * Callers tell the first two apart by testing the byte at that offset for zero.
 */
#include "stream/LocalConnectionBlock.h"

#include "runtime/CString.h"

#include <cstring>

namespace vx::LocalConnectionBlock {

namespace {

uint8_t* listOf(uint8_t* block) { return block + kListOffset; }
const uint8_t* listOf(const uint8_t* block) { return block + kListOffset; }

// The length of the string at pos, or kListSize when it does not end inside the list.
uint32_t stringLength(const uint8_t* list, uint32_t pos)
{
    // The search is bounded by what is left of the list. A string that does end is at most
    // kListSize - 1 long, so kListSize can stand for failure.
    const void* end = std::memchr(list + pos, 0, kListSize - pos);
    return end ? uint32_t(static_cast<const uint8_t*>(end) - (list + pos)) : kListSize;
}

// The offset just past the list's ending empty string; 0 when it has none.
uint32_t listEnd(const uint8_t* list)
{
    // For a list of "a" and "::3", pos goes 0, 2, 6 and the result is 7.
    for (uint32_t pos = 0; pos < kListSize;) {
        const uint32_t length = stringLength(list, pos);
        if (length == kListSize)
            return 0;
        if (length == 0)
            return pos + 1;
        pos += length + 1;
    }
    return 0;
}

}  // namespace

uint32_t readWord(const uint8_t* block, uint32_t offset)
{
    const uint8_t* p = block + offset;
    // Built byte by byte, so the stored order does not depend on the machine's.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeWord(uint8_t* block, uint32_t offset, uint32_t value)
{
    uint8_t* p = block + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

void initialise(uint8_t* block)
{
    writeWord(block, kInitialisedOffset, 1);
    writeWord(block, kCreatedOffset, 1);
    clearMessage(block);
    listOf(block)[0] = 0;
}

bool isInitialised(const uint8_t* block) { return readWord(block, kInitialisedOffset) == 1; }

uint32_t messageLength(const uint8_t* block)
{
    const uint32_t length = readWord(block, kLengthOffset);
    return length <= kSlotSize ? length : 0;
}

void clearMessage(uint8_t* block)
{
    writeWord(block, kTimeStampOffset, 0);
    writeWord(block, kLengthOffset, 0);
}

bool postMessage(uint8_t* block, const uint8_t* bytes, uint32_t length, uint32_t timeStamp)
{
    if (length > kSlotSize)
        return false;
    std::memcpy(block + kSlotOffset, bytes, length);
    writeWord(block, kTimeStampOffset, timeStamp);
    // A length of 0 leaves the slot free, so posting an empty message posts nothing a reader can
    // see.
    writeWord(block, kLengthOffset, length);
    return true;
}

uint32_t findName(const uint8_t* block, std::string_view name)
{
    const uint8_t* list = listOf(block);
    for (uint32_t pos = 0; pos < kListSize;) {
        const uint32_t length = stringLength(list, pos);
        if (length == kListSize)
            return kListSize;
        if (length == 0 || equalsNoCase(std::string_view(reinterpret_cast<const char*>(list + pos), length), name))
            return pos;
        pos += length + 1;
    }
    return kListSize;
}

bool removeName(uint8_t* block, std::string_view name)
{
    uint8_t* list = listOf(block);
    const uint32_t at = findName(block, name);
    if (at >= kListSize || list[at] == 0)
        return false;
    const uint32_t end = listEnd(list);
    if (end == 0)
        return false;
    uint32_t next = at + stringLength(list, at) + 1;
    if (next + 1 < end && list[next] == ':' && list[next + 1] == ':')
        next += stringLength(list, next) + 1;
    // Removing "a" from "a", "::3", "b": at is 0, next is 2 and then 6, end is 9, so three bytes
    // move to the front, the ending zero among them.
    std::memmove(list + at, list + next, end - next);
    return true;
}

bool canAddName(const uint8_t* block, std::string_view name)
{
    // A zero inside the name would split it into two strings or end the list early.
    if (name.empty() || std::memchr(name.data(), 0, name.size()))
        return false;
    const uint8_t* list = listOf(block);
    const uint32_t at = findName(block, name);
    if (at >= kListSize || list[at] != 0)
        return false;
    // The name, its zero, the marker, its zero and the ending zero.
    return uint64_t(at) + name.size() + 1 + kProtocolMarker.size() + 1 + 1 <= kListSize;
}

bool addName(uint8_t* block, std::string_view name)
{
    if (!canAddName(block, name))
        return false;
    // canAddName has ruled out a match, so this is the ending empty string; the name overwrites it
    // and a new one is written after the marker.
    uint8_t* p = listOf(block) + findName(block, name);
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = 0;
    std::memcpy(p, kProtocolMarker.data(), kProtocolMarker.size());
    p += kProtocolMarker.size();
    *p++ = 0;
    *p = 0;
    return true;
}

int32_t listenerProtocol(const uint8_t* block, std::string_view name)
{
    const uint8_t* list = listOf(block);
    const uint32_t at = findName(block, name);
    if (at >= kListSize || list[at] == 0)
        return 0;
    const uint32_t next = at + stringLength(list, at) + 1;
    if (next + 2 < kListSize && list[next] == ':' && list[next + 1] == ':')
        return int32_t(list[next + 2]) - '0';
    return 1;
}

}  // namespace vx::LocalConnectionBlock
