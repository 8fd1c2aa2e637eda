// System.Product as a movie uses it: whether the product runs, whether it is installed,
// which version is installed and starting it; names that are no product names are refused
// by every member. The version is read from a Windows executable image made here.

#include "net/PeVersion.h"
#include "platform/SharedBlockFile.h"
#include "stream/product/ProductFiles.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A 32-bit (or 64-bit) Windows executable image with one resource section holding a
// version resource whose file version is ms.ls; valueLength 0 leaves out the fixed
// information.
std::vector<uint8_t> peImage(uint32_t ms, uint32_t ls, bool wide = false, uint32_t valueLength = 52)
{
    const uint32_t optionalSize = wide ? 240 : 224;
    const uint32_t sectionTable = 0x58 + optionalSize;
    std::vector<uint8_t> b(0x200 + 0x100, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    b[0x40] = 'P', b[0x41] = 'E';
    put16(b, 0x44, wide ? 0x8664 : 0x14C);
    put16(b, 0x46, 1);                  // one section
    put16(b, 0x54, optionalSize);
    put16(b, 0x58, wide ? 0x20B : 0x10B);
    const uint32_t directories = 0x58 + (wide ? 112 : 96);
    put32(b, directories - 4, 16);      // data directories
    put32(b, directories + 16, 0x1000); // the resource directory
    put32(b, directories + 20, 0x100);
    std::memcpy(&b[sectionTable], ".rsrc", 5);
    put32(b, sectionTable + 8, 0x100);
    put32(b, sectionTable + 12, 0x1000);
    put32(b, sectionTable + 16, 0x100);
    put32(b, sectionTable + 20, 0x200);
    // Type 16, name 1, language 0x409, then the data entry.
    const size_t r = 0x200;
    put16(b, r + 14, 1);
    put32(b, r + 16, 16);
    put32(b, r + 20, 0x80000018);
    put16(b, r + 0x18 + 14, 1);
    put32(b, r + 0x18 + 16, 1);
    put32(b, r + 0x18 + 20, 0x80000030);
    put16(b, r + 0x30 + 14, 1);
    put32(b, r + 0x30 + 16, 0x409);
    put32(b, r + 0x30 + 20, 0x48);
    put32(b, r + 0x48, 0x1000 + 0x58);
    put32(b, r + 0x48 + 4, 92);
    const size_t v = r + 0x58;
    put16(b, v, 92);
    put16(b, v + 2, valueLength);
    const char key[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof key; ++i)
        put16(b, v + 6 + 2 * i, uint8_t(key[i]));
    put32(b, v + 40, 0xFEEF04BD);
    put32(b, v + 44, 0x10000);
    put32(b, v + 48, ms);
    put32(b, v + 52, ls);
    return b;
}

TEST(ProductTest, TheVersionComesFromTheExecutablesVersionResource)
{
    EXPECT_EQ(peFileVersion(peImage(0x00020005, 0x00000011).data(), 0x300).value_or("none"), "2.5.0.17");
    std::vector<uint8_t> wide = peImage(0xFFFF0001, 0x0203FFFF, true);
    EXPECT_EQ(peFileVersion(wide.data(), wide.size()).value_or("none"), "65535.1.515.65535");
    // No fixed information, another signature, no image at all: no version.
    std::vector<uint8_t> bare = peImage(1, 2, false, 0);
    EXPECT_FALSE(peFileVersion(bare.data(), bare.size()));
    std::vector<uint8_t> unsigned_ = peImage(1, 2);
    unsigned_[0x258 + 40] = 0;
    EXPECT_FALSE(peFileVersion(unsigned_.data(), unsigned_.size()));
    const std::string script = "#!/bin/sh\n";
    EXPECT_FALSE(peFileVersion(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
    // Every shorter file, and offsets pointing far away, are refused without reading out
    // of bounds.
    const std::vector<uint8_t> whole = peImage(1, 2);
    for (size_t n = 0; n < 0x258 + 92; ++n)
        EXPECT_FALSE(peFileVersion(whole.data(), n)) << n;
    for (size_t at : {size_t(0x3C), size_t(0x46), size_t(0x54), size_t(0x58 + 96 + 16),
                      size_t(0x138 + 20), size_t(0x200 + 14), size_t(0x200 + 20), size_t(0x248), size_t(0x24C)}) {
        std::vector<uint8_t> bent = whole;
        put32(bent, at, 0xFFFFFFF0);
        EXPECT_FALSE(peFileVersion(bent.data(), bent.size())) << at;
    }
}

// The player's data folder for the test, and the product's place in it.
struct ProductPlayer : test::ScriptedPlayer<> {
    ProductPlayer() : test::ScriptedPlayer<>('\n')
    {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
    ~ProductPlayer() { setenv("XDG_DATA_HOME", saved.c_str(), 1); }

    // Plays a movie whose first frame makes `Product` the class and runs script.
    void play(const std::string& script)
    {
        const std::string source = "movie version=8\nscript\n" +
                                   test::MiniScript::compile("Product = System.Product;" + script) +
                                   "  ClipStop\nend\nframe\n";
        ASSERT_TRUE(open(assembleMovie(source), "file:///product.qvm"));
        tick();
    }
    std::string folder(const std::string& name)
    {
        return data.path() + "/Kestravoni/Vexil Player/www.kestravo.example/bin/" + name;
    }
    void installFile(const std::string& name, const std::string& bytes)
    {
        fs::create_directories(folder(name));
        const std::string path = folder(name) + "/" + name + ".exe";
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, fs::perms::owner_all);
    }

    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    test::TempDir data;
};

TEST(ProductTest, AMovieAsksAboutAProductAndStartsIt)
{
    ProductPlayer player;
    const std::vector<uint8_t> image = peImage(0x00030001, 0x00040002);
    player.installFile("viewer", std::string(image.begin(), image.end()));
    player.installFile("starter", "#!/bin/sh\necho started > started.txt\n");
    // Names are taken in lower case: "Viewer" is the product installed as "viewer".
    player.play("v = new Product('Viewer'); trace(v.isInstalled()); trace(v.installedVersion());"
                "trace(v.isRunning());"
                "s = new Product('starter'); trace(s.isInstalled()); trace(s.installedVersion()); trace(s.launch());"
                "m = new Product('missing'); trace(m.isInstalled()); trace(m.installedVersion()); trace(m.launch());");
    EXPECT_EQ(player.take(), "true\n3.1.4.2\nfalse\ntrue\nundefined\ntrue\nfalse\nundefined\nfalse\n");
    const std::string started = player.folder("starter") + "/started.txt";
    for (int i = 0; i < 200 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(started));
}

TEST(ProductTest, NamesThatAreNoProductNamesAreRefusedByEveryMember)
{
    ProductPlayer player;
    const std::string longest(31, 'a'), tooLong(32, 'a');
    player.installFile(longest, "x");
    player.installFile(tooLong, "x");
    // The longest name is a product name; one letter more, a '-', nothing or a path are not.
    std::string script = "p = new Product('" + longest + "'); trace(p.isInstalled());";
    for (const std::string& name : {tooLong, std::string("my-app"), std::string(""), std::string("../bin")})
        script += "p = new Product('" + name + "'); trace(p.isInstalled()); trace(p.isRunning());"
                  "trace(p.installedVersion()); trace(p.launch());";
    player.play(script + "p = new Product(); trace(p.isInstalled());");
    std::string refused;
    for (int i = 0; i < 4 * 4 + 1; ++i)
        refused += "false\n";
    EXPECT_EQ(player.take(), "true\n" + refused);
}

TEST(ProductTest, ARunningProductHoldsItsLockAndAskingLeavesNothingBehind)
{
    ProductPlayer player;
    const std::string folder = platform::SharedBlockFile::runtimeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string lock = folder + "/KestravoniMutexGammaeditor";
    fs::remove(lock);
    player.play("p = new Product('Editor'); trace(p.isRunning());");
    EXPECT_EQ(player.take(), "false\n");
    EXPECT_FALSE(fs::exists(lock));
    // The product runs: it holds its lock file locked.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(Product::isRunning("EDITOR"));
    EXPECT_FALSE(Product::isRunning("editor2"));
    // Asking took no lock: the product still holds its own alone.
    const int other = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
    // It ended (its file may stay): not running.
    ::close(fd);
    EXPECT_FALSE(Product::isRunning("editor"));
    fs::remove(lock);
}

}  // namespace
}  // namespace vx
