/*
 * Splits address text into kind, host, port and path, and answers from these where a load goes and
 * which domain an address belongs to. Both set and setFromPath prepare the text first (resolving
 * it against a base, or escaping a path), clear the record, store the text and end in normalize,
 * which derives the other fields from it. The code-page conversions then rewrite the stored
 * strings in place without parsing again. loadTargetOf and localFilePathOf judge a parsed record,
 * while most of the remaining functions work on plain text and keep no state.
 */
#include "net/Url.h"

#include "platform/Files.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <initializer_list>
#include <vector>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vx {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    // The vx:: qualifier picks the const char* form, whose non-null result means a match. Without
    // it the name would find this very function and recurse.
    return vx::startsWithNoCase(text.c_str(), prefix) != nullptr;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Callers test the sign, so -1 must stay outside the digit values 0 to 15.
    return -1;
}

// A drive letter followed by ':' or '|' at the position.
bool isDriveAt(const std::string& text, size_t at)
{
    // The size test comes first, so a position at or past the end is simply no match and callers
    // need no check of their own.
    return text.size() >= at + 2 && isAsciiLetter(text[at]) && (text[at + 1] == ':' || text[at + 1] == '|');
}

// The escape "%2e"/"%2E" (or another pair of hex digits given) at the position.
bool escapeAt(const char* p, char hi, char lo)
{
    // Only the last character is lowered: hi has to be a decimal digit and lo a digit or a
    // lower-case letter. The tests stop at the first mismatch, so a terminator after '%' is not
    // read past.
    return p[0] == '%' && p[1] == hi && lowerAscii(p[2]) == lo;
}

std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

void assign(String8& target, const std::string& value)
{
    // An empty value leaves the field as a default String8, the same state clear() gives it.
    if (value.empty()) {
        target = String8();
        return;
    }
    target.assignN(value.data(), int32_t(value.size()));
}

// Decimal digits after a ':' of an authority, an optional leading '-'. Digits wrap as a
// 32-bit number would.
int32_t parsePort(const std::string& text, size_t at)
{
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    // Unsigned arithmetic makes the wrap well defined, where a signed overflow would not be. With
    // no digits after the ':' the port is 0.
    uint32_t value = 0;
    while (at < text.size() && isDigit(text[at])) value = value * 10u + uint32_t(text[at++] - '0');
    // The sign is applied modulo 2^32 as well: "-1" gives 0 - 1 = 4294967295, which becomes the
    // port -1.
    return int32_t(negative ? 0u - value : value);
}

// Dotted-quad addresses of the private ranges 10/8, 172.16/12 and 192.168/16, nothing more.
bool isPrivateIpv4(const std::string& text)
{
    int parts[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= text.size() || !isDigit(text[at])) return false;
        int value = 0;
        int digits = 0;
        while (at < text.size() && isDigit(text[at])) {
            value = value * 10 + (text[at++] - '0');
            // Three digits at most keep value below 1000, so it cannot overflow before the range
            // test below.
            if (++digits > 3) return false;
        }
        if (value > 255) return false;
        parts[i] = value;
        if (i < 3) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    if (at != text.size()) return false;
    return parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] < 32) ||
           (parts[0] == 192 && parts[1] == 168);
}

// Decodes the path of a file URL: a code-page lead byte takes its trail byte along, the
// first '|' becomes ':', '\' becomes '/', %XX becomes the byte, an invalid escape ends it.
std::string decodeFilePath(const std::string& text, size_t from)
{
    std::string path;
    bool pipeSeen = false;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        // A trail byte can have the value of '\' or '|', so the pair is copied whole before those
        // characters are looked for. A lead byte without a trail byte above '?' falls through and
        // is treated as a single character.
        if (isDbcsLeadByte(uint8_t(c)) && i + 1 < text.size() && uint8_t(text[i + 1]) > '?') {
            path += c;
            path += text[++i];
        } else if (c == '|' && !pipeSeen) {
            pipeSeen = true;
            path += ':';
        } else if (c == '\\') {
            path += '/';
        } else if (c == '%') {
            // A missing digit counts as an invalid one, so "a%2" yields "a". A valid pair such as
            // "%41" gives 4 * 16 + 1 = 65, the letter 'A'.
            int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) break;
            path += char(hi * 16 + lo);
            // Skips the two digits; the loop's own step skips the '%'.
            i += 2;
        } else {
            path += c;
        }
    }
    return path;
}

