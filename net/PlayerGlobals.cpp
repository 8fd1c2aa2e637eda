/*
 * Keeps the state that the players of one process share: the administrator's configuration, the
 * mixer and media registry, the player mode, and the answers to whether a local path is trusted.
 * The first acquire resets and reads the configuration and builds the sound objects, and the last
 * release tears them down. Trust files are read later, at the first trust question, from a folder
 * that acquire has recorded, so acquire has to come first; the lists are then kept under m_lock
 * until the last release. The user's own answers go through a separate settings file that is
 * opened anew for each call. Both kinds of trust question compare paths in the form
 * normaliseLocalPath gives.
 */
#include "net/PlayerGlobals.h"

#include "platform/SettingsStore.h"
#include "runtime/TextEncoding.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vx {

namespace {

// The text needs no terminating zero because its length is checked before any character is read.
// The casts to unsigned char matter: tolower on a negative char, such as a UTF-8 byte where char
// is signed, is undefined.
bool startsWithIgnoringCase(const char* text, size_t length, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// False for a missing file, a folder or one that can't be opened, and then `out` keeps what it
// held. An empty file is a success with empty text.
bool readWholeFile(const std::string& path, std::string& out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The text of a trust file as UTF-8, by its byte-order mark.
std::string trustFileText(const std::string& raw)
{
    auto bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const size_t n = raw.size();
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return raw.substr(3);
    // UTF-16 in either byte order. For example, FF FE 41 00 is little-endian and gives "A", as
    // does FE FF 00 41. The loop starts at 2 to leave out the mark, and an odd last byte is
    // dropped.
    if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::u16string units;
        units.reserve(n / 2);
        for (size_t i = 2; i + 1 < n; i += 2)
            units += char16_t(little ? (bytes[i] | bytes[i + 1] << 8) : (bytes[i] << 8 | bytes[i + 1]));
        return wellFormedUtf8(units.data(), units.size());
    }
    return raw;  // the system code page is UTF-8 here
}

// Tests only the start of the value and minds case: "1", "10", "true" and "yes" are true, while
// "True", "on" and an empty value are false.
bool boolValue(const char* v, size_t n)
{
    return (n >= 1 && v[0] == '1') || (n >= 4 && std::strncmp(v, "true", 4) == 0) ||
           (n >= 3 && std::strncmp(v, "yes", 3) == 0);
}

// Text without a leading number gives 0. The copy supplies the terminating zero strtoll needs,
// since the value points into the middle of the file's text. Larger numbers are clamped to the
// 32-bit limits: 3000000000 becomes 2147483647 instead of wrapping to a negative.
int32_t intValue(const char* v, size_t n)
{
    std::string s(v, n);
    const long long x = std::strtoll(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(x > 0x7fffffffLL ? 0x7fffffffLL : x < -0x7fffffffLL - 1 ? -0x7fffffffLL - 1 : x);
}

} // namespace

// ---- The configuration file -----------------------------------------------------------

void AdminConfig::parseLine(const char* line, size_t length)
{
    // The position in this table is the case number in the switch below, so a new key goes at the
    // end together with its own case. The first key that is a prefix of the line wins; a key that
    // begins with another key would have to stand before it.
    static const char* const kKeys[] = {
        "SettingsSubdomain", "AVHardwareDisable", "LocalFileReadDisable", "FileUploadDisable",
        "FileDownloadDisable", "AutoUpdateDisable", "AutoUpdateInterval", "AutoUpdateVersionUrl",
        "CodeSignRootCert", "DisableProductDownload", "CodeSignLogFile", "ProductDownloadBaseUrl",
        "LocalStorageLimit", "LegacyDomainMatching", "WindowlessDisable", "LocalFileLegacyAction",
        "AllowUserLocalTrust", "Convert8kAnd16kAudio", "DumpGCStats", "DisableIncrementalGC",
        "ThirdPartyStorage", "ScriptStuckTimeout",
    };
    int key = -1;
    for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i) {
        if (startsWithIgnoringCase(line, length, kKeys[i])) {
            key = i;
            break;
        }
    }
    if (key < 0)
        return;
    size_t at = std::strlen(kKeys[key]);
    // Any run of spaces and equals signs separates key and value, so "LocalStorageLimit = 3",
    // "LocalStorageLimit=3" and "LocalStorageLimit 3" all give "3".
    while (at < length && (line[at] == ' ' || line[at] == '='))
        ++at;
    const char* v = line + at;
    size_t n = 0;
    while (at + n < length && v[n] != '\r' && v[n] != '\n')
        ++n;
    while (n > 0 && v[n - 1] == ' ')
        --n;
    const std::string text(v, n);
    switch (key) {
    case 0: {
        // Only letters, digits, '-' and '.' are accepted, so the value can lengthen the host name
        // before the fixed suffix but can't end it with a '/' or ':'. An empty or refused value
        // leaves both URLs as they were.
        bool ok = n > 0;
        for (char c : text)
            ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.');
        if (ok) {
            settingsUrl = "https://" + text + PlayerGlobals::kMakerDomainSuffix + "/support/vexilplayer/sys/";
            siteUrl = "http://" + text + PlayerGlobals::kMakerDomainSuffix;
        }
        break;
    }
    case 1: avHardwareDisable = boolValue(v, n); break;
    case 2: localFileReadDisable = boolValue(v, n); break;
    case 3: fileUploadDisable = boolValue(v, n); break;
    case 4: fileDownloadDisable = boolValue(v, n); break;
    case 5: autoUpdateDisable = boolValue(v, n); break;
    case 6: autoUpdateInterval = intValue(v, n); break;
    case 7: autoUpdateVersionUrl = text; break;
    case 8: codeSignRootCert = text; break;
    case 9: disableProductDownload = boolValue(v, n); break;
    case 10: codeSignLogFile = text; break;
    case 11:
        // Appends, so several lines build one list of sections; a value without '[' is filed under
        // "default". The lines "A" and "[x]B" give "[default]A[x]B".
        productDownloadBaseUrl += (text.find('[') == std::string::npos) ? "[default]" + text : text;
        break;
    case 12: {
        const int32_t x = intValue(v, n);
        // A number outside 0 to 5 is ignored and the earlier value stays.
        if (x >= 0 && x <= 5)
            localStorageLimit = x;
        break;
    }
    case 13: {
        const int32_t x = intValue(v, n);
        // The file's 0 and 1 are stored as 2 and 3, which keeps a stored 0 free to mean not
        // configured. Other numbers change nothing.
        if (x == 0)
            legacyDomainMatching = 2;
        else if (x == 1)
            legacyDomainMatching = 3;
        break;
    }
    case 14: windowlessDisable = boolValue(v, n); break;
    case 15:
        // The prefix test and the exact length together make a case-blind comparison of the whole
        // word, so "allowed" matches neither branch.
        if (startsWithIgnoringCase(v, n, "allow") && n == 5)
            localFileLegacyAction = 3;
        else if (startsWithIgnoringCase(v, n, "deny") && n == 4)
            localFileLegacyAction = 2;
        break;
    case 16: allowUserLocalTrust = boolValue(v, n); break;
    case 17: convert8kAnd16kAudio = boolValue(v, n); break;
    case 18: dumpGcStats = boolValue(v, n); break;
    // The key disables while the field enables, hence the negation.
    case 19: incrementalGc = !boolValue(v, n); break;
    case 20: thirdPartyStorage = boolValue(v, n) ? 1 : 2; break;
    case 21: {
        // Seconds to milliseconds, kept within the 32-bit limit.
        const int64_t ms = int64_t(intValue(v, n)) * 1000;
        // The product is formed in 64 bits because it can pass the 32-bit limit: 2147483 seconds
        // still fit as 2147483000 ms, but 2147484 seconds are cut to 2147483647. A negative time
        // becomes 0.
        scriptStuckTimeoutMs = static_cast<int32_t>(ms > 0x7fffffff ? 0x7fffffff : ms < 0 ? 0 : ms);
        break;
    }
    default:
        break;
    }
}

// Walks to the next letter or '#', so indentation and blank lines are passed over one character at
// a time. A '#' takes the rest of its line with it; otherwise the words of a comment would be read
// as keys.
void AdminConfig::parseText(const char* text, size_t length)
{
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (c == '#' || std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < length && text[end] != '\n' && text[end] != '\r')
                ++end;
            if (c != '#')
                parseLine(text + i, end - i);
            // Stays on the line break, or at the end of the text; the other branch steps over it.
            i = end;
        } else {
            ++i;
        }
    }
}

