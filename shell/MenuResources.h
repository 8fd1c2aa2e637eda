#pragma once

// The menus the player carries: the main menu bar (602), the player's context menu
// (604), the edit menu of text fields (610) and the link menu (613), with their command
// numbers, and the keyboard accelerators of the main window (table 602).

#include "platform/WindowSystemMenu.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vx {

class WindowSystem;

namespace cmd {
constexpr uint32_t OpenLocation = 20002;
constexpr uint32_t Exit = 20007;
constexpr uint32_t About = 20017;
constexpr uint32_t Rewind = 20025;
constexpr uint32_t ZoomOut = 20030;
constexpr uint32_t ZoomIn = 20033;
constexpr uint32_t ShowAll = 20034;
constexpr uint32_t QualityLow = 20035;
constexpr uint32_t QualityMedium = 20036;
constexpr uint32_t QualityHigh = 20037;
constexpr uint32_t Play = 20039;
constexpr uint32_t Forward = 20040;
constexpr uint32_t Back = 20041;
constexpr uint32_t ZoomInAtPoint = 20042;
constexpr uint32_t Loop = 20043;
constexpr uint32_t AboutFromContextMenu = 20044;
constexpr uint32_t Debugger = 20045;
constexpr uint32_t ActualSize = 20046;
constexpr uint32_t CreateProjector = 20047;
constexpr uint32_t FullScreen = 20048;
constexpr uint32_t LeaveFullScreen = 20050;
constexpr uint32_t Close = 20051;
constexpr uint32_t Print = 20054;
constexpr uint32_t Settings = 20058;
constexpr uint32_t FirstCustomItem = 20059;
constexpr uint32_t LastCustomItem = 20088;
constexpr uint32_t FirstRecentMovie = 20092;
constexpr uint32_t LastRecentMovie = 20100;
constexpr uint32_t RecentMoviesSeparator = 20101;
constexpr uint32_t EditClear = 57632;
constexpr uint32_t EditCopy = 57634;
constexpr uint32_t EditCut = 57635;
constexpr uint32_t EditPaste = 57637;
constexpr uint32_t EditSelectAll = 57642;
constexpr uint32_t OpenLinkInNewWindow = 57645;
constexpr uint32_t CopyLink = 57647;
}  // namespace cmd

// Menu 602: the main window's menu bar. Its first pop-up is the file menu.
MenuDescription mainMenu();
// Menu 604, sub-menu 0: the player's context menu (22 positions with the quality pop-up).
MenuDescription playerContextMenu();
// Menu 610, sub-menu 0: cut, copy, paste, clear, select all.
MenuDescription editContextMenu();
// Menu 613, sub-menu 0: open the link in a new window, copy the link.
MenuDescription linkContextMenu();

// --- accelerators ---

struct Accelerator {
    enum Modifier : uint8_t { Shift = 1, Control = 2, Alt = 4 };
    bool isCharacter;   // matches a typed character instead of a virtual key
    uint32_t key;       // virtual-key number or character
    uint8_t modifiers;  // must equal the modifier keys held (characters: Alt only)
    uint32_t command;
};

// Table 602.
const std::vector<Accelerator>& mainAccelerators();

// The command that a key message stands for, or 0. message is wm::KeyDown or
// wm::SysKeyDown with a virtual key, or wm::Char or wm::SysChar with a character;
// modifiers are those held when the key went down.
uint32_t translateAccelerator(const std::vector<Accelerator>& table, uint32_t message, uint32_t keyOrCharacter,
                              uint8_t modifiers);

// The modifier keys held now, from the window system's key state.
uint8_t heldModifiers(const WindowSystem& window);

// Puts the accelerator translation into the window's key path, as the message loop does:
// unless trapAllKeys() is true, a key message that is an accelerator of the table is
// replaced by wm::Command with its command number, sent to the window procedure.
void installAccelerators(WindowSystem& window, std::vector<Accelerator> table, std::function<bool()> trapAllKeys);

}  // namespace vx
