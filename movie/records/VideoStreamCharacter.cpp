/*
 * Builds a video character's frame table from its definition tag; later frame tags reach that
 * table through the type check in videoStreamOf and fill its slots. The slots borrow the movie's
 * bytes without copying, so those bytes must stay in place while slots are read.
 */
#include "movie/records/VideoStreamCharacter.h"

#include "movie/records/StreamReader.h"

#include <algorithm>
#include <new>

namespace vx {

VideoStreamPayload* videoStreamOf(const Character* c)
{
    if (!c || c->type != CharacterType::VideoStream)
        return nullptr;
    return static_cast<VideoStreamPayload*>(c->payload);
}

bool readVideoStreamDef(Character& c, StreamReader& reader)
{
    const uint16_t frameCount = reader.takeU16();
    const int32_t width = reader.takeU16();
    const int32_t height = reader.takeU16();
    const uint8_t flags = reader.takeU8();
    const uint8_t codec = reader.takeU8();
    c.frameCount = frameCount;
    // Pixels become twips: a width of 320 gives a right edge of 6400.
    c.bounds = Rect{0, width * 20, 0, height * 20};
    c.edgeBounds = c.bounds;
    auto* stream = new (std::nothrow) VideoStreamPayload;
    if (!stream)
        return false;
    stream->codecId = codec;
    stream->flags = flags;
    try {
        stream->frames.resize(frameCount);
    } catch (const std::bad_alloc&) {
        // The character does not own the payload until the table exists, so it is freed here.
        delete stream;
        return false;
    }
    c.payload = stream;
    return true;
}

void readVideoFrameData(Character& c, StreamReader& reader, const uint8_t* data)
{
    VideoStreamPayload* stream = videoStreamOf(&c);
    if (!stream || stream->frames.empty())
        return;
    // A tag cut off before its frame number names no frame (it would read as frame 0).
    if (reader.tagEnd() - reader.position < 2)
        return;
    const uint16_t number = reader.takeU16();
    const int32_t position = std::min(reader.position, reader.tagEnd());
    // With 10 slots, number 12 lands in slot 2, replacing what an earlier tag left there; the
    // empty check above prevents a zero divisor.
    VideoFrameSlot& slot = stream->frames[number % stream->frames.size()];
    slot.data = data + position;
    slot.length = reader.tagEnd() - position;
}

} // namespace vx
