#include "platform/WindowSystemMenu.h"

namespace vx {

MenuItem* findMenuItem(std::vector<MenuItem>& items, uint32_t command)
{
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

}  // namespace vx
