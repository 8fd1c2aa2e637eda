#include "platform/GtkWindowSystem.h"

#include "platform/CairoPrintDocument.h"
#include "platform/Clipboard.h"
#include "platform/GtkSurfaceBlit.h"

#include <gdk/gdkkeysyms.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstring>
#include <map>
#include <set>

namespace vx {

// ---------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------

struct GtkWindowSystem::Impl {
    GtkWindowSystem* self = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* menuBar = nullptr;
    GtkWidget* view = nullptr;
    GtkIMContext* im = nullptr;
    bool composing = false;  // the input method shows a composition
    bool preeditShown = false;  // its composition string is not empty now
    bool committed = false;     // it committed text since the last key it was offered
    bool droppingComposition = false;  // it is being reset: what it tells meanwhile goes nowhere
    bool passwordInput = false;        // it is told that a password is typed
    GSource* queueSource = nullptr;

    std::map<uint32_t, GtkWidget*> items;      // command -> menu item of the bar
    std::map<uint32_t, std::string> itemTexts;  // command -> text as given
    std::set<uint32_t> checkedItems;
    std::map<uint32_t, guint> timers;           // id -> toolkit source
    struct FdWatch {
        Impl* impl;
        uint32_t id;
        int fd;
        FdCallback callback;
        guint source;
    };
    std::map<uint32_t, std::shared_ptr<FdWatch>> fdWatches;
    uint32_t nextWatch = 1;
    std::set<uint32_t> keysDown;
    std::set<uint32_t> keysToggled;
    // The virtual key each physical key (by hardware code) went down as: its release is
    // the same key even when Shift or Num Lock changed what the key gives meanwhile.
    std::map<uint16_t, uint32_t> pressedKeys;
    // The physical keys the input method took while it showed a composition: their
    // releases are its own too.
    std::set<uint16_t> imeKeys;
    // What the key that last went down as each virtual key types on the layout: {without
    // Shift, with Shift}.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> keyCharacters;

    cairo_t* paintCr = nullptr;  // while a paint runs
    GdkCursor* cursors[5] = {};  // made on first use, by CursorKind
    int shownCursor = -1;
    bool fullScreen = false;       // as last asked, or as the desktop made it since
    bool fullScreenSettled = true;  // the window has shown the full screen state asked for
    GdkWindowState shownState = GdkWindowState(0);  // as the desktop last reported it
    bool menuShown = true;
    bool altHeld = false;      // a key-down went out as a system key
    bool keyConsumed = false;  // the last key-down was an accelerator: no character
    double wheelRemainder = 0;
    int quitCode = 0;
    bool quitAsked = false;
    std::vector<GtkDialog*> runningDialogs;  // modal dialogs running now, innermost last
    bool mainWindowGone = false;             // the main window was made and destroyed
    int lastWidth = -1, lastHeight = -1;
    // A view size asked for by resizeClient and not yet allocated (0: none): the movie's
    // first frame, which runs before the window manager answers, sees its own size.
    int requestedWidth = 0, requestedHeight = 0;

    intptr_t send(uint32_t msg, uintptr_t w = 0, intptr_t l = 0)
    {
        WindowMessage m(msg, w, l);
        return self->sendMessage(m);
    }
};

namespace {

using Impl = GtkWindowSystem::Impl;

// The message queue as a source of the main loop.
struct QueueSource {
    GSource source;
    Impl* impl;
};

gboolean queuePrepare(GSource* s, gint* timeout)
{
    *timeout = -1;
    MessageQueue& q = reinterpret_cast<QueueSource*>(s)->impl->self->queue();
    return q.hasPending() && !q.dispatchBlocked();
}

gboolean queueCheck(GSource* s)
{
    MessageQueue& q = reinterpret_cast<QueueSource*>(s)->impl->self->queue();
    return q.hasPending() && !q.dispatchBlocked();
}

gboolean queueDispatch(GSource* s, GSourceFunc, gpointer)
{
    Impl* impl = reinterpret_cast<QueueSource*>(s)->impl;
    MessageQueue& q = impl->self->queue();
    q.clearWake();
    q.dispatch([impl](WindowMessage& m) { impl->self->deliverQueued(m); });
    return G_SOURCE_CONTINUE;
}

GSourceFuncs queueFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

// The toolkit shows UTF-8 text only. A text that is not (a file name from a system of
// another encoding) shows what cannot be read of it as replacement characters.
std::string displayText(const std::string& text)
{
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string shown = valid ? valid : "";
    g_free(valid);
    return shown;
}

// "&x" marks a mnemonic in our menu texts, "_x" in the toolkit's.
std::string mnemonicLabel(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return displayText(out);
}

std::string labelFor(const std::string& text, bool checked)
{
    // A check mark in front of the text marks a checked item, whatever the theme.
    return (checked ? "\xE2\x9C\x93 " : "    ") + mnemonicLabel(text);
}

uintptr_t mouseKeys(guint state)
{
    uintptr_t k = 0;
    if (state & GDK_BUTTON1_MASK)
        k |= wm::MouseKeyLeft;
    if (state & GDK_BUTTON3_MASK)
        k |= wm::MouseKeyRight;
    if (state & GDK_SHIFT_MASK)
        k |= wm::MouseKeyShift;
    if (state & GDK_CONTROL_MASK)
        k |= wm::MouseKeyControl;
    return k;
}

int32_t clampCoordinate(double v)
{
    if (v < -32768)
        return -32768;
    if (v > 32767)
        return 32767;
    return int32_t(v);
}

// ---------------------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------------------

gboolean onDraw(GtkWidget*, cairo_t* cr, Impl* m)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    auto clip = std::make_unique<PaintPayload>();
    clip->x = int32_t(x1);
    clip->y = int32_t(y1);
    clip->width = int32_t(x2) - int32_t(x1);
    clip->height = int32_t(y2) - int32_t(y1);
    WindowMessage paint(wm::Paint, 0, 0, std::move(clip));
    cairo_t* outer = m->paintCr;
    m->paintCr = cr;
    m->self->sendMessage(paint);
    m->paintCr = outer;
    return TRUE;
}

void onSizeAllocate(GtkWidget*, GdkRectangle* a, Impl* m)
{
    m->requestedWidth = m->requestedHeight = 0;
    if (a->width == m->lastWidth && a->height == m->lastHeight)
        return;
    m->lastWidth = a->width;
    m->lastHeight = a->height;
    m->send(wm::Size, 0, intptr_t((uint32_t(a->height) & 0xFFFF) << 16 | (uint32_t(a->width) & 0xFFFF)));
}

// Maximized, tiled, or in a full screen that is still wanted: the desktop, not
// resizeClient, gives the window its size.
bool sizeHeld(const Impl* m)
{
    const GdkWindowState s = m->shownState;
    return (s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_TILED)) != 0 ||
           ((s & GDK_WINDOW_STATE_FULLSCREEN) != 0 && m->fullScreen);
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, Impl* m)
{
    m->shownState = e->new_window_state;
    if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        const bool full = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (full == m->fullScreen) {
            m->fullScreenSettled = true;
        } else if (m->fullScreenSettled) {
            // The desktop's own full screen command (its key or the title bar's menu).
            m->fullScreen = full;
            m->send(wm::FullScreenChanged, full ? 1 : 0);
        }
        // Otherwise a state passed on the way to the one asked for last.
    }
    if (sizeHeld(m))
        m->requestedWidth = m->requestedHeight = 0;  // a size asked for will not come now
    return FALSE;
}

gboolean onFocus(GtkWidget*, GdkEventFocus* e, Impl* m)
{
    if (e->in) {
        gtk_im_context_focus_in(m->im);
        m->send(wm::SetFocus);
    } else {
        gtk_im_context_focus_out(m->im);
        m->keysDown.clear();
        m->pressedKeys.clear();
        m->imeKeys.clear();
        m->send(wm::KillFocus);
    }
    return FALSE;
}

