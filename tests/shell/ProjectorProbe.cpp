// A small program for the projector tests: it looks for a movie appended to its own
// executable, the way the player does at start, and writes the movie to standard output.
// Exit code 0: a movie was fed; 3: not a projector; 4: a projector without a readable movie.

#include "platform/ExecutableImage.h"
#include "shell/Projector.h"

#include <cstdio>

int main()
{
    auto self = vx::ExecutableImage::openSelf();
    if (!self)
        return 2;
    vx::AppendedMovie movie = vx::findAppendedMovie(*self);
    if (!movie.isProjector)
        return 3;
    if (!movie.valid)
        return 4;
    vx::feedAppendedMovie(*self, movie, [](const uint8_t* data, size_t n) {
        return std::fwrite(data, 1, n, stdout) == n;
    });
    return 0;
}
