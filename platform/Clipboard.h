#pragma once

#include <string>

namespace vx {
class MessageQueue;
}

namespace vx::platform {

// The desktop's clipboard as plain UTF-8 text. The process has one: the window installs
// the desktop's own; until then (and in the headless player and the tests) a clipboard
// held in memory stands in.
class ClipboardHost {
public:
    virtual ~ClipboardHost() = default;
    // False when the clipboard could not be read; a clipboard without text (empty, or
    // holding a picture) reads as the empty text.
    virtual bool readText(std::string& utf8) = 0;
    virtual bool writeText(const std::string& utf8) = 0;
    virtual bool hasText() = 0;
};

// Text kept in the process.
class MemoryClipboard : public ClipboardHost {
public:
    bool readText(std::string& utf8) override;
    bool writeText(const std::string& utf8) override;
    bool hasText() override { return m_has; }

private:
    std::string m_text;
    bool m_has = false;
};

ClipboardHost& clipboardHost();
// Null puts the in-memory clipboard back. The host stays the caller's.
void installClipboardHost(ClipboardHost* host);

// The desktop's clipboard through GTK (installed by the window once GTK runs). While it
// waits for the clipboard's owner, the queue's messages wait too.
ClipboardHost& gtkClipboardHost(MessageQueue* queue);

}  // namespace vx::platform
