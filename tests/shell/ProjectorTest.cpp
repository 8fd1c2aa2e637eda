#include "shell/Projector.h"

#include "platform/ExecutableImage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the next open
// sees the complete file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Uses the same encoder as the code under test, so the other tests lean on the first one, which
// pins the byte order with literal bytes.
std::string trailer(uint32_t length)
{
    auto b = ProjectorTrailer{length}.bytes();
    return std::string(b.begin(), b.end());
}

// Gives four header bytes, the last being 7, then letters chosen by position: index 4 holds 'e',
// index 26 holds 'a'. As 1024 is no multiple of 26, a lost or repeated piece shows up in a
// comparison. The final resize matters only for n below 4, where it cuts the header.
std::string movieOf(size_t n)
{
    std::string m = "MVQ\x07";
    while (m.size() < n)
        m += char('a' + m.size() % 26);
    m.resize(n);
    return m;
}

TEST(ProjectorTrailer, LittleEndianMagicThenLength)
{
    EXPECT_EQ(trailer(0x01020304), std::string("\x56\x34\x12\xFA\x04\x03\x02\x01", 8));
    auto t = ProjectorTrailer::parse(reinterpret_cast<const uint8_t*>("\x56\x34\x12\xFA\xFF\xFF\xFF\xFF"));
    ASSERT_TRUE(t);
    // Parsing only decodes, so even the largest length comes back unchanged; findAppendedMovie is
    // what applies the limits.
    EXPECT_EQ(t->movieLength, 0xFFFFFFFFu);
    EXPECT_FALSE(ProjectorTrailer::parse(reinterpret_cast<const uint8_t*>("\x57\x34\x12\xFA\0\0\0\0")));
}

TEST(Projector, AppendedMovieIsFoundAndFedInPiecesOf1024)
{
    test::TempDir dir;
    std::string movie = movieOf(64112);
    writeFile(dir.file("p"), "ELFPLAYER" + movie + trailer(uint32_t(movie.size())));
    auto image = ExecutableImage::open(dir.file("p"));
    ASSERT_TRUE(image);
    AppendedMovie m = findAppendedMovie(*image);
    ASSERT_TRUE(m.isProjector && m.valid);
    // The file has 9 + 64112 + 8 = 64129 bytes; taking off the trailer and the movie leaves 9, the
    // length of "ELFPLAYER".
    EXPECT_EQ(m.offset, 9u);
    // The 7 is the fourth byte written by movieOf.
    EXPECT_EQ(appendedMovieVersion(*image, m), 7);
    std::vector<size_t> pieces;
    std::string fed;
    EXPECT_EQ(feedAppendedMovie(*image, m, [&](const uint8_t* d, size_t n) {
                  pieces.push_back(n);
                  fed.append(reinterpret_cast<const char*>(d), n);
                  return true;
              }),
              movie.size());
    // 62 full pieces cover 63488 bytes, and the remaining 624 make the 63rd.
    EXPECT_EQ(pieces.size(), 63u);
    EXPECT_EQ(pieces.back(), 624u);
    EXPECT_EQ(fed, movie);
}

TEST(Projector, EndsWithoutAUsableTrailer)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool isProjector, valid;
    };
    const Case cases[] = {
        {"plain", "ELF plain player without trailer", false, false},
        {"short", "\x56\x34\x12", false, false},
        {"empty", "", false, false},
        // The trailer claims more than the file holds: still a projector, nothing to feed.
        {"toolong", "ELF" + trailer(100), true, false},
        {"empty movie", "ELF" + trailer(0), true, true},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("x"), c.bytes);
        auto image = ExecutableImage::open(dir.file("x"));
        ASSERT_TRUE(image);
        AppendedMovie m = findAppendedMovie(*image);
        EXPECT_EQ(m.isProjector, c.isProjector) << c.name;
        EXPECT_EQ(m.valid, c.valid) << c.name;
        int calls = 0;
        // An invalid movie and a valid one of length zero must both end without a single call of
        // the callback.
        feedAppendedMovie(*image, m, [&](const uint8_t*, size_t) { return ++calls, true; });
        EXPECT_EQ(calls, 0) << c.name;
    }
}

