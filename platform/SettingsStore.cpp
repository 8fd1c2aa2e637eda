/*
 * Keeps settings in a text file of bracketed key lines followed by name=value lines. Nothing is
 * cached: read loads and parses the file each time, while write, writeIfMissing and remove go
 * through edit, which locks, loads, applies the change and saves the whole document. Saving writes
 * a temporary file and renames it over the old one, so a reader needs no lock and sees either the
 * old or the new text. escape and unescape must stay matched, or saved text would not load back as
 * it was.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vx {

// ---------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------

std::optional<std::string> readWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

static bool writeAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from done. A result of 0
        // counts as failure, since repeating it might never end.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode)
{
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // create_directories returns true only when it made a folder, so the permissions of an
        // existing one are left alone. Errors are judged by the is_directory test that follows.
        if (std::filesystem::create_directories(folder, ec))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
        if (!std::filesystem::is_directory(folder, ec))
            return false;
    }
    // The temporary file is made in the target's folder because rename works only within one
    // filesystem.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file for the owner only, and fchmod sets mode exactly, without the
    // umask. fsync comes before the rename, or a crash could leave the final name on a file whose
    // bytes never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

// ---------------------------------------------------------------------------------------
// Document
// ---------------------------------------------------------------------------------------

const std::string* SettingsStore::Key::find(std::string_view valueName) const
{
    for (const auto& [name, value] : values)
        if (name == valueName)
            return &value;
    return nullptr;
}

// Replaces in place, so a name gets no second entry and the order of the values is kept; a new
// name goes to the end.
void SettingsStore::Key::set(std::string_view valueName, std::string_view value)
{
    for (auto& [name, old] : values)
        if (name == valueName) {
            old = value;
            return;
        }
    values.emplace_back(std::string(valueName), std::string(value));
}

bool SettingsStore::Key::erase(std::string_view valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it->first == valueName) {
            values.erase(it);
            return true;
        }
    return false;
}

SettingsStore::Key* SettingsStore::Document::findKey(std::string_view name)
{
    for (Key& k : keys)
        if (k.name == name)
            return &k;
    return nullptr;
}

const SettingsStore::Key* SettingsStore::Document::findKey(std::string_view name) const
{
    for (const Key& k : keys)
        if (k.name == name)
            return &k;
    return nullptr;
}

SettingsStore::Key& SettingsStore::Document::key(std::string_view name)
{
    if (Key* k = findKey(name))
        return *k;
    keys.push_back(Key{std::string(name), {}});
    return keys.back();
}

// ---------------------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------------------

static std::string escape(std::string_view text, bool isName)
{
    std::string out;
    out.reserve(text.size());
    // A name must not begin like a comment or a key line.
    if (isName && !text.empty() && (text[0] == '#' || text[0] == ';' || text[0] == '['))
        out += '\\';
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // parse splits a line at its first '=', so a name a=b is written a\eb. A value may keep
        // its '=' signs, as the split has already been made.
        case '=':
            if (isName) {
                out += "\\e";
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

static std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '='; break;
        case '\\':
        case '#':
        case ';':
        case '[': out += e; break;
        // An unknown pair such as \q is kept whole, so hand-written text does not lose the
        // backslash.
        default:
            out += '\\';
            out += e;
        }
    }
    return out;
}

SettingsStore::Document SettingsStore::parse(std::string_view text)
{
    Document doc;
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') {
                current = nullptr;  // a damaged key line: its values are not trusted
                continue;
            }
            // A repeated key line continues the earlier key, and a repeated name in it takes the
            // later value. current is renewed at each key line, the only place where doc gains
            // keys, so the pointer stays good.
            current = &doc.key(unescape(line.substr(1, line.size() - 2)));
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos || eq == 0)
            continue;
        current->set(unescape(line.substr(0, eq)), unescape(line.substr(eq + 1)));
    }
    return doc;
}

std::string SettingsStore::serialize(const Document& document)
{
    std::string out = "# Player settings. Rewritten as a whole by the player.\n";
    for (const Key& k : document.keys) {
        out += "\n[";
        out += escape(k.name, false);
        out += "]\n";
        for (const auto& [name, value] : k.values) {
            out += escape(name, true);
            out += '=';
            out += escape(value, false);
            out += '\n';
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Store
// ---------------------------------------------------------------------------------------

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {}

std::string SettingsStore::defaultPath()
{
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG rules ask. Without HOME the path starts at the
    // current folder.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/kestravoni/vexilplayer.ini";
}

SettingsStore::Document SettingsStore::load() const
{
    std::optional<std::string> text = readWholeFile(m_path);
    return text ? parse(*text) : Document{};
}

bool SettingsStore::save(const Document& document)
{
    return replaceFileAtomically(m_path, serialize(document));
}

namespace {

// Serialises read-change-write rounds on one settings file among threads and player
// processes, so that two players recording a movie at once both keep their change.
class EditLock {
public:
    explicit EditLock(const std::string& path)
    {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        // The lock sits on a file of its own because save replaces the settings file by renaming:
        // a lock on the old file would not stop someone who opens the new one. flock belongs to
        // each open, so two threads exclude each other as well.
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~EditLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // releases the lock
    }

private:
    int m_fd = -1;
};

}  // namespace

// change returns false to say there is nothing to save, and edit then reports success. It must not
// call edit, write or remove on the same path, as the second flock would wait for the first
// without end.
bool SettingsStore::edit(const std::function<bool(Document&)>& change)
{
    // Without the lock (a read-only folder, say) the round still runs: the worst case is
    // the lost update the lock is there to prevent.
    EditLock lock(m_path);
    // Loaded only after taking the lock: an earlier copy could miss another editor's change, and
    // save would undo it.
    Document doc = load();
    if (!change(doc))
        return true;
    return save(doc);
}

std::optional<std::string> SettingsStore::read(std::string_view key, std::string_view valueName) const
{
    Document doc = load();
    const Key* k = doc.findKey(key);
    if (!k)
        return std::nullopt;
    const std::string* v = k->find(valueName);
    if (!v)
        return std::nullopt;
    return *v;
}

bool SettingsStore::write(std::string_view key, std::string_view valueName, std::string_view value)
{
    return edit([&](Document& doc) {
        doc.key(key).set(valueName, value);
        return true;
    });
}

bool SettingsStore::writeIfMissing(std::string_view key, std::string_view valueName, std::string_view value)
{
    return edit([&](Document& doc) {
        Key& k = doc.key(key);
        const std::string* old = k.find(valueName);
        // An empty value counts as missing and is overwritten.
        if (old && !old->empty())
            return false;
        k.set(valueName, value);
        return true;
    });
}

bool SettingsStore::remove(std::string_view key, std::string_view valueName)
{
    return edit([&](Document& doc) {
        Key* k = doc.findKey(key);
        // A missing key or value means no save, and the result is still true. A key that loses its
        // last value stays in the file as a bare key line.
        return k && k->erase(valueName);
    });
}

}  // namespace vx
