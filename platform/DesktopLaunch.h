#pragma once
// Handing things to the rest of the desktop: a URL to the user's web browser (or to the
// program the desktop registers for a mail, news or telnet URL), and a program started
// from a fixed folder. Both start their program with an argument vector, never a shell.

#include <optional>
#include <string>

namespace vx {

// The scheme whose registered handler opens the URL: "mailto", "news" or "telnet" (in
// lower case) for those URLs, "http" (the web browser) for every other one. Nothing for a
// URL that is empty, holds a control character or does not begin with a scheme and ':',
// which no handler is given.
std::optional<std::string> urlHandlerScheme(const std::string& url);

// Opens the URL with the desktop's handler for urlHandlerScheme; false when the URL is
// refused, no handler is registered or it could not be started.
bool openUrlInBrowser(const std::string& url);

// Writes a page into a new file that only the user may read or write, in the user's
// runtime folder (the cache folder without one); its path, or empty when it could not be
// written. The folder is emptied when the user's session ends.
std::string writePrivatePage(const std::string& html);

// Opens the page with the web browser from such a file; false when it could not be
// written or the browser could not be started.
bool openPageInBrowser(const std::string& html);

// The folder of the running executable (no trailing '/'); empty when unknown.
std::string executableFolder();

// Starts folder/name with the folder as its working folder, no arguments and the
// player's environment; false when it could not be started. The caller checks the name.
bool startProgramInFolder(const std::string& folder, const std::string& name);

}  // namespace vx
