#pragma once
// What the right-click menu and the view menu hold, as the core decides it: which of the
// player's own entries are shown, enabled and checked; the movie's own items, taken from
// its ContextMenu objects by the script engine; the rules their captions obey; and the
// link that the menu's "open" commands follow. The host draws the menus from this and
// sends the chosen entry back.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
struct SecurityContext;
class Timeline;
class TimelineHold;

// One of the player's own right-click entries. Captions starting with "--" are markers
// (the text-editing menu, separators) for the host.
struct MenuEntry {
    const char* caption = nullptr;
    bool shown = true;
    bool enabled = true;
    bool checked = false;
};

enum class MenuEntryId : int32_t {
    EditMenu = 0, ZoomIn, ZoomOut, ActualSize, ShowAll, Separator0, QualityHigh, QualityMedium, QualityLow,
    Separator1, Play, Loop, Separator2, Rewind, Forward, Back, NotLoaded, Separator3, Settings, Separator3a,
    Print, Separator5, About,
};
constexpr size_t kMenuEntryCount = 23;
using MenuEntryTable = std::array<MenuEntry, kMenuEntryCount>;

// An item a movie added; select runs its handler (the item's onSelect with the object
// the menu belongs to and the item).
struct CustomMenuItem {
    std::string caption;  // UTF-8, as accepted
    bool visible = true;
    bool enabled = false;
    bool separatorBefore = false;
    std::function<void()> select;
};
using CustomMenuItems = std::vector<CustomMenuItem>;

// Words in pairs {enabled, checked}: show all, zoom in, zoom out, 100%, high, low, medium
// quality, play, rewind, forward, back, loop, (unused), cut, copy, paste, clear, select
// all, print.
constexpr size_t kViewMenuWords = 38;
using ViewMenuState = std::array<int32_t, kViewMenuWords>;

class ContextMenuModel {
public:
    // Menu contexts: no movie; a movie with the menu switched off; the full menu of a
    // movie of one frame; of more frames (also a text field's or a link's menu).
    enum Context : int32_t { kNoMovie = 0, kMenuOff = 1, kOneFrame = 2, kFullMenu = 3 };

    // Longest caption kept, in characters; most items one menu takes from a movie.
    static constexpr size_t kMaxCaption = 100;
    static constexpr size_t kMaxCustomItems = 15;

    // The script engine's part: finds the ContextMenu object for the point (or the
    // root's) and, from it, switches built-in entries and collects custom items.
    struct BuildRequest {
        bool edit = false;
        int32_t x = 0, y = 0;
        int32_t context = 0;
        bool noBuiltIns = false;
        MenuEntryTable* table = nullptr;
        CustomMenuItems* items = nullptr;
        const ContextMenuModel* model = nullptr;
    };
    using CustomBuilder = void (*)(CorePlayer& core, BuildRequest& request);
    // Process-wide; without one a movie's ContextMenu objects are not consulted.
    static void setCustomBuilder(CustomBuilder builder);

    explicit ContextMenuModel(CorePlayer& core) : m_core(core) {}

    // The right button went down at (x, y) in view pixels, before the menu is built: a
    // text field there takes the typing focus, with the caret under the pointer, so that
    // its edit menu offers what the field holds (see TextFieldServices::focusAt).
    void prepareClick(int32_t x, int32_t y);
    // The entries for a right click at (x, y) in view pixels; edit: the menu is for the
    // focused text field whatever lies under the point. Over a text field (the last
    // mouse event found its text or a link there) the first entry is shown: the host
    // shows the field's edit menu instead, or the link menu when linkUrl() is set. The
    // movie's items are kept (customItems) until the next build.
    MenuEntryTable build(bool edit, int32_t x, int32_t y);
    // Whether the last build asks for the edit or link menu.
    bool textMenu() const { return m_textMenu; }
    int32_t menuContext() const;
    // The view menu's enabled and checked states now.
    ViewMenuState viewMenuState() const;

