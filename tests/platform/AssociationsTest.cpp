/*
 * Checks the files that tie the player to its movie and video types on an XDG desktop.
 * writeFileAssociations takes the program's path and two folders; it puts desktop entries and a
 * mime package under dataHome and the default applications under configHome, and the tests read
 * these back. A second call must renew the open command yet keep what the user changed in between.
 * Each test writes below its own temporary folder, so the settings of whoever runs it stay
 * untouched.
 */
#include "platform/Associations.h"

#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vx {
namespace {

// A file that cannot be read gives "<missing>", which then shows up in the failure message of the
// comparison.
std::string read(const std::string& path) { return readWholeFile(path).value_or("<missing>"); }

// An Exec value is unescaped twice, first as a string and then as a quoted argument. A quote in
// the path is therefore written with two backslashes before it, and one backslash becomes four.
// '%' is doubled because it begins field codes such as %f. An empty path, or one with a line
// break, has no valid form and gives "".
TEST(Associations, ExecQuotesAndEscapesThePath)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/vexil", R"("/usr/bin/vexil" %f)"},
        {"/opt/my player/vexil", R"("/opt/my player/vexil" %f)"},
        {"/a\"b/$x`y`", R"("/a\\"b/\\$x\\`y\\`" %f)"},
        {"/back\\slash", R"("/back\\\\slash" %f)"},
        {"/100%/v", R"("/100%%/v" %f)"},
        {"/bad\nline", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopEntryExec(c.path), c.exec) << c.path;
}

