/*
 * Checks reading program files and building a changed copy of one. ExecutableImage opens a regular
 * file and reads it by offset; ExecutableImageWriter::begin starts from the source's bytes, takes
 * edits, and puts the result in the target's place only at commit. Dropping a writer without a
 * commit must leave the folder as it was.
 */
#include "platform/ExecutableImage.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace vx {
namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // back right after the call.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ExecutableImage, SelfIsTheRunningProgram)
{
    auto self = ExecutableImage::openSelf();
    ASSERT_TRUE(self);
    EXPECT_GT(self->size(), 1000u);
    EXPECT_EQ(self->path().front(), '/');
    EXPECT_TRUE(self->isSameFile(self->path()));
    unsigned char magic[4] = {};
    ASSERT_EQ(self->readAt(0, magic, 4), 4u);
    // An ELF file begins with 0x7F followed by "ELF", so the second byte is 'E'.
    EXPECT_EQ(magic[1], 'E');
    EXPECT_EQ(self->readAt(self->size() - 2, magic, 4), 2u);  // clipped at the end
    // An offset past the end reads zero bytes.
    EXPECT_EQ(self->readAt(self->size() + 10, magic, 4), 0u);
}

TEST(ExecutableImage, OpenRefusesFoldersAndMissingFiles)
{
    test::TempDir dir;
    EXPECT_FALSE(ExecutableImage::open(dir.path()));
    EXPECT_FALSE(ExecutableImage::open(dir.file("missing")));

    // A pipe nobody writes to is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes. Run on another thread, a
    // blocked open shows as a timeout and not as a hung test.
    auto opened = std::async(std::launch::async, [&] { return ExecutableImage::open(dir.file("pipe")) != nullptr; });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the stuck open go on, so the test can end.
        const int writer = ::open(dir.file("pipe").c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        ::close(writer);
        FAIL() << "the open waited for a writer";
    }
    EXPECT_FALSE(opened.get());
}

TEST(ExecutableImageWriter, CommitReplacesTheTargetAndAbandonLeavesNoTrace)
{
    test::TempDir dir;
    writeFile(dir.file("player"), "PLAYERBYTES");
    writeFile(dir.file("target"), "user's file");
    auto source = ExecutableImage::open(dir.file("player"));
    ASSERT_TRUE(source);
    {
        auto w = ExecutableImageWriter::begin(*source, dir.file("target"));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->size(), 11u);
        // Offset 11 is the end of the copied bytes, so this write makes the copy longer.
        ASSERT_TRUE(w->writeAt(11, "++", 2));
        // Not committed: the user's file is untouched and the temporary file goes.
    }
    EXPECT_EQ(readFile(dir.file("target")), "user's file");
    // Just player and target; a temporary file left behind would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    auto w = ExecutableImageWriter::begin(*source, dir.file("target"));
    ASSERT_TRUE(w);
    // "PLAYERBYTES" becomes "PLAYERXYTES" here, and cutting it to 8 bytes leaves "PLAYERXY".
    ASSERT_TRUE(w->writeAt(6, "XY", 2));
    ASSERT_TRUE(w->truncate(8));
    ASSERT_TRUE(w->commit());
    EXPECT_EQ(readFile(dir.file("target")), "PLAYERXY");
    struct stat st;
    ASSERT_EQ(::stat(dir.file("target").c_str(), &st), 0);
    // The source was created through ofstream, which sets no execute bit, so the writer has to add
    // it.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ExecutableImageWriter, RefusesToWriteOverItsSourceOrTheRunningProgram)
{
    test::TempDir dir;
    writeFile(dir.file("player"), "PLAYER");
    ::link(dir.file("player").c_str(), dir.file("hardlink").c_str());
    auto source = ExecutableImage::open(dir.file("player"));
    ASSERT_TRUE(source);
    EXPECT_FALSE(ExecutableImageWriter::begin(*source, dir.file("player")));
    // A hard link is the same file under another name, so comparing paths would not be enough.
    EXPECT_FALSE(ExecutableImageWriter::begin(*source, dir.file("hardlink")));
    auto self = ExecutableImage::openSelf();
    ASSERT_TRUE(self);
    EXPECT_FALSE(ExecutableImageWriter::begin(*source, self->path()));
    // A missing folder makes begin fail.
    EXPECT_FALSE(ExecutableImageWriter::begin(*source, dir.file("no/such/folder/x")));
    EXPECT_EQ(readFile(dir.file("player")), "PLAYER");
}

}  // namespace
}  // namespace vx
