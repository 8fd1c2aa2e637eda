#pragma once

// The file layer: the functions through which the player touches local files and folders
// (the administrator file, shared-object files, file references, the statistics file,
// temporary files of progressive downloads and the signature-check log).
//
// Path rule. Every function takes an 8-bit path and, optionally, the movie version of the
// core player's running movie (`player`), which decides how the path's bytes are read:
// - with a player, a path of a movie below version 6 is system-code-page text and becomes
//   UTF-8; from version 6 it is UTF-8 already. File names on this system are Unicode
//   (the player behaves as on the Windows NT family), so the UTF-8 path is used as it is.
//   A failed conversion fails the call.
// - without a player the bytes are used unchanged (a relative path is relative to the
//   current folder).
// A null or empty path fails at once. Texts the layer returns follow the reverse rule:
// with a player, UTF-8 from version 6 and system code page below; without one, the bytes
// as the system gave them. Paths use '/' between folders.

#include "runtime/String8.h"

#include <cstdint>
#include <optional>

namespace vx {

namespace FileSystem {

// The running movie's version when a core player is given; nothing without one.
using Player = std::optional<int32_t>;

// File names are wide (Unicode) as on the NT family; this is the one place that says so.
constexpr bool kWideNames = true;

struct HandleRecord;
// A file or search handle; null is the invalid handle.
using Handle = HandleRecord*;

struct DirectoryEntry {
    enum Kind : int32_t {
        File = 0,
        Folder = 1,
        Dot = 2,     // the entry "."
        DotDot = 3,  // the entry ".."
    };
    int32_t kind = File;
    String8 name;
};

// Open modes of `open`.
enum OpenMode : int32_t {
    kOpenWrite = 1,            // write, not shared, create or truncate, written through
    kOpenReadWrite = 2,        // read and write, not shared, create or truncate
    kOpenReadWriteTemporary = 3, // as 2, and the file disappears when the handle is closed
    kOpenWriteShared = 4,      // write, others may read, open or create
    kOpenRead = 0,             // any other mode: read, others may read, existing files only
};

bool exists(const char* path, Player player = std::nullopt);
bool deleteFile(const char* path, Player player = std::nullopt);
// Moves existingPath to newPath; fails when something is at newPath.
bool moveFile(const char* newPath, const char* existingPath, Player player = std::nullopt);
bool removeDirectory(const char* path, Player player = std::nullopt);
// The result is not reported.
void createDirectory(const char* path, Player player = std::nullopt);
// True when the path is (now) a folder: missing folders along it are created.
bool ensureDirectory(const char* path, Player player = std::nullopt);

// True with a valid handle in `handle`.
bool open(Handle& handle, const char* path, int32_t mode, Player player = std::nullopt);
// Bytes read or written; 0 when the call fails.
uint32_t read(Handle handle, void* buffer, uint32_t n);
uint32_t write(Handle handle, const void* buffer, uint32_t n);
// The new position: origin 1 from the start, 2 from the end, anything else from the
// current position; 0xFFFFFFFF (position unchanged) when it would fall before the start
// or at 4 GiB or beyond.
uint32_t seek(Handle handle, int32_t distance, int32_t origin);
uint32_t tell(Handle handle);
// The size; 0 for an invalid handle, a failure or a file of 4 GiB or more.
uint32_t sizeOfHandle(Handle handle);
// Closes a file or search handle.
bool close(Handle handle);

// True and the size when the path exists (0 for a folder); false for 4 GiB or more.
bool sizeOfPath(const char* path, uint32_t& size, Player player = std::nullopt);
// Milliseconds since 1 January 1970 UTC (with the file system's fraction of a
// millisecond, to 100 ns); 0 when unavailable.
double modificationTime(const char* path, Player player = std::nullopt);
bool creationTime(const char* path, double& time, Player player = std::nullopt);

// The application-data folder ($XDG_DATA_HOME, else ~/.local/share) in the return form.
bool appDataFolder(String8& folder, Player player = std::nullopt);
// Creates a new empty temporary file "vexil" + a unique ending and gives its full name in
// the return form; nothing when it could not be made.
std::optional<String8> tempFileName(Player player = std::nullopt);
// Creates a new empty file "kvd" + a unique ending, private to the user, in the player's
// cache folder ($XDG_CACHE_HOME/vexil, else ~/.cache/vexil; made private when missing) and
// gives its full name in the return form; nothing when it could not be made.
std::optional<String8> cacheFileName(Player player = std::nullopt);
// Every ":" becomes "_VOL", so a path with a drive letter can serve as a folder name.
void escapeDriveColons(String8& path);

// Searches a folder: the pattern's last part may hold '*' and '?' ("*.*" matches every
// name). A search handle and the first entry, or null when nothing matches.
Handle findFirst(const char* pattern, DirectoryEntry& entry, Player player = std::nullopt);
bool findNext(Handle handle, DirectoryEntry& entry, Player player = std::nullopt);
void findClose(Handle handle);

// The wildcard rule of `findFirst`, exposed for tests.
bool wildcardMatches(const char* pattern, const char* name);

}  // namespace FileSystem

}  // namespace vx