// Text starting with one of these is already a URL to pathToUrlText and is returned without
// escaping. The null entry ends the scan.
const char* const kUrlTextPrefixes[] = {
    "http://", "https://", "ftp://", "file://", "mk:@MSITStore:", "Ms-its:", "mhtml:", "wmhtml:",
    "vnd.ms.wmhtml:", "etc:", "ms-help:", "hcp:", "msencdata:", nullptr,
};

}  // namespace

// ---- Url -------------------------------------------------------------------------------

Url Url::fromText(const char* text, const Url* base, bool resolve)
{
    Url url;
    url.set(text, base, resolve);
    return url;
}

void Url::clear()
{
    m_text = String8();
    m_host = String8();
    m_ftpHost = String8();
    m_path = String8();
    m_port = 80;
    m_kind = UrlKind::Local;
    m_converted = false;
}

void Url::copy(const Url& other)
{
    // Copying to itself must do nothing. Otherwise the fields are taken over as they stand,
    // without a new parse, so strings changed by a conversion stay changed in the copy.
    if (&other == this) return;
    m_text.assignString(other.m_text);
    m_host.assignString(other.m_host);
    m_ftpHost.assignString(other.m_ftpHost);
    m_path.assignString(other.m_path);
    m_port = other.m_port;
    m_kind = other.m_kind;
    m_converted = other.m_converted;
}

void Url::set(const char* text, const Url* base, bool resolve)
{
    // The base may be this record itself: take what is needed before clearing.
    std::string baseText = base ? textOf(base->m_text.text()) : std::string();
    UrlKind baseKind = base ? base->m_kind : UrlKind::Local;
    bool baseRooted = base ? base->isRooted() : false;
    // The text may point into this record's own strings, so it too is copied before clear()
    // releases them.
    std::string value = textOf(text);
    clear();
    if (base) {
        // normalize sets a kind just for the schemes and server paths it recognises. For other
        // text, such as a relative name, the base's kind given here remains.
        m_kind = baseKind;
        if (resolve) value = resolveRelativeUrl(baseText.c_str(), value.c_str(), baseRooted);
    }
    assign(m_text, value);
    normalize();
}

void Url::setFromPath(const char* text, bool useCodePage)
{
    // Converted before clear() for the same reason as in set: the argument may be this record's
    // own text.
    std::string value = pathToUrlText(text, useCodePage);
    clear();
    assign(m_text, value);
    normalize();
}

bool Url::isRooted() const
{
    // Kinds with a server are rooted by having a host, local text by its form. resolveRelativeUrl
    // uses the answer to decide whether the base's last segment is replaced or the base is treated
    // as a folder.
    if (m_kind != UrlKind::Local) return m_host.length() > 0;
    std::string text = textOf(m_text.text());
    return startsWithNoCase(text, "file://") || startsWithNoCase(text, "\\\\") || isDriveAt(text, 0);
}

std::string Url::localFileName() const
{
    return textOf(m_path.text());
}

