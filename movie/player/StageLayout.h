#pragma once
// How the root movie sits in the host's view: the scale mode and alignment scripts set
// through Stage, the stage size they read back (and hear "onResize" for in no-scale
// mode), and the zoom rectangle of the view commands. The core player owns one; the
// stage renderer and the pointer mapping take the movie rectangle and the mode word from
// it.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

class PlayerServices;

class StageLayout {
public:
    // Scale modes (low four bits of the mode word) and alignment bits.
    static constexpr int32_t kShowAll = 0, kNoBorder = 1, kExactFit = 2, kNoScale = 3;
    static constexpr uint32_t kAlignLeft = 0x10, kAlignRight = 0x20, kAlignTop = 0x40, kAlignBottom = 0x80;
    // Zoom factors of the view commands (16.16).
    static constexpr int32_t kZoomInFactor = 0x8000, kZoomOutFactor = 0x20000;

    explicit StageLayout(PlayerServices& core) : m_core(core) {}

    // The mode as a signed four-bit value: 0 show all, 1 no border, 2 exact fit, 3 no scale.
    int32_t scaleMode() const { return static_cast<int32_t>(static_cast<uint32_t>(m_mode) << 28) >> 28; }
    uint32_t alignment() const { return static_cast<uint32_t>(m_mode) & 0xF0u; }
    // The word the renderer takes: mode in bits 0-3, alignment in bits 4-7.
    uint32_t modeWord() const { return static_cast<uint32_t>(m_mode) & 0xFFu; }
    // Both restage the view (invalidating it) when they change anything.
    void setScaleMode(int32_t mode);
    void setAlignment(uint32_t bits);

    // Stage.showMenu: whether the context menu offers the player's full menu.
    bool showMenu() const { return m_showMenu; }
    void setShowMenu(bool on) { m_showMenu = on; }

    // The stage size in pixels seen by the last resize (0 before the first).
    int32_t stageWidth() const { return m_lastWidth; }
    int32_t stageHeight() const { return m_lastHeight; }

    // The visible part of the root movie in twips; empty when not zoomed.
    const Rect& zoomRect() const { return m_zoom; }
    bool zoomed() const { return !m_zoom.isEmpty(); }
    // The rectangle of the root movie the view maps: the zoom rectangle when zoomed (and
    // not in no-scale mode), else the movie's frame.
    Rect mappedRect(const Rect& frame) const;

    // The view changed size (or the movie did): recomputes the stage size and, in no-scale
    // mode, tells the Stage listeners when it differs from the last one seen.
    void handleResize();
    // handleResize, then the view is repainted (reason 1), invalidated (2) or neither.
    void updateStage(int32_t reason);

    // ---- View commands (twips)
    void zoomTo(int32_t width, int32_t height, int32_t centreX, int32_t centreY);
    // Zooms the visible area by a 16.16 factor about a view point (the centre when null).
    void zoomBy(int32_t factor, const Point* point);
    void viewActualSize();
    void showAll();

    // ---- Panning a zoomed view by dragging it (view pixels)
    // A press on the stage that no button took: panning starts when the view is zoomed.
    bool beginPan(Point at);
    // The pointer moved while panning: the view follows it, stopping at the movie's edges.
    void panTo(Point at);
    void endPan() { m_panning = false; }
    bool panning() const { return m_panning; }

private:
    // The view in device pixels: the host's client rectangle, or the movie at its own size
    // when the host has no view.
    Rect viewRect() const;
    Rect frameRect() const;

    PlayerServices& m_core;
    int32_t m_mode = 0;
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    Rect m_zoom;
    bool m_showMenu = true;
    bool m_panning = false;
    Point m_panStart;
};

} // namespace vx
