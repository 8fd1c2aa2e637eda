/*
 * Builds the menu bar and the context menus as plain descriptions, and turns key messages into
 * command numbers of the same kind. showShortcuts copies keys from the mainAccelerators table to
 * the menu items, so the keys shown come from that table and not from the menu code. Once
 * installAccelerators has set its hook, a message goes through translateAccelerator, and a match
 * is sent to the window as wm::Command.
 */
#include "shell/MenuResources.h"

#include "platform/WindowSystem.h"
#include "platform/WindowSystemMessage.h"

namespace vx {

static MenuItem item(uint32_t command, const char* text) { return MenuItem::commandItem(command, text); }

static MenuItem qualityPopup()
{
    return MenuItem::popup("&Quality", {item(cmd::QualityLow, "&Low"), item(cmd::QualityMedium, "&Medium"),
                                        item(cmd::QualityHigh, "&High")});
}

// Puts each command's key shortcut of the main table beside its item (a virtual key
// before a typed character).
static void showShortcuts(std::vector<MenuItem>& items)
{
    for (MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Popup) {
            // Submenus are reached by recursion, so the items inside Quality get their keys as
            // well.
            showShortcuts(item.items);
            continue;
        }
        if (item.kind != MenuItem::Kind::Command)
            continue;
        // The context menu's About has its own command, which the table does not list, so it
        // borrows the keys of cmd::About.
        const uint32_t command = item.command == cmd::AboutFromContextMenu ? cmd::About : item.command;
        const Accelerator* chosen = nullptr;
        // The first entry for a command wins, except that a virtual key replaces a character found
        // before it. About has only the characters / and ?, so its item gets / with Alt. A command
        // without an entry, such as ZoomIn, keeps the shortcut fields it was made with.
        for (const Accelerator& a : mainAccelerators())
            if (a.command == command && (!chosen || (chosen->isCharacter && !a.isCharacter)))
                chosen = &a;
        if (chosen) {
            item.shortcutKey = chosen->key;
            item.shortcutModifiers = chosen->modifiers;
            item.shortcutIsCharacter = chosen->isCharacter;
        }
    }
}

MenuDescription mainMenu()
{
    MenuDescription m;
    m.id = 602;
    m.items = {
        MenuItem::popup("&File", {item(cmd::OpenLocation, "&Open..."), item(cmd::Close, "&Close"),
                                  MenuItem::separator(), item(cmd::Print, "&Print..."), MenuItem::separator(),
                                  item(cmd::CreateProjector, "Create Pro&jector..."), MenuItem::separator(),
                                  item(cmd::Exit, "E&xit")}),
        MenuItem::popup("&View", {item(cmd::ActualSize, "&100%"), item(cmd::ShowAll, "&Show All"),
                                  item(cmd::ZoomIn, "Zoom &In"), item(cmd::ZoomOut, "Zoom &Out"),
                                  MenuItem::separator(), item(cmd::FullScreen, "&Full Screen"),
                                  MenuItem::separator(), qualityPopup()}),
        MenuItem::popup("&Control", {item(cmd::Play, "&Play"), item(cmd::Rewind, "&Rewind"),
                                     item(cmd::Forward, "Step &Forward"), item(cmd::Back, "Step &Back"),
                                     MenuItem::separator(), item(cmd::Loop, "&Loop")}),
        MenuItem::popup("&Help", {item(cmd::About, "&About Vexil Player...")}),
    };
    // Runs last, as it writes into items that must already be in the list.
    showShortcuts(m.items);
    return m;
}

MenuDescription playerContextMenu()
{
    MenuDescription m;
    m.id = 604;
    m.items = {MenuItem::popup(
        "Player", {item(cmd::ZoomInAtPoint, "Zoom &In"), item(cmd::ZoomOut, "Zoom &Out"),
                   item(cmd::ActualSize, "100%"), item(cmd::ShowAll, "Show &All"), MenuItem::separator(),
                   qualityPopup(), MenuItem::separator(), item(cmd::Play, "&Play"), item(cmd::Loop, "&Loop"),
                   MenuItem::separator(), item(cmd::Rewind, "&Rewind"), item(cmd::Forward, "&Forward"),
                   item(cmd::Back, "&Back"), item(cmd::Debugger, "Movie Not Loaded..."), MenuItem::separator(),
                   item(cmd::Settings, "&Settings..."), MenuItem::separator(), item(cmd::Print, "&Print..."),
                   MenuItem::separator(), item(cmd::AboutFromContextMenu, "About &Vexil Player...")})};
    showShortcuts(m.items);
    return m;
}