void trackKey(Impl* m, GdkEventKey* e, uint32_t vk, bool down)
{
    // Left and right modifier keys are also known by their own numbers.
    uint32_t sided = 0;
    switch (e->keyval) {
    case GDK_KEY_Shift_L: sided = 0xA0; break;
    case GDK_KEY_Shift_R: sided = 0xA1; break;
    case GDK_KEY_Control_L: sided = 0xA2; break;
    case GDK_KEY_Control_R: sided = 0xA3; break;
    case GDK_KEY_Alt_L: sided = 0xA4; break;
    case GDK_KEY_Alt_R: sided = 0xA5; break;
    }
    if (down) {
        if (!m->keysDown.count(vk) && !m->keysToggled.erase(vk))
            m->keysToggled.insert(vk);
        m->keysDown.insert(vk);
        if (sided)
            m->keysDown.insert(sided);
    } else {
        m->keysDown.erase(vk);
        if (sided)
            m->keysDown.erase(sided);
    }
}

// A letter key of another layout than the US one (é, ü, ß) has no virtual key of its own:
// it goes by its unshifted Latin-1 letter, which the player reads as the key's character.
uint32_t latinLetterKey(guint keySymbol)
{
    const uint32_t c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keySymbol));
    return c >= 0xDF && c <= 0xFF && c != 0xF7 ? c : 0;
}

// The key-down's virtual key: keypad keys as they are now (NumLock applies), every other
// key by what it gives without modifiers, so that Ctrl+Shift+O is still the O key. A key
// whose character has no virtual key of its own (the "&" and "(" of the French digit row,
// a German "#", a dead accent, a Cyrillic letter) goes by its place on the keyboard.
uint32_t virtualKeyOf(GdkEventKey* e)
{
    if (e->keyval >= GDK_KEY_KP_Space && e->keyval <= GDK_KEY_KP_9)
        return GtkWindowSystem::virtualKeyForKeySymbol(e->keyval);
    guint base = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
    if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, GdkModifierType(0), e->group, &base,
                                            nullptr, nullptr, nullptr)) {
        if (uint32_t vk = GtkWindowSystem::virtualKeyForKeySymbol(base))
            return vk;
        if (uint32_t vk = latinLetterKey(base))
            return vk;
        if (uint32_t vk = GtkWindowSystem::virtualKeyForKeyCode(e->hardware_keycode))
            return vk;
    }
    if (uint32_t vk = GtkWindowSystem::virtualKeyForKeySymbol(e->keyval))
        return vk;
    return latinLetterKey(e->keyval);
}

// What the key types on the layout without and with Shift, for the player to name the
// key's character by (letters in capitals, as the key's own character is named).
void rememberKeyCharacters(Impl* m, GdkEventKey* e, uint32_t vk)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
    auto character = [&](GdkModifierType state) -> uint32_t {
        guint symbol = 0;
        if (!gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, state, e->group, &symbol, nullptr,
                                                 nullptr, nullptr))
            return 0;
        return gdk_keyval_to_unicode(gdk_keyval_to_upper(symbol));
    };
    m->keyCharacters[vk] = {character(GdkModifierType(0)), character(GDK_SHIFT_MASK)};
}

void sendCharacter(Impl* m, uint32_t msg, uint32_t codePoint)
{
    auto deliver = [&](uint32_t unit) {
        WindowMessage c(msg, unit, 1);
        if (!m->self->preTranslate(c))
            m->self->sendMessage(c);
    };
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        deliver(0xD800 + (codePoint >> 10));
        deliver(0xDC00 + (codePoint & 0x3FF));
    } else {
        deliver(codePoint);
    }
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* e, Impl* m)
{
    // While the input method shows a composition the keys are its own first: Return
    // commits it, Escape cancels it, Backspace and the arrows edit it. A key it takes
    // reaches the player neither as a key nor as a character.
    const bool offered = m->preeditShown;
    m->committed = false;
    if (offered && gtk_im_context_filter_keypress(m->im, e)) {
        m->imeKeys.insert(e->hardware_keycode);
        // A composition the key emptied without committing anything was cancelled: what
        // is typed next is not its result.
        if (!m->preeditShown && !m->committed)
            m->composing = false;
        return TRUE;
    }
    uint32_t vk = virtualKeyOf(e);
    bool alt = (e->state & GDK_MOD1_MASK) || e->keyval == GDK_KEY_Alt_L || e->keyval == GDK_KEY_Alt_R;
    bool control = e->state & GDK_CONTROL_MASK;
    bool system = alt || e->keyval == GDK_KEY_F10;
    bool repeat = vk && m->keysDown.count(vk);
    if (vk) {
        trackKey(m, e, vk, true);
        m->pressedKeys[e->hardware_keycode] = vk;
        rememberKeyCharacters(m, e, vk);
    }
    m->altHeld = system;
    if (vk) {
        WindowMessage down(system ? wm::SysKeyDown : wm::KeyDown, vk, repeat ? (intptr_t(1) << 30) | 1 : 1);
        if (m->self->preTranslate(down))
            return TRUE;  // an accelerator: no character follows
        intptr_t result = m->self->sendMessage(down);
        if (system && result == 0 && !alt)
            return FALSE;  // F10 and friends: let the toolkit open the menu bar
    }
    if (alt) {
        // Alt with a character: a system character (menu mnemonics and accelerators).
        if (uint32_t ch = gdk_keyval_to_unicode(e->keyval))
            sendCharacter(m, wm::SysChar, ch);
        return FALSE;  // the toolkit still gets its menu mnemonics
    }
    // Control characters never come from the input method: make them as the keyboard
    // would (Ctrl with a letter key, whatever letter the layout writes on it; Esc,
    // Backspace, Tab, Return).
    if (control && vk >= 'A' && vk <= 'Z') {
        sendCharacter(m, wm::Char, vk - 'A' + 1);
        return TRUE;
    }
    switch (e->keyval) {
    case GDK_KEY_Escape: sendCharacter(m, wm::Char, 27); return TRUE;
    case GDK_KEY_BackSpace: sendCharacter(m, wm::Char, 8); return TRUE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: sendCharacter(m, wm::Char, 9); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: sendCharacter(m, wm::Char, 13); return TRUE;
    }
    if (!offered)
        gtk_im_context_filter_keypress(m->im, e);
    return TRUE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* e, Impl* m)
{
    if (m->imeKeys.erase(e->hardware_keycode)) {
        gtk_im_context_filter_keypress(m->im, e);
        return TRUE;
    }
    uint32_t vk = virtualKeyOf(e);
    if (auto pressed = m->pressedKeys.find(e->hardware_keycode); pressed != m->pressedKeys.end()) {
        vk = pressed->second;
        m->pressedKeys.erase(pressed);
    }
    gtk_im_context_filter_keypress(m->im, e);
    if (!vk)
        return TRUE;
    trackKey(m, e, vk, false);
    bool system = (e->state & GDK_MOD1_MASK) || e->keyval == GDK_KEY_F10 || e->keyval == GDK_KEY_Alt_L ||
                  e->keyval == GDK_KEY_Alt_R;
    m->send(system ? wm::SysKeyUp : wm::KeyUp, vk, intptr_t(0xC0000001));
    return system ? FALSE : TRUE;
}

void onPreeditChanged(GtkIMContext* im, Impl* m)
{
    if (m->droppingComposition)
        return;
    gchar* text = nullptr;
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    auto payload = std::make_unique<TextPayload>();
    payload->text = text ? text : "";
    m->preeditShown = !payload->text.empty();
    // (An emptied composition may still end in a commit: the flag stays until one.)
    if (!payload->text.empty())
        m->composing = true;
    g_free(text);
    WindowMessage composition(wm::ImeComposition, 0, wm::ImeCompositionString, std::move(payload));
    m->self->sendMessage(composition);
}

void onCommit(GtkIMContext*, const char* text, Impl* m)
{
    if (m->droppingComposition)
        return;
    m->committed = true;
    // The end of a composition is told as its result before its characters arrive.
    if (m->composing && text && *text) {
        m->composing = false;
        auto payload = std::make_unique<TextPayload>();
        payload->text = text;
        WindowMessage result(wm::ImeComposition, 0, wm::ImeResultString, std::move(payload));
        m->self->sendMessage(result);
    }
    const char* p = text;
    while (*p) {
        gunichar c = g_utf8_get_char_validated(p, -1);
        if (c == gunichar(-1) || c == gunichar(-2))
            break;
        sendCharacter(m, wm::Char, c);
        p = g_utf8_next_char(p);
    }
}

