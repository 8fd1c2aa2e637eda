// URLs come from movies, servers (redirects) and the command line: parsing, resolving,
// the domain rule and the segment checks must accept any text without reading outside it.
#include "net/Url.h"
#include "runtime/CString.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line is the base, the rest the text to resolve against it.
    std::string input(reinterpret_cast<const char*>(data), size);
    for (char& c : input)
        if (c == 0) c = ' ';
    size_t newline = input.find('\n');
    std::string base = newline == std::string::npos ? input : input.substr(0, newline);
    std::string text = newline == std::string::npos ? input : input.substr(newline + 1);

    vx::Url baseUrl = vx::Url::fromText(base.c_str());
    vx::Url url;
    url.set(text.c_str(), &baseUrl, true);
    vx::Url fromPath;
    fromPath.setFromPath(text.c_str(), false);
    fromPath.setFromPath(text.c_str(), true);
    url.convertToAnsi(true);
    url.convertFromAnsi(true);

    vx::UrlSchemeList schemes;
    std::string domain = text;
    vx::urlDomain(schemes, domain, false);
    (void)vx::sameDomain(schemes, base.c_str(), text.c_str(), true);
    (void)vx::hasParentSegments(text.c_str(), true);
    (void)vx::hasParentSegments(text.c_str(), false);
    std::string out;
    (void)vx::collapseParentSegments(text.c_str(), out);
    (void)vx::localPathFromUrl(text.c_str(), out);
    (void)vx::unescapeDotsAndSlashes(text.c_str());
    (void)vx::isBlockedScheme(text.c_str(), true);

    // Where a load of the text goes: a local file only for a file: URL or an absolute
    // path, the network only with a host right after a network scheme's "//".
    const vx::Url target = vx::Url::fromText(text.c_str());
    const std::string local = vx::localFilePathOf(target);
    switch (vx::loadTargetOf(target)) {
    case vx::UrlTarget::LocalFile:
        if (local.empty() || local[0] != '/') __builtin_trap();
        if (text.compare(0, 1, "/") != 0 && !vx::startsWithNoCase(text.c_str(), "file://")) __builtin_trap();
        break;
    case vx::UrlTarget::Network:
        if (vx::hasNetworkScheme(text.c_str()) && !vx::hasAuthority(text.c_str())) __builtin_trap();
        break;
    case vx::UrlTarget::Nowhere:
        if (!local.empty()) __builtin_trap();
        break;
    }
    // A root movie's file URL names the very path it was made of (an absolute path in the
    // form the file layer gives: no empty segments; one whose first name begins with a
    // backslash reads as a server path, as "\\server" does).
    const std::string path = "/" + text;
    if (path.find("//") == std::string::npos && path.compare(0, 2, "/\\") != 0) {
        const vx::Url file = vx::Url::fromText(vx::fileUrlOfPath(path).c_str());
        if (!file.path().text() || path != file.path().text()) __builtin_trap();
    }
    return 0;
}
