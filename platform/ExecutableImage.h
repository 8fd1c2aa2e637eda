#pragma once

// Read access to an executable file: the player's own (through /proc/self/exe, which
// names the running file even when it was moved or started through a link) or any other
// by path. A projector is the player executable with a movie appended to it, so reading
// the movie and making a projector both start here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class ExecutableImage {
public:
    ~ExecutableImage();
    ExecutableImage(const ExecutableImage&) = delete;
    ExecutableImage& operator=(const ExecutableImage&) = delete;

    // The running program's file; null when it cannot be opened.
    static std::unique_ptr<ExecutableImage> openSelf();
    // Any file, read only; null when it cannot be opened or is not a regular file.
    static std::unique_ptr<ExecutableImage> open(const std::string& path);

    // The absolute path with links resolved (for the running program, its real location).
    const std::string& path() const { return m_path; }
    uint64_t size() const { return m_size; }

    // Reads up to count bytes at offset; returns how many were read (0 at the end or on
    // an error). Never reads past the size taken when the file was opened.
    size_t readAt(uint64_t offset, void* buffer, size_t count) const;

    // Whether path names this very file (the same device and inode).
    bool isSameFile(const std::string& path) const;

    int descriptor() const { return m_fd; }

private:
    ExecutableImage(int fd, std::string path, uint64_t size, uint64_t device, uint64_t inode);

    int m_fd;
    std::string m_path;
    uint64_t m_size;
    uint64_t m_device;
    uint64_t m_inode;
};

// A new file made from a copy of an executable, written in a temporary file beside its
// final place and put there by commit(). Until commit() succeeds, nothing at the final
// path is touched, and when the writer goes uncommitted the temporary file is removed:
// a failed write never deletes or damages a file it did not create.
class ExecutableImageWriter {
public:
    ~ExecutableImageWriter();
    ExecutableImageWriter(const ExecutableImageWriter&) = delete;
    ExecutableImageWriter& operator=(const ExecutableImageWriter&) = delete;

    // Copies source into a new temporary file in target's folder. Refuses (null) when
    // target is the source itself or the running program, or when the copy fails.
    static std::unique_ptr<ExecutableImageWriter> begin(const ExecutableImage& source, const std::string& target);

    uint64_t size() const;
    size_t readAt(uint64_t offset, void* buffer, size_t count) const;
    bool writeAt(uint64_t offset, const void* data, size_t count);
    bool truncate(uint64_t length);

    // Makes the file executable (0755 less the umask), syncs it and renames it over the
    // target. False when any step fails; the target is then as it was.
    bool commit();

    const std::string& target() const { return m_target; }

private:
    ExecutableImageWriter(int fd, std::string temp, std::string target);

    int m_fd;
    std::string m_temp;
    std::string m_target;
    bool m_committed = false;
};

}  // namespace vx