gboolean onButtonPress(GtkWidget* w, GdkEventButton* e, Impl* m)
{
    gtk_widget_grab_focus(w);
    intptr_t point = makePointParam(clampCoordinate(e->x), clampCoordinate(e->y));
    uintptr_t keys = mouseKeys(e->state);
    if (e->button == 1) {
        if (e->type == GDK_BUTTON_PRESS)
            m->send(wm::LButtonDown, keys | wm::MouseKeyLeft, point);
        else if (e->type == GDK_2BUTTON_PRESS)
            m->send(wm::LButtonDoubleClick, keys | wm::MouseKeyLeft, point);
    } else if (e->button == 3 && e->type == GDK_BUTTON_PRESS) {
        m->send(wm::RButtonDown, keys | wm::MouseKeyRight, point);
    }
    return TRUE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* e, Impl* m)
{
    intptr_t point = makePointParam(clampCoordinate(e->x), clampCoordinate(e->y));
    if (e->button == 1)
        m->send(wm::LButtonUp, mouseKeys(e->state) & ~wm::MouseKeyLeft, point);
    else if (e->button == 3)
        m->send(wm::RButtonUp, mouseKeys(e->state) & ~wm::MouseKeyRight, point);
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* e, Impl* m)
{
    m->send(wm::SetCursor, 0, wm::HitClient | intptr_t(wm::MouseMove) << 16);
    m->send(wm::MouseMove, mouseKeys(e->state), makePointParam(clampCoordinate(e->x), clampCoordinate(e->y)));
    return TRUE;
}

gboolean onGrabBroken(GtkWidget*, GdkEvent*, Impl* m)
{
    m->send(wm::CaptureChanged);
    return FALSE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* e, Impl* m)
{
    int delta = 0;
    switch (e->direction) {
    case GDK_SCROLL_UP: delta = 120; break;
    case GDK_SCROLL_DOWN: delta = -120; break;
    case GDK_SCROLL_SMOOTH: {
        // A touchpad scrolls in small steps: they add up to whole notches, which is what
        // the player scrolls by (a part of a notch scrolls nothing).
        m->wheelRemainder -= e->delta_y * 120.0;
        delta = int(m->wheelRemainder / 120.0) * 120;
        m->wheelRemainder -= delta;
        break;
    }
    default: return FALSE;
    }
    if (delta == 0)
        return TRUE;
    if (delta > 32767)
        delta = 32767;
    if (delta < -32768)
        delta = -32768;
    uintptr_t w = (uintptr_t(uint16_t(int16_t(delta))) << 16) | mouseKeys(e->state);
    m->send(wm::MouseWheel, w, makePointParam(clampCoordinate(e->x), clampCoordinate(e->y)));
    return TRUE;
}

void onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, Impl* m)
{
    auto files = std::make_unique<DroppedFiles>();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u)
            if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                files->paths.emplace_back(path);
                g_free(path);
            }
        g_strfreev(uris);
    }
    bool any = !files->paths.empty();
    gtk_drag_finish(context, any, FALSE, time);
    if (any) {
        WindowMessage drop(wm::DropFiles, 0, 0, std::move(files));
        m->self->sendMessage(drop);
    }
}

gboolean onDelete(GtkWidget*, GdkEvent*, Impl* m)
{
    if (m->send(wm::Close) == 0)
        m->self->destroyMainWindow();
    return TRUE;
}

void onDestroy(GtkWidget*, Impl* m)
{
    // The dialogs the window owns go with it, as if closed.
    for (GtkDialog* d : std::vector<GtkDialog*>(m->runningDialogs))
        gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT);
    m->mainWindowGone = true;
    m->window = m->box = m->menuBar = m->view = nullptr;
    m->shownCursor = -1;
    m->items.clear();
    m->itemTexts.clear();
    m->send(wm::Destroy);
}

void onMenuActivate(GtkMenuItem* item, Impl* m)
{
    uint32_t command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vx-command"));
    m->send(wm::Command, command & 0xFFFF, 0);
}

void onPopupItemActivate(GtkMenuItem* item, Impl* m)
{
    // Like a tracked pop-up menu: the choice arrives as a posted command.
    uint32_t command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vx-command"));
    m->self->queue().post(WindowMessage(wm::Command, command & 0xFFFF, 0));
}

void onTopLevelSelect(GtkMenuItem* item, Impl* m)
{
    uintptr_t index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vx-index"));
    m->send(wm::MenuSelect, index | uintptr_t(wm::MenuFlagPopup) << 16, 1);
}

gboolean onTimer(gpointer data)
{
    auto* pair = static_cast<std::pair<Impl*, uint32_t>*>(data);
    pair->first->send(wm::Timer, pair->second, 0);
    return G_SOURCE_CONTINUE;
}

void freeTimerData(gpointer data) { delete static_cast<std::pair<Impl*, uint32_t>*>(data); }

GtkWidget* makeMenuItem(Impl* m, const MenuItem& item, bool inBar, bool popup, bool inMenu = true);

GtkWidget* makeMenu(Impl* m, const std::vector<MenuItem>& items, bool inBar, bool popup)
{
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& i : items)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), makeMenuItem(m, i, inBar, popup));
    return menu;
}

// The item's key shortcut drawn at its right edge (the key itself is translated by the
// shell's accelerator table, so nothing is bound here).
void showShortcut(GtkWidget* menuItem, const MenuItem& item)
{
    if (!item.shortcutKey)
        return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(menuItem));
    if (!child || !GTK_IS_ACCEL_LABEL(child))
        return;
    const uint32_t k = item.shortcutKey;
    guint keyval = 0;
    if (item.shortcutIsCharacter)
        keyval = gdk_unicode_to_keyval(k);
    else if (k >= 'A' && k <= 'Z')
        keyval = GDK_KEY_a + (k - 'A');
    else if (k >= '0' && k <= '9')
        keyval = GDK_KEY_0 + (k - '0');
    else if (k == 0x0D)
        keyval = GDK_KEY_Return;
    else if (k == 0x1B)
        keyval = GDK_KEY_Escape;
    else if (k == 0x25)
        keyval = GDK_KEY_Left;
    else if (k == 0x27)
        keyval = GDK_KEY_Right;
    if (!keyval)
        return;
    guint mods = 0;
    if (item.shortcutModifiers & 1)
        mods |= GDK_SHIFT_MASK;
    if (item.shortcutModifiers & 2)
        mods |= GDK_CONTROL_MASK;
    if (item.shortcutModifiers & 4)
        mods |= GDK_MOD1_MASK;
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval, GdkModifierType(mods));
}

// inMenu: the item sits in a menu (not on the bar itself), where texts line up after the
// room for a check mark.
GtkWidget* makeMenuItem(Impl* m, const MenuItem& item, bool inBar, bool popup, bool inMenu)
{
    GtkWidget* w;
    if (item.kind == MenuItem::Kind::Separator) {
        w = gtk_separator_menu_item_new();
    } else if (item.kind == MenuItem::Kind::Popup) {
        w = gtk_menu_item_new_with_mnemonic(inMenu ? labelFor(item.text, false).c_str() : mnemonicLabel(item.text).c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), makeMenu(m, item.items, inBar, popup));
    } else {
        w = gtk_menu_item_new_with_mnemonic(labelFor(item.text, item.checked).c_str());
        g_object_set_data(G_OBJECT(w), "vx-command", GUINT_TO_POINTER(item.command));
        showShortcut(w, item);
        g_signal_connect(w, "activate", popup ? G_CALLBACK(onPopupItemActivate) : G_CALLBACK(onMenuActivate), m);
        gtk_widget_set_sensitive(w, item.enabled);
    }
    if (inBar && item.kind != MenuItem::Kind::Popup && item.command) {
        m->items[item.command] = w;
        m->itemTexts[item.command] = item.text;
        if (item.checked)
            m->checkedItems.insert(item.command);
    }
    gtk_widget_show_all(w);
    return w;
}

