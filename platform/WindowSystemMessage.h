#pragma once

// The message record that carries window events, timer ticks and loader notifications
// to the window procedures of the desktop shell. The message numbers and the packing of
// their parameters follow the classic desktop message set that the window procedures are
// written against; the record itself is our own, pointer-sized wherever a value may carry
// a pointer, and owns its payload.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Data that travels with a message and belongs to it: freed with the message, whether the
// message was handled, dropped or never taken off the queue.
struct WindowMessagePayload {
    virtual ~WindowMessagePayload() = default;
};

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::unique_ptr<WindowMessagePayload> payload;

    WindowMessage() = default;
    WindowMessage(uint32_t msg, uintptr_t w = 0, intptr_t l = 0,
                  std::unique_ptr<WindowMessagePayload> data = nullptr)
        : message(msg), wParam(w), lParam(l), payload(std::move(data)) {}
    WindowMessage(WindowMessage&&) = default;
    WindowMessage& operator=(WindowMessage&&) = default;

    template <typename T>
    T* payloadAs() const { return dynamic_cast<T*>(payload.get()); }
};

// Files dropped on the main window (WM_DROPFILES), as local paths in UTF-8.
struct DroppedFiles : WindowMessagePayload {
    std::vector<std::string> paths;
};

// Committed input-method text or a composition string (UTF-8).
struct TextPayload : WindowMessagePayload {
    std::string text;
};

// The clip box of a paint (WM_PAINT), in client pixels.
struct PaintPayload : WindowMessagePayload {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Message numbers. Parameters as the window system fills them:
//   Size: lParam = width | height << 16.  Paint: a PaintPayload with the clip box.
//   KeyDown, KeyUp, SysKeyDown, SysKeyUp: wParam = virtual-key number.
//   Char, SysChar: wParam = one UTF-16 unit of the typed text.
//   mouse buttons and MouseMove: lParam = makePointParam(x, y) in view pixels, wParam =
//   the MouseKey flags held.  MouseWheel: wParam high half = signed delta (120 a notch),
//   lParam = makePointParam(x, y) in view pixels.
//   Command: wParam low half = command number.  Timer: wParam = timer id.
//   MenuSelect: wParam = index | MenuFlagPopup << 16 for a top-level pop-up, lParam != 0.
//   DropFiles: a DroppedFiles payload.  ImeComposition: a TextPayload, lParam = flags.
//   Close: the user asked to close the window; a result of 0 lets the window system
//   destroy it (Destroy follows), any other result keeps it.
namespace wm {
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Size = 0x0005;
constexpr uint32_t SetFocus = 0x0007;
constexpr uint32_t KillFocus = 0x0008;
constexpr uint32_t Paint = 0x000F;
constexpr uint32_t Close = 0x0010;
constexpr uint32_t Quit = 0x0012;
constexpr uint32_t EraseBackground = 0x0014;
constexpr uint32_t SetCursor = 0x0020;
constexpr uint32_t KeyDown = 0x0100;
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t Char = 0x0102;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t SysKeyUp = 0x0105;
constexpr uint32_t SysChar = 0x0106;
constexpr uint32_t ImeStartComposition = 0x010D;
constexpr uint32_t ImeComposition = 0x010F;
constexpr uint32_t Command = 0x0111;
constexpr uint32_t Timer = 0x0113;
constexpr uint32_t MenuSelect = 0x011F;
constexpr uint32_t MouseMove = 0x0200;
constexpr uint32_t LButtonDown = 0x0201;
constexpr uint32_t LButtonUp = 0x0202;
constexpr uint32_t LButtonDoubleClick = 0x0203;
constexpr uint32_t RButtonDown = 0x0204;
constexpr uint32_t RButtonUp = 0x0205;
constexpr uint32_t MouseWheel = 0x020A;
constexpr uint32_t CaptureChanged = 0x0215;
constexpr uint32_t DropFiles = 0x0233;
constexpr uint32_t QueryNewPalette = 0x030F;
constexpr uint32_t PaletteChanged = 0x0311;
constexpr uint32_t User = 0x0400;

// The frame tick posted by the frame timer (wParam 1) and the loader notifications.
constexpr uint32_t Tick = User + 1;
constexpr uint32_t LoaderFirst = User + 2;
constexpr uint32_t LoaderLast = User + 8;

// A call posted to run on the UI thread (WindowSystem::postCall); never reaches a handler.
constexpr uint32_t RunCall = User + 0x300;
// The desktop put the main window into full screen (wParam 1) or took it out (wParam 0)
// on its own, not as setFullScreen asked: isFullScreen() tells the new state already.
constexpr uint32_t FullScreenChanged = User + 0x301;

// Flags of WM_MENUSELECT's high half and the composition flags of WM_IME_COMPOSITION.
constexpr uint32_t MenuFlagPopup = 0x10;
constexpr intptr_t ImeCompositionString = 0x8;
constexpr intptr_t ImeResultString = 0x800;

// The hit-test code of WM_SETCURSOR for the client area.
constexpr intptr_t HitClient = 1;

// Mouse message wParam flags.
constexpr uintptr_t MouseKeyLeft = 0x1, MouseKeyRight = 0x2, MouseKeyShift = 0x4, MouseKeyControl = 0x8;
}  // namespace wm

// Pack two signed 16-bit client coordinates the way mouse messages carry them.
constexpr intptr_t makePointParam(int32_t x, int32_t y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16 |
                                 (static_cast<uint32_t>(x) & 0xFFFFu));
}
constexpr int32_t pointParamX(intptr_t l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFFu); }
constexpr int32_t pointParamY(intptr_t l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFFu); }

}  // namespace vx
