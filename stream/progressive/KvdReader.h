#pragma once

// Reading a KVD file from a byte source that may still be arriving.
//
// The file, all numbers big-endian: "KVD", a version byte and a flags byte (neither used),
// a u32 header size (where the body begins), then a u32 previous-tag size and repeated
// tags, each followed by its own u32 size. A tag is an 11-byte header laid out as a
// streaming message's (type 8 audio, 9 video, 18 data; u24 data size; u24 timestamp and
// its high byte; u24 stream id) and then its data.
//
// Every read takes the source's lock, seeks to the caller's cursor and moves the cursor
// only past what was read whole: a short read leaves it, so the same tag is read again
// once more data has arrived.

#include "stream/kvsp/KvspMessage.h"
#include "stream/progressive/ByteSource.h"

#include <cstdint>

namespace vx::progressive {

enum class KvdStatus {
    Ok,
    Short,    // not all there (yet): the cursor stays
    Damaged,  // can never be read: not a KVD file, or a tag the player cannot hold
};

// Bytes before the body at the least: signature, version, flags and header size.
constexpr uint32_t kKvdHeaderSize = 9;
constexpr uint8_t kKvdKeyFrame = 1;

// What a tag's header says, and the first data byte of a video tag (0 without data).
struct KvdTagInfo {
    uint8_t type = 0;
    uint32_t dataSize = 0;
    uint32_t timestamp = 0;
    uint8_t firstByte = 0;
    bool keyFrame() const { return type == kvsp::kVideo && dataSize > 0 && (firstByte >> 4) == kKvdKeyFrame; }
};

// The file header and the first previous-tag size; on Ok the cursor is at the first tag.
KvdStatus readKvdHeader(ByteSource& source, uint32_t& cursor);
// The tag at the cursor into the message (header and payload, the payload grown to its data
// size). Damaged when the payload cannot be grown: the cursor then moves past the tag.
KvdStatus readKvdTag(ByteSource& source, uint32_t& cursor, kvsp::KvspMessage& message, KvdTagInfo& info);
// Steps over the tag at the cursor, reading only its header and a video tag's first byte.
KvdStatus skipKvdTag(ByteSource& source, uint32_t& cursor, KvdTagInfo& info);

}  // namespace vx::progressive
