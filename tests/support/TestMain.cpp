// The main of every test program. Before any test runs it points HOME and the XDG
// folders at a private temporary tree, so that no test can read or write the real
// home folder (the player writes settings and file associations there).

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::test {

namespace {
std::string g_root;
}

const std::string& testRoot() { return g_root; }

}  // namespace vx::test

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexil-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 2;
    vx::test::g_root = pattern;
    auto sub = [&](const char* name) {
        std::string p = pattern + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    };
    setenv("HOME", sub("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", sub("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", sub("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", sub("home/.local/state").c_str(), 1);
    std::string runtimeDir = sub("run");
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return rc;
}