TEST(Associations, WrittenIntoTheXdgTreeOfTheTest)
{
    // The test run must have both variables set, as the folders are compared with them directly.
    AssociationFolders env = AssociationFolders::fromEnvironment();
    EXPECT_EQ(env.dataHome, std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(env.configHome, std::getenv("XDG_CONFIG_HOME"));

    test::TempDir dir;
    AssociationFolders f{dir.file("data"), dir.file("config")};
    AssociationResult r = writeFileAssociations("/opt/vexil/player", f, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.mimePackageWritten);
    std::string movie = read(f.dataHome + "/applications/brontellavexil.desktop");
    EXPECT_NE(movie.find("Exec=\"/opt/vexil/player\" %f\n"), std::string::npos);
    EXPECT_NE(movie.find("MimeType=application/x-qvm;\n"), std::string::npos);
    EXPECT_NE(read(f.dataHome + "/applications/vexilvideo.desktop").find("MimeType=video/x-kvd;"), std::string::npos);
    std::string package = read(f.dataHome + "/mime/packages/brontellavexil.xml");
    for (const char* s : {"value=\"MVQ\"", "value=\"CVQ\"", "value=\"KVD\"", "*.qvm", "*.zqk", "*.kvd"})
        EXPECT_NE(package.find(s), std::string::npos) << s;
    // Compared whole, as there was no earlier list: the group header and one line for each type
    // are all it may hold.
    EXPECT_EQ(read(f.configHome + "/mimeapps.list"),
              "[Default Applications]\napplication/x-qvm=brontellavexil.desktop\nvideo/x-kvd=vexilvideo.desktop\n");
}

// The open command follows the executable at every start; what the user chose stays.
TEST(Associations, RewriteKeepsTheUsersIconPackageAndDefaults)
{
    test::TempDir dir;
    AssociationFolders f{dir.file("data"), dir.file("config")};
    ASSERT_TRUE(std::filesystem::create_directories(f.configHome));
    // The user has already chosen another program for x-qvm but none for x-kvd, so the later call
    // has one default to respect and one to add.
    ASSERT_TRUE(replaceFileAtomically(f.configHome + "/mimeapps.list",
                                      "[Added Associations]\ntext/plain=editor.desktop\n\n"
                                      "[Default Applications]\napplication/x-qvm=other.desktop\n\n[Other]\nx=y\n"));
    ASSERT_TRUE(writeFileAssociations("/old/player", f, false).ok);

    std::string entry = f.dataHome + "/applications/brontellavexil.desktop";
    std::string text = read(entry);
    // Replaces the Icon line up to its line end and leaves the rest of the entry alone, as a
    // user's edit would.
    text.replace(text.find("Icon="), text.find('\n', text.find("Icon=")) - text.find("Icon="), "Icon=/my/icon.png");
    ASSERT_TRUE(replaceFileAtomically(entry, text));
    std::string package = f.dataHome + "/mime/packages/brontellavexil.xml";
    ASSERT_TRUE(replaceFileAtomically(package, "user's package"));

    AssociationResult r = writeFileAssociations("/new/player", f, false);
    EXPECT_TRUE(r.ok);
    // The package already exists, so it is neither rewritten nor reported as written.
    EXPECT_FALSE(r.mimePackageWritten);
    text = read(entry);
    EXPECT_NE(text.find("Exec=\"/new/player\" %f"), std::string::npos);
    EXPECT_NE(text.find("Icon=/my/icon.png"), std::string::npos);
    EXPECT_EQ(read(package), "user's package");
    // The missing default goes at the end of its own group, before the blank line and [Other];
    // appended to the end of the file it would belong to the wrong group.
    EXPECT_EQ(read(f.configHome + "/mimeapps.list"),
              "[Added Associations]\ntext/plain=editor.desktop\n\n"
              "[Default Applications]\napplication/x-qvm=other.desktop\nvideo/x-kvd=vexilvideo.desktop\n\n"
              "[Other]\nx=y\n");
}

// With the desktop's tool present, a new package reaches the user's mime database.
TEST(Associations, NewPackageUpdatesTheMimeDatabase)
{
    if (std::system("command -v update-mime-database >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "update-mime-database is not installed";
    test::TempDir dir;
    AssociationFolders f{dir.file("data"), dir.file("config")};
    // The third argument is left out here, unlike in the other tests, and the mime database is
    // expected to be updated as well.
    ASSERT_TRUE(writeFileAssociations("/opt/vexil/player", f).mimePackageWritten);
    // update-mime-database generates globs2 from the packages, so finding the patterns there shows
    // that it ran after the package was written.
    std::string globs = read(f.dataHome + "/mime/globs2");
    EXPECT_NE(globs.find("application/x-qvm:*.zqk"), std::string::npos) << globs;
    EXPECT_NE(globs.find("video/x-kvd:*.kvd"), std::string::npos);
}

TEST(Associations, DefaultsJoinAnExistingGroupWhateverItsLineEnds)
{
    const std::vector<std::pair<std::string, std::string>> wanted = {{"application/x-qvm", "a.desktop"},
                                                                     {"video/x-kvd", "b.desktop"}};
    // The '\r' must not hide the group header or the existing key, or a second group or a
    // duplicate default would appear. The added line itself ends in '\n' alone.
    EXPECT_EQ(withDefaultApplications("[Default Applications]\r\napplication/x-qvm=x.desktop\r\n", wanted),
              "[Default Applications]\r\napplication/x-qvm=x.desktop\r\nvideo/x-kvd=b.desktop\n");
    // An empty value is no default.
    EXPECT_EQ(withDefaultApplications("[Default Applications]\nvideo/x-kvd=\n", wanted),
              "[Default Applications]\nvideo/x-kvd=\napplication/x-qvm=a.desktop\nvideo/x-kvd=b.desktop\n");
    const std::string complete = "[Default Applications]\napplication/x-qvm=x\nvideo/x-kvd=y";
    // With nothing to add the text comes back byte for byte, without even a final line break.
    EXPECT_EQ(withDefaultApplications(complete, wanted), complete);
}

TEST(Associations, UnwritablePathWritesNothing)
{
    test::TempDir dir;
    AssociationFolders f{dir.file("data"), dir.file("config")};
    // The line breaks in this path would start a new group and a second Exec line in the desktop
    // entry. The call has to fail before it creates either folder, which the next two checks
    // confirm.
    EXPECT_FALSE(writeFileAssociations("/evil\n[Desktop Entry]\nExec=rm", f, false).ok);
    EXPECT_FALSE(std::filesystem::exists(f.dataHome));
    EXPECT_FALSE(std::filesystem::exists(f.configHome));
}

}  // namespace
}  // namespace vx
