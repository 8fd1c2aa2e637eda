// The desktop's clipboard through GTK: the CLIPBOARD selection as UTF-8 text. Reading
// waits for the owner's answer (GTK runs its loop meanwhile), as a paste must; the
// player's queued messages (frames, loads) are held back until the answer is in, so that
// none of them runs in the middle of a paste.

#include "platform/Clipboard.h"
#include "platform/MessageQueue.h"

#include <gtk/gtk.h>

namespace vx::platform {

namespace {

// Holds the queue's dispatching back while GTK waits in its own loop.
class QueueHold {
public:
    explicit QueueHold(MessageQueue* queue) : m_queue(queue), m_was(queue && queue->dispatchBlocked())
    {
        if (m_queue)
            m_queue->setDispatchBlocked(true);
    }
    ~QueueHold()
    {
        if (m_queue)
            m_queue->setDispatchBlocked(m_was);
    }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

private:
    MessageQueue* m_queue;
    bool m_was;
};

class GtkClipboardHost : public ClipboardHost {
public:
    void setQueue(MessageQueue* queue) { m_queue = queue; }

    bool readText(std::string& utf8) override
    {
        GtkClipboard* board = clipboard();
        if (!board)
            return false;
        // No text (nothing, or something else such as a picture) reads as empty.
        const QueueHold hold(m_queue);
        gchar* text = gtk_clipboard_wait_for_text(board);
        utf8 = text ? text : "";
        g_free(text);
        return true;
    }
    bool writeText(const std::string& utf8) override
    {
        GtkClipboard* board = clipboard();
        if (!board)
            return false;
        gtk_clipboard_set_text(board, utf8.data(), gint(utf8.size()));
        // Handing the text to the desktop's clipboard keeper waits for it as well.
        const QueueHold hold(m_queue);
        gtk_clipboard_store(board);
        return true;
    }
    bool hasText() override
    {
        GtkClipboard* board = clipboard();
        if (!board)
            return false;
        const QueueHold hold(m_queue);
        return gtk_clipboard_wait_is_text_available(board);
    }

private:
    static GtkClipboard* clipboard()
    {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    }

    MessageQueue* m_queue = nullptr;
};

}  // namespace

ClipboardHost& gtkClipboardHost(MessageQueue* queue)
{
    static GtkClipboardHost host;
    host.setQueue(queue);
    return host;
}

}  // namespace vx::platform
