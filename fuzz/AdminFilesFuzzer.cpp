// The administrator's files of the system configuration folder, as the player reads them
// when its shared state is first acquired: the configuration file, the author file and a
// file of trusted paths (any byte-order mark). Damaged or hand-edited files must read
// without reading outside them.
//
// Input layout: two bytes choose where the input is cut into the three files' texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "net/PlayerGlobals.h"

namespace {

struct Folders {
    std::filesystem::path root;
    Folders()
    {
        root = std::filesystem::temp_directory_path() / ("vx-admin-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "system" / "VexilPlayerTrust");
        std::filesystem::create_directories(root / "user");
        setenv("VEXIL_SYSTEM_CONFIG_DIR", (root / "system").string().append("/").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
    }
    ~Folders()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void write(const char* name, const uint8_t* bytes, size_t n) const
    {
        std::ofstream out(root / "system" / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize(n));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders folders;
    if (size < 2)
        return 0;
    const uint8_t* text = data + 2;
    const size_t n = size - 2;
    const size_t first = n * data[0] / 255;
    const size_t second = first + (n - first) * data[1] / 255;
    folders.write("kqs.cfg", text, first);
    folders.write("VexilAuthor.cfg", text + first, second - first);
    folders.write("VexilPlayerTrust/paths.cfg", text + second, n - second);

    vx::PlayerGlobals globals;
    globals.acquire();
    (void)globals.config().productDownloadUrl("viewer");
    (void)globals.config().productDownloadUrl("default");
    (void)globals.isTrustedLocalPath("file:///home/someone/movies/a.qvm");
    (void)globals.authorPromptEnabled();
    (void)vx::PlayerGlobals::normaliseLocalPath(std::string(reinterpret_cast<const char*>(text), n));
    globals.release();
    return 0;
}
