#pragma once

// The bitmap of a bitmap character. Definition tags only record where the picture lies in
// the movie's bytes; the picture is decoded the first time the renderer needs it (JPEG,
// with the movie's shared tables or its own; PNG or GIF inside a full JPEG tag; the
// zlib-packed lossless forms; a JPEG's zlib-packed alpha plane) and kept with the
// character. A picture that cannot be decoded leaves the bitmap without pixels, which
// draws nothing.

#include "movie/records/Character.h"
#include "render/bitmap/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

class JpegDecoder;

struct BitmapPayload final : CharacterPayload {
    // Shared with the renderer, whose colour sources read the picture until they are
    // released: that may come after the character went with its movie.
    std::shared_ptr<Bitmap> bitmap;
    bool decodeTried = false; // a failed decode is not tried again on every repaint
};

// The character's bitmap record (made empty on first use); null for other characters or
// when memory is out.
Bitmap* characterBitmap(Character& c);
// The same record as a share that keeps it alive (null when there is none yet).
std::shared_ptr<Bitmap> sharedCharacterBitmap(const Character& c);

// Decodes the character's picture unless its bitmap has pixels or was tried already;
// true when the bitmap has pixels. `sharedTables` is the movie's decoder holding the
// shared JPEG tables (null when the movie has none).
bool decodeBitmapCharacter(Character& c, JpegDecoder* sharedTables);

// Decodes one bitmap tag (header included) into `bitmap`; what the character decode uses,
// exposed for the tag fuzzer and tests.
bool decodeBitmapTag(const uint8_t* tag, size_t size, Bitmap& bitmap, JpegDecoder* sharedTables);

} // namespace vx