// Looks for the product's section first and for "default" only if that finds nothing. With
// "[default]A[x]B", product "X" gives "B" and product "y" gives "A". When a section occurs twice
// the first one counts, and a '[' without its ']' ends the search for that name.
std::string AdminConfig::productDownloadUrl(const std::string& product) const
{
    if (productDownloadBaseUrl.empty())
        return {};
    const std::string& t = productDownloadBaseUrl;
    for (const std::string& name : {product, std::string("default")}) {
        for (size_t open = t.find('['); open != std::string::npos; open = t.find('[', open + 1)) {
            const size_t close = t.find(']', open);
            if (close == std::string::npos)
                break;
            const std::string section = t.substr(open + 1, close - open - 1);
            // Equal sizes turn the prefix test into case-blind equality; without them the section
            // "reader2" would answer for "reader".
            if (section.size() == name.size() && startsWithIgnoringCase(section.c_str(), section.size(), name.c_str())) {
                const size_t next = t.find('[', close);
                return t.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
            }
        }
        if (product == "default")
            break;
    }
    return {};
}

// ---- Shared state -----------------------------------------------------------------------

std::string PlayerGlobals::systemConfigFolder()
{
    const char* v = std::getenv("VEXIL_SYSTEM_CONFIG_DIR");
    // A variable that is set but empty counts as unset, so the folder is never empty when back()
    // is called on it.
    std::string folder = (v && *v) ? v : "/etc/vexil/";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// Empty when neither variable names a folder; loadTrustLists then leaves the user's trust files
// out.
std::string PlayerGlobals::userTrustBaseFolder()
{
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/share";
    else
        return {};
    if (base.back() != '/')
        base += '/';
    return base + "Kestravoni/Vexil Player/#Security/";
}

void PlayerGlobals::acquire()
{
    if (m_useCount == 0) {
        // Starts from the defaults each time the count leaves zero. Without this, a second round
        // of loading would append the download sections to those of the first.
        m_config = AdminConfig{};
        // A mode stored before the first acquire is kept, which lets the start code choose it
        // ahead of any player.
        if (!m_playerModeSet)
            m_playerMode = 1;
        loadAdminConfig();
        m_mixer = std::make_unique<ProcessMixer>(m_soundSystemFactory ? m_soundSystemFactory() : nullptr);
        m_media = MediaRegistry::acquire(m_soundSystemFactory);
        // The echo suppression hears this player's output: the mixer's device while it is
        // open (a mixing pass holds the sound lock, so a busy lock means open too) and the
        // streams its record lists.
        ProcessMixer* mixer = m_mixer.get();
        // Registered under `this`, the key release uses to take the check out again.
        m_media->addAudibleCheck(this, [mixer] {
            // Waits at most 20 ms for the lock. The order of the tests below matters: the mixer is
            // looked at only once the lock is known to be held.
            std::unique_lock<std::recursive_timed_mutex> sound(mixer->lock().mutex, std::chrono::milliseconds(20));
            return !sound.owns_lock() || mixer->mixer().isOutputOpen() || !mixer->media().allStreamPlayersEnded();
        });
    }
    ++m_useCount;
}

// A release without a matching acquire does nothing, so the count can't go below zero.
void PlayerGlobals::release()
{
    if (m_useCount <= 0)
        return;
    if (--m_useCount == 0) {
        // The check holds a plain pointer to the mixer, so it's withdrawn before the mixer is
        // destroyed.
        m_media->removeAudibleCheck(this);
        m_media.reset();
        m_mixer.reset();
        std::lock_guard<std::mutex> hold(m_lock);
        m_systemTrust.clear();
        m_userTrust.clear();
        // Makes the first trust question after a new acquire read the files again.
        m_trustLoaded = false;
    }
}

// Records the folder even when there is no configuration file, because loadTrustLists reads the
// system's trust files from it.
void PlayerGlobals::loadAdminConfig()
{
    const std::string folder = systemConfigFolder();
    m_systemTrustFolder = folder;
    std::string text;
    if (readWholeFile(folder + "kqs.cfg", text))
        m_config.parseText(text.data(), text.size());
}

void PlayerGlobals::storePlayerMode(uint8_t value)
{
    // Set even while the mode is locked; it only tells acquire not to put the default back.
    m_playerModeSet = true;
    if (!m_playerModeLocked)
        m_playerMode = value;
}

void PlayerGlobals::setStartPlayerMode(bool projector)
{
    // The store has to come before the lock, which would otherwise make it a no-op.
    storePlayerMode(projector ? 0 : 1);
    if (!projector)
        lockPlayerMode();
}

std::string PlayerGlobals::normaliseLocalPath(const std::string& pathOrUrl)
{
    std::string s = pathOrUrl;
    if (s.compare(0, 7, "file://") == 0)
        s = s.substr(7);
    else if (s.compare(0, 5, "file:") == 0)
        s = s.substr(5);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            c = static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        }
        out += c == '\\' ? '/' : c;
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Adds the paths of one folder's trust files to the list and takes the prompt setting from its
// author file. Called with m_lock held, through loadTrustLists.
void PlayerGlobals::readTrustFolder(const std::string& folder, std::vector<std::string>& list)
{
    std::string author;
    if (readWholeFile(folder + "VexilAuthor.cfg", author)) {
        bool prompt = false;
        size_t start = 0;
        // Stops at the first line that turns the prompt on; a later line can't turn it off again.
        while (start <= author.size() && !prompt) {
            size_t end = author.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = author.size();
            std::string line = author.substr(start, end - start);
            line = line.substr(0, line.find('#'));
            if (startsWithIgnoringCase(line.c_str(), line.size(), "LocalSecurityPrompt")) {
                size_t i = std::strlen("LocalSecurityPrompt");
                while (i < line.size() && line[i] == ' ')
                    ++i;
                if (i < line.size() && line[i] == '=') {
                    ++i;
                    while (i < line.size() && line[i] == ' ')
                        ++i;
                    prompt = startsWithIgnoringCase(line.c_str() + i, line.size() - i, "Author");
                }
            }
            start = end + 1;
        }
        // Written only when the author file exists. The user's folder is read after the system's,
        // so a user's file replaces the administrator's setting, and a missing one leaves it
        // alone.
        m_authorPrompt = prompt;
    }
    std::error_code ec;
    // The error-code forms don't throw for a missing or unreadable folder; the loop just ends.
    // Subfolders aren't entered.
    for (std::filesystem::directory_iterator it(folder + "VexilPlayerTrust", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        std::string raw;
        if (!readWholeFile(it->path().string(), raw))
            continue;
        const std::string text = trustFileText(raw);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line[0] == '#')
                continue;
            const size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            // Only the outer spaces go; those inside a path are part of its name.
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            std::string path = normaliseLocalPath(line);
            if (!path.empty())
                list.insert(list.begin(), path);
        }
    }
}

