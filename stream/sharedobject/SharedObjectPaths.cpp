#include "stream/sharedobject/SharedObjectPaths.h"

#include "net/PlayerGlobals.h"
#include "net/Url.h"
#include "platform/RandomBytes.h"
#include "runtime/CString.h"
#include "runtime/File.h"
#include "stream/sharedobject/SolFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kRootAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWith(std::string_view text, std::string_view prefix, bool caseBlind)
{
    if (text.size() < prefix.size())
        return false;
    return caseBlind ? equalsNoCase(text.substr(0, prefix.size()), prefix) : text.substr(0, prefix.size()) == prefix;
}

// Whether prefix names the same folders as the start of path: both are compared with a
// leading and a trailing '/', so "/games" is a prefix of "/games/one.qvm" and not of
// "/gamesx/one.qvm".
bool isPathPrefix(std::string prefix, std::string path, bool caseBlind)
{
    auto framed = [](std::string& p) {
        if (p.empty() || p.front() != '/')
            p.insert(p.begin(), '/');
        if (p.back() != '/')
            p.push_back('/');
    };
    framed(prefix);
    framed(path);
    return startsWith(path, prefix, caseBlind);
}

// A path's segments joined by '/', without empty ones.
std::string joinSegments(std::string_view path)
{
    std::string out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > i) {
            if (!out.empty())
                out += '/';
            out.append(path.substr(i, slash - i));
        }
        i = slash + 1;
    }
    return out;
}

// The folders of a local movie path: every ':' becomes "_VOL" and the first segment (the
// drive, or the empty one before a root '/') goes.
std::string localFolders(std::string path)
{
    std::string escaped;
    for (char c : path) {
        if (c == ':')
            escaped += "_VOL";
        else
            escaped += c == '\\' ? '/' : c;
    }
    const size_t slash = escaped.find('/');
    return slash == std::string::npos ? std::string() : joinSegments(escaped.substr(slash + 1));
}

// The path of a URL after its authority, without query.
std::string urlPathOf(const std::string& url)
{
    std::string text = url.substr(0, url.find('?'));
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    const size_t slash = text.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : text.substr(slash);
}

// A domain folder must be one plain folder name.
bool isPlainFolderName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<uint8_t>(c) < 0x20)
            return false;
    return true;
}

std::string cutSegment(std::string_view segment)
{
    if (segment.size() <= SharedObjectPaths::kMaxSegment)
        return std::string(segment);
    // The last piece keeps 256 characters, the earlier ones 255 followed by '#'; the first
    // piece takes what remains.
    std::vector<std::string_view> pieces;
    size_t end = segment.size();
    pieces.push_back(segment.substr(end - SharedObjectPaths::kMaxSegment));
    end -= SharedObjectPaths::kMaxSegment;
    while (end > 0) {
        const size_t n = std::min<size_t>(end, SharedObjectPaths::kMaxSegment - 1);
        pieces.push_back(segment.substr(end - n, n));
        end -= n;
    }
    std::string out;
    for (size_t i = pieces.size(); i-- > 0;) {
        out.append(pieces[i]);
        if (i > 0)
            out += "#/";
    }
    return out;
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::symlink_status(path, ec));
}

// The entries of folder whose names differ from name at most in the case of letters (only
// folders with foldersOnly), in name order.
std::vector<std::string> entriesNoCase(const std::string& folder, std::string_view name, bool foldersOnly)
{
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!equalsNoCase(entry, name))
            continue;
        std::error_code statusError;
        if (foldersOnly && !fs::is_directory(it->symlink_status(statusError)))
            continue;
        matches.push_back(entry);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The file at relativePath below path, its names matched without regard to the case of
// letters (as objects are looked up): at each level the exact name first, then the others
// that match in name order, so that a file kept under one spelling of a folder is found
// also when another spelling of that folder exists beside it. Empty when there is none.
std::string findFileNoCase(const std::string& path, std::string_view relativePath, int32_t depth = 0)
{
    if (relativePath.empty())
        return isFile(path) ? path : std::string();
    // Paths are a few segments deep; a runaway one is not searched.
    if (depth > 64)
        return {};
    size_t slash = relativePath.find('/');
    if (slash == std::string_view::npos)
        slash = relativePath.size();
    const std::string_view segment = relativePath.substr(0, slash);
    const std::string_view rest = slash < relativePath.size() ? relativePath.substr(slash + 1) : std::string_view();
    std::error_code ec;
    const bool exact = fs::exists(fs::symlink_status(path + "/" + std::string(segment), ec));
    if (exact)
        if (std::string found = findFileNoCase(path + "/" + std::string(segment), rest, depth + 1); !found.empty())
            return found;
    for (const std::string& entry : entriesNoCase(path, segment, false)) {
        if (exact && entry == segment)
            continue;
        if (std::string found = findFileNoCase(path + "/" + entry, rest, depth + 1); !found.empty())
            return found;
    }
    return {};
}

