#pragma once

// The block every player of the user shares for LocalConnection: a header of four
// little-endian u32 words, one message slot and the list of connected names.
//
//   offset      size    field
//   0           4       initialised: 1 once set up; a block with another word is not used
//   4           4       1 when the block was made; not read
//   8           4       time stamp: the poster's clock (ms) when the message was posted
//   12          4       message length; 0: the slot is free
//   16          40,960  message bytes
//   40,976      23,552  listener list
//
// The list is a run of zero-terminated 8-bit strings ended by an empty string. Each
// connected name is followed, for listeners of this version, by the marker "::3" (the
// protocol level after "::"); a name without a marker after it has level 1. Names compare
// without regard to ASCII case, and a search looks at every string, markers included.
//
// Other processes write the block: every reader here stays inside it. A length word above
// the slot's size, or a list without its ending empty string, are damage the functions
// below contain (a damaged slot reads as free once cleared; a damaged list takes no
// more names).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::LocalConnectionBlock {

// The block's file and the file whose lock guards it, in the user's runtime folder.
constexpr const char* kFileName = "KestravoniFMOmega";
constexpr const char* kLockFileName = "KestravoniMutexOmega";

constexpr uint32_t kInitialisedOffset = 0;
constexpr uint32_t kCreatedOffset = 4;
constexpr uint32_t kTimeStampOffset = 8;
constexpr uint32_t kLengthOffset = 12;
constexpr uint32_t kSlotOffset = 16;
constexpr uint32_t kSlotSize = 40960;
constexpr uint32_t kListOffset = kSlotOffset + kSlotSize;
constexpr uint32_t kListSize = 23552;
constexpr uint32_t kBlockSize = kListOffset + kListSize;
static_assert(kListOffset == 40976 && kBlockSize == 64528, "the shared block's layout is fixed");

// The protocol marker this version lists after its names.
constexpr std::string_view kProtocolMarker = "::3";

uint32_t readWord(const uint8_t* block, uint32_t offset);
void writeWord(uint8_t* block, uint32_t offset, uint32_t value);

// A new block: initialised, made, no message, an empty list.
void initialise(uint8_t* block);
bool isInitialised(const uint8_t* block);

// ---- The message slot
// The message's length, 0 when the slot is free or its length word is damaged.
uint32_t messageLength(const uint8_t* block);
// Frees the slot (time stamp and length 0).
void clearMessage(uint8_t* block);
// Puts a message of at most kSlotSize bytes into the slot.
bool postMessage(uint8_t* block, const uint8_t* bytes, uint32_t length, uint32_t timeStamp);

// ---- The listener list (offsets are from the list's start)
// The offset of the first string equal to name (case-blind), or of the list's ending
// empty string; kListSize when the list has no ending within its room.
uint32_t findName(const uint8_t* block, std::string_view name);
// Removes the name's string and, when the next string begins with "::", that marker
// string too, moving the rest of the list down. True when the name was listed.
bool removeName(uint8_t* block, std::string_view name);
// Adds name and the marker when the name is not listed and they fit. True when added.
bool addName(uint8_t* block, std::string_view name);
bool canAddName(const uint8_t* block, std::string_view name);
// 0 when the name is not listed; the character after "::" minus '0' when a marker string
// follows it; else 1.
int32_t listenerProtocol(const uint8_t* block, std::string_view name);

}  // namespace vx::LocalConnectionBlock