    const CustomMenuItems& customItems() const { return m_items; }
    void setCustomItems(CustomMenuItems items);
    void freeCustomItems() { m_items.clear(); }
    // Menu numbers of the items as the host gives them: visible items in order, one number
    // each, and one more after an item that asks for a separator before it (unless it is
    // first); kHidden for hidden items.
    static constexpr uint32_t kHidden = 0xFFFFFFFFu;
    std::vector<uint32_t> customItemPositions() const;
    // One line of the movie's part of the menu: a separator, or the item of customItems()
    // at `item` with its menu number.
    struct CustomMenuLine {
        bool separator = false;
        uint32_t number = 0;
        size_t item = 0;
    };
    // The movie's part of the menu as every host shows it: the visible items in order, a
    // separator before an item that asks for one (unless it is first), and one after them
    // all, between them and the player's own entries.
    std::vector<CustomMenuLine> customMenuLines() const;
    // Runs the handler of the item at the position and lets the list go (the handler may
    // build another menu); false when no item is there or the item is greyed.
    bool selectCustomItem(uint32_t position);

    // ---- Captions of custom items (UTF-8)
    // The caption to keep (the one given, or without '&' with strip), or nothing when it
    // is refused: empty after trimming, one of the player's or the host's own captions, a
    // repeat of an item so far, or naming the player.
    std::optional<std::string> validateMenuCaption(const std::string& caption, const CustomMenuItems& soFar,
                                                   bool strip) const;
    static bool isReservedMenuCaption(const std::string& caption);
    static std::string stripAmpersands(const std::string& caption);
    // Equal without regard to case over the longer of the two (case rules of the text).
    static bool sameCaption(const std::string& a, const std::string& b);

    // ---- The edit and link menus
    // The commands of the edit menu (on the focused text field) and the link menu (on the
    // link the menu was built over).
    enum class TextCommand { Cut, Copy, Paste, Clear, SelectAll, OpenLink, CopyLink };
    // Bits of the edit entries the focused field offers now (0x02 cut, 0x04 copy,
    // 0x08 paste, 0x10 clear, 0x20 select all); 0 without a focused field.
    uint32_t editFlags() const;
    static uint32_t editFlagOf(TextCommand command);
    // Whether the menu last built offers the command (an edit entry the focused field
    // offered then, a link to follow).
    bool textCommandEnabled(TextCommand command) const;
    // Runs a command the menu last built offers: the edit commands reach the focused field
    // as its edit keys; the link opens in a new window, or its URL goes to the clipboard.
    // False when the menu did not offer it.
    bool runTextCommand(TextCommand command);
    // An edit command as the focused field's edit key, offered or not (the shortcuts).
    void sendEditKey(TextCommand command);

    // ---- The link under the pointer when the menu was built
    void setLink(const std::string& url, const std::string& target, SecurityContext* context);
    const std::string& linkUrl() const { return m_linkUrl; }
    const std::string& linkTarget() const { return m_linkTarget; }
    // The menu's "open" commands: queues the request for the URL ("_blank" with
    // newWindow, else the target or "_self"), as the link's own code would.
    void openLink(const std::string& url, const std::string& target, bool newWindow);

    // The settings command: the player's settings panel is asked for, when the menu last
    // built offers it (false otherwise).
    bool showSettings();

private:
    bool loaded() const;

    CorePlayer& m_core;
    CustomMenuItems m_items;
    std::string m_linkUrl;
    std::string m_linkTarget;
    SecurityContext* m_linkContext = nullptr;
    // The movie that holds the link (its security context lives as long as it does).
    std::shared_ptr<TimelineHold> m_linkMovie;
    // The clip that holds the link ("asfunction:" links call into it), while it lives.
    std::function<Timeline*()> m_linkTimeline;
    bool m_textMenu = false;
    bool m_settingsOffered = false;
    uint32_t m_builtEditFlags = 0;
};

}  // namespace vx
