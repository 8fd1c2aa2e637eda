#pragma once

// The header lines a network load sends, and the checks on what scripts give for them.
// Scripts name a content type and custom header fields; a name or value that carries a
// line break could add header lines of its own choosing or split the request, so such
// text is refused wherever it enters.

#include <string>
#include <utility>
#include <vector>

namespace vx {

using HeaderField = std::pair<std::string, std::string>;  // name, value

// A field name: a non-empty run of visible ASCII characters other than ':' (no spaces,
// controls, CR, LF or NUL).
bool isSafeHeaderName(const std::string& name);
// A field value or content type: no CR, LF or NUL (and no other control but tab).
bool isSafeHeaderValue(const std::string& value);

// The joined form load requests carry in their content type: the content type, then for
// every custom field "\r\n", the name, ": " and the value. False (and nothing written)
// when any part is unsafe.
bool joinRequestHeaders(const std::string& contentType, const std::vector<HeaderField>& fields,
                        std::string& joined);
// Takes the joined form apart again. False when it is not exactly that form with safe
// parts (a stray CR or LF, a line without ": ", an unsafe name).
bool splitRequestHeaders(const std::string& joined, std::string& contentType, std::vector<HeaderField>& fields);

// What the request sends besides its body, in order, as "Name: value" lines:
// "Referer" for http and https URLs, "x-vexil-version", "Cache-Control: no-transform" for
// URLs ending in ".jpg" or ".jpeg" (any case), and with a body the lines of
// networkBodyHeaderLines.
struct RequestHeaderInput {
    std::string url;
    bool hasBody = false;
    bool remotingCall = false;
    std::string contentType;          // the script's; empty for none
    std::vector<HeaderField> fields;  // the script's custom fields (sent only with a body)
};
std::vector<std::string> networkRequestHeaderLines(const RequestHeaderInput& input);
// The lines that go only with a body: its content type (the script's, else
// "application/x-zde" for a remoting call, else form data) followed by the custom fields;
// none without a body.
std::vector<std::string> networkBodyHeaderLines(const RequestHeaderInput& input);

inline constexpr const char* kPlayerVersionHeader = "x-vexil-version";
inline constexpr const char* kPlayerVersionValue = "8,0,22,0";
inline constexpr const char* kUserAgent = "Brontella Vexil";

}  // namespace vx
