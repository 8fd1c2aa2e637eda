/*
 * Packs sound tag bodies and generates a tone to fill them. The writers with fields of their own
 * collect them in order in a local ByteWriter, then hand the finished bytes to the timeline under
 * a tag code. The tone generator returns raw bytes that can serve as their data.
 */
#include "tools/writer/SoundRecords.h"

#include "tools/writer/ByteWriter.h"

#include <cmath>

namespace vx {

void writeSoundDef(TimelineWriter& t, uint16_t id, uint8_t format, uint32_t sampleCount,
                   const std::vector<uint8_t>& data, uint16_t seekSamples)
{
    ByteWriter w;
    w.u16(id);
    w.u8(format);
    w.u32(sampleCount);
    // The high four bits are the coding: 0x2F gives 2 and gets the field, 0x3F gives 3 and
    // seekSamples is ignored.
    if ((format >> 4) == 2)
        w.u16(seekSamples);
    w.bytes(data);
    t.tag(14, w.take());
}

void writeSoundStart(TimelineWriter& t, uint16_t id, const SoundInfoRecord& info)
{
    ByteWriter w;
    w.u16(id);
    writeSoundInfo(w, info);
    t.tag(15, w.take());
}

void writeStreamSoundHead(TimelineWriter& t, uint8_t playbackFormat, uint8_t streamFormat,
                          uint16_t samplesPerFrame, int16_t latencySeek, bool secondForm)
{
    ByteWriter w;
    w.u8(playbackFormat);
    w.u8(streamFormat);
    w.u16(samplesPerFrame);
    if ((streamFormat >> 4) == 2)
        w.i16(latencySeek);
    t.tag(secondForm ? 45 : 18, w.take());
}

void writeStreamSoundBlock(TimelineWriter& t, const std::vector<uint8_t>& data)
{
    t.tag(19, data);
}

void writeMp3StreamSoundBlock(TimelineWriter& t, uint16_t sampleCount, int16_t seek,
                              const std::vector<uint8_t>& data)
{
    ByteWriter w;
    w.u16(sampleCount);
    w.i16(seek);
    w.bytes(data);
    // Shares its code with the plain block, so the caller must pick the writer that matches the
    // head's stream format.
    t.tag(19, w.take());
}

std::vector<uint8_t> sineTone16(uint32_t rate, double hz, uint32_t frames, int16_t amplitude)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate);
        const int16_t s = static_cast<int16_t>(std::lround(v));
        // Low byte first: 1000 (0x03E8) goes out as E8 03.
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

}  // namespace vx
