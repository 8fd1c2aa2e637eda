#include "platform/SettingsStore.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace vx {
namespace {

const char* Key = "HKEY_CURRENT_USER\\Software\\Kestravoni\\VexilPlayer";

TEST(SettingsStore, DefaultPathIsUnderTheConfigFolder)
{
    EXPECT_EQ(SettingsStore::defaultPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestravoni/vexilplayer.ini");
}

TEST(SettingsStore, ValuesSurviveAReloadIncludingAwkwardText)
{
    test::TempDir dir;
    SettingsStore store(dir.file("sub/folder/settings.ini"));  // folders are made
    EXPECT_FALSE(store.read(Key, "RecentMovie1"));
    const std::string awkward = "/tmp/a=b\\c\nd\r[e]#f;g ü";
    ASSERT_TRUE(store.write(Key, "RecentMovie1", awkward));
    ASSERT_TRUE(store.write(Key, "Name=With\\Marks", "x"));
    ASSERT_TRUE(store.write("Other", "RecentMovie1", "other"));
    SettingsStore again(store.path());
    EXPECT_EQ(again.read(Key, "RecentMovie1"), awkward);
    EXPECT_EQ(again.read(Key, "Name=With\\Marks"), "x");
    EXPECT_EQ(again.read("Other", "RecentMovie1"), "other");
    EXPECT_TRUE(again.remove(Key, "RecentMovie1"));
    EXPECT_FALSE(again.read(Key, "RecentMovie1"));
    struct stat st;
    ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsStore, WriteIfMissingKeepsANonEmptyValue)
{
    test::TempDir dir;
    SettingsStore store(dir.file("s.ini"));
    EXPECT_TRUE(store.writeIfMissing(Key, "Record", "first"));
    EXPECT_TRUE(store.writeIfMissing(Key, "Record", "second"));
    EXPECT_EQ(store.read(Key, "Record"), "first");
    store.write(Key, "Record", "");
    EXPECT_TRUE(store.writeIfMissing(Key, "Record", "third"));  // empty counts as missing
    EXPECT_EQ(store.read(Key, "Record"), "third");
}

// The file is replaced, never rewritten in place: a reader holding the old file keeps
// seeing it whole, and a failed replacement leaves the old file untouched.
TEST(SettingsStore, ReplacementIsAtomic)
{
    test::TempDir dir;
    SettingsStore store(dir.file("s.ini"));
    ASSERT_TRUE(store.write(Key, "A", "old"));
    struct stat before, after;
    ASSERT_EQ(::stat(store.path().c_str(), &before), 0);
    std::ifstream held(store.path());
    ASSERT_TRUE(store.write(Key, "A", "new"));
    ASSERT_EQ(::stat(store.path().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    std::string oldText((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
    EXPECT_NE(oldText.find("A=old"), std::string::npos);

    // A folder that refuses new files: the write fails and the file stays as it was.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    bool wrote = store.write(Key, "A", "newer");
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) {  // root ignores the folder's mode
        EXPECT_FALSE(wrote);
    }
    EXPECT_EQ(store.read(Key, "A"), wrote ? "newer" : "new");
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "s.ini" || e.path().filename() == "s.ini.lock")
            << "left behind: " << e.path();
}

// Changes made at the same time from several places (two players recording movies) are
// all kept.
TEST(SettingsStore, ConcurrentEditsLoseNothing)
{
    test::TempDir dir;
    const std::string path = dir.file("s.ini");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            SettingsStore store(path);  // each its own store, as separate players are
            for (int i = 0; i < 25; ++i)
                store.edit([](SettingsStore::Document& doc) {
                    SettingsStore::Key& k = doc.key(Key);
                    const std::string* n = k.find("Count");
                    k.set("Count", std::to_string(n ? std::stoi(*n) + 1 : 1));
                    return true;
                });
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(SettingsStore(path).read(Key, "Count"), "100");
}

TEST(SettingsStore, DamagedTextIsReadLeniently)
{
    auto doc = SettingsStore::parse("garbage\n=novalue\n[broken\nlost=1\n[K]\r\nok=1\r\n#c=2\nnoeq\n[K]\ntwo=2\n\\");
    ASSERT_EQ(doc.keys.size(), 1u);
    EXPECT_EQ(doc.keys[0].name, "K");
    ASSERT_EQ(doc.keys[0].values.size(), 2u);
    EXPECT_EQ(*doc.keys[0].find("ok"), "1");
    EXPECT_EQ(*doc.keys[0].find("two"), "2");
}

}  // namespace
}  // namespace vx
