#pragma once

// Where shared objects live on disk. Every object is one small file under the user's
// application-data folder:
//
//   legacy root   <data>/Kestravoni/Vexil Player
//   store root    <legacy root>/#SharedObjects/<8 random characters>
//   file          <root>/<domain folder>/<path folders>/<name>.sol
//
// The domain folder is the storage domain of the movie ("localhost" for local files,
// "#localWithNet" for local movies with network access, "#localhost" for a host of that
// name; a host's folder already on disk in any case of its letters is used, and one made
// anew is named in lower case); the path folders are the movie's path, or the shorter
// local path the movie asks for; the name becomes "#first/rest" when it holds a slash.
// Bytes of 0x80 and above are escaped as "H#L" (hex digits around '#') and overlong
// segments are cut into pieces, so that any name and path make valid folder names. A file whose path would be too long
// instead lives in a folder named after a hash of its relative path, as a numbered file
// that carries the relative path inside it.
//
// No name, domain or local path can lead outside its domain folder: names are checked,
// domain folders that are no plain folder name are refused, and a path whose ".." segments
// would climb out is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// What an object's location is formed from.
struct ObjectPathRequest {
    std::string movieUrl;        // the URL of the movie (or the explicit URL given)
    bool localMovie = false;     // the movie is a local file
    bool localWithNetwork = false;
    std::string domain;          // the storage domain of a network movie
    std::string name;            // the object name
    std::optional<std::string> localPath;  // the path the movie asks to share under
    std::string remoteUriPath;   // the path of a remote object's URI (empty for local objects)
    bool remote = false;
    bool secure = false;
    bool findExisting = false;   // look for the file on disk (and use the hashed form)
};

// The outputs of resolving an object's location; paths are absolute.
struct ObjectPaths {
    std::string key;              // "/domain/name" + the path, the lookup key of live objects
    std::string relativePath;     // domain folder, path folders and file name, unescaped
    std::string tag3Path;         // the relative path carried by hashed files
    std::string legacyFile;
    std::string currentFile;
    std::string existingFile;     // the file found on disk, when asked
    std::string legacyDomainFolder;
    std::string currentDomainFolder;
    std::string olderFile;        // legacy root + the unescaped relative path
};

namespace SharedObjectPaths {

// Paths longer than this use the hashed form.
constexpr size_t kMaxPathLength = 259;
// Path segments longer than this are cut into pieces.
constexpr size_t kMaxSegment = 256;

// The object-name rule: not empty, no control characters, none of ~&\;:"',<>? space #,
// no "//" and no "../" at the start or after a slash.
bool isValidObjectName(std::string_view name);
// Escapes bytes of 0x80 and above (when the text holds any byte below 0x80) and cuts
// overlong segments.
std::string escapePath(std::string_view path);
// The 16 upper-case hex digits of the two 32-bit sums over the relative path.
std::string pathHash(std::string_view relativePath);
// True when ".." segments would climb above the start of the path.
bool climbsOut(std::string_view path);

// The application-data folder's "Kestravoni/Vexil Player" (empty when there is none).
std::string legacyRoot();
// The store root, made on first use (empty when it cannot be made).
std::string storeRoot();
// Forms the paths of an object; false when the request is refused or a root is missing.
bool resolve(const ObjectPathRequest& request, ObjectPaths& out);

// A domain folder and every folder beside it whose name differs from its name only in the
// case of letters (left by runs that named a host's folder as each movie spelled it), in
// name order; the folder itself alone when none of them exists.
std::vector<std::string> domainFolderSpellings(const std::string& domainFolder);

// Folders the player keeps for itself under the maker's domain, in either root: the one
// above its settings objects and the maker's desktop application area.
bool isReservedFolder(const std::string& folder);
// The bytes the files of a folder take, each counted as at least 1,024 bytes, without the
// excluded file; with recursive, the sub-folders' too. A reserved folder takes nothing.
uint64_t folderUsage(const std::string& folder, const std::string& excludedFile, bool recursive);
// Deletes the folder's files (and sub-folders when recursive) and the folder; true when
// something was deleted. A reserved folder is left alone.
bool deleteFolder(const std::string& folder, bool recursive);

}  // namespace SharedObjectPaths

}  // namespace vx