void Url::normalize()
{
    // The derived fields start afresh, but m_kind does not: set may have put the base's kind
    // there.
    m_host = String8();
    m_ftpHost = String8();
    m_path = String8();
    m_port = 80;

    std::string text = textOf(m_text.text());
    if (isDriveAt(text, 0)) {
        text = "file:///" + text;
        assign(m_text, text);
    }

    bool authority = false;
    size_t schemeEnd = 0;
    if (startsWithNoCase(text, "file://")) {
        m_kind = UrlKind::Local;
        size_t start = 7;
        size_t first = text.find_first_of("/:\\|", start);
        if (first != std::string::npos && text[first] == '/') {
            start = first;
            // "file:///C|/x" names the drive path "C:/x": the slash before a drive letter
            // goes. Any other path keeps its slashes: "file:///home/a" is "/home/a" and
            // "file:////server/share" is "//server/share".
            if (isDriveAt(text, start + 1)) ++start;
        }
        assign(m_path, decodeFilePath(text, start));
    } else if (startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://")) {
        m_kind = UrlKind::Network;
        authority = true;
    } else if (startsWithNoCase(text, "kvsp://") || startsWithNoCase(text, "kvspt://") ||
               startsWithNoCase(text, "kvsps://")) {
        m_kind = UrlKind::Streaming;
        // A streaming URL that gives no port reports -1, where the other kinds report 80.
        m_port = -1;
        authority = true;
    } else if (startsWithNoCase(text, "ftp://")) {
        m_kind = UrlKind::Ftp;
        authority = true;
    } else {
        // Text without a scheme known here is its own path, with no escapes decoded.
        assign(m_path, text);
    }

    if (authority) {
        schemeEnd = text.find("//") + 2;
        // The authority runs to the next '/' or to the end of the text; in the latter case the
        // path stays empty.
        size_t slash = text.find('/', schemeEnd);
        size_t end = slash == std::string::npos ? text.size() : slash;
        // The host begins past any user information ("user:password@"): a ':' there is no
        // port and what precedes the '@' names no host. An ftp record keeps the user in its
        // host field; its ftpHost goes without it.
        // (An '@' in a query or fragment is not one: the address ends before them.)
        size_t userEnd = schemeEnd;
        // The scan goes on after a match, so the last '@' ends the user information.
        for (size_t i = schemeEnd; i < end && text[i] != '?' && text[i] != '#'; ++i)
            if (text[i] == '@') userEnd = i + 1;
        size_t hostStart = m_kind == UrlKind::Ftp ? schemeEnd : userEnd;
        // A bracketed address ("[2001:db8::1]") is one host whatever colons it holds; only a
        // ':' after its ']' starts a port. Without the ']', or with anything but a port after
        // it, the authority names no usable host.
        size_t scanFrom = hostStart;
        // Stays npos unless a well-formed bracketed address is found; the ftp part below relies on
        // that to tell the two forms apart.
        size_t bracketEnd = std::string::npos;
        bool usable = true;
        if (userEnd < end && text[userEnd] == '[') {
            const size_t close = text.find(']', userEnd);
            // Accepts "[::1]" and "[::1]:80", but not "[::1" or "[::1]x". A ']' found past the
            // authority belongs to the path and does not count.
            if (close == std::string::npos || close >= end || (close + 1 < end && text[close + 1] != ':'))
                usable = false;
            else
                scanFrom = bracketEnd = close + 1;
        }
        // The path is kept even when the authority is unusable. The host then stays empty, which
        // makes loadTargetOf answer Nowhere for these kinds.
        if (slash != std::string::npos) m_path.assignN(text.data() + slash, int32_t(text.size() - slash));
        if (usable) {
            size_t hostEnd = end;
            for (size_t i = scanFrom; i < end; ++i) {
                if (text[i] == ':') {
                    m_port = parsePort(text, i + 1);
                    hostEnd = i;
                }
            }
            m_host.assignN(text.data() + hostStart, int32_t(hostEnd - hostStart));
        }
        if (m_kind == UrlKind::Ftp && usable) {
            bool atSeen = false;
            size_t ftpStart = schemeEnd;
            size_t ftpEnd = std::string::npos;
            if (bracketEnd != std::string::npos) {
                // The address itself, and the port too when no user precedes it.
                ftpStart = userEnd;
                ftpEnd = userEnd > schemeEnd ? bracketEnd : end;
            }
            // Colons before the '@' belong to the user information, and the first one after it
            // ends the host: "user:pw@h:21" gives "h". Without an '@' no colon ends it, so "h:21"
            // stays whole, as in the bracketed case above.
            for (size_t i = schemeEnd; i < end && ftpEnd == std::string::npos; ++i) {
                if (text[i] == ':') {
                    if (atSeen) ftpEnd = i;
                } else if (text[i] == '@') {
                    atSeen = true;
                    ftpStart = i + 1;
                }
            }
            if (ftpEnd == std::string::npos) ftpEnd = end;
            m_ftpHost.assignN(text.data() + ftpStart, int32_t(ftpEnd - ftpStart));
        }
    }

    // A path naming a server ("//server/share/..."): a public host makes it a remote file.
    std::string path = textOf(m_path.text());
    auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    // Two slashes and at least one more character are needed for a server name to be possible.
    if (path.size() >= 3 && isSlash(path[0]) && isSlash(path[1])) {
        size_t start = 0;
        while (start < path.size() && isSlash(path[start])) ++start;
        size_t end = start;
        bool dot = false;
        bool nonDigit = false;
        while (end < path.size() && !isSlash(path[end])) {
            char c = path[end];
            if (c == '.') dot = true;
            else if (!isDigit(c)) nonDigit = true;
            // Steps over the trail byte as well, since one with the value of '\' would otherwise
            // end the component early.
            if (isDbcsLeadByte(uint8_t(c)) && end + 1 < path.size()) ++end;
            ++end;
        }
        std::string component = path.substr(start, end - start);
        bool machineName = !dot && nonDigit;
        if (!component.empty() && !machineName && !isPrivateIpv4(component)) {
            m_kind = UrlKind::RemoteFile;
            assign(m_host, component);
            // The path loses the server but keeps the slash after it: "//a.b.c/share/x" leaves
            // host "a.b.c" and path "/share/x".
            assign(m_path, path.substr(end));
        }
    }
}

