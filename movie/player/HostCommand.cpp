/*
 * Recognises a host command in a URL and turns it into a HostCommand value, carrying nothing out
 * itself. The text after the prefix becomes the name, the argument is kept as text and also read
 * as a boolean whatever the command, and a table then gives the kind. The check of program names
 * stands apart: parse does not call it, so a result of kind Exec says nothing about whether its
 * argument passes.
 */
#include "movie/player/HostCommand.h"

#include "runtime/CString.h"

#include <cstdlib>

namespace vx {

bool HostCommand::parseBooleanArgument(const char* argument)
{
    if (!argument)
        return false;
    // A decimal number (with fraction and exponent) after blanks, whatever follows it: its
    // digits alone are read, so that "0x10" is the number 0 and "1,5" the number 1.
    const char* p = argument;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    std::string number;
    if (*p == '+' || *p == '-')
        number += *p++;
    const auto digits = [&] {
        while (*p >= '0' && *p <= '9')
            number += *p++;
    };
    digits();
    if (*p == '.') {
        number += *p++;
        digits();
    }
    // Without a digit, as in "true", "-" or ".", the argument is no number and is left to the
    // words below.
    if (number.find_first_of("0123456789") != std::string::npos) {
        if (*p == 'e' || *p == 'E') {
            const char* exponent = p + 1;
            if (*exponent == '+' || *exponent == '-')
                ++exponent;
            // The exponent counts only when a digit follows it: "2e-1x" is read as 2e-1 and gives
            // true, while "0e" stays 0 and gives false.
            if (*exponent >= '0' && *exponent <= '9') {
                number += 'e';
                number.append(p + 1, exponent);
                p = exponent;
                digits();
            }
        }
        return std::strtod(number.c_str(), nullptr) != 0;
    }
    // The comparison starts at the argument's first character, so blanks skipped for a number are
    // not skipped here.
    return equalsNoCase(argument, "true") || equalsNoCase(argument, "yes");
}

bool HostCommand::isProgramName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<HostCommand> HostCommand::parse(const char* url, const char* argument)
{
    const char* name = url ? startsWithNoCase(url, "QXCommand:") : nullptr;
    if (!name)
        return std::nullopt;
    static const struct {
        const char* name;
        Kind kind;
    } kCommands[] = {{"quit", Kind::Quit},       {"fullscreen", Kind::FullScreen}, {"allowscale", Kind::AllowScale},
                     {"exec", Kind::Exec},       {"showmenu", Kind::ShowMenu},     {"trapallkeys", Kind::TrapAllKeys}};
    HostCommand c;
    c.name = name;
    c.argument = argument ? argument : "";
    c.flag = parseBooleanArgument(c.argument.c_str());
    // A name not in the table keeps Kind::Unknown but is still returned, which lets the caller
    // tell an unknown command from an ordinary URL.
    for (const auto& k : kCommands)
        if (equalsNoCase(name, k.name))
            c.kind = k.kind;
    return c;
}

}  // namespace vx
