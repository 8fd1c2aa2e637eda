/*
 * Gives the player its file and folder operations on top of the platform layer. Calls that reach
 * the system with a caller's path first put it through nativePath and stop when that yields
 * nothing; names and folders handed back pass through returnText. open and findFirst create
 * records behind one handle type, and the record's kind decides what accepts it: reading, writing
 * and positioning need a file, findNext a search. close ends either sort and deletes the record,
 * so the handle must not be used afterwards.
 */
#include "runtime/File.h"

#include "platform/Files.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <string>

namespace vx::FileSystem {

// The state behind a handle. A file uses fd alone; a search uses folder and mask and leaves fd at
// -1.
struct HandleRecord {
    enum class Kind { File, Search } kind = Kind::File;
    int fd = -1;
    platform::FolderStream* folder = nullptr;
    std::string mask;  // the search pattern's last part
};

namespace {

// Both the failure value of seek and tell and the exclusive upper limit for positions and sizes,
// so the largest one reported is 0xFFFFFFFE.
constexpr uint32_t kInvalidPosition = 0xFFFFFFFFu;

// File names are Unicode here: a path becomes UTF-8 and goes to the system as it is. A
// system with narrow code-page names would need the other half of the path rule.
static_assert(kWideNames);

// The path the system is given, by the path rule; nothing when the path is unusable.
std::optional<std::string> nativePath(const char* path, Player player)
{
    if (!path || !*path)
        return std::nullopt;
    if (!player || *player >= 6)
        return std::string(path);
    // Movies below version 6 write paths in the system code page.
    char* utf8 = convertText(path, kTextSystemCodePage);
    if (!utf8)
        return std::nullopt;
    // The bytes go into the string before the converted text is freed, and the freeing precedes
    // the empty check so that neither return leaks it.
    std::string result(utf8);
    textFree(utf8);
    // An empty conversion counts as failed. Callers therefore always get at least one byte, which
    // ensureDirectory relies on when it looks at the last one.
    if (result.empty())
        return std::nullopt;
    return result;
}

// A text the layer returns, by the reverse rule; nothing when it cannot be converted.
std::optional<String8> returnText(const std::string& native, Player player)
{
    if (!player || *player >= 6)
        return String8(native.c_str());
    char* ansi = utf8ToAnsi(native.c_str());
    if (!ansi)
        return std::nullopt;
    String8 result(ansi);
    textFree(ansi);
    // Nothing left of a name that had bytes means the conversion failed; only an empty name may
    // come back empty.
    if (result.length() == 0 && !native.empty())
        return std::nullopt;
    return result;
}

bool isFolder(const std::string& native)
{
    platform::FileStatus status;
    return platform::pathStatus(native.c_str(), status) && status.isDirectory;
}

double fileTimeMillis(int64_t seconds, int32_t nanoseconds)
{
    // The system's file times count 100-ns intervals; keep that resolution.
    int64_t intervals = seconds * 10000000 + nanoseconds / 100;
    // One unit is 0.0001 ms: 1 s and 123456789 ns make 11234567 intervals, or about 1123.4567 ms.
    return static_cast<double>(intervals) * 0.0001;
}

// Matches the whole name byte by byte, without recursion. Only the latest star is remembered: on a
// mismatch it takes in one more byte of the name and the pattern resumes just after it. With
// "a*bc" and "abbc" the star first tries empty, fails at the second "b", then takes the first "b"
// and matches.
bool matchHere(const char* pattern, const char* name)
{
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, each matching
    // nothing.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Advances the search's folder stream to the next acceptable entry, so each call resumes where the
// last one stopped. False means the stream gave no further entry, and entry is then unchanged.
bool fillEntry(HandleRecord* handle, DirectoryEntry& entry, Player player)
{
    std::string name;
    bool folder = false;
    while (platform::nextFolderEntry(handle->folder, name, folder)) {
        // The mask is tested against the system's own spelling, before conversion, because
        // findFirst stored it in that form too.
        if (!wildcardMatches(handle->mask.c_str(), name.c_str()))
            continue;
        std::optional<String8> text = returnText(name, player);
        if (!text)
            continue;  // a name this movie cannot spell is not offered to it
        entry.name = *text;
        if (name == ".")
            entry.kind = DirectoryEntry::Dot;
        else if (name == "..")
            entry.kind = DirectoryEntry::DotDot;
        else
            entry.kind = folder ? DirectoryEntry::Folder : DirectoryEntry::File;
        return true;
    }
    return false;
}

}  // namespace

bool wildcardMatches(const char* pattern, const char* name)
{
    if (!pattern || !name)
        return false;
    if (matchHere(pattern, name))
        return true;
    // A final ".*" also matches names without an extension ("*.*" matches every name).
    std::string text(pattern);
    // "read.*" fails on "read" at the dot; cut to "read" it matches. "*.*" is cut to "*".
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".*") == 0) {
        text.resize(text.size() - 2);
        return matchHere(text.c_str(), name);
    }
    return false;
}

