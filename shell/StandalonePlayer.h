#pragma once

// The player of the desktop program: the view procedure that turns the view's messages
// into the player's work (the frame tick, mouse, keys, wheel, painting, focus and
// loader messages), and the key translation into the player's key codes.

#include "shell/KeyEvent.h"
#include "movie/player/KeyTranslation.h"
#include "movie/player/ContextMenuModel.h"
#include "shell/PlatformPlayer.h"

#include <functional>
#include <optional>

namespace vx {

class RequestRegistry;

// The desktop window of the standalone player: it knows the captions of the player's own
// menus.
class StandaloneHost : public DesktopHost {
public:
    using DesktopHost::DesktopHost;
    // A caption of the player's own right-click or editing menus (without '&', in any case).
    bool isHostMenuCaption(const MenuCaption& caption) override;
};

class StandalonePlayer : public PlatformPlayer {
public:
    explicit StandalonePlayer(WindowSystem& window, SharedPlayerState* globals = nullptr)
        : PlatformPlayer(std::make_unique<StandaloneHost>(window), globals)
    {
    }
    ~StandalonePlayer() override;

    // Attaches the player to the view (true) or detaches it: the surface is dropped, an
    // attached view is repainted whole and the player starts playing; a detached one
    // stops it.
    void attachWindow(bool attach);
    bool attached() const { return viewAttached(); }

    // The view procedure: the result of a message it consumes, or nothing when the
    // message goes on to the frame procedure.
    std::optional<intptr_t> viewWindowProc(WindowMessage& message);

    // The registry whose requests the loader messages of the view name.
    void setRequestRegistry(RequestRegistry* registry) { m_requests = registry; }
    RequestRegistry* requestRegistry() const { return m_requests; }

    // A host command's boolean argument: a number other than 0, or "true" or "yes" in
    // any case.
    static bool parseBooleanArgument(const char* argument);

    // The key record of a virtual key or a character, with the modifiers held now.
    KeyEvent translateVirtualKey(uint32_t value, bool isVirtualKey) const;
    // The character of a key without a key code of its own, by the US layout.
    uint32_t characterForKey(uint32_t key) const;
    static uint32_t shiftedCharacter(uint32_t c);
    // Lines to scroll for a wheel delta (120 a notch), with the lines per notch setting.
    static int32_t wheelLines(int32_t delta, int32_t linesPerNotch);

    // ---- Extension points of the view procedure (mouse, keys, wheel and focus go to
    // the core's entry points).
    // The view commands of the player's menus: rewind, play, step, loop and quality act on
    // the root movie, zoom on the view; print prints the root movie's current frame after
    // the print dialog, settings shows the settings panel.
    virtual void handlePlayerCommand(uint32_t command);
    void handleKeyDown(const KeyEvent& event) override;

    // Where the context menu was last opened (view pixels).
    Point contextPoint() const { return m_contextPoint; }
    // The right-click menu: the core's choice of entries and the movie's own items.
    ContextMenuModel& contextMenu() { return m_contextMenu; }
    // The menu a right click at the point shows: the movie's items (commands from
    // cmd::FirstCustomItem by position), then the player's entries the core keeps, greyed
    // and checked by the view's state.
    MenuItem buildContextMenu(int32_t x, int32_t y);
    // Greys and checks the view commands of the window's menus (play, loop, zoom, quality,
    // stepping, print) as the movie and the view stand now.
    void updateMenuStates();

    int32_t lastKeyDown() const { return m_keyRelease.lastKeyDown(); }

private:
    void tick();

    void openContextMenu(int32_t x, int32_t y);
    // Each view command with its enabled and checked state now.
    void forEachViewCommandState(const std::function<void(uint32_t, bool, bool)>& apply);

    KeyReleaseRule m_keyRelease;
    RequestRegistry* m_requests = nullptr;
    Point m_contextPoint;
    ContextMenuModel m_contextMenu{*this};
};

}  // namespace vx
