#include "shell/BrowserPost.h"

#include "runtime/CString.h"
#include "runtime/Numeric.h"

#include <cstdint>

namespace vx {

namespace {

// A name or value of a URL-encoded body as it reads: '+' a space, %XX the byte; a '%' not
// followed by two hex digits stays as it is.
std::string decodeFormText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Text for an attribute value between double quotes or for the page's text.
void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // Line ends and tabs as references, so the page's lines stay its own.
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
}

}  // namespace

std::string browserPostPage(std::string_view url, std::string_view body)
{
    const std::string address(url);
    if (!startsWithNoCase(address.c_str(), "http://") && !startsWithNoCase(address.c_str(), "https://"))
        return {};
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return {};
    }
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sending</title></head>\n"
        "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" accept-charset=\"utf-8\" action=\"";
    appendEscaped(page, url);
    page += "\">\n";
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            page += "<input type=\"hidden\" name=\"";
            appendEscaped(page, decodeFormText(name));
            page += "\" value=\"";
            appendEscaped(page, decodeFormText(value));
            page += "\">\n";
        }
        start = end + 1;
    }
    page += "<noscript><input type=\"submit\" value=\"Send\"></noscript>\n</form></body></html>\n";
    return page;
}

}  // namespace vx