uint32_t virtualKeyTable(uint32_t k)
{
    if (k >= GDK_KEY_a && k <= GDK_KEY_z)
        return 'A' + (k - GDK_KEY_a);
    if (k >= GDK_KEY_A && k <= GDK_KEY_Z)
        return 'A' + (k - GDK_KEY_A);
    if (k >= GDK_KEY_0 && k <= GDK_KEY_9)
        return '0' + (k - GDK_KEY_0);
    if (k >= GDK_KEY_KP_0 && k <= GDK_KEY_KP_9)
        return 0x60 + (k - GDK_KEY_KP_0);
    if (k >= GDK_KEY_F1 && k <= GDK_KEY_F24)
        return 0x70 + (k - GDK_KEY_F1);
    switch (k) {
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_Clear:
    case GDK_KEY_KP_Begin: return 0x0C;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return 0x12;
    case GDK_KEY_Pause: return 0x13;
    case GDK_KEY_Caps_Lock: return 0x14;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return 0x20;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return 0x21;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return 0x22;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return 0x23;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return 0x24;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return 0x25;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return 0x26;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return 0x27;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return 0x28;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return 0x2D;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 0x2E;
    case GDK_KEY_Super_L: return 0x5B;
    case GDK_KEY_Super_R: return 0x5C;
    case GDK_KEY_Menu: return 0x5D;
    case GDK_KEY_KP_Multiply: return 0x6A;
    case GDK_KEY_KP_Add: return 0x6B;
    case GDK_KEY_KP_Separator: return 0x6C;
    case GDK_KEY_KP_Subtract: return 0x6D;
    case GDK_KEY_KP_Decimal: return 0x6E;
    case GDK_KEY_KP_Divide: return 0x6F;
    case GDK_KEY_Num_Lock: return 0x90;
    case GDK_KEY_Scroll_Lock: return 0x91;
    case GDK_KEY_semicolon:
    case GDK_KEY_colon: return 0xBA;
    case GDK_KEY_equal:
    case GDK_KEY_plus: return 0xBB;
    case GDK_KEY_comma:
    case GDK_KEY_less: return 0xBC;
    case GDK_KEY_minus:
    case GDK_KEY_underscore: return 0xBD;
    case GDK_KEY_period:
    case GDK_KEY_greater: return 0xBE;
    case GDK_KEY_slash:
    case GDK_KEY_question: return 0xBF;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde: return 0xC0;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft: return 0xDB;
    case GDK_KEY_backslash:
    case GDK_KEY_bar: return 0xDC;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright: return 0xDD;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl: return 0xDE;
    }
    return 0;
}

GdkWindow* viewWindow(const Impl* m)
{
    return m->view && gtk_widget_get_realized(m->view) ? gtk_widget_get_window(m->view) : nullptr;
}

// Draws into the view at once, outside a paint: the tick's direct blit.
template <typename Draw>
bool drawNow(Impl* m, const ClientRect& area, Draw draw)
{
    if (m->paintCr)
        return draw(m->paintCr);
    GdkWindow* win = viewWindow(m);
    if (!win || !gdk_window_is_viewable(win))
        return false;
    cairo_rectangle_int_t r{area.x, area.y, area.width, area.height};
    cairo_region_t* region = cairo_region_create_rectangle(&r);
    GdkDrawingContext* context = gdk_window_begin_draw_frame(win, region);
    bool ok = false;
    if (context) {
        cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
        ok = draw(cr);
        gdk_window_end_draw_frame(win, context);
    }
    cairo_region_destroy(region);
    gdk_display_flush(gdk_window_get_display(win));
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------

GtkWindowSystem::GtkWindowSystem() : m(std::make_unique<Impl>()) { m->self = this; }

std::unique_ptr<GtkWindowSystem> GtkWindowSystem::create()
{
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    std::unique_ptr<GtkWindowSystem> ws(new GtkWindowSystem());
    Impl* m = ws->m.get();
    GSource* source = g_source_new(&queueFuncs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source)->impl = m;
    if (ws->queue().wakeFd() >= 0)
        g_source_add_unix_fd(source, ws->queue().wakeFd(), G_IO_IN);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // A message may run a modal loop (a dialog); the messages behind it must keep flowing.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, nullptr);
    m->queueSource = source;
    m->im = gtk_im_multicontext_new();
    g_signal_connect(m->im, "commit", G_CALLBACK(onCommit), m);
    g_signal_connect(m->im, "preedit-changed", G_CALLBACK(onPreeditChanged), m);
    // Copy and paste go through the desktop's clipboard while the window system runs.
    platform::installClipboardHost(&platform::gtkClipboardHost(&ws->queue()));
    return ws;
}

GtkWindowSystem::~GtkWindowSystem()
{
    platform::installClipboardHost(nullptr);
    platform::gtkClipboardHost(nullptr);
    for (auto& [id, watch] : m->fdWatches)
        g_source_remove(watch->source);
    m->fdWatches.clear();
    for (auto& [id, source] : m->timers)
        g_source_remove(source);
    m->timers.clear();
    if (m->window) {
        g_signal_handlers_disconnect_by_data(m->window, m.get());
        gtk_widget_destroy(m->window);
    }
    if (m->queueSource) {
        g_source_destroy(m->queueSource);
        g_source_unref(m->queueSource);
    }
    if (m->im)
        g_object_unref(m->im);
    for (GdkCursor* c : m->cursors)
        if (c)
            g_object_unref(c);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

namespace {

gboolean onFdReady(gint fd, GIOCondition condition, gpointer data)
{
    auto* watch = static_cast<Impl::FdWatch*>(data);
    uint32_t events = 0;
    if (condition & G_IO_IN)
        events |= WindowSystem::FdReadable;
    if (condition & G_IO_OUT)
        events |= WindowSystem::FdWritable;
    if (condition & G_IO_HUP)
        events |= WindowSystem::FdHangUp;
    if (condition & (G_IO_ERR | G_IO_NVAL))
        events |= WindowSystem::FdError;
    // Keep the watch alive while its callback runs, even if the callback unwatches it.
    auto it = watch->impl->fdWatches.find(watch->id);
    if (it == watch->impl->fdWatches.end())
        return G_SOURCE_REMOVE;
    std::shared_ptr<Impl::FdWatch> keep = it->second;
    keep->callback(fd, events);
    return G_SOURCE_CONTINUE;
}

}  // namespace

uint32_t GtkWindowSystem::watchFd(int fd, uint32_t events, FdCallback callback)
{
    if (fd < 0 || !callback)
        return 0;
    guint condition = 0;
    if (events & FdReadable)
        condition |= G_IO_IN;
    if (events & FdWritable)
        condition |= G_IO_OUT;
    if (events & (FdHangUp | FdError))
        condition |= G_IO_HUP | G_IO_ERR;
    auto watch = std::make_shared<Impl::FdWatch>(Impl::FdWatch{m.get(), m->nextWatch++, fd, std::move(callback), 0});
    watch->source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, GIOCondition(condition), onFdReady, watch.get(), nullptr);
    if (!watch->source)
        return 0;
    m->fdWatches[watch->id] = watch;
    return watch->id;
}

void GtkWindowSystem::unwatchFd(uint32_t watchId)
{
    auto it = m->fdWatches.find(watchId);
    if (it == m->fdWatches.end())
        return;
    g_source_remove(it->second->source);
    m->fdWatches.erase(it);
}

uint32_t GtkWindowSystem::virtualKeyForKeySymbol(uint32_t keySymbol) { return virtualKeyTable(keySymbol); }

uint32_t GtkWindowSystem::virtualKeyForKeyCode(uint32_t keyCode)
{
    // Key codes are the kernel's input codes plus 8, the same under X and Wayland: the
    // writing keys of the main block, row by row.
    static constexpr struct {
        uint32_t first, last;
        const char* keys;
    } rows[] = {
        {10, 21, "1234567890\xBD\xBB"},
        {24, 35, "QWERTYUIOP\xDB\xDD"},
        {38, 49, "ASDFGHJKL\xBA\xDE\xC0"},
        {51, 61, "\xDCZXCVBNM\xBC\xBE\xBF"},
    };
    for (const auto& row : rows)
        if (keyCode >= row.first && keyCode <= row.last)
            return static_cast<unsigned char>(row.keys[keyCode - row.first]);
    return 0;
}

bool GtkWindowSystem::createMainWindow(const MainWindowOptions& o)
{
    if (m->window)
        return false;
    if (!o.windowClass.empty()) {
        // The class the desktop groups the player's windows by (and finds its entry with).
        g_set_prgname(o.windowClass.c_str());
        gdk_set_program_class(o.windowClass.c_str());
    }
    m->mainWindowGone = false;
    m->fullScreen = false;
    m->shownState = GdkWindowState(0);
    m->fullScreenSettled = true;
    m->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m->window), o.title.c_str());
    m->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m->window), m->box);

    m->menuBar = gtk_menu_bar_new();
    for (size_t i = 0; i < o.menuBar.items.size(); ++i) {
        GtkWidget* top = makeMenuItem(m.get(), o.menuBar.items[i], true, false, false);
        g_object_set_data(G_OBJECT(top), "vx-index", GUINT_TO_POINTER(unsigned(i)));
        g_signal_connect(top, "select", G_CALLBACK(onTopLevelSelect), m.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(m->menuBar), top);
    }
    gtk_box_pack_start(GTK_BOX(m->box), m->menuBar, FALSE, FALSE, 0);
    m->menuShown = !o.menuBar.items.empty();

    m->view = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m->view, TRUE);
    gtk_widget_add_events(m->view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                       GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_LEAVE_NOTIFY_MASK);
    int w = o.clientWidth > 0 ? o.clientWidth : 550;
    int h = o.clientHeight > 0 ? o.clientHeight : 400;
    gtk_widget_set_size_request(m->view, 1, 1);
    gtk_box_pack_start(GTK_BOX(m->box), m->view, TRUE, TRUE, 0);

    g_signal_connect(m->view, "draw", G_CALLBACK(onDraw), m.get());
    g_signal_connect(m->view, "size-allocate", G_CALLBACK(onSizeAllocate), m.get());
    g_signal_connect(m->view, "button-press-event", G_CALLBACK(onButtonPress), m.get());
    g_signal_connect(m->view, "button-release-event", G_CALLBACK(onButtonRelease), m.get());
    g_signal_connect(m->view, "motion-notify-event", G_CALLBACK(onMotion), m.get());
    g_signal_connect(m->view, "scroll-event", G_CALLBACK(onScroll), m.get());
    g_signal_connect(m->view, "grab-broken-event", G_CALLBACK(onGrabBroken), m.get());
    g_signal_connect(m->window, "focus-in-event", G_CALLBACK(onFocus), m.get());
    g_signal_connect(m->window, "focus-out-event", G_CALLBACK(onFocus), m.get());
    g_signal_connect(m->window, "key-press-event", G_CALLBACK(onKeyPress), m.get());
    g_signal_connect(m->window, "key-release-event", G_CALLBACK(onKeyRelease), m.get());
    g_signal_connect(m->window, "delete-event", G_CALLBACK(onDelete), m.get());
    g_signal_connect(m->window, "window-state-event", G_CALLBACK(onWindowState), m.get());
    g_signal_connect(m->window, "destroy", G_CALLBACK(onDestroy), m.get());
    if (o.acceptDroppedFiles) {
        gtk_drag_dest_set(m->view, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
        gtk_drag_dest_add_uri_targets(m->view);
        g_signal_connect(m->view, "drag-data-received", G_CALLBACK(onDragData), m.get());
    }
    gtk_widget_show_all(m->box);
    if (!m->menuShown)
        gtk_widget_hide(m->menuBar);
    // The size asked is the view's: the window is taller by the menu bar.
    int bar = 0;
    if (m->menuShown)
        gtk_widget_get_preferred_height(m->menuBar, nullptr, &bar);
    gtk_window_set_default_size(GTK_WINDOW(m->window), w, h + bar);
    gtk_widget_realize(m->window);
    gtk_im_context_set_client_window(m->im, gtk_widget_get_window(m->view));
    return true;
}

