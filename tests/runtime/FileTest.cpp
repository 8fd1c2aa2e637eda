/*
 * Exercises the file system layer against real files and folders in a test directory: handle input
 * and output, open modes and sharing, folders, moves, searches, code page conversion and locations
 * taken from the environment. Plain streams prepare or read back contents independently of the
 * layer under test. A search runs from findFirst through findNext to findClose, and findFirst
 * already delivers an entry. The system code page and the environment variables belong to the
 * whole process, so the tests that change them put them back.
 */
#include "runtime/File.h"

#include "platform/CodePages.h"
#include "runtime/Clock.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace vx {
namespace {

namespace fs = FileSystem;

void writeText(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any later call looks at the file.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace, which formatted input would skip. A file that
    // cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(File, ReadWriteSeekAndSizes)
{
    test::TempDir dir;
    std::string path = dir.file("data.bin");
    fs::Handle h = nullptr;
    ASSERT_TRUE(fs::open(h, path.c_str(), fs::kOpenReadWrite));
    EXPECT_EQ(fs::write(h, "hello world", 11), 11u);
    EXPECT_EQ(fs::tell(h), 11u);
    EXPECT_EQ(fs::sizeOfHandle(h), 11u);
    // The origin numbers are not those of the C library: here 1 is the start and 0 the current
    // position, the reverse of SEEK_SET and SEEK_CUR.
    EXPECT_EQ(fs::seek(h, 6, 1), 6u);   // from the start
    char buffer[16] = {};
    // Only 5 of the 11 bytes lie past position 6, so the read is short. The zeroed buffer supplies
    // the terminator for the string comparison.
    EXPECT_EQ(fs::read(h, buffer, 16), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(fs::seek(h, -3, 2), 8u);  // from the end
    EXPECT_EQ(fs::seek(h, -2, 0), 6u);  // from the current position
    EXPECT_EQ(fs::seek(h, -7, 0), 0xFFFFFFFFu);  // before the start
    EXPECT_EQ(fs::tell(h), 6u);                   // unchanged
    // Seeking past the end of the file is allowed. Twice 0x7FFFFFFF gives 0xFFFFFFFE, the last
    // position that can be told from the failure value 0xFFFFFFFF; one byte more has to fail.
    EXPECT_EQ(fs::seek(h, 0x7FFFFFFF, 1), 0x7FFFFFFFu);
    EXPECT_EQ(fs::seek(h, 0x7FFFFFFF, 0), 0xFFFFFFFEu);
    EXPECT_EQ(fs::seek(h, 1, 0), 0xFFFFFFFFu);   // 4 GiB is beyond a 32-bit position
    EXPECT_TRUE(fs::close(h));

    uint32_t size = 0;
    EXPECT_TRUE(fs::sizeOfPath(path.c_str(), size));
    EXPECT_EQ(size, 11u);
    // A folder succeeds with size 0, so only the return value tells it from a missing path.
    EXPECT_TRUE(fs::sizeOfPath(dir.path().c_str(), size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(fs::sizeOfPath(dir.file("missing").c_str(), size));

    EXPECT_EQ(fs::sizeOfHandle(nullptr), 0u);
    EXPECT_EQ(fs::read(nullptr, buffer, 4), 0u);
    EXPECT_EQ(fs::write(nullptr, buffer, 4), 0u);
    EXPECT_FALSE(fs::close(nullptr));

    double now = currentTimeMillis();
    double modified = fs::modificationTime(path.c_str());
    // Times are in milliseconds, which makes the tolerance one minute.
    EXPECT_NEAR(modified, now, 60000);
    EXPECT_EQ(fs::modificationTime(dir.file("missing").c_str()), 0);
    double created = 0;
    if (fs::creationTime(path.c_str(), created)) {  // not every file system records it
        EXPECT_NEAR(created, now, 60000);
    }
}

TEST(File, OpenModes)
{
    test::TempDir dir;
    std::string path = dir.file("f.txt");
    fs::Handle h = nullptr;
    EXPECT_FALSE(fs::open(h, path.c_str(), fs::kOpenRead));  // read needs an existing file
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(fs::open(h, nullptr, fs::kOpenWrite));
    EXPECT_FALSE(fs::open(h, "", fs::kOpenWrite));
    EXPECT_FALSE(fs::open(h, dir.path().c_str(), fs::kOpenRead));  // folders do not open

    writeText(path, "old contents");
    fs::Handle writer = nullptr;
    ASSERT_TRUE(fs::open(writer, path.c_str(), fs::kOpenWrite));  // truncates
    EXPECT_EQ(fs::sizeOfHandle(writer), 0u);
    EXPECT_EQ(fs::write(writer, "new", 3), 3u);
    // Not shared: a second writer or a reader is refused, and the refusal truncates nothing.
    fs::Handle other = nullptr;
    EXPECT_FALSE(fs::open(other, path.c_str(), fs::kOpenWrite));
    EXPECT_FALSE(fs::open(other, path.c_str(), fs::kOpenRead));
    EXPECT_TRUE(fs::close(writer));
    // Read back only after the writer has closed. Finding all three bytes shows that the refused
    // kOpenWrite above did not empty the file.
    EXPECT_EQ(readText(path), "new");

    // Mode 4 opens without truncating and lets readers in.
    fs::Handle shared = nullptr;
    ASSERT_TRUE(fs::open(shared, path.c_str(), fs::kOpenWriteShared));
    EXPECT_EQ(fs::sizeOfHandle(shared), 3u);
    fs::Handle reader = nullptr;
    ASSERT_TRUE(fs::open(reader, path.c_str(), 77));  // any other mode reads
    char buffer[8] = {};
    EXPECT_EQ(fs::read(reader, buffer, 8), 3u);
    EXPECT_EQ(fs::write(reader, "x", 1), 0u);  // read only
    EXPECT_TRUE(fs::close(reader));
    EXPECT_TRUE(fs::close(shared));

    // Mode 3 makes a file that is gone once its handle closes.
    std::string temporary = dir.file("scratch");
    ASSERT_TRUE(fs::open(h, temporary.c_str(), fs::kOpenReadWriteTemporary));
    EXPECT_EQ(fs::write(h, "abc", 3), 3u);
    // The write left the position at 3; without going back to the start the read would find
    // nothing.
    EXPECT_EQ(fs::seek(h, 0, 1), 0u);
    EXPECT_EQ(fs::read(h, buffer, 3), 3u);
    EXPECT_TRUE(fs::close(h));
    EXPECT_FALSE(fs::exists(temporary.c_str()));
}

TEST(File, FoldersAndMoves)
{
    test::TempDir dir;
    std::string a = dir.file("a");
    fs::createDirectory(a.c_str());
    // Neither b nor c exists yet, so ensureDirectory has to create each missing level.
    std::string deep = a + "/b/c";
    EXPECT_TRUE(fs::ensureDirectory(deep.c_str()));
    EXPECT_TRUE(fs::exists((a + "/b").c_str()));
    EXPECT_TRUE(fs::ensureDirectory((deep + "/d/").c_str()));  // a final separator
    EXPECT_TRUE(fs::ensureDirectory(deep.c_str()));           // already there

    std::string file = dir.file("plain");
    writeText(file, "x");
    // A plain file in the way makes the call fail, whether it is the last name or a parent, and
    // its contents must survive.
    EXPECT_FALSE(fs::ensureDirectory(file.c_str()));
    EXPECT_FALSE(fs::ensureDirectory((file + "/sub").c_str()));
    EXPECT_EQ(readText(file), "x");
    EXPECT_FALSE(fs::ensureDirectory(nullptr));

    // A long path (beyond the old 260-character limit) works.
    std::string longPath = dir.path();
    // Each pass adds 41 characters, so the total passes the old limit while every single name
    // stays short enough for the file system.
    while (longPath.size() < 300)
        longPath += "/" + std::string(40, 'n');
    ASSERT_TRUE(fs::ensureDirectory(longPath.c_str()));
    fs::Handle h = nullptr;
    ASSERT_TRUE(fs::open(h, (longPath + "/file.sol").c_str(), fs::kOpenWrite));
    EXPECT_TRUE(fs::close(h));

    // Moving never replaces.
    std::string other = dir.file("other");
    writeText(other, "y");
    // The destination comes first and the source second. Here the destination exists, so both
    // files stay as they were.
    EXPECT_FALSE(fs::moveFile(other.c_str(), file.c_str()));
    EXPECT_EQ(readText(other), "y");
    EXPECT_TRUE(fs::moveFile(dir.file("moved").c_str(), file.c_str()));
    EXPECT_FALSE(fs::exists(file.c_str()));
    EXPECT_EQ(readText(dir.file("moved")), "x");
    // The folder takes its contents along: a2 now holds b/c/d, which is why removeDirectory
    // refuses it below.
    EXPECT_TRUE(fs::moveFile(dir.file("a2").c_str(), a.c_str()));  // folders move too

    EXPECT_TRUE(fs::deleteFile(other.c_str()));
    EXPECT_FALSE(fs::deleteFile(other.c_str()));
    EXPECT_FALSE(fs::deleteFile(dir.file("a2").c_str()));      // not for folders
    EXPECT_FALSE(fs::removeDirectory(dir.file("a2").c_str()));  // not empty
    fs::createDirectory(dir.file("empty").c_str());
    EXPECT_TRUE(fs::removeDirectory(dir.file("empty").c_str()));
}

TEST(File, Searching)
{
    test::TempDir dir;
    for (const char* name : { "a.sol", "b.sol", "c.txt", "noext" })
        writeText(dir.file(name), "");
    // A folder with a matching extension shows that patterns pick up folders as well as files.
    fs::createDirectory(dir.file("sub.sol").c_str());

    // Collects the matches of a pattern, each name followed by a mark for its kind: "/" for a
    // folder, "1" for the dot entry, "2" for the double dot. The set makes the result independent
    // of the order in which the folder is read.
    auto list = [&](const std::string& pattern) {
        std::set<std::string> names;
        fs::DirectoryEntry entry;
        fs::Handle h = fs::findFirst(pattern.c_str(), entry);
        // A null handle means that nothing matched, and there is no search to close.
        if (!h)
            return names;
        do {
            std::string kind = entry.kind == fs::DirectoryEntry::Folder ? "/" : entry.kind == fs::DirectoryEntry::Dot ? "1"
                : entry.kind == fs::DirectoryEntry::DotDot                   ? "2"
                                                                            : "";
            names.insert(entry.name.text() + kind);
        } while (fs::findNext(h, entry));
        fs::findClose(h);
        return names;
    };
    EXPECT_EQ(list(dir.file("*.sol")), (std::set<std::string> { "a.sol", "b.sol", "sub.sol/" }));
    EXPECT_EQ(list(dir.file("?.sol")), (std::set<std::string> { "a.sol", "b.sol" }));
    EXPECT_EQ(list(dir.file("*")), (std::set<std::string> { ".1", "..2", "a.sol", "b.sol", "c.txt", "noext", "sub.sol/" }));
    // Seven are the four files, the folder and the two dot entries: "*.*" also takes names without
    // a dot, such as noext.
    EXPECT_EQ(list(dir.file("*.*")).size(), 7u);
    EXPECT_EQ(list(dir.file("c.txt")), (std::set<std::string> { "c.txt" }));
    EXPECT_TRUE(list(dir.file("*.none")).empty());
    EXPECT_TRUE(list(dir.file("missing/*")).empty());
    EXPECT_TRUE(list(dir.path() + "/").empty());
    fs::DirectoryEntry entry;
    EXPECT_FALSE(fs::findNext(nullptr, entry));

    // The pattern must cover the whole name, "?" takes exactly one character, brackets stand for
    // themselves and case counts.
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        { "*", "", true }, { "*", "x", true }, { "a*b", "ab", true }, { "a*b", "axxb", true },
        { "a*b", "axxbc", false }, { "a?c", "abc", true }, { "a?c", "ac", false },
        { "*.sol", "x.sol.bak", false }, { "*.*", "noext", true }, { "[a]", "a", false },
        { "[a]", "[a]", true }, { "A.SOL", "a.sol", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::wildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(File, PathAndReturnTextRule)
{
    // Fixes the code page so that the result does not depend on the machine: byte E9 is é in 1252,
    // and C3 A9 is the same letter in UTF-8.
    platform::setSystemCodePage(1252);
    test::TempDir dir;
    // A movie below version 6 writes its paths in the system code page.
    std::string oldPath = dir.path() + "/caf\xE9";
    fs::Handle h = nullptr;
    // The last argument is the movie version. With 5 the name is converted, so the file on disk
    // carries the UTF-8 bytes, as the checks below confirm.
    ASSERT_TRUE(fs::open(h, oldPath.c_str(), fs::kOpenWrite, 5));
    fs::close(h);
    std::string utf8Path = dir.path() + "/caf\xC3\xA9";
    EXPECT_TRUE(fs::exists(utf8Path.c_str()));             // no player: bytes as they are
    EXPECT_TRUE(fs::exists(utf8Path.c_str(), 6));          // version 6: UTF-8
    EXPECT_TRUE(fs::exists(oldPath.c_str(), 5));

    fs::DirectoryEntry entry;
    // Found names are converted the other way: version 5 gets E9 back, while version 8 sees the
    // UTF-8 bytes of the same file.
    fs::Handle search = fs::findFirst((dir.path() + "/caf*").c_str(), entry, 5);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(entry.name.text(), "caf\xE9");
    fs::findClose(search);
    search = fs::findFirst((dir.path() + "/caf*").c_str(), entry, 8);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(entry.name.text(), "caf\xC3\xA9");
    fs::findClose(search);
    platform::resetSystemCodePage();
}

TEST(File, AppDataTempNamesAndEscapes)
{
    String8 folder;
    ASSERT_TRUE(fs::appDataFolder(folder));
    EXPECT_STREQ(folder.text(), std::getenv("XDG_DATA_HOME"));
    // Copied because the pointer from getenv may not outlive the changes to the environment below.
    std::string saved = std::getenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(fs::appDataFolder(folder, 8));
    EXPECT_EQ(std::string(folder.text()), std::string(std::getenv("HOME")) + "/.local/share");
    // A relative value counts as unset, so the folder under HOME is used again.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ASSERT_TRUE(fs::appDataFolder(folder));
    EXPECT_EQ(std::string(folder.text()), std::string(std::getenv("HOME")) + "/.local/share");
    setenv("XDG_DATA_HOME", saved.c_str(), 1);

    test::TempDir dir;
    std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    std::optional<String8> first = fs::tempFileName();
    std::optional<String8> second = fs::tempFileName(6);
    // TMPDIR is put back before the first ASSERT, which would leave the test early and let the
    // changed value reach later tests.
    if (savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTmp.c_str(), 1);
    ASSERT_TRUE(first && second);
    // A match at position 0 means that the name starts with this prefix. The file must also exist
    // already, which keeps its name taken.
    EXPECT_EQ(std::string(first->text()).rfind(dir.path() + "/vexil", 0), 0u);
    EXPECT_TRUE(fs::exists(first->text()));
    EXPECT_FALSE(first->equals(*second));

    String8 path("C:\\x");
    fs::escapeDriveColons(path);
    // Each colon becomes "_VOL" and the other characters, the backslash included, stay.
    EXPECT_STREQ(path.text(), "C_VOL\\x");
    String8 many("a:b:");
    fs::escapeDriveColons(many);
    EXPECT_STREQ(many.text(), "a_VOLb_VOL");
    // A string without a buffer must not be given one.
    String8 none;
    fs::escapeDriveColons(none);
    EXPECT_FALSE(none.hasBuffer());
}

}  // namespace
}  // namespace vx
