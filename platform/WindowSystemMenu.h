#pragma once

// Our own description of a menu: what a menu resource holds. The shell builds the menu
// bar and the pop-up menus from these records; a window system shows them. Item texts
// use '&' before the mnemonic character ("E&xit") and "&&" for a literal '&'.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct MenuItem {
    enum class Kind : uint8_t { Command, Separator, Popup };

    Kind kind = Kind::Command;
    uint32_t command = 0;  // 0 for pop-ups; separators may carry a number too
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> items;  // the pop-up's items
    // The key shortcut shown beside the item (the key translation itself is elsewhere):
    // a virtual-key number, or a character when shortcutIsCharacter, with the modifier
    // bits 1 Shift, 2 Control, 4 Alt; 0 for none.
    uint32_t shortcutKey = 0;
    uint8_t shortcutModifiers = 0;
    bool shortcutIsCharacter = false;

    static MenuItem commandItem(uint32_t command, std::string text)
    {
        MenuItem m;
        m.command = command;
        m.text = std::move(text);
        return m;
    }
    static MenuItem separator(uint32_t command = 0)
    {
        MenuItem m;
        m.kind = Kind::Separator;
        m.command = command;
        return m;
    }
    static MenuItem popup(std::string text, std::vector<MenuItem> items)
    {
        MenuItem m;
        m.kind = Kind::Popup;
        m.text = std::move(text);
        m.items = std::move(items);
        return m;
    }
};

// A menu resource: for a menu bar, its top-level pop-ups; for a context menu, the pop-up
// at position 0 is the menu shown.
struct MenuDescription {
    uint32_t id = 0;
    std::vector<MenuItem> items;
};

// Finds the item with a command number anywhere in a tree of items; null when missing.
MenuItem* findMenuItem(std::vector<MenuItem>& items, uint32_t command);
const MenuItem* findMenuItem(const std::vector<MenuItem>& items, uint32_t command);

// The shortcut as a user reads it ("Ctrl+O", "Ctrl+Enter", "Esc"); empty for none.
std::string shortcutText(const MenuItem& item);

// The text without its mnemonic marks: "E&xit" gives "Exit", "A&&B" gives "A&B".
std::string menuTextWithoutMarks(std::string_view text);

// A text shown as it is in a menu: every '&' doubled so that none becomes a mnemonic.
std::string menuTextLiteral(std::string_view text);

}  // namespace vx