// The caller holds m_lock. The system folder comes first, which decides whose author file has the
// last word.
void PlayerGlobals::loadTrustLists()
{
    m_trustLoaded = true;
    readTrustFolder(m_systemTrustFolder, m_systemTrust);
    const std::string user = userTrustBaseFolder();
    if (!user.empty())
        readTrustFolder(user, m_userTrust);
}

int32_t PlayerGlobals::isTrustedLocalPath(const std::string& pathOrUrl)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_trustLoaded)
        loadTrustLists();
    const std::string path = normaliseLocalPath(pathOrUrl);
    auto inList = [&path](const std::vector<std::string>& list) {
        for (const std::string& t : list) {
            // A match is the path itself or something below it: "/a/b" covers "/a/b/c" but not
            // "/a/bc", because a '/' has to follow the prefix. The root already ends in its slash,
            // so it needs the separate test.
            if (path == t || (path.size() > t.size() && path.compare(0, t.size(), t) == 0 &&
                              (path[t.size()] == '/' || t == "/")))
                return true;
        }
        return false;
    };
    // The user's list is loaded in any case, but it counts only while the administrator's
    // configuration allows it.
    if (inList(m_systemTrust) || (m_config.allowUserLocalTrust && inList(m_userTrust)))
        return 3;
    return 0;
}