// The name under which the folder `name` of parent is on disk: itself when it exists, else
// the least name that differs from it only in the case of letters, else newName (the name a
// folder made now gets).
std::string folderNameNoCase(const std::string& parent, const std::string& name, const std::string& newName)
{
    std::error_code ec;
    if (name.find('/') != std::string::npos || fs::exists(fs::symlink_status(parent + "/" + name, ec)))
        return name;
    const std::vector<std::string> matches = entriesNoCase(parent, name, true);
    return matches.empty() ? newName : matches.front();
}

// Looks for the hashed file of relativePath in hashFolder: found gives its path; otherwise
// largest is the highest counter among the names seen.
bool findHashedFile(const std::string& hashFolder, const std::string& extension, const std::string& relativePath,
                    std::string& found, uint32_t& largest)
{
    largest = 0;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(hashFolder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension))
            continue;
        const std::string path = hashFolder + "/" + name;
        std::string stored;
        if (SolFile::readTag3Path(path, stored) && equalsNoCase(stored, relativePath)) {
            found = path;
            return true;
        }
        uint32_t counter = 0;
        bool digits = true;
        for (size_t i = 0; i + extension.size() < name.size(); ++i) {
            const char c = lowerAscii(name[i]);
            const char* d = std::strchr("0123456789abcdef", c);
            if (!d || !c) {
                digits = false;
                break;
            }
            counter = counter * 16 + uint32_t(d - "0123456789abcdef");
        }
        if (digits && counter > largest)
            largest = counter;
    }
    return false;
}

std::string counterName(uint32_t counter, const std::string& extension)
{
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
        out[size_t(i)] = kHex[counter & 15];
        counter >>= 4;
    }
    return out + extension;
}

}  // namespace

namespace SharedObjectPaths {

bool isValidObjectName(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (c < 0x20 || std::strchr("~&\\;:\"',<>? #", char(c)))
            return false;
        if (c == '/' && i + 1 < name.size() && name[i + 1] == '/')
            return false;
        if ((i == 0 || name[i - 1] == '/') && name.substr(i, 3) == "../")
            return false;
    }
    return true;
}

bool climbsOut(std::string_view path)
{
    int32_t depth = 0;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view segment = path.substr(i, slash - i);
        if (segment == "..") {
            if (--depth < 0)
                return true;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        i = slash + 1;
    }
    return false;
}

std::string escapePath(std::string_view path)
{
    bool plain = false;
    for (char c : path)
        if (static_cast<uint8_t>(c) < 0x80)
            plain = true;
    std::string escaped;
    if (plain) {
        for (char c : path) {
            const auto b = static_cast<uint8_t>(c);
            if (b >= 0x80) {
                escaped += kHex[b >> 4];
                escaped += '#';
                escaped += kHex[b & 15];
            } else {
                escaped += c;
            }
        }
    } else {
        escaped = path;
    }
    std::string out;
    size_t i = 0;
    while (i <= escaped.size()) {
        size_t slash = escaped.find('/', i);
        if (slash == std::string::npos)
            slash = escaped.size();
        if (i > 0)
            out += '/';
        out += cutSegment(std::string_view(escaped).substr(i, slash - i));
        i = slash + 1;
    }
    return out;
}

std::string pathHash(std::string_view relativePath)
{
    uint32_t h1 = 0, h2 = 0;
    for (char ch : relativePath) {
        const uint32_t c = static_cast<uint8_t>(lowerAscii(ch));
        h1 = ((h1 << 5) | (h1 >> 27)) + c;
        h2 = ((h2 << 6) | (h2 >> 26)) + c;
    }
    std::string out(16, '0');
    for (int i = 0; i < 8; ++i) {
        out[size_t(7 - i)] = kHex[(h1 >> (4 * i)) & 15];
        out[size_t(15 - i)] = kHex[(h2 >> (4 * i)) & 15];
    }
    return out;
}

std::string legacyRoot()
{
    String8 data;
    if (!FileSystem::appDataFolder(data) || !data.text() || !*data.text())
        return {};
    return std::string(data.text()) + "/Kestravoni/Vexil Player";
}

