#pragma once

// The recent-movie list: up to nine paths or URLs (UTF-8), newest first, kept in the
// settings file as "RecentMovie1" to "RecentMovie9", and shown as items 20092 to 20100
// of the file menu (with a separator numbered 20101) just above Exit.
//
// Choosing an item opens the full text that was recorded, whatever its length; the
// item's label is only for showing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class SettingsStore;
class WindowSystem;

class RecentMovies {
public:
    static constexpr const char* Key = "HKEY_CURRENT_USER\\Software\\Kestravoni\\VexilPlayer";
    static constexpr int Capacity = 9;

    RecentMovies(SettingsStore& store, WindowSystem& window);

    // Records path as the newest entry (null: record nothing) and rebuilds the menu items.
    void update(const std::string* path);

    // The text recorded for a recent-movie command, as the menu was last built.
    std::optional<std::string> pathForCommand(uint32_t command) const;

    // The list as stored: up to nine entries, stopping at the first missing one.
    std::vector<std::string> entries() const;

    // The list after recording path in a stored list (index 0 = "RecentMovie1"; a
    // missing value is nothing): path goes first and the others move down one place up
    // to its old place, or to the end where the ninth falls off.
    static std::vector<std::optional<std::string>> insert(std::vector<std::optional<std::string>> slots,
                                                          const std::string& path);

    // The label of item number n (1 to 9): "&", the digit, a blank and the text.
    static std::string itemLabel(int n, const std::string& path);

private:
    SettingsStore& m_store;
    WindowSystem& m_window;
    std::vector<std::string> m_shown;  // what items 20092.. open
};

}  // namespace vx
