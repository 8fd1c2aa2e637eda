// A projector reads the movie appended to its own file: whatever bytes lie at the end of
// the program (a damaged download, a trailer whose length overruns the file, a projector
// made from a projector) must give the movie or a clear refusal without reading outside
// the file. Making a projector from such a file replaces the movie it carries, and the
// new projector reads back exactly the movie that was put in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "movie/records/MovieFile.h"
#include "platform/ExecutableImage.h"
#include "shell/Projector.h"

namespace {

struct Folder {
    std::filesystem::path root;
    Folder()
    {
        root = std::filesystem::temp_directory_path() / ("vx-projector-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

std::vector<uint8_t> appendedMovie(const vx::ExecutableImage& image, const vx::AppendedMovie& found)
{
    std::vector<uint8_t> bytes;
    vx::feedAppendedMovie(image, found, [&](const uint8_t* data, size_t n) {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    });
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    const std::string program = (folder.root / "player").string();
    {
        std::ofstream out(program, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::unique_ptr<vx::ExecutableImage> image = vx::ExecutableImage::open(program);
    if (!image)
        return 0;
    const vx::AppendedMovie found = vx::findAppendedMovie(*image);
    (void)vx::appendedMovieVersion(*image, found);
    const std::vector<uint8_t> movie = appendedMovie(*image, found);
    if (found.valid && movie.size() != found.length)
        std::abort();
    (void)vx::whyNotPlayable(movie.data(), movie.size());

    // A projector made from this file carries the new movie and nothing of the old one.
    static const uint8_t kMovie[] = {'Q', 'V', 'M', 8, 1, 2, 3};
    const std::string made = (folder.root / "made").string();
    if (vx::makeProjector(*image, made, kMovie, sizeof kMovie)) {
        std::unique_ptr<vx::ExecutableImage> projector = vx::ExecutableImage::open(made);
        if (!projector)
            std::abort();
        const vx::AppendedMovie again = vx::findAppendedMovie(*projector);
        if (!again.valid || appendedMovie(*projector, again) != std::vector<uint8_t>(kMovie, kMovie + sizeof kMovie))
            std::abort();
    }
    return 0;
}