// A file of the given size whose last bytes are the trailer, holes elsewhere (a projector of
// gigabytes that takes no room on the disk).
bool writeSparseProjector(const std::string& path, uint64_t size, uint32_t length)
{
    // O_TRUNC drops the previous case's content, as the cases reuse one path; without it old data
    // could remain where holes are expected.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string t = trailer(length);
    // ftruncate sets the full size first, then pwrite fills the last 8 bytes without changing that
    // size. The size must be at least 8, or the unsigned subtraction wraps.
    const bool ok = ::ftruncate(fd, off_t(size)) == 0 &&
                    ::pwrite(fd, t.data(), t.size(), off_t(size - t.size())) == ssize_t(t.size());
    ::close(fd);
    return ok;
}

// The movie is read whole into memory: a trailer may give no more than a movie file may hold
// (under 2 GiB), and no more than the program's file holds.
TEST(Projector, ATrailerLengthPastTheMovieFileBoundOrPastTheFileGivesNoMovie)
{
    test::TempDir dir;
    constexpr uint64_t bound = uint64_t(1) << 31;
    struct Case {
        uint64_t fileSize;
        uint32_t length;
        // The cases sit on both sides of each limit. 2147483647 is accepted where 2147483648 is
        // not, and a file of 64 bytes has room for 64 - 8 = 56 bytes of movie, so 57 is damaged.
        // 0xFFFFFFF0 breaks both limits and must be reported as too large.
        const char* why;  // empty: a movie that can be read
    } cases[] = {
        {bound + 64, uint32_t(bound), "too large (its trailer gives 2147483648 bytes)"},
        {bound + 64, 0xFFFFFFFFu, "too large"},
        {bound + 64, uint32_t(bound - 1), ""},
        {64, 0xFFFFFFF0u, "too large"},
        {64, 57, "damaged (its trailer gives 57 bytes, more than the program's file holds)"},
        {64, 56, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " in " + std::to_string(c.fileSize));
        ASSERT_TRUE(writeSparseProjector(dir.file("p"), c.fileSize, c.length));
        auto image = ExecutableImage::open(dir.file("p"));
        ASSERT_TRUE(image);
        const AppendedMovie m = findAppendedMovie(*image);
        EXPECT_TRUE(m.isProjector);
        EXPECT_EQ(m.valid, !*c.why);
        if (*c.why) {
            EXPECT_NE(m.why.find(c.why), std::string::npos) << m.why;
            EXPECT_EQ(feedAppendedMovie(*image, m, [](const uint8_t*, size_t) { return true; }), 0u);
        } else {
            EXPECT_EQ(m.offset, c.fileSize - 8 - c.length);
        }
    }
}

