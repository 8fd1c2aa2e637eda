// qvmasm INPUT.qasm OUTPUT.qvm: assembles a movie from the text format of FORMAT.md.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/qvmasm/Assembler.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: qvmasm INPUT.qasm OUTPUT.qvm\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open for reading\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> movie;
    try {
        movie = vx::assembleMovie(text.str());
    } catch (const vx::AssemblyError& e) {
        std::cerr << argv[1] << ":" << e.line() << ": error: " << e.what() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
