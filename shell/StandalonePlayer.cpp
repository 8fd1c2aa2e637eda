#include "shell/StandalonePlayer.h"

#include "net/UrlStream.h"
#include "runtime/CString.h"
#include "script/NumberText.h"

#include "shell/MenuResources.h"

namespace vx {

namespace {
constexpr uint32_t VkShift = 16, VkControl = 17, VkMenu = 18, VkCapital = 20, VkNumLock = 144;
constexpr uint32_t VkRShift = 0xA1, VkRControl = 0xA3;
}  // namespace

StandalonePlayer::~StandalonePlayer()
{
    // The view is forgotten before the levels go.
    m_attached = false;
}

void StandalonePlayer::attachWindow(bool attach)
{
    releaseRenderBitmap();
    m_attached = attach;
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
    if (!argument)
        return false;
    double number = 0;
    if (parseNumber(argument, number, false))
        return number != 0;
    return equalsNoCase(argument, "true") || equalsNoCase(argument, "yes");
}

void StandalonePlayer::handleHostCommand(const char* command, const char* argument)
{
    const char* name = command ? startsWithNoCase(command, "QXCommand:") : nullptr;
    if (name && equalsNoCase(name, "trapallkeys")) {
        trapAllKeys = parseBooleanArgument(argument);
        return;
    }
    PlatformPlayer::handleHostCommand(command, argument);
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
    default:
        break;
    }
}

void StandalonePlayer::handleKeyDown(const KeyEvent& event)
{
    CorePlayer::handleKeyDown(event);
    // The keys that move in and between text fields, and between buttons, also go on
    // as key events.
    const int32_t c = event.code;
    if ((c >= 1 && c <= 6) || c == 8 || (c >= 13 && c <= 19))
        handleKeyEvent(event);
}

uint32_t StandalonePlayer::shiftedCharacter(uint32_t c)
{
    static constexpr char from[] = "',-./0123456789;=[\\]`";
    static constexpr char to[] = "\"<_>?)!@#$%^&*(:+{|}~";
    for (size_t i = 0; from[i]; ++i)
        if (c == static_cast<unsigned char>(from[i]))
            return static_cast<unsigned char>(to[i]);
    return c;
}

