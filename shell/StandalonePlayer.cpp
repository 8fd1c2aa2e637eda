#include "shell/StandalonePlayer.h"

#include "movie/display/ClipActions.h"
#include "movie/display/StageEvents.h"
#include "movie/display/ScriptRunner.h"

#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/player/CoreServices.h"
#include "movie/player/HostCommand.h"
#include "movie/player/KeyInput.h"
#include "movie/player/KeyTranslation.h"

#include <functional>
#include <iterator>
#include "net/UrlStream.h"
#include "runtime/CString.h"
#include "script/NumberText.h"

#include "shell/MenuResources.h"

namespace vx {

StandalonePlayer::~StandalonePlayer()
{
    // The view is forgotten before the levels go.
    m_desktop.setAttached(false);
}

void StandalonePlayer::attachWindow(bool attach)
{
    releaseRenderBitmap();
    m_desktop.setAttached(attach);
    if (attach) {
        m_window.invalidateAll();
        startFrameTimer();
    } else {
        stopAllSounds();
    }
}

void StandalonePlayer::tick()
{
    // A pointer that left the view without a message (another window took it) is noticed
    // here: over the view with no button down, the core expects it inside.
    if (mouseInput().mouseState() == 0) {
        int32_t x = 0, y = 0;
        if (!m_window.pointerInView(&x, &y))
            handleMouseLeave(true);
    }
    doPlay();
    frameTimer().tickDone();
}

bool StandalonePlayer::parseBooleanArgument(const char* argument)
{
    return HostCommand::parseBooleanArgument(argument);
}

void StandalonePlayer::handlePlayerCommand(uint32_t command)
{
    MoviePlayer* root = level0();
    if (!root)
        return;
    switch (command) {
    case cmd::Rewind:
        gotoRootFrame(0);
        break;
    case cmd::Play:
        if (root->playing())
            root->stop();
        else
            root->play(true);
        break;
    case cmd::Forward:
        gotoRootFrame(root->frame() + 1);
        break;
    case cmd::Back:
        gotoRootFrame(root->frame() - 1);
        break;
    case cmd::Loop:
        root->setFlags(root->flags() ^ Timeline::kLoop);
        break;
    case cmd::QualityLow:
    case cmd::QualityMedium:
    case cmd::QualityHigh:
        setQuality(static_cast<int32_t>(command - cmd::QualityLow));
        break;
    case cmd::ZoomIn:
        stageLayout().zoomBy(StageLayout::kZoomInFactor, nullptr);
        break;
    case cmd::ZoomInAtPoint:
        // From the context menu: about the point it was opened at.
        stageLayout().zoomBy(StageLayout::kZoomInFactor, &m_contextPoint);
        break;
    case cmd::ZoomOut:
        stageLayout().zoomBy(StageLayout::kZoomOutFactor, nullptr);
        break;
    case cmd::ActualSize:
        stageLayout().viewActualSize();
        break;
    case cmd::ShowAll:
        stageLayout().showAll();
        break;
    case cmd::Settings:
        m_contextMenu.showSettings();
        break;
    case cmd::Print:
        // The root movie's current frame, after the print dialog.
        shellServices().printMovie(nullptr, 2);
        break;
    default:
        break;
    }
}

void StandalonePlayer::handleKeyDown(const KeyEvent& event)
{
    CorePlayer::handleKeyDown(event);
    if (KeyInput::movesFocus(event))
        handleKeyEvent(event);
}

namespace {

// The window's keyboard as the key translation reads it.
class WindowKeyboard final : public KeyboardState {
public:
    explicit WindowKeyboard(const WindowSystem& window) : m_window(window) {}
    bool isKeyDown(uint32_t virtualKey) const override { return m_window.isKeyDown(virtualKey); }
    bool isKeyToggled(uint32_t virtualKey) const override { return m_window.isKeyToggled(virtualKey); }
    uint32_t layoutCharacter(uint32_t virtualKey, bool shifted) const override
    {
        return m_window.keyCharacter(virtualKey, shifted);
    }

private:
    const WindowSystem& m_window;
};

} // namespace

uint32_t StandalonePlayer::shiftedCharacter(uint32_t c) { return KeyTranslation::shiftedCharacter(c); }

uint32_t StandalonePlayer::characterForKey(uint32_t key) const
{
    return KeyTranslation::characterForKey(key, WindowKeyboard(m_window));
}

KeyEvent StandalonePlayer::translateVirtualKey(uint32_t value, bool isVirtualKey) const
{
    return KeyTranslation::translate(value, isVirtualKey, WindowKeyboard(m_window));
}

int32_t StandalonePlayer::wheelLines(int32_t delta, int32_t linesPerNotch)
{
    int32_t lines = delta / 120;
    if (linesPerNotch != -1)
        lines = static_cast<int32_t>(static_cast<uint32_t>(lines) * static_cast<uint32_t>(linesPerNotch));
    return lines;
}

MenuItem StandalonePlayer::buildContextMenu(int32_t x, int32_t y)
{
    const MenuEntryTable table = m_contextMenu.build(false, x, y);
    // Over a text field the field's edit menu, over its link the link menu; else the
    // player's menu.
    const bool textMenu = table[static_cast<size_t>(MenuEntryId::EditMenu)].shown;
    MenuDescription resource = !textMenu                           ? playerContextMenu()
                             : m_contextMenu.linkUrl().empty()     ? editContextMenu()
                                                                   : linkContextMenu();
    MenuItem popup = resource.items.front();
    std::vector<MenuItem> items;
    // The movie's items first, numbered by their positions, with their separators.
    const CustomMenuItems& custom = m_contextMenu.customItems();
    for (const ContextMenuModel::CustomMenuLine& line : m_contextMenu.customMenuLines()) {
        if (line.separator) {
            items.push_back(MenuItem::separator());
            continue;
        }
        if (cmd::FirstCustomItem + line.number > cmd::LastCustomItem)
            continue;
        MenuItem item = MenuItem::commandItem(cmd::FirstCustomItem + line.number, custom[line.item].caption);
        item.enabled = custom[line.item].enabled;
        items.push_back(std::move(item));
    }
    if (textMenu) {
        for (MenuItem& item : popup.items)
            items.push_back(std::move(item));
    } else {
        // The player's entries in the order of the resource (its quality pop-up stands
        // for three entries), without those the core hides.
        size_t entry = static_cast<size_t>(MenuEntryId::ZoomIn);
        for (MenuItem& item : popup.items) {
            if (entry >= kMenuEntryCount)
                break;
            const MenuEntry& e = table[entry];
            entry += item.kind == MenuItem::Kind::Popup ? 3 : 1;
            if (!e.shown)
                continue;
            if (item.kind == MenuItem::Kind::Command)
                item.enabled = e.enabled;
            items.push_back(std::move(item));
        }
    }
    // Greyed and checked as the view and the focused field stand.
    forEachViewCommandState([&items](uint32_t command, bool enabled, bool checked) {
        if (MenuItem* item = findMenuItem(items, command)) {
            item->enabled = enabled;
            item->checked = checked;
        }
    });
    popup.items = std::move(items);
    return popup;
}

void StandalonePlayer::forEachViewCommandState(const std::function<void(uint32_t, bool, bool)>& apply)
{
    // The pairs of the view-menu state, in order; the context menu zooms about its point.
    static constexpr uint32_t kViewCommands[] = {
        cmd::ShowAll, cmd::ZoomInAtPoint, cmd::ZoomOut, cmd::ActualSize, cmd::QualityHigh, cmd::QualityLow,
        cmd::QualityMedium, cmd::Play, cmd::Rewind, cmd::Forward, cmd::Back, cmd::Loop};
    const ViewMenuState view = m_contextMenu.viewMenuState();
    for (size_t pair = 0; pair < std::size(kViewCommands); ++pair) {
        apply(kViewCommands[pair], view[pair * 2] != 0, view[pair * 2 + 1] != 0);
        if (kViewCommands[pair] == cmd::ZoomInAtPoint)
            apply(cmd::ZoomIn, view[pair * 2] != 0, false);
    }
    apply(cmd::Print, view[36] != 0, false);
    // The edit commands by what the focused field offers.
    static constexpr uint32_t kEditCommands[] = {cmd::EditCut, cmd::EditCopy, cmd::EditPaste, cmd::EditClear,
                                                 cmd::EditSelectAll};
    for (size_t i = 0; i < std::size(kEditCommands); ++i)
        apply(kEditCommands[i], view[26 + i * 2] != 0, false);
}

void StandalonePlayer::updateMenuStates()
{
    forEachViewCommandState([this](uint32_t command, bool enabled, bool checked) {
        m_window.setMenuItemEnabled(command, enabled);
        m_window.setMenuItemChecked(command, checked);
    });
}

bool StandaloneHost::isHostMenuCaption(const MenuCaption& caption)
{
    if (!caption.text || !*caption.text)
        return false;
    const std::string text = caption.text;
    bool found = false;
    std::function<void(const std::vector<MenuItem>&)> search = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            if (item.kind == MenuItem::Kind::Separator)
                continue;
            const std::string own = ContextMenuModel::stripAmpersands(item.text);
            found = found || (!own.empty() && ContextMenuModel::sameCaption(own, text));
            search(item.items);
        }
    };
    for (const MenuDescription& menu : {editContextMenu(), playerContextMenu()})
        search(menu.items.front().items);
    return found;
}

