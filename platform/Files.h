#pragma once

// The operating system's file calls, on native (byte) paths. Every function reports
// failure instead of throwing; paths are zero-terminated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::platform {

struct FileStatus {
    bool isDirectory = false;
    bool isRegular = false;  // a file of bytes (not a folder, pipe, device or socket)
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int32_t modifiedNanoseconds = 0;
};

// True when anything (a file, folder or link) is at the path.
bool pathExists(const char* path);
// Follows links.
bool pathStatus(const char* path, FileStatus& status);
// The creation (birth) time, when the file system records one.
bool pathCreationTime(const char* path, int64_t& seconds, int32_t& nanoseconds);

bool removeFile(const char* path);
bool removeFolder(const char* path);
bool createFolder(const char* path);
// Moves a file or folder; fails when something is at the destination. A file moves across
// file systems by copying.
bool moveNoReplace(const char* from, const char* to);

// How a file is opened; see openFile.
enum class OpenMode {
    WriteTruncate,          // write, exclusive, create or truncate, written through
    ReadWriteTruncate,      // read and write, exclusive, create or truncate
    ReadWriteTemporary,     // the same, and the file goes when it is closed
    WriteShared,            // write, others may read, open or create
    Read,                   // read, others may read, existing files only
};

// A descriptor, or -1. Exclusive modes fail while another opener of ours holds the file;
// folders never open.
int openFile(const char* path, OpenMode mode);
// Bytes transferred (all of n unless the end is met or an error occurs); -1 on failure.
int64_t readFile(int fd, void* buffer, size_t n);
int64_t writeFile(int fd, const void* buffer, size_t n);
// whence: 0 start, 1 current, 2 end. The new position, or -1.
int64_t seekFile(int fd, int64_t offset, int whence);
bool fileSize(int fd, uint64_t& size);
bool closeFile(int fd);

// Folder listing.
struct FolderStream;
FolderStream* openFolder(const char* path);
// The next name; false at the end. isFolder follows links.
bool nextFolderEntry(FolderStream* stream, std::string& name, bool& isFolder);
void closeFolder(FolderStream* stream);

// The absolute form of a path: the real path (links and "." and ".." resolved) when
// something is there, else the path joined to the current folder with "." and ".."
// segments removed. Empty when the current folder cannot be read.
std::string absolutePath(const char* path);

// An environment variable, when set.
std::optional<std::string> environmentVariable(const char* name);

// Creates a new empty file named folder/prefixXXXXXX with a unique ending, readable and
// writable by the user alone, and gives its path; without a folder the folder is $TMPDIR,
// else /tmp.
bool createTemporaryFile(const char* prefix, std::string& path, const char* folder = nullptr);
// Makes the folder (an absolute path) and the missing folders along it, each new one
// private to the user (0700). True when the path is then a folder of this user that no one
// else may write into.
bool ensurePrivateFolder(const std::string& path);

}  // namespace vx::platform