namespace {

// Replaces each of the strings by its conversion; true when one of them changed.
bool convertStrings(std::initializer_list<String8*> strings, char* (*convert)(const char*))
{
    bool changed = false;
    for (String8* s : strings) {
        // Seven-bit text reads the same in both encodings, so it needs no conversion and does not
        // count as a change.
        if (!s->text() || isSevenBitText(s->text())) continue;
        char* converted = convert(s->text());
        // A failed conversion leaves the string as it was; the remaining strings are still tried.
        if (!converted) continue;
        String8 value(converted);
        // The converter's buffer is owned here and must be released with textFree on each pass,
        // whether or not the value turns out to differ.
        textFree(converted);
        if (!value.equals(*s)) {
            s->assignString(value);
            changed = true;
        }
    }
    return changed;
}

// Fixes the code page so that the function fits the one-argument converter that convertStrings
// takes.
char* fromSystemCodePage(const char* text) { return codePageToUtf8(text, kTextSystemCodePage); }

}  // namespace

void Url::convertFromAnsi(bool mark)
{
    // The conversion stands before mark in the condition so that it runs even when mark is false.
    // The flag is set here but not reset; clear() does that.
    if (convertStrings({&m_text, &m_host, &m_path}, fromSystemCodePage) && mark) m_converted = true;
}

void Url::convertToAnsi(bool mark)
{
    if (convertStrings({&m_text, &m_host, &m_path}, utf8ToAnsi) && mark) m_converted = true;
}

// ---- Where loads go ----------------------------------------------------------------------

namespace {

// These end at the ':' whereas normalize wants the "//" too. "http:x" is therefore a network
// scheme here although its record may be Local, and loadTargetOf depends on seeing that
// difference.
const char* const kNetworkSchemes[] = {"http:", "https:", "ftp:", "kvsp:", "kvspt:", "kvsps:", nullptr};

}  // namespace

bool hasNetworkScheme(const char* text)
{
    if (!text) return false;
    for (const char* const* scheme = kNetworkSchemes; *scheme; ++scheme)
        if (vx::startsWithNoCase(text, *scheme)) return true;
    return false;
}

bool hasAuthority(const char* text)
{
    const char* sep = text ? std::strstr(text, "://") : nullptr;
    if (!sep) return false;
    // The match guarantees three characters, so sep[3] is at worst the terminator, which counts as
    // no host.
    const char first = sep[3];
    return first != 0 && first != '/' && first != '\\' && first != '?' && first != '#';
}

