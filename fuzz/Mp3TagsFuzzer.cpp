// Loaded MP3 files: their ID3v2 tags (header, unsynchronisation, frames in every encoding,
// compressed frames), the "TAG" trailer, the MPEG audio sniff and both wrappings into
// movies (the whole file as an event sound, and blocks of a stream split where the input
// says).

#include "media/sound/Id3Reader.h"
#include "media/sound/Mp3FrameHeader.h"
#include "movie/records/SynthesizedMovie.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::Id3Reader reader;
    if (reader.readHeader(data, size) > 0) {
        vx::Id3Frame frame;
        for (int i = 0; i < 4096 && reader.nextFrame(frame); ++i)
            if (frame.id[4] != 0)
                __builtin_trap();
    }
    if (size >= 128)
        vx::readId3v1(data + size - 128, 128);
    for (int encoding = 0; encoding < 4; ++encoding) {
        std::string text;
        vx::Id3Reader::decodeText(text, data, data + size, encoding);
    }

    const int64_t start = vx::findMp3Start(data, size);
    if (start >= int64_t(size))
        __builtin_trap();
    const int32_t version = size > 0 ? data[0] % 10 : 8;
    std::vector<uint8_t> movie = vx::synthesizeEventSoundMovie(data, size, version);
    if (start < 0 && !movie.empty())
        __builtin_trap();

    // The stream in blocks whose sizes come from the input's last bytes.
    vx::Mp3StreamWrapper wrapper;
    size_t at = 0;
    size_t step = size > 1 ? 1 + data[size - 1] * 37 % 6000 : 1;
    while (at < size) {
        const size_t n = std::min(step, size - at);
        wrapper.wrap(data + at, n, version, [](const uint8_t*, size_t count, int32_t kind) {
            if (count == 0 || (kind != 2 && kind != 4))
                __builtin_trap();
        });
        at += n;
        step = step * 3 % 7001 + 1;
    }
    if (wrapper.frames() < 0 || wrapper.frameInterval() < 1)
        __builtin_trap();
    return 0;
}