bool GtkWindowSystem::hasMainWindow() const { return m->window != nullptr; }

void GtkWindowSystem::showMainWindow()
{
    if (!m->window)
        return;
    gtk_widget_show(m->window);
    gtk_widget_grab_focus(m->view);
}

void GtkWindowSystem::destroyMainWindow()
{
    if (m->window)
        gtk_widget_destroy(m->window);  // "destroy" sends wm::Destroy
}

void GtkWindowSystem::setTitle(const std::string& title)
{
    if (m->window)
        gtk_window_set_title(GTK_WINDOW(m->window), title.c_str());
}

int GtkWindowSystem::run()
{
    // A quit asked before the loop started ends it at once.
    if (!m->quitAsked)
        gtk_main();
    m->quitAsked = false;
    return m->quitCode;
}

void GtkWindowSystem::quit(int code)
{
    m->quitCode = code;
    m->quitAsked = true;
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

bool GtkWindowSystem::injectKey(uint32_t keySymbol, uint8_t modifiers, bool press)
{
    GdkWindow* win = m->window ? gtk_widget_get_window(m->window) : nullptr;
    if (!win)
        return false;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(win));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, keySymbol, &keys, &count) && count > 0)
        keycode = guint16(keys[0].keycode);
    g_free(keys);
    GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(win));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keySymbol;
    event->key.hardware_keycode = keycode;
    event->key.group = 0;
    guint state = 0;
    if (modifiers & 1)
        state |= GDK_SHIFT_MASK;
    if (modifiers & 2)
        state |= GDK_CONTROL_MASK;
    if (modifiers & 4)
        state |= GDK_MOD1_MASK;
    event->key.state = state;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
    if (seat && gdk_seat_get_keyboard(seat))
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    if (press)
        onKeyPress(m->window, &event->key, m.get());
    else
        onKeyRelease(m->window, &event->key, m.get());
    gdk_event_free(event);
    return true;
}

void GtkWindowSystem::runPendingEvents()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// ---------------------------------------------------------------------------------------
// View
// ---------------------------------------------------------------------------------------

ClientRect GtkWindowSystem::clientRect() const
{
    if (!m->view)
        return {};
    if (m->requestedWidth > 0 && m->requestedHeight > 0)
        return {0, 0, m->requestedWidth, m->requestedHeight};
    return {0, 0, gtk_widget_get_allocated_width(m->view), gtk_widget_get_allocated_height(m->view)};
}

void GtkWindowSystem::resizeClient(int32_t width, int32_t height)
{
    if (!m->window || width <= 0 || height <= 0)
        return;
    int bar = 0;
    if (m->menuShown && gtk_widget_get_visible(m->menuBar))
        gtk_widget_get_preferred_height(m->menuBar, nullptr, &bar);
    // A maximized or full screen window keeps its size: the size asked for is the one it
    // takes when restored, and the view goes on reporting the size it has.
    gtk_window_resize(GTK_WINDOW(m->window), width, height + bar);
    if (m->view && gtk_widget_get_realized(m->window) && !sizeHeld(m.get()) &&
        (gtk_widget_get_allocated_width(m->view) != width || gtk_widget_get_allocated_height(m->view) != height)) {
        m->requestedWidth = width;
        m->requestedHeight = height;
    }
}

void GtkWindowSystem::invalidate(const ClientRect& r)
{
    if (m->view && r.width > 0 && r.height > 0)
        gtk_widget_queue_draw_area(m->view, r.x, r.y, r.width, r.height);
}

void GtkWindowSystem::invalidateAll()
{
    if (m->view)
        gtk_widget_queue_draw(m->view);
}

bool GtkWindowSystem::blit(const SurfacePixels& pixels, const ClientRect& rect)
{
    if (!pixels.bits || rect.width <= 0 || rect.height <= 0)
        return false;
    return drawNow(m.get(), rect, [&](cairo_t* cr) { return paintSurfacePixels(cr, pixels, rect); });
}

