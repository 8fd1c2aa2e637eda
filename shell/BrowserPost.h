#pragma once
// A POST for a browser window. A browser is handed a URL and nothing else, so a request
// that sends a body goes by way of a small page holding a form with the body's variables,
// which the browser posts to the address as soon as it has loaded it.

#include <string>
#include <string_view>

namespace vx {

// The page that posts body (URL-encoded name=value pairs joined by '&') to url; empty when
// the address is no web address (http or https) and the request opens as a plain link.
std::string browserPostPage(std::string_view url, std::string_view body);

}  // namespace vx
