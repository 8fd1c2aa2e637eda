/*
 * Keeps the recent-movie list in the settings store and mirrors it in the file menu. An update
 * first takes the old items out of the menu, then edits the stored values, then reads the list
 * back and inserts it above Exit. The paths that got an item are remembered in order, so a later
 * menu command is resolved from that copy and not from the store.
 */
#include "shell/RecentMovies.h"

#include "platform/SettingsStore.h"
#include "platform/WindowSystem.h"
#include "shell/MenuResources.h"

namespace vx {

static std::string valueName(int slot) { return "RecentMovie" + std::to_string(slot); }

RecentMovies::RecentMovies(SettingsStore& store, WindowSystem& window) : m_store(store), m_window(window) {}

std::vector<std::optional<std::string>> RecentMovies::insert(std::vector<std::optional<std::string>> slots,
                                                             const std::string& path)
{
    slots.resize(Capacity);
    // Walk down the slots carrying the value pushed out of the one above, until the
    // carried value runs out or the slot that held the new path has been overwritten.
    std::optional<std::string> carried = path;
    // With A, B, C stored, recording C writes C, A, B and stops at C's old slot. An empty slot
    // absorbs the carried value, and the slots below it stay put.
    for (int i = 0; i < Capacity && carried; ++i) {
        std::optional<std::string> old = slots[i];
        if (old != carried)
            slots[i] = carried;
        if (old == path)
            break;
        carried = old;
    }
    return slots;
}

std::string RecentMovies::itemLabel(int n, const std::string& path)
{
    return "&" + std::to_string(n) + " " + menuTextLiteral(path);
}

std::vector<std::string> RecentMovies::entries() const
{
    SettingsStore::Document doc = m_store.load();
    std::vector<std::string> list;
    const SettingsStore::Key* key = doc.findKey(Key);
    for (int i = 1; key && i <= Capacity; ++i) {
        const std::string* v = key->find(valueName(i));
        if (!v)
            break;
        list.push_back(*v);
    }
    return list;
}

void RecentMovies::update(const std::string* path)
{
    // The separator's number directly follows the last movie's, so one loop removes both.
    for (uint32_t c = cmd::FirstRecentMovie; c <= cmd::RecentMoviesSeparator; ++c)
        m_window.removeMenuItem(c);
    m_shown.clear();

    if (path) {
        m_store.edit([&](SettingsStore::Document& doc) {
            SettingsStore::Key& key = doc.key(Key);
            std::vector<std::optional<std::string>> slots;
            for (int i = 1; i <= Capacity; ++i) {
                const std::string* v = key.find(valueName(i));
                slots.push_back(v ? std::optional<std::string>(*v) : std::nullopt);
            }
            slots = insert(std::move(slots), *path);
            for (int i = 1; i <= Capacity; ++i)
                if (slots[i - 1])
                    key.set(valueName(i), *slots[i - 1]);
            return true;
        });
    }

    if (!m_window.hasMenuBar())
        return;
    int n = 0;
    for (const std::string& entry : entries()) {
        ++n;
        // Stopping at the first failed insertion keeps positions in m_shown matched to command
        // numbers.
        if (m_window.insertMenuItem(cmd::Exit, MenuItem::commandItem(cmd::FirstRecentMovie + n - 1, itemLabel(n, entry))))
            m_shown.push_back(entry);
        else
            break;
    }
    if (n > 0)
        m_window.insertMenuItem(cmd::Exit, MenuItem::separator(cmd::RecentMoviesSeparator));
}

std::optional<std::string> RecentMovies::pathForCommand(uint32_t command) const
{
    // Bounded by what is shown, not by Capacity: with three items, only 20092 to 20094 resolve.
    if (command < cmd::FirstRecentMovie || command >= cmd::FirstRecentMovie + m_shown.size())
        return std::nullopt;
    return m_shown[command - cmd::FirstRecentMovie];
}

}  // namespace vx