std::string storeRoot()
{
    const std::string legacy = legacyRoot();
    if (legacy.empty())
        return {};
    const std::string objects = legacy + "/#SharedObjects";
    if (!FileSystem::ensureDirectory(objects.c_str()))
        return {};
    std::error_code ec;
    std::vector<std::string> candidates;
    for (fs::directory_iterator it(objects, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 8 && fs::is_directory(it->symlink_status(ec)))
            candidates.push_back(name);
    }
    if (!candidates.empty())
        return objects + "/" + *std::min_element(candidates.begin(), candidates.end());
    uint8_t random[8];
    if (!platform::fillRandomBytes(random, sizeof random))
        return {};
    std::string name;
    for (uint8_t b : random)
        name += kRootAlphabet[b & 31];
    const std::string root = objects + "/" + name;
    return FileSystem::ensureDirectory(root.c_str()) ? root : std::string();
}

bool resolve(const ObjectPathRequest& request, ObjectPaths& out)
{
    out = ObjectPaths{};
    if (!isValidObjectName(request.name))
        return false;

    // The domain folder.
    std::string domainFolder;
    if (request.localMovie)
        domainFolder = request.localWithNetwork ? "#localWithNet" : "localhost";
    else
        domainFolder = request.domain == "localhost" ? "#localhost" : request.domain;
    if (!isPlainFolderName(domainFolder))
        return false;

    // The path folders, and the path that goes into the key.
    const std::string movieText = request.movieUrl.substr(0, request.movieUrl.find('?'));
    std::string folders;
    std::string keyPath;
    if (request.localMovie) {
        std::string moviePath;
        if (!localPathFromUrl(movieText.c_str(), moviePath))
            return false;
        if (!request.localPath) {
            folders = localFolders(moviePath);
            keyPath = moviePath;
        } else if (isPathPrefix(*request.localPath, moviePath, false)) {
            // Local file names are case-sensitive here: the prefix must match exactly.
            folders = localFolders(*request.localPath);
            keyPath = *request.localPath;
        } else if (startsWith(movieText, *request.localPath, false)) {
            folders = localFolders(moviePath);
            keyPath = moviePath;
        } else {
            return false;
        }
    } else {
        const std::string urlPath = urlPathOf(movieText);
        if (request.localPath) {
            if (!isPathPrefix(*request.localPath, urlPath, true))
                return false;
            folders = joinSegments(*request.localPath);
            keyPath = *request.localPath;
        } else {
            folders = joinSegments(urlPath);
            keyPath = urlPath;
        }
    }
    if (request.remote) {
        const std::string remote = joinSegments(request.remoteUriPath);
        if (!remote.empty())
            folders += (folders.empty() ? "" : "/") + remote;
        keyPath = request.remoteUriPath;
    }
    if (climbsOut(folders))
        return false;

    // The file name.
    std::string fileName = request.name[0] == '/' ? request.name.substr(1) : request.name;
    if (fileName.find('/') != std::string::npos)
        fileName.insert(fileName.begin(), '#');
    if (fileName.empty() || climbsOut(fileName))
        return false;
    const std::string extension =
        request.remote ? (request.secure ? ".ssr" : ".sor") : (request.secure ? ".ssl" : ".sol");

    // The key names the path by its folders, as the file's path does, so that two spellings
    // of one folder ("/games", "/games/", "games") meet one object and not two over one file.
    out.key = "/" + domainFolder + "/" + fileName;
    if (const std::string keyFolders = joinSegments(keyPath); !keyFolders.empty())
        out.key += "/" + keyFolders;
    out.relativePath = domainFolder + "/" + (folders.empty() ? "" : folders + "/") + fileName + extension;

    const std::string legacy = legacyRoot();
    const std::string store = storeRoot();
    if (legacy.empty() || store.empty())
        return false;
    const std::string escaped = escapePath(out.relativePath);
    const std::string escapedDomain = escapePath(domainFolder);
    // A host's name means the same in any case: a domain folder already made under another
    // case of it keeps the domain's objects, and its usage counts against the one limit.
    // A network domain's folder made now is named in lower case, so that movies of two
    // spellings of the host that both start before either has stored anything still meet in
    // one folder.
    std::string newDomain = escapedDomain;
    if (!request.localMovie)
        std::transform(newDomain.begin(), newDomain.end(), newDomain.begin(), lowerAscii);
    const std::string storeDomain = folderNameNoCase(store, escapedDomain, newDomain);
    const std::string legacyDomain = folderNameNoCase(legacy, escapedDomain, newDomain);
    const bool domainLeads = escaped.compare(0, escapedDomain.size() + 1, escapedDomain + "/") == 0;
    const std::string rest = domainLeads ? escaped.substr(escapedDomain.size()) : std::string();
    out.currentFile = domainLeads ? store + "/" + storeDomain + rest : store + "/" + escaped;
    out.currentDomainFolder = store + "/" + storeDomain;
    out.legacyFile = domainLeads ? legacy + "/" + legacyDomain + rest : legacy + "/" + escaped;
    out.legacyDomainFolder = legacy + "/" + legacyDomain;
    out.olderFile = legacy + "/" + out.relativePath;
    if (!request.findExisting)
        return true;

    if (out.currentFile.size() <= kMaxPathLength) {
        // A file stored under another case of the name or of its folders is the object's
        // file, and is written again where it is.
        if (const std::string found = findFileNoCase(store, escaped); !found.empty()) {
            out.currentFile = found;
            out.existingFile = found;
        } else if (const std::string legacyFound = findFileNoCase(legacy, escaped); !legacyFound.empty()) {
            out.legacyFile = legacyFound;
            out.existingFile = legacyFound;
        }
        return true;
    }
    // Too long: a numbered file in a folder named after the path's hash.
    const std::string hashFolderName = "##" + pathHash(out.relativePath);
    const std::string hashFolder = out.currentDomainFolder + "/" + hashFolderName;
    out.tag3Path = out.relativePath;
    std::string found;
    uint32_t largest = 0;
    if (findHashedFile(hashFolder, extension, out.relativePath, found, largest)) {
        out.currentFile = found;
        out.existingFile = found;
        return true;
    }
    out.currentFile = hashFolder + "/" + counterName(largest + 1, extension);
    std::string legacyFound;
    uint32_t legacyLargest = 0;
    if (out.legacyFile.size() > kMaxPathLength) {
        if (findHashedFile(out.legacyDomainFolder + "/" + hashFolderName, extension, out.relativePath, legacyFound,
                           legacyLargest))
            out.existingFile = legacyFound;
    } else if (isFile(out.legacyFile)) {
        out.existingFile = out.legacyFile;
    }
    return true;
}