bool PlayerGlobals::authorPromptEnabled()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_trustLoaded)
        loadTrustLists();
    return m_authorPrompt;
}

} // namespace vx

namespace vx {

namespace {

constexpr const char* kLocalSecurityKey = "LocalSecurity";

}  // namespace

std::string PlayerGlobals::userSettingsPath() const
{
    return m_userSettingsPath.empty() ? SettingsStore::defaultPath() : m_userSettingsPath;
}

int32_t PlayerGlobals::localAccessAnswer()
{
    const std::optional<std::string> value = SettingsStore(userSettingsPath()).read(kLocalSecurityKey, "LocalAccessAnswer");
    if (!value)
        return 0;
    // Only the two answers count; anything else is no answer.
    return *value == "3" ? 3 : *value == "2" ? 2 : 0;
}

bool PlayerGlobals::isUserTrustedPath(const std::string& pathOrUrl)
{
    const std::optional<std::string> list = SettingsStore(userSettingsPath()).read(kLocalSecurityKey, "TrustedPaths");
    if (!list)
        return false;
    const std::string path = normaliseLocalPath(pathOrUrl);
    size_t at = 0;
    // The bound includes the size itself, so the text after a final line break is handled as one
    // more, empty line. After the last line `at` is size + 1, which ends the loop.
    while (at <= list->size()) {
        size_t end = list->find('\n', at);
        if (end == std::string::npos)
            end = list->size();
        const std::string trusted = normaliseLocalPath(list->substr(at, end - at));
        // A relative or empty line trusts nothing (it would name whatever folder the
        // player happens to run in).
        if (!trusted.empty() && trusted[0] == '/' &&
            (path == trusted || (path.size() > trusted.size() && path.compare(0, trusted.size(), trusted) == 0 &&
                                 (path[trusted.size()] == '/' || trusted == "/"))))
            return true;
        at = end + 1;
    }
    return false;
}

// Both values are set within one edit, so the path and its time are handed over together.
bool PlayerGlobals::storeLocalSecurityPath(const std::string& path, int64_t timeMs)
{
    return SettingsStore(userSettingsPath()).edit([&](SettingsStore::Document& document) {
        SettingsStore::Key& key = document.key(kLocalSecurityKey);
        key.set("localSecPath", path);
        key.set("localSecPathTime", std::to_string(timeMs));
        return true;
    });
}

}  // namespace vx
