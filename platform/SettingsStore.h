#pragma once

// The player's per-user settings file: keys (a path of names, like
// "HKEY_CURRENT_USER\Software\Kestravoni\VexilPlayer") holding named text values. It keeps
// the recent-movie list and the device preferences.
//
// The file lives under $XDG_CONFIG_HOME and is never edited in place: every change reads
// the current file, changes it in memory and replaces the whole file at once (a temporary
// file in the same folder, synced, then renamed over it), so a player that ends or
// crashes mid-write, or two players writing at once, never leave a torn file. Two players
// that change it at the same moment may lose one of the changes, never the file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

class SettingsStore {
public:
    struct Key {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;  // in file order

        const std::string* find(std::string_view valueName) const;
        void set(std::string_view valueName, std::string_view value);
        bool erase(std::string_view valueName);
    };
    struct Document {
        std::vector<Key> keys;

        Key* findKey(std::string_view name);
        const Key* findKey(std::string_view name) const;
        Key& key(std::string_view name);  // made when missing
    };

    // The store at an explicit path (tests) or at the player's own place.
    explicit SettingsStore(std::string path);
    static std::string defaultPath();

    const std::string& path() const { return m_path; }

    // The value, or nothing when the key or the value is missing (or the file cannot be read).
    std::optional<std::string> read(std::string_view key, std::string_view valueName) const;
    // Sets one value. False when the file could not be replaced (the old file stays).
    bool write(std::string_view key, std::string_view valueName, std::string_view value);
    // Sets the value only when it is missing or empty; true when it is there afterwards.
    bool writeIfMissing(std::string_view key, std::string_view valueName, std::string_view value);
    bool remove(std::string_view key, std::string_view valueName);

    // Reads the file, lets the caller change it, and replaces the file when the caller
    // returns true. Several values change in one replacement.
    bool edit(const std::function<bool(Document&)>& change);

    Document load() const;
    bool save(const Document& document);

    // The text form: "[key]" lines, then "name=value" lines; '\\', newlines and carriage
    // returns in names and values are escaped. Lines that do not parse are skipped.
    static Document parse(std::string_view text);
    static std::string serialize(const Document& document);

private:
    std::string m_path;
};

// Writes the bytes to path by way of a temporary file in the same folder and a rename, so
// readers see either the old or the new file. Makes missing folders (mode 0700). The new
// file gets the given mode. False on any failure; the temporary file never stays behind.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace vx
