// The body of a POST for a browser window comes from a movie's variables: the page that
// posts it must take any text, and no byte of the address or the body may end up as markup
// or break the page's lines.
#include "shell/BrowserPost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line is the address, the rest the body.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view url = newline == std::string_view::npos ? input : input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const std::string page = vx::browserPostPage(url, body);
    if (page.empty())
        return 0;
    // The page is its own markup with quoted texts in three places: the form's address and
    // each field's name and value. A quoted text holds no quote, no '<', '>' or line end.
    size_t at = 0;
    auto expect = [&](std::string_view text) {
        if (page.compare(at, text.size(), text) != 0)
            std::abort();
        at += text.size();
    };
    auto quoted = [&] {
        const size_t close = page.find('"', at);
        if (close == std::string::npos || page.find_first_of("<>\n\r", at) < close)
            std::abort();
        at = close;
    };
    expect("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sending</title></head>\n"
           "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" accept-charset=\"utf-8\" action=\"");
    quoted();
    expect("\">\n");
    while (page.compare(at, 6, "<input") == 0 && page.compare(at, 19, "<input type=\"hidden") == 0) {
        expect("<input type=\"hidden\" name=\"");
        quoted();
        expect("\" value=\"");
        quoted();
        expect("\">\n");
    }
    expect("<noscript><input type=\"submit\" value=\"Send\"></noscript>\n</form></body></html>\n");
    if (at != page.size())
        std::abort();
    return 0;
}