// showShortcuts is not called here, so the table's keys for cut, copy, paste and select all are
// not written into these items.
MenuDescription editContextMenu()
{
    MenuDescription m;
    m.id = 610;
    m.items = {MenuItem::popup("Edit", {item(cmd::EditCut, "Cu&t"), item(cmd::EditCopy, "&Copy"),
                                        item(cmd::EditPaste, "&Paste"), item(cmd::EditClear, "&Delete"),
                                        MenuItem::separator(), item(cmd::EditSelectAll, "Select &All")})};
    return m;
}

MenuDescription linkContextMenu()
{
    MenuDescription m;
    m.id = 613;
    m.items = {MenuItem::popup("Link", {item(cmd::OpenLinkInNewWindow, "&Open Link in New Window"),
                                        item(cmd::CopyLink, "&Copy Link")})};
    return m;
}

// Virtual-key numbers of the keys in the table.
namespace vk {
constexpr uint32_t Return = 0x0D, Escape = 0x1B, Left = 0x25, Right = 0x27;
}

// Built on the first call and kept until the program ends, so the reference, and pointers into it
// such as the one showShortcuts holds, stay valid.
const std::vector<Accelerator>& mainAccelerators()
{
    using A = Accelerator;
    static const std::vector<Accelerator> table = {
        {true, '/', A::Alt, cmd::About},
        {true, '?', A::Alt, cmd::About},
        {false, 'A', A::Control, cmd::EditSelectAll},
        {false, 'C', A::Control, cmd::EditCopy},
        {false, 'F', A::Control, cmd::FullScreen},
        {false, 'H', A::Control, cmd::QualityHigh},
        {false, 'O', A::Control, cmd::OpenLocation},
        {false, 'Q', A::Control, cmd::Exit},
        {false, 'R', A::Control, cmd::Rewind},
        {false, 'V', A::Control, cmd::EditPaste},
        {false, 'W', A::Control, cmd::Close},
        {false, 'X', A::Control, cmd::EditCut},
        {false, vk::Escape, 0, cmd::LeaveFullScreen},
        {false, vk::Return, A::Control, cmd::Play},
        {false, vk::Left, A::Control, cmd::Back},
        {false, vk::Right, A::Control, cmd::Forward},
    };
    return table;
}

// Returns the command of the first matching entry, or 0 when none fits. Key messages match only
// virtual-key entries and character messages only character entries, so a typed A is not taken for
// the A key. A virtual key needs exactly its modifiers: in the main table Control with F gives
// FullScreen, while Control and Shift with F gives 0.
uint32_t translateAccelerator(const std::vector<Accelerator>& table, uint32_t message, uint32_t key,
                              uint8_t modifiers)
{
    bool keyMessage = message == wm::KeyDown || message == wm::SysKeyDown;
    bool charMessage = message == wm::Char || message == wm::SysChar;
    if (!keyMessage && !charMessage)
        return 0;
    for (const Accelerator& a : table) {
        if (a.isCharacter != charMessage || a.key != key)
            continue;
        if (a.isCharacter) {
            // A typed character already carries Shift; only Alt is compared.
            if ((a.modifiers & Accelerator::Alt) == (modifiers & Accelerator::Alt))
                return a.command;
        } else if (a.modifiers == modifiers) {
            return a.command;
        }
    }
    return 0;
}

uint8_t heldModifiers(const WindowSystem& window)
{
    uint8_t m = 0;
    if (window.isKeyDown(0x10))
        m |= Accelerator::Shift;
    if (window.isKeyDown(0x11))
        m |= Accelerator::Control;
    if (window.isKeyDown(0x12))
        m |= Accelerator::Alt;
    return m;
}

// The hook holds the window by reference, so the window must still exist whenever the hook runs.
// The table and trapAllKeys are moved in and belong to the hook.
void installAccelerators(WindowSystem& window, std::vector<Accelerator> table, std::function<bool()> trapAllKeys)
{
    window.setPreTranslate([&window, table = std::move(table), trap = std::move(trapAllKeys)](WindowMessage& m) {
        // Asked anew for each message, so the answer may change while the program runs. An empty
        // function is passed over, since calling it would throw.
        if (trap && trap())
            return false;
        uint32_t command = translateAccelerator(table, m.message, uint32_t(m.wParam), heldModifiers(window));
        // 0 is the no-match value, so a table entry with command 0 would never be sent.
        if (!command)
            return false;
        window.sendMessage(wm::Command, command, 0);
        return true;
    });
}

}  // namespace vx