void StandalonePlayer::openContextMenu(int32_t x, int32_t y)
{
    m_contextPoint = Point{x, y};
    m_contextMenu.prepareClick(x, y);
    // Its commands come back as menu commands of the view.
    const MenuItem popup = buildContextMenu(x, y);
    if (!popup.items.empty())
        m_window.popupMenu(popup, x, y);
}

std::optional<intptr_t> StandalonePlayer::viewWindowProc(WindowMessage& m)
{
    if (!viewAttached())
        return std::nullopt;
    const int32_t x = pointParamX(m.lParam), y = pointParamY(m.lParam);
    switch (m.message) {
    case wm::Size:
        releaseRenderBitmap();
        // The stage learns the view's new size (an unscaled movie's Stage.width and height,
        // and its onResize).
        stageLayout().updateStage(2);
        return std::nullopt;
    case wm::SetFocus:
    case wm::KillFocus:
        handleFocusChange(m.message == wm::SetFocus);
        return std::nullopt;
    case wm::Paint: {
        ClientRect clip = m_window.clientRect();
        if (auto* p = m.payloadAs<PaintPayload>())
            clip = {p->x, p->y, p->width, p->height};
        paintRect(clip);
        return intptr_t(0);
    }
    case wm::EraseBackground:
        return intptr_t(0);
    case wm::KeyDown: {
        const KeyEvent e = translateVirtualKey(static_cast<uint32_t>(m.wParam), true);
        m_keyRelease.keyWentDown(static_cast<int32_t>(m.wParam));
        handleKeyDown(e);
        return std::nullopt;
    }
    case wm::KeyUp: {
        // Newer movies see only the release of the key that went down last.
        if (!m_keyRelease.heard(static_cast<int32_t>(m.wParam), scriptVersion()))
            return std::nullopt;
        handleKeyUp(translateVirtualKey(static_cast<uint32_t>(m.wParam), true));
        return std::nullopt;
    }
    case wm::ImeComposition: {
        // The input method's composition string shows in the focused text field.
        const auto* text = m.payloadAs<TextPayload>();
        const TextFieldServices* fields = textFieldServices();
        DisplayObject* focus = keyInput().focusObject();
        if (text && fields && fields->composition && focus && (m.lParam & wm::ImeCompositionString))
            fields->composition(*this, *focus, text->text.c_str());
        // A finished composition (its characters arrive as typed): newer movies' System.IME
        // listeners hear it.
        if (text && (m.lParam & wm::ImeResultString) && !text->text.empty() && scriptVersion() >= 8 &&
            text->text != "\xE3\x80\x80") {
            EventArgument result;
            result.kind = EventArgument::kText;
            result.text = text->text.c_str();
            raiseInputEvent(*this, 0, "System.IME", "onIMEComposition", &result, 1);
        }
        return intptr_t(0);
    }
    case wm::Char: {
        const uint32_t c = static_cast<uint32_t>(m.wParam);
        if (c == 8 || c == 9 || c == 13)  // these arrive as key-downs
            return std::nullopt;
        // Ctrl+Z undoes in the focused field; the desktop's clipboard keys cut, copy, paste
        // and select all in it.
        handleKeyEvent(KeyTranslation::typedCharacter(c, WindowKeyboard(m_window), trapAllKeys()));
        return std::nullopt;
    }
    case wm::SetCursor:
        // Over the client area the player picks the cursor.
        if ((static_cast<uint32_t>(m.lParam) & 0xFFFFu) == wm::HitClient && host().setCursor(mouseInput().readUseHandCursor()))
            return intptr_t(1);
        return std::nullopt;
    case wm::MouseMove:
        handleMouseMove(x, y);
        return intptr_t(0);
    case wm::LButtonDown:
    case wm::LButtonDoubleClick:
        // The view takes the keyboard focus; the pointer stays with it while the button
        // is down (the core asks for the capture while it tracks a pressed button).
        m_window.focusView();
        handleMouseDown(x, y);
        return intptr_t(0);
    case wm::LButtonUp:
        host().releaseMouse();
        handleMouseUp(x, y);
        return intptr_t(0);
    case wm::RButtonDown:
        // The right button never reaches the core's press handling.
        openContextMenu(x, y);
        return intptr_t(0);
    case wm::MouseWheel: {
        const int32_t delta = static_cast<int16_t>(static_cast<uint32_t>(m.wParam >> 16) & 0xFFFFu);
        const int32_t lines = wheelLines(delta, 3);
        if ((lines & 0xFFFF) != 0)
            handleMouseWheel(x, y, lines);
        return intptr_t(0);
    }
    case wm::CaptureChanged:
        // Another window holds the pointer now.
        handleMouseLeave(false);
        return std::nullopt;
    case wm::Timer:
    case wm::Tick:
        if (m.wParam == kFrameTimerId) {
            tick();
            return intptr_t(0);
        }
        if (m.wParam == kCaretTimerId)
            blinkCaret();
        return std::nullopt;
    case wm::Command: {
        const uint32_t c = static_cast<uint32_t>(m.wParam & 0xFFFF);
        switch (c) {
        case cmd::Rewind: case cmd::ZoomOut: case cmd::ZoomIn: case cmd::ShowAll:
        case cmd::QualityLow: case cmd::QualityMedium: case cmd::QualityHigh: case cmd::Play:
        case cmd::Forward: case cmd::Back: case cmd::ZoomInAtPoint: case cmd::Loop:
        case cmd::ActualSize: case cmd::Print: case cmd::Settings:
            handlePlayerCommand(c);
            return intptr_t(0);
        case cmd::OpenLinkInNewWindow:
            m_contextMenu.runTextCommand(ContextMenuModel::TextCommand::OpenLink);
            return intptr_t(0);
        case cmd::CopyLink:
            m_contextMenu.runTextCommand(ContextMenuModel::TextCommand::CopyLink);
            return intptr_t(0);
        case cmd::EditClear: case cmd::EditCopy: case cmd::EditCut: case cmd::EditPaste: case cmd::EditSelectAll: {
            // The edit menu's commands (greyed there when the field does not offer them) and
            // their shortcuts reach the focused text field as edit keys, then go on.
            using T = ContextMenuModel::TextCommand;
            const T command = c == cmd::EditClear ? T::Clear : c == cmd::EditCopy ? T::Copy : c == cmd::EditCut ? T::Cut
                            : c == cmd::EditPaste ? T::Paste : T::SelectAll;
            m_contextMenu.sendEditKey(command);
            return std::nullopt;
        }
        default:
            if (c >= cmd::FirstCustomItem && c <= cmd::LastCustomItem) {
                m_contextMenu.selectCustomItem(c - cmd::FirstCustomItem);
                return intptr_t(0);
            }
            return std::nullopt;
        }
    }
    default:
        // Loader messages name their request by id; the record travels as the payload and
        // is freed with the message.
        if (m_requests && deliverLoaderMessage(*m_requests, m))
            return intptr_t(0);
        return std::nullopt;
    }
}

}  // namespace vx
