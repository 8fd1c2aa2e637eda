// URLs come from movies, servers (redirects) and the command line: parsing, resolving,
// the domain rule and the segment checks must accept any text without reading outside it.
#include "net/Url.h"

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
    return 0;
}
