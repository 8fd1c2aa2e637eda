#pragma once

// The one parsed form of every address the player handles: movie and content URLs, load
// and upload targets, streaming server addresses, socket hosts and local paths. Plain
// 8-bit text processing: UTF-8 for movies of version 6 and later, the system code page
// below, with the conversions between the two made explicit.
//
// Local paths on this system are '/' paths. A "file://" URL keeps the path's leading '/'
// ("file:///home/a/b.qvm" names "/home/a/b.qvm"); the drive-letter forms of the format
// ("file:///C|/x", "C:\x") are still understood and give "C:/x".

#include "runtime/String8.h"

#include <cstdint>
#include <string>

namespace vx {

enum class UrlKind : int32_t {
    Network = 0,     // "http://", "https://"
    Ftp = 1,         // "ftp://"
    Local = 2,       // a "file://" URL, a path, or text without a known scheme
    Streaming = 3,   // "kvsp://", "kvspt://", "kvsps://"
    RemoteFile = 4,  // a UNC-style path whose server is a public host
};

// The network scheme prefixes that the domain rules know, in order. The secure and
// tunnelled streaming prefixes are deliberately not among them.
struct UrlSchemeList {
    static constexpr const char* kSchemes[] = {"http://", "https://", "ftp://", "kvsp://", nullptr};
    const char* const* schemes = kSchemes;
};

class Url {
public:
    Url() { clear(); }
    Url(const Url& other) { copy(other); }
    Url& operator=(const Url& other) { copy(other); return *this; }
    static Url fromText(const char* text, const Url* base = nullptr, bool resolve = false);

    // Clears the record; with a base its kind is taken first and, when resolve is set, the
    // text is resolved against the base's text. Then the text is normalised.
    void set(const char* text, const Url* base = nullptr, bool resolve = false);
    // What a user types or passes on the command line: a path or a URL.
    void setFromPath(const char* text, bool useCodePage = false);
    void copy(const Url& other);
    void clear();

    bool isRooted() const;
    // The path for the file layer; empty when there is none. Paths are UTF-8 here; a movie
    // below version 6 gives code-page text, which the file layer converts when it is
    // handed the movie's version.
    std::string localFileName() const;
    // The host for connections: ftpHost for ftp URLs (no user information), else the host
    // field (which for ftp still carries any user information).
    const String8& host() const { return m_kind == UrlKind::Ftp ? m_ftpHost : m_host; }
    const String8& hostField() const { return m_host; }

    // System code page <-> UTF-8 for text, host and path; with mark set, `converted`
    // records that a string changed.
    void convertFromAnsi(bool mark);
    void convertToAnsi(bool mark);

    const String8& text() const { return m_text; }
    const String8& ftpHost() const { return m_ftpHost; }
    const String8& path() const { return m_path; }
    int32_t port() const { return m_port; }
    UrlKind kind() const { return m_kind; }
    bool isLocal() const { return m_kind == UrlKind::Local; }
    bool converted() const { return m_converted; }

private:
    void normalize();

    String8 m_text;
    String8 m_host;
    String8 m_ftpHost;
    String8 m_path;
    int32_t m_port = 80;
    UrlKind m_kind = UrlKind::Local;
    bool m_converted = false;
};

// Where a load of a URL goes: the one reading of a URL that both the sandbox's request
// check and the transfer use, so that nothing is checked in one form and fetched in
// another.
enum class UrlTarget {
    Nowhere,    // a relative path, a network URL without a host, any other scheme: fails
    LocalFile,  // an absolute path of this system, from a "file:" URL or given as a path
    Network,    // a network or streaming scheme followed by "//" and a host; remote files
};
UrlTarget loadTargetOf(const Url& url);
// The file a load of the URL reads: its path when loadTargetOf is LocalFile, else empty.
std::string localFilePathOf(const Url& url);
// The text begins with one of the network or streaming schemes ("http:", "https:",
// "ftp:", "kvsp:", "kvspt:", "kvsps:"), whatever follows it. Case is ignored.
bool hasNetworkScheme(const char* text);
// The text after "scheme://" starts with a host: not with '/', '\\', '?', '#' or its end.
// Transfer libraries read a host out of the path of "http:///host/x"; such a URL has none.
bool hasAuthority(const char* text);

// The URL of a root movie opened by location (a command line, a dialog, a recent entry): a
// URL with a network scheme stays as it is; a path or a "file://" URL becomes the "file:"
// URL of the file's absolute path, links resolved when the file exists, so that nothing
// the movie asks for resolves against the current folder. Other text is taken for a path.
std::string rootMovieUrl(const std::string& location);
// "file://" and an absolute path, percent-encoded where a URL needs it (':' included).
std::string fileUrlOfPath(const std::string& absolutePath);

// True when the URL's scheme is never to be requested: "shell:", "local:" and "vshelp:"
// always, and help and archive schemes ("its:", "ms-its:", "ms-itss:", "mk:", "ms-help:")
// when the requester is a remote movie. Case is ignored.
bool isBlockedScheme(const char* text, bool remoteRequester);

// Resolves relative text against a base URL text. Absolute text (a scheme before the first
// '/' or '?', or a "\\" server path) is returned unchanged.
std::string resolveRelativeUrl(const char* base, const char* relative, bool rooted);

// A path or URL as URL text ("C:\a b" -> "file:///C|/a%20b", "/home/a" -> "file:///home/a").
std::string pathToUrlText(const char* text, bool useCodePage);

// The local path of a file URL (or of a path): '\' become '/', the "file://" prefix goes,
// escapes are decoded, a trailing '/' is removed. False and empty for null or empty text.
// Paths keep their case: file names on this system are case-sensitive.
bool localPathFromUrl(const char* text, std::string& out);

// Rewrites text in place to its security domain (see the domain rule in Url.cpp).
void urlDomain(const UrlSchemeList& schemes, std::string& text, bool exact);
// Whether two URLs share a domain (ASCII case ignored); false when either is null.
bool sameDomain(const UrlSchemeList& schemes, const char* a, const char* b, bool exact);

// Whether the text climbs above its start with ".." segments ('/', '\', %2f and %5c
// separate segments, %2e counts as a dot). Strict mode stops at '?' and refuses any "..".
bool hasParentSegments(const char* text, bool strict);
// Removes ".." segments of a "scheme://" URL with the segment before each; false when the
// authority itself would go, or for text without "://".
bool collapseParentSegments(const char* text, std::string& out);
// %2e -> '.', %2f -> '/' (either case); everything else copied.
std::string unescapeDotsAndSlashes(const char* text);

}  // namespace vx