uint32_t StandalonePlayer::characterForKey(uint32_t key) const
{
    // Letters and digits are their own characters; the punctuation keys of the US layout.
    uint32_t c = key;
    switch (key) {
    case 0xBA: c = ';'; break;
    case 0xBB: c = '='; break;
    case 0xBC: c = ','; break;
    case 0xBD: c = '-'; break;
    case 0xBE: c = '.'; break;
    case 0xBF: c = '/'; break;
    case 0xC0: c = '`'; break;
    case 0xDB: c = '['; break;
    case 0xDC: c = '\\'; break;
    case 0xDD: c = ']'; break;
    case 0xDE: c = '\''; break;
    default:
        if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')))
            return key;
    }
    const bool shift = m_window.isKeyDown(VkShift);
    if (m_window.isKeyToggled(VkCapital)) {
        if (!shift)
            return c;
        return (c >= 'A' && c <= 'Z') ? c + 32 : shiftedCharacter(c);
    }
    if (shift)
        return shiftedCharacter(c);
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

KeyEvent StandalonePlayer::translateVirtualKey(uint32_t value, bool isVirtualKey) const
{
    KeyEvent e;
    e.shift = m_window.isKeyDown(VkShift);
    e.control = m_window.isKeyDown(VkControl) && !m_window.isKeyDown(VkMenu);
    if (!isVirtualKey) {
        e.code = static_cast<int32_t>(value);
        return e;
    }
    e.keyDown = m_window.isKeyDown(value);
    struct Special {
        uint32_t key;
        int32_t code;
    };
    static constexpr Special specials[] = {
        {8, 8},   {9, 18},  {12, 7},  {13, 13}, {19, 22}, {20, 23}, {27, 19}, {32, 32},
        {33, 16}, {34, 17}, {35, 4},  {36, 3},  {37, 1},  {38, 14}, {39, 2},  {40, 15},
        {45, 5},  {46, 6},  {91, 56}, {92, 57}, {93, 58}, {144, 24}, {145, 25},
    };
    if (value == VkShift || value == VkControl) {
        e.code = static_cast<int32_t>(value) + 85;
        e.special = 1;
        e.location = m_window.isKeyDown(value == VkShift ? VkRShift : VkRControl) ? 2 : 1;
        return e;
    }
    if (value >= 0x60 && value <= 0x69 && m_window.isKeyToggled(VkNumLock)) {
        e.code = static_cast<int32_t>(value) - 48;
        e.keypad = 1;
        e.location = 3;
        return e;
    }
    if (value >= 0x6A && value <= 0x6F) {
        e.code = static_cast<int32_t>(value) - 64;
        e.keypad = 1;
        e.location = 3;
        return e;
    }
    if (value >= 0x70 && value <= 0x7E) {
        e.code = static_cast<int32_t>(value) - 71;
        e.special = 1;
        return e;
    }
    for (const Special& s : specials) {
        if (s.key == value) {
            e.code = s.code;
            e.special = 1;
            return e;
        }
    }
    e.code = static_cast<int32_t>(characterForKey(value));
    e.virtualKey = static_cast<int32_t>(value);
    return e;
}

int32_t StandalonePlayer::wheelLines(int32_t delta, int32_t linesPerNotch)
{
    int32_t lines = delta / 120;
    if (linesPerNotch != -1)
        lines = static_cast<int32_t>(static_cast<uint32_t>(lines) * static_cast<uint32_t>(linesPerNotch));
    return lines;
}

void StandalonePlayer::openContextMenu(int32_t x, int32_t y)
{
    m_contextPoint = Point{x, y};
    // The player's menu; its commands come back as menu commands of the view.
    MenuDescription menu = playerContextMenu();
    if (menu.items.empty())
        return;
    MenuItem& popup = menu.items.front();
    MoviePlayer* root = level0();
    // A movie of one frame has nothing to play, loop or step through.
    const bool frames = root && root->frameCount() > 1;
    auto state = [&popup](uint32_t command, bool enabled, bool checked) {
        if (MenuItem* item = findMenuItem(popup.items, command)) {
            item->enabled = enabled;
            item->checked = checked;
        }
    };
    state(cmd::Play, frames, root && root->playing());
    state(cmd::Loop, frames, root && (root->flags() & Timeline::kLoop));
    state(cmd::Rewind, frames, false);
    state(cmd::Forward, frames, false);
    state(cmd::Back, frames, false);
    state(cmd::QualityLow, true, quality() == 0);
    state(cmd::QualityMedium, true, quality() == 1);
    state(cmd::QualityHigh, true, quality() == 2);
    m_window.popupMenu(popup, x, y);
}

std::optional<intptr_t> StandalonePlayer::viewWindowProc(WindowMessage& m)
{
    if (!m_attached)
        return std::nullopt;
    const int32_t x = pointParamX(m.lParam), y = pointParamY(m.lParam);
    switch (m.message) {
    case wm::Size:
        releaseRenderBitmap();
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
        m_lastKeyDown = static_cast<int32_t>(m.wParam);
        handleKeyDown(e);
        return std::nullopt;
    }
    case wm::KeyUp: {
        // Newer movies see only the release of the key that went down last.
        if (scriptVersion() >= 8 && static_cast<int32_t>(m.wParam) != m_lastKeyDown)
            return std::nullopt;
        m_lastKeyDown = 0;
        handleKeyUp(translateVirtualKey(static_cast<uint32_t>(m.wParam), true));
        return std::nullopt;
    }
    case wm::Char: {
        const uint32_t c = static_cast<uint32_t>(m.wParam);
        if (c == 8 || c == 9 || c == 13)  // these arrive as key-downs
            return std::nullopt;
        KeyEvent e = translateVirtualKey(c, false);
        if (e.control && c == 26 && !trapAllKeys)
            e = KeyEvent(20, 1, 0, 0, 0, 0, 0);  // Ctrl+Z: undo in the focused field
        handleKeyEvent(e);
        return std::nullopt;
    }
    case wm::SetCursor:
        // Over the client area the player picks the cursor.
        if ((static_cast<uint32_t>(m.lParam) & 0xFFFFu) == wm::HitClient && setCursor(mouseInput().readUseHandCursor()))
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
        releaseMouse();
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
        case cmd::EditClear: case cmd::EditCopy: case cmd::EditCut: case cmd::EditPaste: case cmd::EditSelectAll: {
            // The edit menu's commands reach the focused text field as edit keys, then go on.
            const int32_t edit = c == cmd::EditClear ? 7 : c == cmd::EditCopy ? 10 : c == cmd::EditCut ? 9
                               : c == cmd::EditPaste ? 11 : 12;
            handleKeyEvent(KeyEvent(edit, 1, 0, 0, 0, 0, 0));
            return std::nullopt;
        }
        default:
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
