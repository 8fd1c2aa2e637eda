/*
 * Reads an executable through one open descriptor, and makes changed copies that reach their final
 * path only at the end. The reader keeps the size, device and inode found at opening, to bound its
 * reads and to recognise the file later. A copy passes from begin(), which fills a temporary file,
 * through edits to commit(), which closes and renames it. Reader and writer share one positional
 * read loop, so no read depends on a descriptor's file position.
 */
#include "platform/ExecutableImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vx {

static std::string resolvedPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    return path;
}

ExecutableImage::ExecutableImage(int fd, std::string path, uint64_t size, uint64_t device, uint64_t inode)
    : m_fd(fd), m_path(std::move(path)), m_size(size), m_device(device), m_inode(inode)
{
}

ExecutableImage::~ExecutableImage()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<ExecutableImage> ExecutableImage::openSelf()
{
    auto image = open("/proc/self/exe");
    if (image)
        image->m_path = resolvedPath("/proc/self/exe");
    return image;
}

std::unique_ptr<ExecutableImage> ExecutableImage::open(const std::string& path)
{
    // Without blocking: opening a pipe nobody writes to would wait for a writer, where it
    // should be refused as no regular file (reads of a regular file never block anyway).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ExecutableImage>(new ExecutableImage(
        fd, resolvedPath(path), static_cast<uint64_t>(st.st_size), st.st_dev, st.st_ino));
}

// Loops because pread may return less than asked. The end of the file or an error stops it, and
// bytes already read still count, so a short result can mean either.
static size_t preadAll(int fd, uint64_t offset, void* buffer, size_t count)
{
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t ExecutableImage::readAt(uint64_t offset, void* buffer, size_t count) const
{
    if (offset >= m_size)
        return 0;
    // Comparing with what is left, not offset + count, keeps a huge count from wrapping around.
    // With size 100, offset 90 and count 50, the count becomes 10.
    if (count > m_size - offset)
        count = static_cast<size_t>(m_size - offset);
    return preadAll(m_fd, offset, buffer, count);
}

bool ExecutableImage::isSameFile(const std::string& path) const
{
    struct stat st;
    // Follows links, so a link to the file counts as the same. A path with nothing there gives
    // false, which lets begin() accept a new target.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return st.st_dev == m_device && st.st_ino == m_inode;
}

// ---------------------------------------------------------------------------------------

ExecutableImageWriter::ExecutableImageWriter(int fd, std::string temp, std::string target)
    : m_fd(fd), m_temp(std::move(temp)), m_target(std::move(target))
{
}

ExecutableImageWriter::~ExecutableImageWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Also cleans up when begin() gives up during the copy, since its writer is destroyed on
    // return.
    if (!m_committed)
        ::unlink(m_temp.c_str());
}

static bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::unique_ptr<ExecutableImageWriter> ExecutableImageWriter::begin(const ExecutableImage& source,
                                                                    const std::string& target)
{
    if (target.empty() || source.isSameFile(target) || sameFile("/proc/self/exe", target))
        return nullptr;
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    // Using the target's own folder lets commit() finish with a plain rename. Target "/a/b" gives
    // "/a/.b.XXXXXX" and a bare "b" gives "./.b.XXXXXX"; mkstemp replaces the X's.
    std::string temp = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                       std::filesystem::path(target).filename().string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return nullptr;
    std::unique_ptr<ExecutableImageWriter> writer(new ExecutableImageWriter(fd, temp, target));

    // Copy the source; copy_file_range shares or clones blocks where the file system can.
    uint64_t size = source.size();
    uint64_t copied = 0;
    loff_t in = 0;
    while (copied < size) {
        // The explicit input offset leaves the source descriptor's position alone; the null output
        // offset makes the new file's own position advance from 0.
        ssize_t n = ::copy_file_range(source.descriptor(), &in, fd, nullptr,
                                      static_cast<size_t>(size - copied), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        copied += static_cast<uint64_t>(n);
    }
    // Some file systems refuse copy_file_range: fall back to plain reads and writes.
    while (copied < size) {
        char buffer[65536];
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, size - copied));
        size_t got = source.readAt(copied, buffer, want);
        // Continues where the loop above stopped. A read of 0 means an error or a source now
        // shorter than its recorded size, so the partial copy is dropped.
        if (got == 0 || !writer->writeAt(copied, buffer, got))
            return nullptr;
        copied += got;
    }
    return writer;
}

uint64_t ExecutableImageWriter::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

size_t ExecutableImageWriter::readAt(uint64_t offset, void* buffer, size_t count) const
{
    return preadAll(m_fd, offset, buffer, count);
}

bool ExecutableImageWriter::writeAt(uint64_t offset, const void* data, size_t count)
{
    size_t done = 0;
    auto* in = static_cast<const unsigned char*>(data);
    while (done < count) {
        ssize_t n = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ExecutableImageWriter::truncate(uint64_t length)
{
    return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0;
}

// The process's file-creation mask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files).
static mode_t currentUmask()
{
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            text[n] = 0;
            // The leading newline ties the match to the start of a line. Adding 7 skips it and the
            // label, strtoul skips the blank, and base 8 reads "0022" as 022.
            if (const char* line = std::strstr(text, "\nUmask:"))
                return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
        }
    }
    return 022;
}

bool ExecutableImageWriter::commit()
{
    if (m_committed || m_fd < 0)
        return false;
    mode_t mask = currentUmask();
    // mkstemp creates the file for the user alone and fchmod does not apply the umask, so it is
    // applied here: a mask of 027 gives 0750. Syncing before the rename puts the contents on disk
    // before the final name points to them.
    if (::fchmod(m_fd, 0755 & ~mask) != 0 || ::fsync(m_fd) != 0)
        return false;
    int fd = m_fd;
    // Cleared before close() so that the destructor cannot close the same number again; after a
    // failure from here on, a later commit() returns false.
    m_fd = -1;
    if (::close(fd) != 0)
        return false;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return false;
    m_committed = true;
    return true;
}

}  // namespace vx