void GtkWindowSystem::fillBackground(uint32_t rgb)
{
    ClientRect all = clientRect();
    drawNow(m.get(), all, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_restore(cr);
        return true;
    });
}

void GtkWindowSystem::setCursor(CursorKind kind)
{
    GdkWindow* win = viewWindow(m.get());
    if (!win)
        return;
    int index = int(kind);
    if (index < 0 || index >= 5)
        return;
    if (index == m->shownCursor)
        return;  // the view asks on every mouse move
    const char* name = "default";
    switch (kind) {
    case CursorKind::Hidden: name = "none"; break;
    case CursorKind::Arrow: name = "default"; break;
    case CursorKind::Hand: name = "pointer"; break;
    case CursorKind::OpenHand: name = "grab"; break;
    case CursorKind::IBeam: name = "text"; break;
    }
    GdkCursor*& cursor = m->cursors[index];
    if (!cursor)
        cursor = gdk_cursor_new_from_name(gdk_window_get_display(win), name);
    if (!cursor && kind == CursorKind::Hidden)
        cursor = gdk_cursor_new_for_display(gdk_window_get_display(win), GDK_BLANK_CURSOR);
    gdk_window_set_cursor(win, cursor);
    m->shownCursor = index;
}

bool GtkWindowSystem::hasFocus() const
{
    return m->view && m->window && gtk_window_is_active(GTK_WINDOW(m->window)) && gtk_widget_has_focus(m->view);
}

void GtkWindowSystem::focusView()
{
    if (m->view)
        gtk_widget_grab_focus(m->view);
}

bool GtkWindowSystem::pointerInView(int32_t* x, int32_t* y) const
{
    GdkWindow* win = viewWindow(m.get());
    if (!win)
        return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    gint px = 0, py = 0;
    gdk_window_get_device_position(win, pointer, &px, &py, nullptr);
    if (x)
        *x = px;
    if (y)
        *y = py;
    gint wx, wy;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
    ClientRect r = clientRect();
    return under == win && px >= 0 && py >= 0 && px <= r.width && py <= r.height;
}

bool GtkWindowSystem::isKeyDown(uint32_t vk) const { return m->keysDown.count(vk) != 0; }

uint32_t GtkWindowSystem::keyCharacter(uint32_t vk, bool shifted) const
{
    const auto found = m->keyCharacters.find(vk);
    return found == m->keyCharacters.end() ? 0 : shifted ? found->second.second : found->second.first;
}

bool GtkWindowSystem::isKeyToggled(uint32_t vk) const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    if (keymap && vk == 0x14)
        return gdk_keymap_get_caps_lock_state(keymap);
    if (keymap && vk == 0x90)
        return gdk_keymap_get_num_lock_state(keymap);
    if (keymap && vk == 0x91)
        return gdk_keymap_get_scroll_lock_state(keymap);
    return m->keysToggled.count(vk) != 0;
}

// ---------------------------------------------------------------------------------------
// Full screen and menus
// ---------------------------------------------------------------------------------------

void GtkWindowSystem::setFullScreen(bool on)
{
    if (!m->window || on == m->fullScreen)
        return;
    m->fullScreen = on;
    m->fullScreenSettled = false;
    if (on)
        gtk_window_fullscreen(GTK_WINDOW(m->window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m->window));
}

bool GtkWindowSystem::isFullScreen() const { return m->fullScreen; }

void GtkWindowSystem::showMenuBar(bool show)
{
    if (!m->menuBar)
        return;
    m->menuShown = show;
    if (show)
        gtk_widget_show(m->menuBar);
    else
        gtk_widget_hide(m->menuBar);
}

bool GtkWindowSystem::menuBarShown() const { return m->menuBar && m->menuShown; }

bool GtkWindowSystem::hasMenuBar() const { return m->menuBar != nullptr && !m->items.empty(); }

bool GtkWindowSystem::insertMenuItem(uint32_t beforeCommand, const MenuItem& item)
{
    auto it = m->items.find(beforeCommand);
    if (it == m->items.end())
        return false;
    GtkWidget* before = it->second;
    GtkWidget* parent = gtk_widget_get_parent(before);
    if (!GTK_IS_MENU_SHELL(parent))
        return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    int position = g_list_index(children, before);
    g_list_free(children);
    gtk_menu_shell_insert(GTK_MENU_SHELL(parent), makeMenuItem(m.get(), item, true, false), position);
    return true;
}

bool GtkWindowSystem::removeMenuItem(uint32_t command)
{
    auto it = m->items.find(command);
    if (it == m->items.end())
        return false;
    gtk_widget_destroy(it->second);
    m->items.erase(it);
    m->itemTexts.erase(command);
    m->checkedItems.erase(command);
    return true;
}

void GtkWindowSystem::setMenuItemEnabled(uint32_t command, bool enabled)
{
    auto it = m->items.find(command);
    if (it != m->items.end())
        gtk_widget_set_sensitive(it->second, enabled);
}

void GtkWindowSystem::setMenuItemChecked(uint32_t command, bool checked)
{
    auto it = m->items.find(command);
    if (it == m->items.end() || checked == (m->checkedItems.count(command) != 0))
        return;
    if (checked)
        m->checkedItems.insert(command);
    else
        m->checkedItems.erase(command);
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), labelFor(m->itemTexts[command], checked).c_str());
}

std::optional<std::string> GtkWindowSystem::menuItemText(uint32_t command) const
{
    auto it = m->itemTexts.find(command);
    if (it == m->itemTexts.end())
        return std::nullopt;
    return it->second;
}

void GtkWindowSystem::popupMenu(const MenuItem& popup, int32_t x, int32_t y)
{
    GdkWindow* win = viewWindow(m.get());
    if (!win)
        return;
    GtkWidget* menu = makeMenu(m.get(), popup.items, false, true);
    g_object_ref_sink(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), m->view, nullptr);
    // The menu goes once it has closed and its choice has been made.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         g_idle_add(+[](gpointer p) {
                             gtk_widget_destroy(GTK_WIDGET(p));
                             g_object_unref(p);
                             return G_SOURCE_REMOVE;
                         }, w);
                     }), nullptr);
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), win, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// ---------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------

bool GtkWindowSystem::setTimer(uint32_t id, uint32_t periodMs)
{
    killTimer(id);
    guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs < 1 ? 1 : periodMs, onTimer,
                                      new std::pair<Impl*, uint32_t>(m.get(), id), freeTimerData);
    if (!source)
        return false;
    m->timers[id] = source;
    return true;
}

void GtkWindowSystem::killTimer(uint32_t id)
{
    auto it = m->timers.find(id);
    if (it == m->timers.end())
        return;
    g_source_remove(it->second);
    m->timers.erase(it);
}

// ---------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------

namespace {

// Runs a modal dialog until it answers, or until the main window goes. Once the window
// has gone, a dialog asked for later (a message told between messages, the location
// dialog again after its file chooser) is closed at once: the program is ending, and it
// must not wait for an answer to a box that belongs to no window.
gint runDialog(Impl* m, GtkWidget* dialog)
{
    if (m->mainWindowGone)
        return GTK_RESPONSE_DELETE_EVENT;
    m->runningDialogs.push_back(GTK_DIALOG(dialog));
    const gint r = gtk_dialog_run(GTK_DIALOG(dialog));
    m->runningDialogs.pop_back();
    return r;
}

// Puts a dialog over the main window, centred on it.
void ownDialog(Impl* m, GtkWidget* dialog)
{
    if (m->window) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m->window));
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

