#pragma once

// Projectors: the player executable with a movie appended, followed by an 8-byte
// trailer (the magic 0xFA123456 and the movie's length, both 32-bit little-endian). A
// player started without a movie argument looks at its own end for the trailer and plays
// the movie it finds there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx {

class ExecutableImage;

struct ProjectorTrailer {
    static constexpr uint32_t Magic = 0xFA123456u;
    static constexpr size_t Size = 8;

    uint32_t movieLength = 0;

    // The trailer in the last 8 bytes, or nothing when the magic differs.
    static std::optional<ProjectorTrailer> parse(const uint8_t* bytes);
    std::array<uint8_t, Size> bytes() const;
};

// The movie is read whole, so it is bound as movie files are (the player refuses a file of
// this size or more).
constexpr uint64_t kMaxAppendedMovieBytes = uint64_t(1) << 31;

// What the end of an executable says about an appended movie.
struct AppendedMovie {
    bool isProjector = false;   // the trailer is there
    bool valid = false;         // its length fits in the file and is no more than a movie
                                // file may hold, so the movie can be read
    uint64_t offset = 0;        // where the movie starts
    uint32_t length = 0;
    std::string why;            // a projector without a readable movie: why not
};

// Looks for the trailer at the end of the image. A trailer whose length does not fit in
// the file, or is as large as the movie files the player refuses, still makes a projector,
// but one without a readable movie.
AppendedMovie findAppendedMovie(const ExecutableImage& image);

// The movie's version byte (its fourth byte), 0 when it cannot be read.
uint8_t appendedMovieVersion(const ExecutableImage& image, const AppendedMovie& movie);

// Feeds the appended movie to push in pieces of at most 1,024 bytes. Stops early when a
// read fails or gives nothing, or when push returns false. Returns the bytes fed.
uint64_t feedAppendedMovie(const ExecutableImage& image, const AppendedMovie& movie,
                           const std::function<bool(const uint8_t*, size_t)>& push);

// Makes a projector at target from the player's executable and a movie: a copy of the
// player (without any movie it already carries, so projectors made from projectors do
// not grow), the movie, then the trailer. The file is written beside the target and put
// in its place only when complete; on failure the target is as it was. Refuses the
// player's own file as target and movies of 4 GiB or more.
bool makeProjector(const ExecutableImage& player, const std::string& target, const uint8_t* movie,
                   size_t length);

}  // namespace vx
