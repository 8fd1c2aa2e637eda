#pragma once

// The sound tags of the writer: event sound definitions, starts with their sound-info
// record, and a timeline's stream sound (its head and its blocks).

#include "tools/writer/MovieRecords.h"
#include "tools/writer/MovieWriter.h"

#include <cstdint>
#include <vector>

namespace vx {

// SoundDef (14): id, format byte, sample frames, the MP3 seek samples when the coding is
// MP3, then the encoded bytes.
void writeSoundDef(TimelineWriter& t, uint16_t id, uint8_t format, uint32_t sampleCount,
                   const std::vector<uint8_t>& data, uint16_t seekSamples = 0);

// SoundStart (15): the character id and the sound-info record.
void writeSoundStart(TimelineWriter& t, uint16_t id, const SoundInfoRecord& info);

// StreamSoundHead (18) or StreamSoundHead2 (45): the playback format, the stream's
// format, its samples per frame, and for MP3 the latency seek.
void writeStreamSoundHead(TimelineWriter& t, uint8_t playbackFormat, uint8_t streamFormat,
                          uint16_t samplesPerFrame, int16_t latencySeek = 0, bool secondForm = false);

// StreamSoundData (19): one frame's block. MP3 blocks carry their sample count and seek
// before the data; other codings only the data.
void writeStreamSoundBlock(TimelineWriter& t, const std::vector<uint8_t>& data);
void writeMp3StreamSoundBlock(TimelineWriter& t, uint16_t sampleCount, int16_t seek,
                              const std::vector<uint8_t>& data);

// PCM helper for fixtures: a sine tone as signed 16-bit little-endian mono samples.
std::vector<uint8_t> sineTone16(uint32_t rate, double hz, uint32_t frames, int16_t amplitude);

}  // namespace vx