// A pattern that matches names whatever the case of their letters A to Z: a letter
// becomes a class of both cases ("*.qvm" is "*.[qQ][vV][mM]"), a class gets its letters
// and ranges in the other case too ("[a-c]" is "[a-cA-C]"), an escaped character stays.
std::string caselessPattern(const std::string& pattern)
{
    auto otherCase = [](char c) {
        return (c >= 'a' && c <= 'z') ? char(c - 32) : (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    };
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A class: its body, where a '!' and then a ']' first belong to it, up to its ']'.
        const size_t start = c == '[' && i + 1 < pattern.size() && pattern[i + 1] == '!' ? i + 2 : i + 1;
        const size_t close = c == '[' && start < pattern.size() ? pattern.find(']', start + 1) : std::string::npos;
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
        } else if (close != std::string::npos) {
            const std::string body = pattern.substr(start, close - start);
            std::string other;
            for (char b : body)
                other += otherCase(b);
            out += pattern.substr(i, start - i) + body + (other == body ? std::string() : other) + "]";
            i = close;
        } else if (otherCase(c) != c) {
            out += std::string{'[', c, otherCase(c), ']'};
        } else {
            out += c;
        }
    }
    return out;
}

// A file filter from patterns separated by ';' ("*.jpg; *.gif"), blanks around each
// pattern ignored. Names match without regard to case, as file names do in the dialogs
// of the system movies were made for: "*.qvm" shows INTRO.QVM.
GtkFileFilter* newFileFilter(const std::string& label, const std::string& patterns)
{
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, label.c_str());
    size_t pos = 0;
    while (pos <= patterns.size()) {
        size_t end = patterns.find(';', pos);
        if (end == std::string::npos)
            end = patterns.size();
        size_t first = pos, last = end;
        while (first < last && patterns[first] == ' ')
            ++first;
        while (last > first && patterns[last - 1] == ' ')
            --last;
        if (last > first)
            gtk_file_filter_add_pattern(f, caselessPattern(patterns.substr(first, last - first)).c_str());
        pos = end + 1;
    }
    return f;
}

std::vector<std::string> runFileChooser(Impl* m, GtkWindow* owner, const FileDialogOptions& o)
{
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (o.mode == FileDialogOptions::Mode::Save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (o.mode == FileDialogOptions::Mode::Folder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    }
    GtkWidget* d = gtk_file_chooser_dialog_new(o.title.c_str(), owner, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                               accept, GTK_RESPONSE_ACCEPT, nullptr);
    if (!owner)
        ownDialog(m, d);
    else
        gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(chooser, o.mode == FileDialogOptions::Mode::OpenMultiple);
    if (!o.initialFolder.empty())
        gtk_file_chooser_set_current_folder(chooser, o.initialFolder.c_str());
    if (o.mode == FileDialogOptions::Mode::Open && !o.initialName.empty() && !o.initialFolder.empty())
        gtk_file_chooser_set_filename(chooser, (o.initialFolder + "/" + o.initialName).c_str());
    if (o.mode == FileDialogOptions::Mode::Save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, o.confirmOverwrite);
        if (!o.initialName.empty())
            gtk_file_chooser_set_current_name(chooser, o.initialName.c_str());
    }
    for (const auto& [label, patterns] : o.filters)
        gtk_file_chooser_add_filter(chooser, newFileFilter(label, patterns));
    std::vector<std::string> result;
    if (runDialog(m, d) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n; n = n->next) {
            std::string path = static_cast<char*>(n->data);
            g_free(n->data);
            if (o.mode == FileDialogOptions::Mode::Save && !o.defaultExtension.empty()) {
                size_t slash = path.rfind('/');
                if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
                    path += "." + o.defaultExtension;
            }
            result.push_back(path);
        }
        g_slist_free(names);
    }
    gtk_widget_destroy(d);
    return result;
}

}  // namespace

bool GtkWindowSystem::fileFilterShows(const std::string& patterns, const std::string& fileName)
{
    GtkFileFilter* filter = newFileFilter("", patterns);
    g_object_ref_sink(filter);
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = fileName.c_str();
    const bool shown = gtk_file_filter_filter(filter, &info);
    g_object_unref(filter);
    return shown;
}

ClientRect GtkWindowSystem::screenSize() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return ClientRect{};
    GdkMonitor* monitor = nullptr;
    if (m->window && gtk_widget_get_window(m->window))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(m->window));
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return ClientRect{};
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    return ClientRect{0, 0, r.width, r.height};
}

bool GtkWindowSystem::subpixelTextLayout() const
{
    // The desktop's font settings: smoothing on and stripes in red, green, blue order.
    // Other orders (blue first, or stacked vertically) are not that layout: off.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gint antialias = 0;
    gchar* rgba = nullptr;
    g_object_get(settings, "gtk-xft-antialias", &antialias, "gtk-xft-rgba", &rgba, nullptr);
    const bool on = antialias == 1 && rgba && std::strcmp(rgba, "rgb") == 0;
    g_free(rgba);
    return on;
}

MessageBoxAnswer GtkWindowSystem::messageBox(const std::string& text, const std::string& caption, MessageBoxKind kind)
{
    GtkMessageType type = kind == MessageBoxKind::InformationOk ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING;
    GtkButtonsType buttons = kind == MessageBoxKind::WarningYesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    GtkWidget* d = gtk_message_dialog_new(m->window ? GTK_WINDOW(m->window) : nullptr, GTK_DIALOG_MODAL, type, buttons,
                                          "%s", displayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), displayText(caption).c_str());
    ownDialog(m.get(), d);
    gint r = runDialog(m.get(), d);
    gtk_widget_destroy(d);
    switch (r) {
    case GTK_RESPONSE_YES: return MessageBoxAnswer::Yes;
    case GTK_RESPONSE_NO: return MessageBoxAnswer::No;
    case GTK_RESPONSE_OK: return MessageBoxAnswer::Ok;
    default: return kind == MessageBoxKind::WarningYesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Cancel;
    }
}

std::vector<std::string> GtkWindowSystem::chooseFiles(const FileDialogOptions& options)
{
    return runFileChooser(m.get(), nullptr, options);
}

std::unique_ptr<platform::PrintDocument> GtkWindowSystem::printDialog(PrintPages& pages)
{
    GtkWidget* d = gtk_print_unix_dialog_new("Print", m->window ? GTK_WINDOW(m->window) : nullptr);
    ownDialog(m.get(), d);
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(d);
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS));
    GtkPrintSettings* offered = gtk_print_settings_new();
    if (!pages.noPageNumbers) {
        // The pages offered, all of them chosen.
        GtkPageRange range{std::max(pages.fromPage, 1) - 1, std::max(pages.toPage, 1) - 1};
        gtk_print_settings_set_page_ranges(offered, &range, 1);
        gtk_print_settings_set_print_pages(offered, GTK_PRINT_PAGES_ALL);
    }
    gtk_print_unix_dialog_set_settings(dialog, offered);
    g_object_unref(offered);
    std::unique_ptr<platform::PrintDocument> document;
    GtkPrinter* printer = nullptr;
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* setup = nullptr;
    if (runDialog(m.get(), d) == GTK_RESPONSE_OK) {
        printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        settings = gtk_print_unix_dialog_get_settings(dialog);  // a new reference
        setup = gtk_print_unix_dialog_get_page_setup(dialog);
    }
    if (printer && settings && setup) {
        if (!pages.noPageNumbers && gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES) {
            gint count = 0;
            GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
            if (ranges && count > 0) {
                pages.fromPage = std::clamp(ranges[0].start + 1, pages.minPage, pages.maxPage);
                pages.toPage = std::clamp(ranges[count - 1].end + 1, pages.fromPage, pages.maxPage);
            }
            g_free(ranges);
        }
        platform::PrintPaper paper;
        paper.widthPt = gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS);
        paper.heightPt = gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS);
        paper.marginLeftPt = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
        paper.marginRightPt = gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS);
        paper.marginTopPt = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
        paper.marginBottomPt = gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS);
        const gint dpi = gtk_print_settings_get_resolution(settings);
        paper.dpi = dpi > 0 ? dpi : 300;
        GtkPrintJob* job = gtk_print_job_new("Vexil", printer, settings, setup);
        GError* error = nullptr;
        cairo_surface_t* surface = gtk_print_job_get_surface(job, &error);
        if (surface) {
            document = platform::createCairoDocument(
                cairo_surface_reference(surface), paper, [job](int32_t printed, std::string& why) {
                    if (printed <= 0) {
                        g_object_unref(job);
                        if (printed < 0)
                            why = "the pages could not be drawn";
                        return printed == 0;
                    }
                    // The spooled document goes to the printer; the job is freed when it has.
                    gtk_print_job_send(job, +[](GtkPrintJob* sent, gpointer, const GError*) { g_object_unref(sent); },
                                       nullptr, nullptr);
                    return true;
                });
        } else {
            g_object_unref(job);
        }
        if (error)
            g_error_free(error);
    }
    if (settings)
        g_object_unref(settings);
    gtk_widget_destroy(d);
    return document;
}

