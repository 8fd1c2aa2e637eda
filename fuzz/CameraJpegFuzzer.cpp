// Pictures as a camera delivers them in its compressed modes: any bytes as the JPEG
// picture of a size the device was set to. A picture is decoded into frame rows of that
// size or refused, whatever its header claims; a second, cut picture goes through the same
// decoder after whatever the first left.
//
// Input: the width and the height as 16-bit little-endian numbers, then the picture.

#include "ImageDecoderFuzzers.h"
#include "media/video/CameraPictureDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int32_t width = int32_t(data[0] | data[1] << 8), height = int32_t(data[2] | data[3] << 8);
    if (int64_t(width) * height > vx::fuzz::kFuzzMaxPixels)
        return 0;
    data += 4;
    size -= 4;
    vx::video::CameraPictureDecoder decoder;
    for (size_t length : {size, size / 2}) {
        if (!decoder.decode(data, length, width, height))
            continue;
        if (decoder.rows().size() != size_t(width) * size_t(height) * 3)
            std::abort();
    }
    return 0;
}