std::string localFilePathOf(const Url& url)
{
    if (url.kind() != UrlKind::Local) return std::string();
    const std::string text = textOf(url.text().text());
    // A "file:" URL names its path; any other scheme (an unknown one, a drive letter, a
    // network scheme without its "//") names no file, and neither does a relative path:
    // it would be read from whatever the current folder is.
    const bool fileUrl = startsWithNoCase(text, "file:");
    // A ':' before the first '/' marks a scheme or a drive. In "/a:b" the slash comes first, so
    // the colon is part of a file name and the path is accepted.
    if (!fileUrl && text.find(':') != std::string::npos) {
        const size_t colon = text.find(':');
        const size_t slash = text.find('/');
        if (slash == std::string::npos || colon < slash) return std::string();
    }
    if (fileUrl && !startsWithNoCase(text, "file://")) return std::string();
    std::string path = textOf(url.path().text());
    if (path.empty() || path[0] != '/') return std::string();
    return path;
}

UrlTarget loadTargetOf(const Url& url)
{
    // A network scheme is followed by "//" and a host, whatever the record made of the rest
    // ("http:////host/x" parses as a remote file of that host).
    const char* text = url.text().text();
    // Must come before the switch, because the kind alone would let such text through as a remote
    // file.
    if (hasNetworkScheme(text) && !hasAuthority(text)) return UrlTarget::Nowhere;
    switch (url.kind()) {
    case UrlKind::Local:
        return localFilePathOf(url).empty() ? UrlTarget::Nowhere : UrlTarget::LocalFile;
    case UrlKind::RemoteFile:
        return UrlTarget::Network;
    case UrlKind::Network:
    case UrlKind::Ftp:
    case UrlKind::Streaming:
        break;
    }
    return url.hostField().length() > 0 ? UrlTarget::Network : UrlTarget::Nowhere;
}

