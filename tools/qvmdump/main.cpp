// qvmdump MOVIE: prints a movie's header and its tags frame by frame.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "movie/MovieFile.h"
#include "tools/qvmdump/MovieDump.h"

// The exit status is 0 for a complete listing, 1 for a movie that cannot be read or is damaged,
// and 2 for a wrong argument count.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: qvmdump MOVIE\n"
                     "Prints the movie's header, then its tags frame by frame (sprites indented, actions\n"
                     "decoded). A damaged or truncated movie is reported on standard error with exit\n"
                     "status 1.\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: qvmdump MOVIE\n";
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!vx::readMovieFile(argv[1], bytes, why)) {
        std::cerr << argv[1] << ": cannot open: " << why << "\n";
        return 1;
    }
    // The listing and the errors go to separate streams, so a damaged movie may leave a partial
    // listing on standard output before the status becomes 1.
    return vx::dumpMovie(bytes, std::cout, std::cerr) == 0 ? 0 : 1;
}
