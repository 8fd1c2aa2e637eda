/*
 * Checks the header text scripts supply, carries it as one joined string and builds the lines a
 * request sends. joinRequestHeaders and splitRequestHeaders undo each other and apply the same
 * checks, so unsafe text is refused at either end. networkBodyHeaderLines copies the content type
 * and fields as they are, so they must have passed those checks before.
 */
#include "net/RequestHeaders.h"

#include "runtime/CString.h"

namespace vx {

bool isSafeHeaderName(const std::string& name)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    return true;
}

bool isSafeHeaderValue(const std::string& value)
{
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, pass instead
    // of comparing as negative. An empty value passes too.
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

bool joinRequestHeaders(const std::string& contentType, const std::vector<HeaderField>& fields,
                        std::string& joined)
{
    if (!isSafeHeaderValue(contentType)) return false;
    std::string out = contentType;
    for (const HeaderField& field : fields) {
        if (!isSafeHeaderName(field.first) || !isSafeHeaderValue(field.second)) return false;
        out += "\r\n";
        out += field.first;
        out += ": ";
        out += field.second;
    }
    // Assigned only after every part has passed: "text/xml" with the field X-A of value 1 becomes
    // "text/xml\r\nX-A: 1".
    joined = std::move(out);
    return true;
}

bool splitRequestHeaders(const std::string& joined, std::string& contentType, std::vector<HeaderField>& fields)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = joined.find("\r\n", start);
        lines.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    // The loop adds a line before it can stop, so lines[0] exists even for empty input. A final
    // "\r\n" leaves an empty last line, which is refused below for lack of ": ".
    if (!isSafeHeaderValue(lines[0])) return false;
    std::vector<HeaderField> parsed;
    for (size_t i = 1; i < lines.size(); i++) {
        // A name cannot hold a colon, so the first ": " is the boundary: "X-A: b: c" gives X-A and
        // "b: c".
        size_t colon = lines[i].find(": ");
        if (colon == std::string::npos) return false;
        HeaderField field(lines[i].substr(0, colon), lines[i].substr(colon + 2));
        if (!isSafeHeaderName(field.first) || !isSafeHeaderValue(field.second)) return false;
        parsed.push_back(std::move(field));
    }
    contentType = lines[0];
    fields = std::move(parsed);
    return true;
}

namespace {
bool endsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && equalsNoCase(text.c_str() + text.size() - n, suffix);
}
}  // namespace

std::vector<std::string> networkRequestHeaderLines(const RequestHeaderInput& input)
{
    std::vector<std::string> lines;
    const char* url = input.url.c_str();
    // A URL that could break the header lines (it fails the transfer anyway) is not sent.
    if ((startsWith(url, "http://") || startsWith(url, "https://")) && isSafeHeaderValue(input.url))
        lines.push_back("Referer: " + input.url);
    lines.push_back(std::string(kPlayerVersionHeader) + ": " + kPlayerVersionValue);
    // The ending is tested on the whole URL, so a query after ".jpg" means no match.
    if (input.url.size() > 4 && (endsWithNoCase(input.url, ".jpg") || endsWithNoCase(input.url, ".jpeg")))
        lines.push_back("Cache-Control: no-transform");
    for (std::string& line : networkBodyHeaderLines(input)) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> networkBodyHeaderLines(const RequestHeaderInput& input)
{
    std::vector<std::string> lines;
    if (!input.hasBody) return lines;
    if (!input.contentType.empty()) {
        lines.push_back("Content-Type: " + input.contentType);
        // The custom fields go out only in this branch, beside a content type of the script's own.
        for (const HeaderField& field : input.fields) lines.push_back(field.first + ": " + field.second);
    } else if (input.remotingCall) {
        lines.push_back("Content-Type: application/x-zde");
    } else {
        lines.push_back("Content-Type: application/x-www-form-urlencoded");
    }
    return lines;
}

}  // namespace vx