std::optional<std::string> GtkWindowSystem::openLocationDialog(const std::string& title, const FileDialogOptions& browse)
{
    constexpr int Browse = 1;
    GtkWidget* d = gtk_dialog_new_with_buttons(title.c_str(), m->window ? GTK_WINDOW(m->window) : nullptr,
                                               GTK_DIALOG_MODAL, "_Browse...", Browse, "_Cancel", GTK_RESPONSE_CANCEL,
                                               "_OK", GTK_RESPONSE_OK, nullptr);
    ownDialog(m.get(), d);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    GtkWidget* label = gtk_label_new("Enter the location of a movie on the Internet or on this computer:");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 50);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 6);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    // OK only while there is a location.
    gtk_dialog_set_response_sensitive(GTK_DIALOG(d), GTK_RESPONSE_OK, FALSE);
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer dialog) {
                         gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_OK,
                                                           gtk_entry_get_text_length(GTK_ENTRY(e)) > 0);
                     }), d);
    gtk_widget_show_all(area);
    gtk_widget_grab_focus(entry);
    std::optional<std::string> result;
    // The file chosen with Browse, as its name is and as the field shows it.
    std::string chosenPath, chosenShown;
    for (;;) {
        gint r = runDialog(m.get(), d);
        if (r == Browse) {
            std::vector<std::string> chosen = runFileChooser(m.get(), GTK_WINDOW(d), browse);
            if (!chosen.empty()) {
                chosenPath = chosen.front();
                chosenShown = displayText(chosenPath);
                gtk_entry_set_text(GTK_ENTRY(entry), chosenShown.c_str());
                gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK));
            }
            continue;
        }
        if (r == GTK_RESPONSE_OK) {
            std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
            if (text.empty())
                continue;  // Enter in an empty field
            // The chosen file left as it was opens by its own name, whatever the field showed.
            result = !chosenPath.empty() && text == chosenShown ? chosenPath : text;
        }
        break;
    }
    gtk_widget_destroy(d);
    return result;
}

void GtkWindowSystem::aboutDialog(const std::string& title, const std::string& text)
{
    GtkWidget* d = gtk_dialog_new_with_buttons(title.c_str(), m->window ? GTK_WINDOW(m->window) : nullptr,
                                               GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
    ownDialog(m.get(), d);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    GtkWidget* label = gtk_label_new(displayText(text).c_str());  // plain text: no markup is read
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_pack_start(GTK_BOX(area), label, TRUE, TRUE, 6);
    gtk_widget_show_all(area);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    runDialog(m.get(), d);
    gtk_widget_destroy(d);
}

SecurityDialogAnswer GtkWindowSystem::securityDialog(const SecurityDialogContent& c)
{
    constexpr int Settings = 2;
    GtkWidget* d = gtk_dialog_new_with_buttons(c.title.c_str(), m->window ? GTK_WINDOW(m->window) : nullptr,
                                               GTK_DIALOG_MODAL, c.settingsLabel.c_str(), Settings, c.okLabel.c_str(),
                                               GTK_RESPONSE_OK, nullptr);
    if (m->window)
        gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(m->window));
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    gtk_container_set_border_width(GTK_CONTAINER(area), 10);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG), FALSE,
                       FALSE, 0);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    // Every text is plain: the places come from the movie and are never read as markup.
    for (const std::string* text : {&c.message, &c.firstPlace, &c.linkText, &c.secondPlace, &c.question}) {
        if (text->empty())
            continue;
        GtkWidget* label = gtk_label_new(displayText(*text).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), text == &c.message || text == &c.question);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(area), row, TRUE, TRUE, 0);
    gtk_widget_show_all(area);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK));
    // Placed by the owner window and the monitor's work area (which leaves out panels).
    gtk_widget_realize(d);
    GtkRequisition size{};
    gtk_widget_get_preferred_size(d, nullptr, &size);
    ClientRect dialog{0, 0, size.width, size.height};
    ClientRect owner{};
    ClientRect desktop{};
    int32_t bottom = 0;
    if (m->window && gtk_widget_get_window(m->window)) {
        gtk_window_get_position(GTK_WINDOW(m->window), &owner.x, &owner.y);
        gtk_window_get_size(GTK_WINDOW(m->window), &owner.width, &owner.height);
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    if (display && m->window && gtk_widget_get_window(m->window))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(m->window));
    if (!monitor && display)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle whole{}, work{};
        gdk_monitor_get_geometry(monitor, &whole);
        gdk_monitor_get_workarea(monitor, &work);
        desktop = ClientRect{whole.x, whole.y, whole.width, whole.height};
        bottom = work.height > 0 ? work.y + work.height : whole.y + whole.height;
    }
    if (desktop.width > 0) {
        const DialogPosition at = placeOwnedDialog(dialog, owner, desktop, bottom);
        gtk_window_move(GTK_WINDOW(d), at.x, at.y);
    } else {
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    const gint r = runDialog(m.get(), d);
    gtk_widget_destroy(d);
    return r == Settings ? SecurityDialogAnswer::Settings : SecurityDialogAnswer::Ok;
}

int32_t GtkWindowSystem::dialogTextWidth(const std::string& text) const
{
    GtkWidget* probe = m->window ? m->window : nullptr;
    if (!probe)
        return WindowSystem::dialogTextWidth(text);
    PangoLayout* layout = gtk_widget_create_pango_layout(probe, text.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
}

// ---------------------------------------------------------------------------------------
// Reading back
// ---------------------------------------------------------------------------------------

bool GtkWindowSystem::saveScreenshot(const std::string& path)
{
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return false;
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pb)
        return false;
    bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

bool GtkWindowSystem::captureView(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height)
{
    GdkWindow* win = viewWindow(m.get());
    if (!win || !gdk_window_is_viewable(win))
        return false;
    ClientRect r = clientRect();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(win, 0, 0, r.width, r.height);
    if (!pb)
        return false;
    width = gdk_pixbuf_get_width(pb);
    height = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* data = gdk_pixbuf_read_pixels(pb);
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = data + y * stride + x * channels;
            pixels[size_t(y) * width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    g_object_unref(pb);
    return true;
}

void GtkWindowSystem::setInputMethodSpot(int32_t x, int32_t y, int32_t height)
{
    if (!m || !m->im)
        return;
    GdkRectangle spot{x, y, 1, height > 0 ? height : 1};
    gtk_im_context_set_cursor_location(m->im, &spot);
}

void GtkWindowSystem::inputMethodFocusMoved()
{
    if (!m || !m->im)
        return;
    // The composition belonged to the object left, and the player dropped it there: the
    // input method drops it too, and what it shows or commits on the way (some commit
    // their composition when reset) reaches no field. Otherwise its next change would
    // bring the composition back in the field that has the focus now.
    m->droppingComposition = true;
    gtk_im_context_reset(m->im);
    m->droppingComposition = false;
    m->preeditShown = false;
    m->composing = false;
}

void GtkWindowSystem::setInputMethodPassword(bool password)
{
    if (!m || !m->im || m->passwordInput == password)
        return;
    m->passwordInput = password;
    // Input methods that know the purpose show a password's characters in no window of
    // their own, and learn nothing from them.
    g_object_set(m->im, "input-purpose", password ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM,
                 nullptr);
}

bool GtkWindowSystem::inputMethodTakesPassword() const
{
    if (!m || !m->im)
        return false;
    GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
    g_object_get(m->im, "input-purpose", &purpose, nullptr);
    return purpose == GTK_INPUT_PURPOSE_PASSWORD;
}

}  // namespace vx
