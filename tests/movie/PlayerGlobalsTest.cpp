// The shared player state: the administrator configuration read at the first acquire, the
// author file and the trust folders, from folders made in the test's private tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "movie/player/CorePlayer.h"
#include "net/PlayerGlobals.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because an output stream does not create them. Binary mode
// keeps the CRLF line ends and the zero bytes of UTF-16 text as given, and the temporary stream
// closes at the end of the statement, so the file is complete before a test acquires its globals.
void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Points the system and user folders into a tree of the test's own. A test writes its files before
// its first acquire, since that is when the configuration is read.
struct ConfigFolders : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        ASSERT_NE(data, nullptr);
        // The test name keeps the tests apart. A rerun with the same seed gets the same folder, so
        // whatever it left is removed before use.
        root = fs::path(data) / ("globals-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        setenv("VEXIL_SYSTEM_CONFIG_DIR", (root / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        m_savedData = data;
    }
    void TearDown() override
    {
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
        setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
    }
    std::string m_savedData;
};

TEST_F(ConfigFolders, ConfigurationIsReadOnceAtTheFirstAcquire)
{
    writeFile(root / "etc/kqs.cfg",
              "# administrator settings\r\n"
              "  LocalFileReadDisable = 1\n"
              "avhardwaredisable  =yes\n"          // keys are case-blind
              "SettingsSubdomain = corp-1.example\n"
              "LocalStorageLimit = 9\n"             // out of range: ignored
              "LegacyDomainMatching=1\n"
              "LocalFileLegacyAction = DENY\n"
              "AllowUserLocalTrust = false\n"
              "DisableIncrementalGC = true\n"
              "ScriptStuckTimeout = 99999999\n"
              "ProductDownloadBaseUrl = http://a.example/base\n"
              "ProductDownloadBaseUrl=[Viewer]http://b.example/v\n");
    PlayerGlobals g;
    {
        // Each player takes one hold on the shared globals and drops it when it is destroyed, so
        // the count goes from 2 back to 0 at the end of this block.
        HostInterface windowless;
        CorePlayer a(windowless, &g);
        CorePlayer b(windowless, &g);
        EXPECT_EQ(g.useCount(), 2);
    }
    EXPECT_EQ(g.useCount(), 0);
    // The test's own hold, paired with the release at the end.
    g.acquire();
    const AdminConfig& c = g.config();
    EXPECT_TRUE(c.localFileReadDisable);
    EXPECT_TRUE(c.avHardwareDisable);
    EXPECT_FALSE(c.fileUploadDisable);
    EXPECT_EQ(c.settingsUrl, std::string("https://corp-1.example") + PlayerGlobals::kMakerDomainSuffix +
                                 "/support/vexilplayer/sys/");
    EXPECT_EQ(c.localStorageLimit, 0);
    // The setting is not stored as written: 1 in the file reads back as 3.
    EXPECT_EQ(c.legacyDomainMatching, 3);
    EXPECT_EQ(c.localFileLegacyAction, 2);
    EXPECT_FALSE(c.allowUserLocalTrust);
    EXPECT_FALSE(c.incrementalGc);
    // 99999999 itself fits in 31 bits; it is the scaling to milliseconds that does not. Taken as
    // seconds it gives 99999999000, far above 2147483647.
    EXPECT_EQ(c.scriptStuckTimeoutMs, 0x7fffffff);  // clamped, never negative
    EXPECT_EQ(c.autoUpdateInterval, -1);
    // The line tagged [Viewer] answers for "viewer" whatever the case; a product without a line of
    // its own gets the untagged address.
    EXPECT_EQ(c.productDownloadUrl("viewer"), "http://b.example/v");
    EXPECT_EQ(c.productDownloadUrl("other"), "http://a.example/base");
    g.release();
}

TEST_F(ConfigFolders, MissingConfigurationKeepsDefaults)
{
    PlayerGlobals g;
    g.acquire();
    EXPECT_FALSE(g.config().localFileReadDisable);
    EXPECT_TRUE(g.config().allowUserLocalTrust);
    EXPECT_EQ(g.config().productDownloadUrl("x"), "");
    // The folder is named, with its closing slash, even though nothing has created it here.
    EXPECT_EQ(g.systemTrustFolder(), (root / "etc").string() + "/");
    g.release();
}

TEST_F(ConfigFolders, TrustFoldersAndAuthorFile)
{
    writeFile(root / "etc/VexilPlayerTrust/admin.cfg", "# trusted by the administrator\n/srv/Movies/\n");
    // A user file in UTF-16 with a byte-order mark, one path with a file URL and escapes.
    std::string utf16 = "\xFF\xFE";
    // After the little-endian mark each character becomes its own byte and a zero byte, which is
    // right only for ASCII text: "f" gives 66 00.
    for (char ch : std::string("file:///home/u/My%20Games\r\n  /opt/demo  \n"))
        utf16 += std::string{ch, '\0'};
    writeFile(root / "data/Kestravoni/Vexil Player/#Security/VexilPlayerTrust/user.cfg", utf16);
    writeFile(root / "data/Kestravoni/Vexil Player/#Security/VexilAuthor.cfg",
              "# author\nLocalSecurityPrompt = author\n");
    PlayerGlobals g;
    g.acquire();
    struct Case {
        const char* path;
        int32_t trust;
    };
    // 3 is the answer for a path at or below a listed folder, 0 for any other. The entry
    // /srv/Movies/ also covers the folder named without its slash, and My%20Games in the user file
    // matches a plain space.
    const Case cases[] = {
        {"/srv/Movies", 3},
        {"/srv/Movies/a.qvm", 3},
        {"file:///srv/Movies/sub/b.qvm", 3},
        {"/srv/MoviesX/a.qvm", 0},       // a prefix only at a folder boundary
        {"/srv/movies/a.qvm", 0},        // file names are case-sensitive here
        {"/home/u/My Games/c.qvm", 3},
        {"/opt/demo/d.qvm", 3},
        {"/opt/other.qvm", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.isTrustedLocalPath(c.path), c.trust) << c.path;
    EXPECT_TRUE(g.authorPromptEnabled());
    g.release();
}

TEST_F(ConfigFolders, UserTrustIsIgnoredWhenTheAdministratorSaysSo)
{
    writeFile(root / "etc/kqs.cfg", "AllowUserLocalTrust=0\n");
    writeFile(root / "data/Kestravoni/Vexil Player/#Security/VexilPlayerTrust/user.cfg", "/opt/demo\n");
    PlayerGlobals g;
    g.acquire();
    // The same entry earns 3 in the test above, so the 0 here comes from the administrator's
    // setting.
    EXPECT_EQ(g.isTrustedLocalPath("/opt/demo/x.qvm"), 0);
    EXPECT_FALSE(g.authorPromptEnabled());
    g.release();
}

TEST(PlayerGlobalsTest, PlayerModeChangesOnlyWhileUnlocked)
{
    PlayerGlobals g;
    EXPECT_EQ(g.playerMode(), 1);
    // This store must succeed first: it shows that the lock is what makes the later one fail,
    // silently leaving the mode at 0.
    g.storePlayerMode(0);
    EXPECT_EQ(g.playerMode(), 0);
    g.lockPlayerMode();
    g.storePlayerMode(1);
    EXPECT_EQ(g.playerMode(), 0);
}

} // namespace
} // namespace vx
