// The desktop's clipboard through GTK: the CLIPBOARD selection as UTF-8 text. Reading
// waits for the owner's answer (GTK runs its loop meanwhile), as a paste must.

#include "platform/Clipboard.h"

#include <gtk/gtk.h>

namespace vx::platform {

namespace {

class GtkClipboardHost : public ClipboardHost {
public:
    bool readText(std::string& utf8) override
    {
        GtkClipboard* board = clipboard();
        if (!board)
            return false;
        // No text (nothing, or something else such as a picture) reads as empty.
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
        gtk_clipboard_store(board);
        return true;
    }
    bool hasText() override
    {
        GtkClipboard* board = clipboard();
        return board && gtk_clipboard_wait_is_text_available(board);
    }

private:
    static GtkClipboard* clipboard()
    {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    }
};

}  // namespace

ClipboardHost& gtkClipboardHost()
{
    static GtkClipboardHost host;
    return host;
}

}  // namespace vx::platform
