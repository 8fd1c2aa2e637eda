#pragma once

// The system clipboard's text as the player puts it there and takes it back (UTF-8). The
// window installs the desktop's clipboard; players without one (headless, tests) have
// none, and text put on it is dropped.

#include <string>

namespace vx {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const std::string& utf8) = 0;
    virtual std::string text() = 0;
};

inline Clipboard*& installedClipboardSlot()
{
    static Clipboard* clipboard = nullptr;
    return clipboard;
}

// The clipboard stays installed until another (or null) replaces it.
inline void installClipboard(Clipboard* clipboard) { installedClipboardSlot() = clipboard; }
inline Clipboard* systemClipboard() { return installedClipboardSlot(); }

}  // namespace vx