TEST(Projector, MadeFromAProjectorReplacesTheOldMovie)
{
    test::TempDir dir;
    writeFile(dir.file("player"), "ELFPLAYER");
    auto player = ExecutableImage::open(dir.file("player"));
    std::string first = movieOf(3000), second = movieOf(10);
    ASSERT_TRUE(makeProjector(*player, dir.file("one"), reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    EXPECT_EQ(readFile(dir.file("one")), "ELFPLAYER" + first + trailer(3000));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("one").c_str(), &st), 0);
    // The source was written as an ordinary file without execute permission, so makeProjector has
    // to set it on the result itself.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    auto projector = ExecutableImage::open(dir.file("one"));
    ASSERT_TRUE(makeProjector(*projector, dir.file("two"), reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    // The source now carries a movie of 3000 bytes, yet the result is 9 + 10 + 8 = 27 bytes: only
    // the player part is copied, not the old movie or its trailer.
    EXPECT_EQ(readFile(dir.file("two")), "ELFPLAYER" + second + trailer(10));

    // Over an existing file (the user confirmed replacing it).
    writeFile(dir.file("three"), "old content");
    ASSERT_TRUE(makeProjector(*player, dir.file("three"), reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    EXPECT_EQ(readFile(dir.file("three")), "ELFPLAYER" + second + trailer(10));
}

// A projector that cannot be written leaves every existing file alone.
TEST(Projector, FailureNeverDeletesOrDamagesAFileItDidNotCreate)
{
    test::TempDir dir;
    writeFile(dir.file("player"), "ELFPLAYER");
    auto player = ExecutableImage::open(dir.file("player"));
    std::string movie = movieOf(50);
    auto data = reinterpret_cast<const uint8_t*>(movie.data());

    // The player itself as target.
    EXPECT_FALSE(makeProjector(*player, dir.file("player"), data, movie.size()));
    EXPECT_EQ(readFile(dir.file("player")), "ELFPLAYER");

    // A target in a folder where nothing can be created.
    std::filesystem::create_directory(dir.file("locked"));
    writeFile(dir.file("locked/existing"), "keep me");
    ::chmod(dir.file("locked").c_str(), 0500);
    // Mode 0500 forbids new entries in the folder, but the owner could still write into the
    // existing file. Expecting failure here therefore also rules out falling back to overwriting
    // the target in place.
    bool made = makeProjector(*player, dir.file("locked/existing"), data, movie.size());
    ::chmod(dir.file("locked").c_str(), 0700);
    // Root is not held back by the folder's mode, so for root the call may succeed and its outcome
    // is not checked.
    if (::geteuid() != 0) {
        EXPECT_FALSE(made);
        EXPECT_EQ(readFile(dir.file("locked/existing")), "keep me");
    }
    // One entry is right in either case: the old file kept, or replaced by the new one, with no
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("locked")), {}), 1);

    // A target that is a folder: refused, the folder stays, no temporary file is left.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_FALSE(makeProjector(*player, dir.file("folder"), data, movie.size()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".folder"), std::string::npos);

    // The running program.
    auto self = ExecutableImage::openSelf();
    // Here the source is another file, so the refusal has to come from the target being the
    // running program, not from source and target being the same.
    EXPECT_FALSE(makeProjector(*player, self->path(), data, movie.size()));
}

// A real executable made into a projector finds its movie through its own running image.
TEST(Projector, ProjectorExecutableReadsItsOwnMovie)
{
    // Returns the exit code, or -1 if the program could not be started or did not exit normally.
    // The single quotes keep spaces in the path intact, but a path that itself contains a single
    // quote would break the command.
    auto run = [](const std::string& program, std::string& out) {
        out.clear();
        FILE* p = ::popen(("'" + program + "'").c_str(), "r");
        if (!p)
            return -1;
        char buffer[4096];
        size_t n;
        // Reads to the end before pclose, since closing the pipe early could stop a program that
        // is still writing.
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        int status = ::pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run(VX_PROJECTOR_PROBE, out), 3);  // the plain program is no projector

    test::TempDir dir;
    auto probe = ExecutableImage::open(VX_PROJECTOR_PROBE);
    ASSERT_TRUE(probe);
    std::string movie = movieOf(5000);
    std::string projector = dir.file("projector");
    ASSERT_TRUE(makeProjector(*probe, projector, reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
    EXPECT_EQ(run(projector, out), 0);
    EXPECT_EQ(out, movie);

    // A projector made from that projector carries only the new movie.
    auto first = ExecutableImage::open(projector);
    std::string second = movieOf(1500);
    ASSERT_TRUE(makeProjector(*first, dir.file("again"), reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    EXPECT_EQ(run(dir.file("again"), out), 0);
    EXPECT_EQ(out, second);
    // The size is counted from the plain probe, so any remains of the first movie's 5000 bytes or
    // of its trailer would show.
    EXPECT_EQ(std::filesystem::file_size(dir.file("again")), probe->size() + second.size() + 8);
}

}  // namespace
}  // namespace vx
