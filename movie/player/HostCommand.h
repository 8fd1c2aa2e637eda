#pragma once
// Host commands: URLs "QXCommand:NAME" a movie sends to its standalone host, with the
// get-URL target as the argument. Names and the prefix are compared without regard to
// the case of the letters A to Z; such a URL is never loaded, known or not.

#include <optional>
#include <string>

namespace vx {

struct HostCommand {
    enum class Kind { Unknown, Quit, FullScreen, AllowScale, Exec, ShowMenu, TrapAllKeys };
    Kind kind = Kind::Unknown;
    std::string name;       // as written after the prefix
    std::string argument;
    bool flag = false;      // the argument read as a boolean

    // Whether only a movie of this machine may send it: starting a program, and taking the
    // screen or the player's own keys (Esc, Ctrl+Q) from the user.
    bool needsLocalSender() const
    {
        return kind == Kind::Exec || kind == Kind::FullScreen || kind == Kind::TrapAllKeys;
    }

    // Nothing when the URL does not begin with the prefix.
    static std::optional<HostCommand> parse(const char* url, const char* argument);
    // A number other than 0 (a decimal number after blanks, whatever follows it), else
    // "true" or "yes" in any case.
    static bool parseBooleanArgument(const char* argument);
    // The program names "exec" starts: letters A to Z in either case, digits, '.' and '_'
    // only, not empty, and never "." or ".." (which name folders, not programs).
    static bool isProgramName(const std::string& name);
};

}  // namespace vx