std::string fileUrlOfPath(const std::string& absolutePath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : absolutePath) {
        // Unsigned, so that the comparison with 0x80 and the shift below work on values from 0 to
        // 255; a plain char may be negative.
        const uint8_t c = uint8_t(ch);
        // Letters, digits, the unreserved marks and '/' stay, as do the bytes of UTF-8
        // sequences (movies read URLs as UTF-8 text); everything else is escaped.
        if (isAsciiLetter(ch) || isDigit(ch) || ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~' ||
            c >= 0x80) {
            out += ch;
        } else {
            out += '%';
            // High half first: a space, 0x20, becomes "%20" and ':', 0x3A, becomes "%3A".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string rootMovieUrl(const std::string& location)
{
    if (location.empty() || hasNetworkScheme(location.c_str())) return location;
    std::string path = location;
    std::string query;
    if (startsWithNoCase(location, "file://")) {
        // A file: URL's query stays its query (the movie's variables), no part of the path.
        const size_t mark = location.find('?');
        if (mark != std::string::npos) query = location.substr(mark);
        if (!localPathFromUrl(location.substr(0, mark).c_str(), path)) return location;
    }
    const std::string absolute = platform::absolutePath(path.c_str());
    // When no absolute path can be had, the location is handed back as it was given.
    return absolute.empty() ? location : fileUrlOfPath(absolute) + query;
}

// ---- Free functions --------------------------------------------------------------------

bool isBlockedScheme(const char* text, bool remoteRequester)
{
    if (!text) return false;
    static const char* const kAlways[] = {"shell:", "local:", "vshelp:", nullptr};
    static const char* const kRemote[] = {"its:", "ms-its:", "ms-itss:", "mk:", "ms-help:", nullptr};
    for (const char* const* s = kAlways; *s; ++s)
        if (vx::startsWithNoCase(text, *s)) return true;
    if (remoteRequester)
        for (const char* const* s = kRemote; *s; ++s)
            if (vx::startsWithNoCase(text, *s)) return true;
    return false;
}

std::string resolveRelativeUrl(const char* baseText, const char* relativeText, bool rooted)
{
    std::string relative = textOf(relativeText);
    if (relative.size() >= 2 && relative[0] == '\\' && relative[1] == '\\') return relative;
    size_t stop = relative.find_first_of("/?");
    size_t colon = relative.find(':');
    // A colon after the first '/' or '?' is no scheme: "a?x=b:c" and "a/b:c" stay relative.
    if (colon != std::string::npos && (stop == std::string::npos || colon < stop)) return relative;

    std::string base = textOf(baseText);
    size_t root = 0;
    size_t slashes = base.find("//");
    if (slashes != std::string::npos) {
        size_t slash = base.find('/', slashes + 2);
        if (slash == std::string::npos) {
            base += '/';
            slash = base.size() - 1;
        }
        root = slash + 1;
    }

    if (!relative.empty() && relative[0] == '/') {
        base.resize(root);
        // The base already ends in the root slash, so the relative text gives up its own. With
        // root 0 the base is now empty and the slash has to stay.
        base += root == 0 ? relative : relative.substr(1);
        return base;
    }

    // The query goes before segments are cut, since a '/' inside it would be taken for a path
    // separator.
    size_t query = base.find('?');
    if (query != std::string::npos) base.resize(query);
    if (root > base.size()) root = base.size();

    if (rooted) {
        auto cutLastSegment = [&]() {
            size_t last = base.rfind('/');
            size_t keep = (last == std::string::npos || last + 1 < root) ? root : last + 1;
            base.resize(keep);
        };
        cutLastSegment();
        while (relative.compare(0, 3, "../") == 0) {
            relative.erase(0, 3);
            if (base.size() > root && base.back() == '/') base.pop_back();
            cutLastSegment();
        }
    } else if (!base.empty() && !relative.empty() && base.back() != '/' && relative.back() != '/') {
        // A base that is not rooted keeps its last segment and is used as a folder: "dir" and "a"
        // give "dir/a".
        base += '/';
    }
    base += relative;
    return base;
}

std::string pathToUrlText(const char* textIn, bool useCodePage)
{
    std::string text = textOf(textIn);
    for (const char* const* prefix = kUrlTextPrefixes; *prefix; ++prefix)
        if (startsWithNoCase(text, *prefix)) return text;

    bool drivePath = text.find(':') != std::string::npos || (!text.empty() && text[0] == '\\');
    bool absolutePath = !text.empty() && text[0] == '/';
    if (!drivePath && !absolutePath) return "file://" + text;

    // "file:///C|/..." for drive paths; "file://" + "/home/..." for this system's paths.
    std::string out = drivePath ? "file:///" : "file://";
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') i = 1;
    static const char kHex[] = "0123456789ABCDEF";
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        if (!useCodePage && c >= 0xC0) {
            // The sequence is copied unescaped; the inner bound stops at the end of the text if
            // the sequence is cut short.
            size_t n = size_t(utf8SequenceLength(c));
            for (size_t k = 0; k < n && i < text.size(); ++k) out += text[i++];
            continue;
        }
        // Keeps a trail byte that looks like '\' or ':' from being rewritten, the counterpart of
        // the test in decodeFilePath.
        if (useCodePage && isDbcsLeadByte(c) && i + 1 < text.size() && uint8_t(text[i + 1]) > '?') {
            out += text[i++];
            out += text[i++];
            continue;
        }
        if (c == ':') out += '|';
        else if (c == '\\' || c == '/') out += '/';
        else if (c == '.' || isDigit(char(c)) || isAsciiLetter(char(c)) || c >= 0x80) out += char(c);
        else {
            // '%' and '?' are escaped as well, to "%25" and "%3F", so a file name containing them
            // is not read as an escape or a query.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        ++i;
    }
    return out;
}

bool localPathFromUrl(const char* textIn, std::string& out)
{
    out.clear();
    if (!textIn || !*textIn) return false;
    std::string text = textIn;
    // Runs before the prefix test, so "file:\\" is recognised too. An escaped backslash is decoded
    // later and therefore stays a backslash.
    for (char& c : text)
        if (c == '\\') c = '/';
    if (startsWithNoCase(text, "file://")) {
        text.erase(0, 7);
        size_t slash = text.find('/');
        // Once the prefix is gone, a host before the first '/' goes too, unless a drive mark comes
        // earlier: "localhost/a" becomes "/a", while "C|/x" is left alone.
        size_t mark = text.find_first_of(":|");
        if (slash != std::string::npos && (slash == 0 || mark == std::string::npos || slash < mark))
            text.erase(0, slash);
        // "/C|/x" is the drive path "C:/x"; "/home/x" keeps its root.
        if (text.size() >= 3 && text[0] == '/' && isDriveAt(text, 1)) text.erase(0, 1);
        if (isDriveAt(text, 0)) text[1] = ':';
        std::string decoded;
        for (size_t i = 0; i < text.size(); ++i) {
            // Unlike decodeFilePath, an invalid or incomplete escape is copied as it stands and
            // does not end the path.
            if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                decoded += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
            } else {
                decoded += text[i];
            }
        }
        text = decoded;
    }
    // The length test keeps the root "/" itself; one trailing slash is removed, not a run of them.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    out = text;
    return true;
}

void urlDomain(const UrlSchemeList& schemes, std::string& text, bool exact)
{
    size_t start = std::string::npos;
    for (const char* const* prefix = schemes.schemes; *prefix; ++prefix) {
        if (startsWithNoCase(text, *prefix)) {
            start = std::strlen(*prefix);
            break;
        }
    }
    if (start == std::string::npos && startsWithNoCase(text, "xmlsocket://")) start = 12;
    if (start == std::string::npos) {
        Url url = Url::fromText(text.c_str());
        if (url.kind() != UrlKind::RemoteFile) return;
        text = "http://" + textOf(url.hostField().text()) + "/";
        start = 7;
    }

    std::string host = text.substr(start);
    size_t slash = host.find('/');
    if (slash != std::string::npos) host.resize(slash);
    // User information names no host: "user:pw@a.b.c" is in the domain of a.b.c.
    // (An '@' in a query or fragment is not one: the address ends before them.)
    size_t user = host.rfind('@', host.find_first_of("?#"));
    if (user != std::string::npos) host.erase(0, user + 1);
    // A bracketed address is a numeric host, kept whole with its brackets; a port after it
    // goes. A damaged one (no ']', or junk after it) stays as it is: it names no host a load
    // could reach, and it is never taken for the domain of another text.
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close != std::string::npos) {
            bool port = close + 1 < host.size() && host[close + 1] == ':';
            for (size_t i = close + 2; port && i < host.size(); ++i)
                if (!isDigit(host[i])) port = false;
            if (close + 1 == host.size() || port) host.resize(close + 1);
        }
        text = host;
        return;
    }
    // What follows the last ':' is dropped if it is all digits or empty: "a.com:80" and "a.com:"
    // both give "a.com".
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        bool digits = true;
        for (size_t i = colon + 1; i < host.size(); ++i)
            if (!isDigit(host[i])) digits = false;
        if (digits) host.resize(colon);
    }
    // "a.com." and "a.com" name the same host, so the final dot must not make them differ or add
    // to the count below.
    if (!host.empty() && host.back() == '.') host.pop_back();

    int dots = 0;
    size_t leftmost = std::string::npos;
    bool letter = false;
    bool escaped = false;
    // Walking from the end leaves leftmost at the first dot of the host.
    for (size_t i = host.size(); i-- > 0;) {
        char c = host[i];
        if (c == '.') {
            ++dots;
            leftmost = i;
        } else if (isAsciiLetter(c)) {
            letter = true;
        } else if (c == '%') {
            escaped = true;
        }
    }
    if (dots >= 2 && letter && !escaped && !exact) host.erase(0, leftmost + 1);
    text = host;
}

