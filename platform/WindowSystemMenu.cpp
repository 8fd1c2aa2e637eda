/*
 * Looks up items in a tree of menu records by command number and turns menu and shortcut data into
 * text, without keeping any state.
 */
#include "platform/WindowSystemMenu.h"

namespace vx {

MenuItem* findMenuItem(std::vector<MenuItem>& items, uint32_t command)
{
    // Depth-first in display order, so the first of several items with the same number wins.
    // Pop-ups never match themselves, but separators can. The result points into the vectors and
    // is lost when they change.
    for (MenuItem& item : items) {
        if (item.kind != MenuItem::Kind::Popup && item.command == command)
            return &item;
        if (item.kind == MenuItem::Kind::Popup)
            if (MenuItem* found = findMenuItem(item.items, command))
                return found;
    }
    return nullptr;
}

const MenuItem* findMenuItem(const std::vector<MenuItem>& items, uint32_t command)
{
    return findMenuItem(const_cast<std::vector<MenuItem>&>(items), command);
}

std::string menuTextWithoutMarks(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A pair yields one '&' and is skipped whole; a lone mark, even at the end, yields
            // nothing. "A&&&B" becomes "A&B".
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string menuTextLiteral(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

std::string shortcutText(const MenuItem& item)
{
    if (!item.shortcutKey)
        return {};
    std::string text;
    if (item.shortcutModifiers & 2)
        text += "Ctrl+";
    if (item.shortcutModifiers & 4)
        text += "Alt+";
    if (item.shortcutModifiers & 1)
        text += "Shift+";
    const uint32_t k = item.shortcutKey;
    if (item.shortcutIsCharacter || (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) {
        text += static_cast<char>(k < 0x80 ? k : '?');
        return text;
    }
    switch (k) {
    case 0x0D: return text + "Enter";
    case 0x1B: return text + "Esc";
    case 0x25: return text + "Left";
    case 0x26: return text + "Up";
    case 0x27: return text + "Right";
    case 0x28: return text + "Down";
    // An unnamed key gives no text at all, not even the modifiers gathered above.
    default: return {};
    }
}

}  // namespace vx
