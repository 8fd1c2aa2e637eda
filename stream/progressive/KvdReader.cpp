#include "stream/progressive/KvdReader.h"

#include <mutex>

namespace vx::progressive {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool readAll(ByteSource& source, void* buffer, uint32_t count)
{
    return source.read(buffer, count) == int32_t(count);
}

// Seeks to the cursor; false when the source is shorter (or not open).
bool seekTo(ByteSource& source, uint32_t cursor)
{
    if (cursor > 0x7FFFFFFFu)
        return false;
    return source.seek(int32_t(cursor), ByteSource::kFromStart) == int64_t(cursor);
}

KvdTagInfo infoOf(const uint8_t* header)
{
    KvdTagInfo info;
    info.type = header[0];
    info.dataSize = uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
    info.timestamp = uint32_t(header[7]) << 24 | uint32_t(header[4]) << 16 | uint32_t(header[5]) << 8 | header[6];
    return info;
}

// The end of the tag at `start` (its trailing size included), when that fits 32 bits.
bool tagEnd(uint32_t start, const KvdTagInfo& info, uint32_t& end)
{
    const uint64_t e = uint64_t(start) + kvsp::KvspMessage::kHeaderSize + info.dataSize + 4;
    if (e > 0x7FFFFFFFu)
        return false;
    end = uint32_t(e);
    return true;
}

// Reads the header of the tag at the cursor and finds its end: Ok when the whole tag is
// in the source, Short when it is not there yet, Damaged when its end is out of reach.
KvdStatus readTagHeader(ByteSource& source, uint32_t cursor, uint8_t* header, KvdTagInfo& info, uint32_t& end)
{
    if (!seekTo(source, cursor) || !readAll(source, header, kvsp::KvspMessage::kHeaderSize))
        return KvdStatus::Short;
    info = infoOf(header);
    if (!tagEnd(cursor, info, end))
        return KvdStatus::Damaged;
    if (source.length() < end)
        return KvdStatus::Short;
    return KvdStatus::Ok;
}

}  // namespace

KvdStatus readKvdHeader(ByteSource& source, uint32_t& cursor)
{
    std::lock_guard<std::recursive_mutex> hold(source.lock());
    uint8_t header[kKvdHeaderSize] = {};
    if (!seekTo(source, 0))
        return KvdStatus::Short;
    const int32_t got = source.read(header, kKvdHeaderSize);
    // The signature is judged as soon as its bytes are there.
    for (int32_t i = 0; i < got && i < 3; ++i)
        if (header[i] != uint8_t("KVD"[i]))
            return KvdStatus::Damaged;
    if (got < int32_t(kKvdHeaderSize))
        return KvdStatus::Short;
    const uint32_t bodyStart = be32(header + 5);
    // The body cannot begin inside the header, nor past what a 32-bit position reaches.
    if (bodyStart < kKvdHeaderSize || bodyStart > 0x7FFFFFFFu - 4)
        return KvdStatus::Damaged;
    uint8_t previousSize[4];
    if (!seekTo(source, bodyStart) || !readAll(source, previousSize, 4))
        return KvdStatus::Short;
    cursor = bodyStart + 4;
    return KvdStatus::Ok;
}

KvdStatus readKvdTag(ByteSource& source, uint32_t& cursor, kvsp::KvspMessage& message, KvdTagInfo& info)
{
    std::lock_guard<std::recursive_mutex> hold(source.lock());
    uint8_t header[kvsp::KvspMessage::kHeaderSize];
    uint32_t end = 0;
    if (const KvdStatus status = readTagHeader(source, cursor, header, info, end); status != KvdStatus::Ok)
        return status;
    if (message.capacity() < int32_t(info.dataSize) && !message.grow(int32_t(info.dataSize))) {
        // Too large to hold: the tag is stepped over.
        cursor = end;
        return KvdStatus::Damaged;
    }
    uint8_t trailer[4];
    if (!readAll(source, message.payload(), info.dataSize) || !readAll(source, trailer, 4))
        return KvdStatus::Short;
    for (int32_t i = 0; i < kvsp::KvspMessage::kHeaderSize; ++i)
        message.header()[i] = header[i];
    info.firstByte = info.dataSize > 0 ? message.payload()[0] : 0;
    cursor = end;
    return KvdStatus::Ok;
}

KvdStatus skipKvdTag(ByteSource& source, uint32_t& cursor, KvdTagInfo& info)
{
    std::lock_guard<std::recursive_mutex> hold(source.lock());
    uint8_t header[kvsp::KvspMessage::kHeaderSize + 1];
    uint32_t end = 0;
    if (const KvdStatus status = readTagHeader(source, cursor, header, info, end); status != KvdStatus::Ok)
        return status;
    if (info.type == kvsp::kVideo && info.dataSize > 0) {
        if (!readAll(source, header + kvsp::KvspMessage::kHeaderSize, 1))
            return KvdStatus::Short;
        info.firstByte = header[kvsp::KvspMessage::kHeaderSize];
    }
    cursor = end;
    return KvdStatus::Ok;
}

}  // namespace vx::progressive