bool exists(const char* path, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    return native && platform::pathExists(native->c_str());
}

bool deleteFile(const char* path, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    return native && platform::removeFile(native->c_str());
}

bool moveFile(const char* newPath, const char* existingPath, Player player)
{
    std::optional<std::string> to = nativePath(newPath, player);
    std::optional<std::string> from = nativePath(existingPath, player);
    return to && from && platform::moveNoReplace(from->c_str(), to->c_str());
}

bool removeDirectory(const char* path, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    return native && platform::removeFolder(native->c_str());
}

void createDirectory(const char* path, Player player)
{
    if (std::optional<std::string> native = nativePath(path, player))
        (void)platform::createFolder(native->c_str());
}

bool ensureDirectory(const char* path, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    if (!native)
        return false;
    // Something already there settles the answer: a folder succeeds, a plain file fails, and
    // nothing is created.
    if (platform::pathExists(native->c_str()))
        return isFolder(*native);
    // Create each folder along the way (the root needs none), then the whole path.
    for (size_t i = 1; i < native->size(); ++i) {
        // For "/a/b/c" this creates "/a", then "/a/b". Results are ignored because a folder that
        // already exists may fail here; the last check decides.
        if ((*native)[i] == '/')
            (void)platform::createFolder(native->substr(0, i).c_str());
    }
    // With a trailing slash the loop has already created the full path.
    if (native->back() != '/')
        (void)platform::createFolder(native->c_str());
    return isFolder(*native);
}

bool open(Handle& handle, const char* path, int32_t mode, Player player)
{
    // Cleared first, so every failure leaves the caller with the null handle.
    handle = nullptr;
    std::optional<std::string> native = nativePath(path, player);
    if (!native)
        return false;
    platform::OpenMode how;
    switch (mode) {
    case kOpenWrite: how = platform::OpenMode::WriteTruncate; break;
    case kOpenReadWrite: how = platform::OpenMode::ReadWriteTruncate; break;
    case kOpenReadWriteTemporary: how = platform::OpenMode::ReadWriteTemporary; break;
    case kOpenWriteShared: how = platform::OpenMode::WriteShared; break;
    default: how = platform::OpenMode::Read; break;
    }
    int fd = platform::openFile(native->c_str(), how);
    if (fd < 0)
        return false;
    handle = new HandleRecord;
    handle->fd = fd;
    return true;
}

uint32_t read(Handle handle, void* buffer, uint32_t n)
{
    // A null buffer is accepted only for zero bytes. The 0 returned here looks the same as the end
    // of the file.
    if (!handle || handle->kind != HandleRecord::Kind::File || (!buffer && n))
        return 0;
    int64_t done = platform::readFile(handle->fd, buffer, n);
    return done < 0 ? 0 : static_cast<uint32_t>(done);
}

uint32_t write(Handle handle, const void* buffer, uint32_t n)
{
    if (!handle || handle->kind != HandleRecord::Kind::File || (!buffer && n))
        return 0;
    int64_t done = platform::writeFile(handle->fd, buffer, n);
    return done < 0 ? 0 : static_cast<uint32_t>(done);
}

uint32_t seek(Handle handle, int32_t distance, int32_t origin)
{
    if (!handle || handle->kind != HandleRecord::Kind::File)
        return kInvalidPosition;
    int whence = origin == 1 ? 0 : origin == 2 ? 2 : 1;
    // The position is noted before moving, so that a move past the 32-bit limit can be undone
    // below.
    int64_t before = platform::seekFile(handle->fd, 0, 1);
    if (before < 0)
        return kInvalidPosition;
    int64_t after = platform::seekFile(handle->fd, distance, whence);
    if (after < 0)
        return kInvalidPosition;
    if (after >= kInvalidPosition) {
        // Positions are 32-bit: a file of 4 GiB or more is not supported.
        platform::seekFile(handle->fd, before, 0);
        return kInvalidPosition;
    }
    return static_cast<uint32_t>(after);
}

uint32_t tell(Handle handle)
{
    if (!handle || handle->kind != HandleRecord::Kind::File)
        return kInvalidPosition;
    int64_t position = platform::seekFile(handle->fd, 0, 1);
    return position < 0 || position >= kInvalidPosition ? kInvalidPosition : static_cast<uint32_t>(position);
}

uint32_t sizeOfHandle(Handle handle)
{
    if (!handle || handle->kind != HandleRecord::Kind::File)
        return 0;
    uint64_t size = 0;
    if (!platform::fileSize(handle->fd, size) || size >= kInvalidPosition)
        return 0;
    return static_cast<uint32_t>(size);
}

bool close(Handle handle)
{
    if (!handle)
        return false;
    bool ok = true;
    if (handle->kind == HandleRecord::Kind::File)
        ok = platform::closeFile(handle->fd);
    else
        platform::closeFolder(handle->folder);
    // The record goes even when closing the file reported a failure, so a false result must not
    // lead to a second close.
    delete handle;
    return ok;
}