std::vector<std::string> domainFolderSpellings(const std::string& domainFolder)
{
    const size_t slash = domainFolder.rfind('/');
    if (slash == std::string::npos || slash + 1 >= domainFolder.size())
        return {domainFolder};
    const std::string parent = domainFolder.substr(0, slash);
    std::vector<std::string> out;
    for (const std::string& name : entriesNoCase(parent, std::string_view(domainFolder).substr(slash + 1), true))
        out.push_back(parent + "/" + name);
    if (out.empty())
        out.push_back(domainFolder);
    return out;
}

bool isReservedFolder(const std::string& folder)
{
    // The settings site's objects lie in "sys" below this folder.
    constexpr std::string_view kSettingsArea = "/support/vexilplayer";
    constexpr std::string_view kApplicationArea = "/pub/halvorn";
    if (folder.find(kSettingsArea) == std::string::npos && folder.find(kApplicationArea) == std::string::npos)
        return false;
    const std::string makerDomain = PlayerGlobals::kMakerDomainSuffix + 1;
    for (const std::string& root : {legacyRoot(), storeRoot()}) {
        if (root.empty())
            continue;
        const std::string domainFolder = root + "/" + makerDomain;
        if (folder == domainFolder + std::string(kSettingsArea) ||
            startsWith(folder, domainFolder + std::string(kApplicationArea), false))
            return true;
    }
    return false;
}

uint64_t folderUsage(const std::string& folder, const std::string& excludedFile, bool recursive)
{
    uint64_t total = 0;
    if (isReservedFolder(folder))
        return 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_directory(status)) {
            if (recursive)
                total += folderUsage(it->path().string(), excludedFile, true);
        } else if (fs::is_regular_file(status)) {
            if (!excludedFile.empty() && equalsNoCase(it->path().string(), excludedFile))
                continue;
            const uintmax_t size = it->file_size(ec);
            total += ec ? 1024 : std::max<uintmax_t>(size, 1024);
        }
    }
    return total;
}

bool deleteFolder(const std::string& folder, bool recursive)
{
    bool deleted = false;
    if (isReservedFolder(folder))
        return false;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        // Links are removed, never followed.
        const fs::file_status status = fs::symlink_status(entry, ec);
        if (fs::is_directory(status)) {
            if (recursive)
                deleted = deleteFolder(entry.string(), true) || deleted;
        } else if (fs::remove(entry, ec)) {
            deleted = true;
        }
    }
    if (fs::remove(folder, ec))
        deleted = true;
    return deleted;
}

}  // namespace SharedObjectPaths

}  // namespace vx
