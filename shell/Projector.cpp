/*
 * Keeps a movie at the end of a program's own file, laid out as program, movie, trailer. Reading
 * starts from the file's end, because the trailer holds the movie's length and the movie's start
 * is counted back from it. findAppendedMovie does that step and fills the AppendedMovie that the
 * version and feed functions need; both return 0 unless it is marked valid. makeProjector writes
 * the same layout through a writer begun from a player image.
 */
#include "shell/Projector.h"

#include "platform/ExecutableImage.h"

#include <algorithm>

namespace vx {

// Joins single bytes, so neither the host's byte order nor the pointer's alignment matters: 10 27
// 00 00 in hex gives 10000.
static uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

std::optional<ProjectorTrailer> ProjectorTrailer::parse(const uint8_t* bytes)
{
    if (readLe32(bytes) != Magic)
        return std::nullopt;
    return ProjectorTrailer{readLe32(bytes + 4)};
}

std::array<uint8_t, ProjectorTrailer::Size> ProjectorTrailer::bytes() const
{
    std::array<uint8_t, Size> b{};
    writeLe32(b.data(), Magic);
    writeLe32(b.data() + 4, movieLength);
    return b;
}

AppendedMovie findAppendedMovie(const ExecutableImage& image)
{
    AppendedMovie found;
    uint64_t size = image.size();
    if (size < ProjectorTrailer::Size)
        return found;
    uint8_t tail[ProjectorTrailer::Size];
    if (image.readAt(size - ProjectorTrailer::Size, tail, sizeof tail) != sizeof tail)
        return found;
    std::optional<ProjectorTrailer> trailer = ProjectorTrailer::parse(tail);
    if (!trailer)
        return found;
    // Set before the length is checked, so a damaged or oversized movie can be told from a program
    // that carries none.
    found.isProjector = true;
    found.length = trailer->movieLength;
    if (trailer->movieLength >= kMaxAppendedMovieBytes) {
        found.why = "the movie appended to the program is too large (its trailer gives " +
                    std::to_string(trailer->movieLength) + " bytes)";
    } else if (uint64_t(trailer->movieLength) + ProjectorTrailer::Size > size) {
        // The sum is made in 64 bits because a length near 4 GiB would wrap in 32 and seem to fit.
        found.why = "the movie appended to the program is damaged (its trailer gives " +
                    std::to_string(trailer->movieLength) + " bytes, more than the program's file holds)";
    } else {
        found.valid = true;
        found.offset = size - ProjectorTrailer::Size - trailer->movieLength;
    }
    return found;
}

uint8_t appendedMovieVersion(const ExecutableImage& image, const AppendedMovie& movie)
{
    uint8_t version = 0;
    if (!movie.valid || movie.length < 4 || image.readAt(movie.offset + 3, &version, 1) != 1)
        return 0;
    return version;
}

// Returns the bytes read, including a piece that push refused. Short reads are continued: 2500
// bytes go as 1024, 1024 and 452 when reads are full.
uint64_t feedAppendedMovie(const ExecutableImage& image, const AppendedMovie& movie,
                           const std::function<bool(const uint8_t*, size_t)>& push)
{
    if (!movie.valid)
        return 0;
    uint8_t piece[1024];
    uint64_t fed = 0;
    uint64_t remaining = movie.length;
    while (remaining > 0) {
        size_t want = size_t(std::min<uint64_t>(remaining, sizeof piece));
        size_t got = image.readAt(movie.offset + fed, piece, want);
        if (got == 0)
            break;
        fed += got;
        remaining -= got;
        if (!push(piece, got))
            break;
    }
    return fed;
}

bool makeProjector(const ExecutableImage& player, const std::string& target, const uint8_t* movie,
                   size_t length)
{
    if (uint64_t(length) > 0xFFFFFFFFu || (!movie && length))
        return false;
    std::unique_ptr<ExecutableImageWriter> out = ExecutableImageWriter::begin(player, target);
    if (!out)
        return false;
    uint64_t size = out->size();
    if (size < ProjectorTrailer::Size)
        return false;
    uint8_t tail[ProjectorTrailer::Size];
    if (out->readAt(size - ProjectorTrailer::Size, tail, sizeof tail) != sizeof tail)
        return false;
    // A projector made from a projector replaces the movie it carries.
    uint64_t position = size;
    // A trailer whose length does not fit the file is ignored, and the new movie goes after
    // everything present.
    if (std::optional<ProjectorTrailer> old = ProjectorTrailer::parse(tail))
        if (uint64_t(old->movieLength) + ProjectorTrailer::Size <= size)
            position = size - ProjectorTrailer::Size - old->movieLength;
    ProjectorTrailer trailer{uint32_t(length)};
    auto trailerBytes = trailer.bytes();
    // Each step runs only if the one before succeeded, so commit comes last. Truncating drops what
    // a longer old movie leaves behind: 1000 bytes replacing 3000 shorten the file by 2000.
    return out->writeAt(position, movie, length) &&
           out->writeAt(position + length, trailerBytes.data(), trailerBytes.size()) &&
           out->truncate(position + length + ProjectorTrailer::Size) && out->commit();
}

}  // namespace vx