bool sizeOfPath(const char* path, uint32_t& size, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    platform::FileStatus status;
    if (!native || !platform::pathStatus(native->c_str(), status))
        return false;
    if (status.isDirectory) {
        size = 0;
        return true;
    }
    // A size that does not fit fails the call and leaves the caller's value alone.
    if (status.size >= kInvalidPosition)
        return false;
    size = static_cast<uint32_t>(status.size);
    return true;
}

double modificationTime(const char* path, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    platform::FileStatus status;
    if (!native || !platform::pathStatus(native->c_str(), status))
        return 0;
    return fileTimeMillis(status.modifiedSeconds, status.modifiedNanoseconds);
}

bool creationTime(const char* path, double& time, Player player)
{
    std::optional<std::string> native = nativePath(path, player);
    int64_t seconds;
    int32_t nanoseconds;
    if (!native || !platform::pathCreationTime(native->c_str(), seconds, nanoseconds))
        return false;
    time = fileTimeMillis(seconds, nanoseconds);
    return true;
}

bool appDataFolder(String8& folder, Player player)
{
    std::string native;
    std::optional<std::string> dataHome = platform::environmentVariable("XDG_DATA_HOME");
    // A relative value is passed over as if the variable were unset.
    if (dataHome && !dataHome->empty() && (*dataHome)[0] == '/') {
        native = *dataHome;
    } else {
        std::optional<std::string> home = platform::environmentVariable("HOME");
        if (!home || home->empty())
            return false;
        native = *home + "/.local/share";
    }
    std::optional<String8> text = returnText(native, player);
    if (!text)
        return false;
    folder = *text;
    return true;
}

std::optional<String8> tempFileName(Player player)
{
    std::string native;
    if (!platform::createTemporaryFile("vexil", native))
        return std::nullopt;
    // The file exists by now, so a name that cannot be converted must also remove it, or it would
    // be left behind with nobody knowing of it.
    std::optional<String8> text = returnText(native, player);
    if (!text)
        platform::removeFile(native.c_str());  // a name the caller cannot use
    return text;
}

std::optional<String8> cacheFileName(Player player)
{
    std::string folder;
    std::optional<std::string> cacheHome = platform::environmentVariable("XDG_CACHE_HOME");
    if (cacheHome && !cacheHome->empty() && (*cacheHome)[0] == '/') {
        folder = *cacheHome;
    } else {
        std::optional<std::string> home = platform::environmentVariable("HOME");
        // Unlike an unset cache variable, a missing or relative home has no further fallback, so
        // the call gives up.
        if (!home || home->empty() || (*home)[0] != '/')
            return std::nullopt;
        folder = *home + "/.cache";
    }
    folder += "/vexil";
    std::string native;
    // The order matters: the folder must exist and be private before the file is created in it.
    if (!platform::ensurePrivateFolder(folder) || !platform::createTemporaryFile("kvd", native, folder.c_str()))
        return std::nullopt;
    std::optional<String8> text = returnText(native, player);
    if (!text)
        platform::removeFile(native.c_str());  // a name the caller cannot use
    return text;
}

void escapeDriveColons(String8& path)
{
    if (!path.text())
        return;
    // Built in a separate text because each replacement is longer than the colon: "C:/a" becomes
    // "C_VOL/a".
    String8 escaped("");
    for (const char* p = path.text(); *p; ++p) {
        if (*p == ':')
            escaped.append("_VOL");
        else
            escaped.appendChar(*p);
    }
    path = escaped;
}

Handle findFirst(const char* pattern, DirectoryEntry& entry, Player player)
{
    std::optional<std::string> native = nativePath(pattern, player);
    if (!native)
        return nullptr;
    size_t slash = native->rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native->substr(0, slash);
    std::string mask = slash == std::string::npos ? *native : native->substr(slash + 1);
    // A pattern ending in a slash names no entries; leaving before the folder is opened means
    // there is nothing to close.
    if (mask.empty())
        return nullptr;
    platform::FolderStream* stream = platform::openFolder(folder.c_str());
    if (!stream)
        return nullptr;
    auto* handle = new HandleRecord;
    handle->kind = HandleRecord::Kind::Search;
    handle->folder = stream;
    handle->mask = mask;
    // The first entry is fetched here, so a handle is returned only together with a match;
    // otherwise close releases both the stream and the record.
    if (!fillEntry(handle, entry, player)) {
        close(handle);
        return nullptr;
    }
    return handle;
}

bool findNext(Handle handle, DirectoryEntry& entry, Player player)
{
    if (!handle || handle->kind != HandleRecord::Kind::Search)
        return false;
    return fillEntry(handle, entry, player);
}

void findClose(Handle handle)
{
    close(handle);
}

}  // namespace vx::FileSystem
