// qvmasm INPUT.qasm OUTPUT.qvm: assembles a movie from the text format of FORMAT.md.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/qvmasm/Assembler.h"

namespace {

// Why the path cannot be used as a file, or empty.
std::string folderProblem(const char* path)
{
    // The error_code form does not throw, and a path that does not exist gives false, so an output
    // file still to be made passes the check.
    std::error_code failed;
    return std::filesystem::is_directory(path, failed) ? "it is a folder, not a file" : "";
}

}  // namespace

// The exit status is 0 for success or help, 1 when a file or the text is at fault, and 2 for a
// wrong argument count.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: qvmasm INPUT.qasm OUTPUT.qvm\n"
                     "Assembles the movie written in INPUT.qasm (the text format of tools/qvmasm/FORMAT.md)\n"
                     "into OUTPUT.qvm. Errors name the line (FILE:LINE: error: ...); then no output is\n"
                     "written and the exit status is 1.\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: qvmasm INPUT.qasm OUTPUT.qvm\n";
        return 2;
    }
    // Both paths are checked before either is opened, so a folder given as output is reported
    // before any assembling.
    for (const char* path : {argv[1], argv[2]}) {
        const std::string problem = folderProblem(path);
        if (!problem.empty()) {
            std::cerr << path << ": " << problem << "\n";
            return 1;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open for reading: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    // The whole movie is built in memory before the output is opened, so an AssemblyError leaves
    // an existing output file as it was.
    std::vector<uint8_t> movie;
    try {
        movie = vx::assembleMovie(text.str());
    } catch (const vx::AssemblyError& e) {
        std::cerr << argv[1] << ":" << e.line() << ": error: " << e.what() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    // Closing flushes what is still buffered, so the one test after it covers a failed open, write
    // or flush alike.
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        // A partly written movie must not stay behind looking like a finished one.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
