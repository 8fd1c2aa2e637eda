// qvmdump MOVIE: prints a movie's header and its tags frame by frame.

#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/qvmdump/MovieDump.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qvmdump MOVIE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open for reading\n";
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << std::flush;
    return vx::dumpMovie(bytes, std::cout, std::cerr) == 0 ? 0 : 1;
}
