/*
 * Wraps the system's file calls, turning their errors into false, -1, null or an empty result. A
 * descriptor from openFile() serves the read, write, seek and size functions until closeFile(),
 * and the lock taken at opening lasts while it is open. Folder listing follows a similar path:
 * open, take entries until false, close. Reads and writes repeat interrupted and partial calls, so
 * callers need no loops of their own for those.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vx::platform {

bool pathExists(const char* path)
{
    struct stat st;
    // lstat() does not follow links, so a link whose target is gone still counts as something at
    // the path.
    return lstat(path, &st) == 0;
}

bool pathStatus(const char* path, FileStatus& status)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.size = static_cast<uint64_t>(st.st_size);
    status.modifiedSeconds = st.st_mtim.tv_sec;
    status.modifiedNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return true;
}

bool pathCreationTime(const char* path, int64_t& seconds, int32_t& nanoseconds)
{
    struct statx sx;
    // statx() can succeed without a birth time; the returned mask tells whether the field was
    // filled in.
    if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return false;
    seconds = sx.stx_btime.tv_sec;
    nanoseconds = static_cast<int32_t>(sx.stx_btime.tv_nsec);
    return true;
}

bool removeFile(const char* path)
{
    return unlink(path) == 0;
}

bool removeFolder(const char* path)
{
    return rmdir(path) == 0;
}

bool createFolder(const char* path)
{
    return mkdir(path, 0777) == 0;
}

namespace {

bool writeAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Moves a regular file to another file system: copy to a new file, then remove the source.
bool copyThenRemove(const char* from, const char* to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // O_EXCL makes the open fail if something is already at the destination, so the unlink(to)
    // below can only concern a file created here.
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    close(in);
    // Some file systems report a failed write only at close, so this result must count before the
    // source is removed.
    if (close(out) != 0)
        ok = false;
    if (!ok) {
        unlink(to);
        return false;
    }
    return unlink(from) == 0;
}

}  // namespace

// Tries an atomic rename that refuses to replace. If the kernel or file system lacks that flag, a
// hard link plus removal follows, and then a check and a plain rename. A destination on another
// file system leads to a copy, which takes regular files only, so a folder fails there.
bool moveNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return copyThenRemove(from, to);
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot refuse replacement atomically: a hard link can, for files.
        if (link(from, to) == 0)
            return unlink(from) == 0;
        if (errno == EEXIST)
            return false;
        // Reached when link() failed for a reason other than an existing destination, as it does
        // for a folder.
        struct stat st;
        if (lstat(to, &st) == 0)
            return false;
        return rename(from, to) == 0;
    }
    return false;
}

int openFile(const char* path, OpenMode mode)
{
    int flags = O_CLOEXEC;
    bool truncate = false;
    // LOCK_EX keeps out the other openers that lock through here, while the two LOCK_SH modes can
    // be open together. LOCK_NB below turns a conflict into an immediate -1 instead of a wait.
    int lock = LOCK_EX;
    switch (mode) {
    case OpenMode::WriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_DSYNC;
        truncate = true;
        break;
    case OpenMode::ReadWriteTruncate:
    case OpenMode::ReadWriteTemporary:
        flags |= O_RDWR | O_CREAT;
        truncate = true;
        break;
    case OpenMode::WriteShared:
        flags |= O_WRONLY | O_CREAT;
        lock = LOCK_SH;
        break;
    case OpenMode::Read:
        flags |= O_RDONLY;
        lock = LOCK_SH;
        break;
    }
    int fd = open(path, flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    // Sharing is kept between our own openers with advisory locks; the file is truncated
    // only once the lock is held, so a refused open never damages it.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flock(fd, lock | LOCK_NB) != 0
        || (truncate && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    if (mode == OpenMode::ReadWriteTemporary)
        unlink(path);  // gone for good when the last descriptor closes, even after a crash
    if (mode == OpenMode::Read)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (mode != OpenMode::WriteTruncate)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
}

// Reads until n bytes are in, the end is met or an error occurs. An error after some bytes gives
// their count, so -1 means nothing was read; 0 means the end, or an n of 0.
int64_t readFile(int fd, void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, out + done, n - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t writeFile(int fd, const void* buffer, size_t n)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, in + done, n - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t seekFile(int fd, int64_t offset, int whence)
{
    // Any value other than 0 or 2 counts from the current position.
    int how = whence == 0 ? SEEK_SET : whence == 2 ? SEEK_END : SEEK_CUR;
    off_t result = lseek(fd, static_cast<off_t>(offset), how);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

bool fileSize(int fd, uint64_t& size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool closeFile(int fd)
{
    return close(fd) == 0;
}

struct FolderStream {
    DIR* dir = nullptr;
};

FolderStream* openFolder(const char* path)
{
    DIR* dir = opendir(path);
    if (!dir)
        return nullptr;
    return new FolderStream { dir };
}

bool nextFolderEntry(FolderStream* stream, std::string& name, bool& isFolder)
{
    if (!stream)
        return false;
    errno = 0;
    dirent* entry = readdir(stream->dir);
    if (!entry)
        return false;
    // Names are passed on unfiltered, with "." and ".." included when the system lists them.
    name = entry->d_name;
    // The entry's type saves a stat call where it is decisive. Links, and file systems that give
    // no type, need fstatat(), which follows links and resolves the name against the open folder
    // rather than the current one. A dangling link gives isFolder false.
    if (entry->d_type == DT_DIR) {
        isFolder = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st;
        isFolder = fstatat(dirfd(stream->dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else {
        isFolder = false;
    }
    return true;
}

void closeFolder(FolderStream* stream)
{
    if (!stream)
        return;
    closedir(stream->dir);
    delete stream;
}

std::string absolutePath(const char* path)
{
    if (!path || !*path)
        return std::string();
    if (char* real = realpath(path, nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    // The path could not be resolved on disk, so its text alone decides. With the current folder
    // "/a/b", "../c/./d" is joined to "/a/b/../c/./d" and becomes "/a/c/d".
    std::string joined;
    if (path[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        if (!folder)
            return std::string();
        joined = folder;
        std::free(folder);
        joined += '/';
    }
    joined += path;
    // Segments in order, "." dropped, ".." taking the one before it (never above the root).
    std::vector<std::string> kept;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t slash = joined.find('/', at);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string segment = joined.substr(at, slash - at);
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& segment : kept)
        out += "/" + segment;
    return out.empty() ? std::string("/") : out;
}

std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool createTemporaryFile(const char* prefix, std::string& path, const char* folder)
{
    if (!folder)
        folder = std::getenv("TMPDIR");
    // A folder that is unset or not absolute gives "/tmp". An ending slash is removed so that the
    // join below does not double it.
    std::string name = (folder && *folder == '/') ? folder : "/tmp";
    if (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name += "/";
    name += prefix;
    name += "XXXXXX";
    // Replaces the X's in name and creates the file in one step, so a name already taken is not
    // reused. The empty file stays after the close.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    path = name;
    return true;
}

bool ensurePrivateFolder(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // Creates each prefix that ends before a slash or at the end: "/a/b" gives "/a", then "/a/b".
    // Failures are ignored because the check after the loop decides.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        // An existing folder along the way is used as it is.
        (void)mkdir(path.substr(0, i).c_str(), 0700);
    }
    struct stat st;
    // An existing folder keeps its owner and mode, so both are checked here: 0755 passes, 0775
    // fails because the group may write.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
           && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace vx::platform
