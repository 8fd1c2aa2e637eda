/*
 * Registers an executable as the opener of two file types by writing small text files under the
 * user's data and config folders. writeFileAssociations drives the work: it builds one command
 * string, puts it into two desktop entries, installs the type definitions if their file is absent,
 * and last merges defaults into mimeapps.list. Desktop entries and the defaults list are compared
 * with the text on disk first, so a repeated run with the same input rewrites neither. The
 * functions that build or search text touch no files; reading and writing stay in the helpers
 * around them.
 */
#include "platform/Associations.h"

#include "platform/SettingsStore.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace vx {

namespace {

constexpr const char* MovieEntry = "brontellavexil.desktop";
constexpr const char* VideoEntry = "vexilvideo.desktop";
// Both type names are repeated as literals in MimePackageText, so a change here has to be made
// there too.
constexpr const char* MovieType = "application/x-qvm";
constexpr const char* VideoType = "video/x-kvd";
constexpr const char* MimePackage = "brontellavexil.xml";

// This text reaches the disk only where no package file exists, so an edit here does not update a
// copy that is already installed.
const char* const MimePackageText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-qvm\">\n"
    "    <comment>Vexil movie</comment>\n"
    "    <icon name=\"brontellavexil-movie\"/>\n"
    "    <magic priority=\"50\">\n"
    "      <match type=\"string\" offset=\"0\" value=\"MVQ\"/>\n"
    "      <match type=\"string\" offset=\"0\" value=\"CVQ\"/>\n"
    "    </magic>\n"
    "    <glob pattern=\"*.qvm\"/>\n"
    "    <glob pattern=\"*.zqk\"/>\n"
    "  </mime-type>\n"
    "  <mime-type type=\"video/x-kvd\">\n"
    "    <comment>Vexil video</comment>\n"
    "    <icon name=\"vexilvideo-video\"/>\n"
    "    <magic priority=\"50\">\n"
    "      <match type=\"string\" offset=\"0\" value=\"KVD\"/>\n"
    "    </magic>\n"
    "    <glob pattern=\"*.kvd\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// The variable counts only when it holds an absolute path. Otherwise HOME is used, and with HOME
// unset or empty the result is relative to the working directory, as in "./.local/share".
std::string homeBased(const char* variable, const char* fallback)
{
    const char* v = std::getenv(variable);
    if (v && v[0] == '/')
        return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + fallback;
}

// The value of key in the [Desktop Entry] group of a desktop entry's text, or "".
std::string desktopEntryValueImpl(const std::string& text, const std::string& key)
{
    bool inMain = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            // Any other header switches the group off, so the same key in a later action group is
            // not picked up.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        // The '=' is part of the comparison, so "Icon" does not match "Icon[de]=x". For "Icon=a"
        // five characters are compared and the value starts at offset 5.
        if (inMain && line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// True means the file now holds the text, whether or not it was written. The mode matters only
// when a write happens.
bool writeIfChanged(const std::string& path, const std::string& text, unsigned mode)
{
    std::optional<std::string> old = readWholeFile(path);
    if (old && *old == text)
        return true;
    return replaceFileAtomically(path, text, mode);
}

bool writeDesktopEntry(const std::string& path, const std::string& name, const std::string& exec,
                       const std::string& mimeType, const std::string& defaultIcon)
{
    // The old entry is read before it is replaced because its icon is the one value carried over;
    // an empty "Icon=" counts as missing.
    std::optional<std::string> old = readWholeFile(path);
    std::string icon = old ? desktopEntryValueImpl(*old, "Icon") : std::string();
    if (icon.empty())
        icon = defaultIcon;
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + name + "\n"
                       "Exec=" + exec + "\n"
                       "Icon=" + icon + "\n"
                       "MimeType=" + mimeType + ";\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n";
    return writeIfChanged(path, text, 0644);
}

bool addDefaultApplications(const std::string& path, const std::vector<std::pair<std::string, std::string>>& wanted)
{
    std::optional<std::string> old = readWholeFile(path);
    std::string text = withDefaultApplications(old.value_or(std::string()), wanted);
    // A missing file is merged as empty text, but it never counts as unchanged, so it gets
    // created.
    if (old && *old == text)
        return true;
    return replaceFileAtomically(path, text, 0644);
}

// Blocks until the program ends; true only for a normal exit with status 0.
bool runProgram(const std::vector<std::string>& args)
{
    // The pointers refer to the strings in args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped and its
    // status unread.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string desktopEntryValue(const std::string& text, const std::string& key)
{
    return desktopEntryValueImpl(text, key);
}

// Works in two passes: the first notes which types are present and where the group ends, the
// second inserts the rest there. With the lines "[Default Applications]", "a=b", "" and "[X]",
// groupEnd is 2, so new entries land before the blank line.
std::string withDefaultApplications(std::string_view text, const std::vector<std::pair<std::string, std::string>>& wanted)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    // Which types have a default already, and where the group's last entry is.
    std::string group;
    // Index at which new lines are inserted; -1 means the group has not been seen.
    ptrdiff_t groupEnd = -1;
    std::vector<bool> present(wanted.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Only the view is shortened; the stored line keeps its CR and is written back with it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);  // a file written with CR LF line ends
        if (!line.empty() && line[0] == '[') {
            group = line;
            if (group == "[Default Applications]")
                groupEnd = ptrdiff_t(i) + 1;
            continue;
        }
        if (group != "[Default Applications]")
            continue;
        if (!line.empty())
            groupEnd = ptrdiff_t(i) + 1;
        for (size_t w = 0; w < wanted.size(); ++w) {
            const std::string& type = wanted[w].first;
            // The type must be followed directly by '=', so a longer type name with the same
            // beginning does not match, and an entry with nothing after '=' is not taken as a
            // default.
            if (line.size() > type.size() + 1 && line.substr(0, type.size()) == type && line[type.size()] == '=')
                present[w] = true;
        }
    }
    std::vector<std::string> added;
    for (size_t w = 0; w < wanted.size(); ++w)
        if (!present[w])
            added.push_back(wanted[w].first + "=" + wanted[w].second);
    // The input itself is returned, since joining the lines again would add a final newline that
    // it may lack.
    if (added.empty())
        return std::string(text);
    // The new group goes at the end, set off by a blank line unless the text is empty or already
    // ends with one.
    if (groupEnd < 0) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back("[Default Applications]");
        groupEnd = ptrdiff_t(lines.size());
    }
    lines.insert(lines.begin() + groupEnd, added.begin(), added.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

AssociationFolders AssociationFolders::fromEnvironment()
{
    return {homeBased("XDG_DATA_HOME", "/.local/share"), homeBased("XDG_CONFIG_HOME", "/.config")};
}

// Escapes in two layers, and their order matters: first for the quoted argument, then for the
// string value. A '$' becomes \$ and then \\$, while a single backslash ends up as four.
std::string desktopEntryExec(const std::string& executablePath)
{
    if (executablePath.empty())
        return {};
    std::string quoted = "\"";
    for (char c : executablePath) {
        // The cast keeps UTF-8 bytes, negative where char is signed, from being taken for control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
        // Inside a quoted argument these characters take a backslash...
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // ...and a percent sign is doubled so it is not a field code.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The value is a desktop-entry string too, where a backslash is itself escaped.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    // The field code stays outside the quotes, because it may not be used inside a quoted
    // argument.
    return value + " %f";
}

AssociationResult writeFileAssociations(const std::string& executablePath, const AssociationFolders& folders,
                                        bool updateMimeDatabase)
{
    AssociationResult result;
    std::string exec = desktopEntryExec(executablePath);
    // An empty folder would turn the paths below into ones at the file system root, so nothing is
    // written and ok stays false.
    if (exec.empty() || folders.dataHome.empty() || folders.configHome.empty())
        return result;
    bool ok = true;
    std::string applications = folders.dataHome + "/applications/";
    // The &= does not short-circuit, so a failed step still lets the later ones run.
    ok &= writeDesktopEntry(applications + MovieEntry, "Vexil Player", exec, MovieType, "brontellavexil-movie");
    ok &= writeDesktopEntry(applications + VideoEntry, "Vexil Video", exec, VideoType, "vexilvideo-video");

    std::string package = folders.dataHome + "/mime/packages/" + MimePackage;
    if (!readWholeFile(package)) {
        if (replaceFileAtomically(package, MimePackageText, 0644)) {
            result.mimePackageWritten = true;
            // The tool's outcome does not enter the result: ok speaks of the files, not of the
            // database.
            if (updateMimeDatabase)
                runProgram({"update-mime-database", folders.dataHome + "/mime"});
        } else {
            ok = false;
        }
    }
    ok &= addDefaultApplications(folders.configHome + "/mimeapps.list",
                                 {{MovieType, MovieEntry}, {VideoType, VideoEntry}});
    result.ok = ok;
    return result;
}

}  // namespace vx