bool sameDomain(const UrlSchemeList& schemes, const char* a, const char* b, bool exact)
{
    if (!a || !b) return false;
    // urlDomain rewrites its argument, so it works on copies. Text it leaves untouched is compared
    // whole.
    std::string da = a, db = b;
    urlDomain(schemes, da, exact);
    urlDomain(schemes, db, exact);
    return da.size() == db.size() && equalsNoCase(da.c_str(), db.c_str());
}

bool hasParentSegments(const char* text, bool strict)
{
    if (!text || !*text) return false;
    // Counts the named segments that a ".." could still take back.
    int32_t depth = 0;
    const char* p = text;
    while (true) {
        // One segment: count its dots and whether anything else occurs.
        int32_t dots = 0;
        bool other = false;
        bool atEnd = false;
        while (true) {
            char c = *p;
            if (c == 0 || (strict && c == '?')) {
                atEnd = true;
                break;
            }
            if (c == '/' || c == '\\') {
                ++p;
                break;
            }
            // An escaped separator takes three characters and ends the segment just as a plain one
            // does.
            if (c == '%' && p[1] && p[2] && (escapeAt(p, '2', 'f') || escapeAt(p, '5', 'c'))) {
                p += 3;
                break;
            }
            if (c == '.') {
                ++dots;
                ++p;
            } else if (c == '%' && p[1] && p[2] && escapeAt(p, '2', 'e')) {
                ++dots;
                p += 3;
            } else {
                other = true;
                ++p;
            }
        }
        // Three or more dots are an ordinary name. An empty segment or a single dot changes
        // nothing.
        if (other || dots >= 3) {
            ++depth;
        } else if (dots == 2) {
            // Outside strict mode a ".." needs two named segments before it: "a/b/../c" goes 1, 2,
            // 1, 2 and passes, while "a/../c" is reported.
            if (strict || depth < 2) return true;
            --depth;
        }
        // Tested after the segment has been judged, so a final ".." without a separator still
        // counts.
        if (atEnd) return false;
    }
}

