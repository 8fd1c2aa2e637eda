#pragma once

// The desktop's file associations for the player: which program opens movies (.qvm,
// .zqk, content starting "MVQ" or "CVQ") and videos (.kvd, content starting "KVD").
// Written into the user's XDG folders at every start of the player (not of a projector):
//   - two desktop entries in <data>/applications whose open command runs this executable
//     with the file; the command is rewritten at every start, an icon the user chose is
//     kept;
//   - a shared-mime-info package in <data>/mime/packages, written only when missing
//     (the mime database is then updated);
//   - defaults in <config>/mimeapps.list, added only for types that have no default yet.
// Files are replaced only when their content changes, and atomically.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

struct AssociationFolders {
    std::string dataHome;    // $XDG_DATA_HOME, else $HOME/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME, else $HOME/.config
    static AssociationFolders fromEnvironment();
};

struct AssociationResult {
    bool ok = false;              // everything that had to be written was written
    bool mimePackageWritten = false;
};

// Writes the associations for the executable at executablePath. An executable path that
// cannot be written into a desktop entry's command (control characters) writes nothing.
// When updateMimeDatabase is set and the mime package was new, the desktop's mime
// database tool is run on <data>/mime (as a program with arguments, never a shell).
AssociationResult writeFileAssociations(const std::string& executablePath, const AssociationFolders& folders,
                                        bool updateMimeDatabase = true);

// The Exec value that runs the executable with one file: the path quoted and escaped by
// the desktop-entry rules, then " %f". Empty when the path holds control characters.
std::string desktopEntryExec(const std::string& executablePath);

// The value of a key in the [Desktop Entry] group of a desktop entry's text; "" when
// missing.
std::string desktopEntryValue(const std::string& text, const std::string& key);

// A mimeapps.list text with "type=entry" added to [Default Applications] for each wanted
// type that has no default yet (the group is made when missing). Everything else stays
// as it was, line for line; a text that needs nothing comes back unchanged.
std::string withDefaultApplications(std::string_view text,
                                    const std::vector<std::pair<std::string, std::string>>& wanted);

}  // namespace vx
