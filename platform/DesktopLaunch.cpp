#include "platform/DesktopLaunch.h"
#include "platform/ThreadStart.h"

#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace vx {

std::optional<std::string> urlHandlerScheme(const std::string& url)
{
    if (url.empty())
        return std::nullopt;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return std::nullopt;
    }
    // Only a URL that starts with its scheme: any other text (say "-P:x") would reach the
    // handler's command line as one of its options.
    auto schemeCharacter = [](char c, bool first) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    };
    size_t colon = 0;
    while (colon < url.size() && schemeCharacter(url[colon], colon == 0))
        ++colon;
    if (colon == 0 || colon == url.size() || url[colon] != ':')
        return std::nullopt;
    for (const char* scheme : {"mailto", "news", "telnet"}) {
        const size_t n = std::strlen(scheme);
        if (url.size() > n && url[n] == ':' && strncasecmp(url.c_str(), scheme, n) == 0)
            return std::string(scheme);
    }
    return std::string("http");
}

bool openUrlInBrowser(const std::string& url)
{
    const std::optional<std::string> scheme = urlHandlerScheme(url);
    if (!scheme)
        return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme->c_str());
    if (!app)
        return false;
    GList* uris = g_list_append(nullptr, const_cast<char*>(url.c_str()));
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(app, uris, nullptr, &error);
    if (error)
        g_error_free(error);
    g_list_free(uris);
    g_object_unref(app);
    return ok != FALSE;
}

std::string writePrivatePage(const std::string& html)
{
    const char* folder = g_get_user_runtime_dir();
    if (!folder || !*folder)
        return std::string();
    std::string path = std::string(folder) + "/vexil-post-XXXXXX.html";
    // mkstemps makes the file new, with the user's read and write permission alone.
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0)
        return std::string();
    const char* p = html.data();
    size_t left = html.size();
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return std::string();
    }
    return path;
}

bool openPageInBrowser(const std::string& html)
{
    const std::string path = writePrivatePage(html);
    if (path.empty())
        return false;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    const bool ok = uri && openUrlInBrowser(uri);
    g_free(uri);
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

std::string executableFolder()
{
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return std::string();
    std::string p(path.data(), static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool startProgramInFolder(const std::string& folder, const std::string& name)
{
    const std::string program = folder + "/" + name;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The program starts as from a fresh shell: no signal blocked and none ignored, though
    // the player ignores some (a broken pipe) and its libraries may block others.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Nor does it get any descriptor of the player beyond standard input, output and error:
    // files, sockets and pipes a library left inheritable stay the player's.
    bool ok = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
              posix_spawnattr_setsigdefault(&attributes, &all) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
              posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = 0;
    if (ok) {
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ok = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ) == 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Nobody waits for the program: its end is collected here, or each one would stay
    // behind as a zombie until the player ends (as it does when no thread can be had: the
    // program itself runs all the same).
    if (ok)
        platform::startDetachedThread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        });
    return ok;
}

}  // namespace vx