bool collapseParentSegments(const char* textIn, std::string& out)
{
    out.clear();
    std::string text = textOf(textIn);
    size_t mark = text.find("://");
    if (mark == std::string::npos) return false;
    std::string prefix = text.substr(0, mark + 3);
    std::string rest = text.substr(mark + 3);

    // The last segment allowed takes the whole remaining text unsplit, so ".." parts inside it are
    // not collapsed.
    constexpr size_t kMaxSegments = 99;
    std::vector<std::string> segments;
    size_t at = 0;
    while (at <= rest.size()) {
        // Searching from at + 1 leaves each later segment with its leading '/'. "h/a/../b" splits
        // into "h", "/a", "/..", "/b", and joining what is kept gives "h/b".
        size_t next = rest.find('/', at + 1);
        if (segments.size() + 1 == kMaxSegments || next == std::string::npos) next = rest.size();
        segments.push_back(rest.substr(at, next - at));
        at = next;
        if (at == rest.size()) break;
    }

    // Compares the unescaped form, so "%2e." and "%2E%2e" count as "..", while "..." or "..?x"
    // does not.
    auto isParent = [](const std::string& segment) {
        std::string body = segment;
        if (!body.empty() && body[0] == '/') body.erase(0, 1);
        std::string dots = unescapeDotsAndSlashes(body.c_str());
        return dots == ".." && body.find('/') == std::string::npos &&
               body.find_first_not_of(".%2eE") == std::string::npos;
    };
    std::vector<std::string> kept;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Segment 0 is the authority and is kept whatever it contains.
        if (i > 0 && isParent(segments[i])) {
            if (kept.size() <= 1) return false;  // would remove the authority
            kept.pop_back();
            continue;
        }
        kept.push_back(segments[i]);
    }
    out = prefix;
    for (const std::string& segment : kept) out += segment;
    return true;
}

std::string unescapeDotsAndSlashes(const char* textIn)
{
    std::string out;
    if (!textIn) return out;
    for (const char* p = textIn; *p; ++p) {
        // The text is decoded in one pass and the output is not read again, so "%252e" stays as it
        // is. The test of p[2] keeps a "%2" at the end from being read past the terminator.
        if (p[0] == '%' && p[1] == '2' && p[2] && (lowerAscii(p[2]) == 'e' || lowerAscii(p[2]) == 'f')) {
            out += lowerAscii(p[2]) == 'e' ? '.' : '/';
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace vx
