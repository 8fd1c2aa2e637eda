/*
 * Shares one memory-mapped file among the processes of a user and coordinates them with two flock
 * locks. open() finds a private folder, takes the guard lock, then probes the block file with an
 * exclusive lock: getting it means no one else uses the block, so it is reset, otherwise the
 * existing block is joined. The block file then keeps a shared lock until the destructor closes
 * its descriptor. The kernel drops flock locks when a process ends, so a crash leaves no stale
 * holder. Callers put lock() and unlock() around their use of the bytes.
 */
#include "platform/SharedBlockFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform {

namespace {

// A folder of this user that no one else may enter or change.
bool isPrivateFolder(const std::string& path)
{
    struct stat st {};
    // lstat examines a symbolic link itself, so a link in the folder's place fails the directory
    // test below.
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0)
        return false;
    // Any group or other permission bit refuses the folder: 0750 & 077 leaves 050, while 0700
    // leaves 0.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A regular file of this user, opened (or made) without following a link.
int openOwnFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the file used.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// flock, again when a signal interrupts it.
int lockFile(int fd, int operation)
{
    int r;
    do
        r = flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

std::string SharedBlockFile::runtimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && isPrivateFolder(runtime))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && *tmp == '/') ? tmp : "/tmp";
    // "/tmp//" becomes "/tmp"; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/vexil-" + std::to_string(geteuid());
    // An existing folder is accepted here because the check below still decides whether it is
    // private to this user.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(folder) ? folder : std::string();
}

bool SharedBlockFile::isLockHeld(const std::string& lockName)
{
    const std::string folder = runtimeFolder();
    if (folder.empty() || lockName.empty() || lockName.find('/') != std::string::npos)
        return false;
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; the type check then rejects it.
    const int fd = ::open((folder + "/" + lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        // A shared request conflicts only with an exclusive holder, so a file under a shared lock
        // counts as not held.
        held = lockFile(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held)
            lockFile(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

std::unique_ptr<SharedBlockFile> SharedBlockFile::open(const std::string& blockName, const std::string& lockName,
                                                       uint32_t size, const std::function<void(uint8_t*)>& initialise)
{
    const std::string folder = runtimeFolder();
    if (folder.empty() || size == 0)
        return nullptr;
    std::unique_ptr<SharedBlockFile> file(new SharedBlockFile);
    file->m_lockFd = openOwnFile(folder + "/" + lockName);
    if (file->m_lockFd < 0 || !file->lock(2000))
        return nullptr;
    bool ok = false;
    file->m_blockFd = openOwnFile(folder + "/" + blockName);
    if (file->m_blockFd >= 0) {
        // No other user holds the block: it starts afresh.
        const bool fresh = lockFile(file->m_blockFd, LOCK_EX | LOCK_NB) == 0;
        struct stat st {};
        // Cutting to zero first discards the old bytes; growing the file again then reads as
        // zeros.
        if (fresh)
            ok = ftruncate(file->m_blockFd, 0) == 0 && ftruncate(file->m_blockFd, off_t(size)) == 0;
        else
            ok = fstat(file->m_blockFd, &st) == 0 && st.st_size == off_t(size);
        // Held until the block is closed; taken while the guard lock is held, so no other
        // opener sees the block between the two.
        ok = ok && lockFile(file->m_blockFd, LOCK_SH) == 0;
        if (ok) {
            void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file->m_blockFd, 0);
            ok = view != MAP_FAILED;
            if (ok) {
                file->m_bytes = static_cast<uint8_t*>(view);
                file->m_size = size;
                // Runs under the guard lock, so later openers find the block already initialised.
                if (fresh && initialise)
                    initialise(file->m_bytes);
            }
        }
    }
    file->unlock();
    if (!ok)
        return nullptr;
    return file;
}

SharedBlockFile::~SharedBlockFile()
{
    if (m_bytes)
        munmap(m_bytes, m_size);
    closeFd(m_blockFd);  // lets go of the shared hold
    closeFd(m_lockFd);
}

bool SharedBlockFile::lock(int32_t waitMs)
{
    if (m_lockFd < 0)
        return false;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (lockFile(m_lockFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // From 1 s 900 ms to 2 s 100 ms: 1000 + (-800) = 200 ms.
        const int64_t elapsed = int64_t(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= waitMs)
            return false;
        const timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Releases the lock at once however often lock() succeeded before, since flock keeps no count.
void SharedBlockFile::unlock()
{
    if (m_lockFd >= 0)
        lockFile(m_lockFd, LOCK_UN);
}

}  // namespace vx::platform
