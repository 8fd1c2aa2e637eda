/*
 * Moves the window in and out of full screen and keeps what must be put back on leaving: whether
 * the menu bar was shown, and the view's size. While in full screen, showMenu, restoreMenu and
 * resizeForMovie change those kept values, and the leaving half of setFullScreen applies them. A
 * change made by the desktop itself comes through fullScreenChangedByDesktop. The options of the
 * file choosers are built here too, from filter texts split by parseFilters.
 */
#include "shell/FrameWindow.h"

namespace vx {

void FrameWindow::setFullScreen(bool on)
{
    if (on == m_fullScreen || !m_window.hasMainWindow())
        return;
    if (on) {
        // Read before the bar is hidden and the window grows, or the full-screen size would be
        // kept instead.
        ClientRect kept = m_window.clientRect();
        m_keptWidth = kept.width;
        m_keptHeight = kept.height;
        m_menuShown = m_window.menuBarShown();
        if (m_menuShown)
            m_window.showMenuBar(false);
        m_window.setFullScreen(true);
        m_fullScreen = true;
        m_resizePending = true;
        return;
    }
    m_window.setFullScreen(false);
    m_fullScreen = false;
    showMenu(m_menuShown);
    if (m_resizePending) {
        m_resizePending = false;
        if (m_keptWidth > 0 && m_keptHeight > 0)
            m_window.resizeClient(m_keptWidth, m_keptHeight);
    }
}

void FrameWindow::fullScreenChangedByDesktop(bool on)
{
    // A notice that arrives after setFullScreen has finished finds the state already equal and
    // changes nothing.
    if (on == m_fullScreen || !m_window.hasMainWindow())
        return;
    if (!on) {
        setFullScreen(false);  // the window is out already; the bar and the size follow
        return;
    }
    m_menuShown = m_window.menuBarShown();
    if (m_menuShown)
        m_window.showMenuBar(false);
    m_fullScreen = true;
    // No size was measured here, so none is applied on leaving unless resizeForMovie sets one.
    m_resizePending = false;
}

void FrameWindow::showMenu(bool show)
{
    if (m_window.menuBarShown() != show)
        m_window.showMenuBar(show);
    if (m_fullScreen)
        m_menuShown = show;
}

void FrameWindow::restoreMenu()
{
    // In full screen only the kept value changes; unlike showMenu, this leaves the bar itself
    // alone.
    if (m_fullScreen)
        m_menuShown = true;
    else if (!m_window.menuBarShown())
        m_window.showMenuBar(true);
}

void FrameWindow::resizeForMovie(int32_t width, int32_t height)
{
    if (m_fullScreen) {
        m_keptWidth = width;
        m_keptHeight = height;
        m_resizePending = true;
        return;
    }
    m_window.resizeClient(width, height);
}

std::vector<std::pair<std::string, std::string>> FrameWindow::parseFilters(const std::string& text)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos)
            bar = text.size();
        if (bar == pos)
            break;  // "||" ends the list
        parts.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> filters;
    // Labels and patterns pair up: "Projector|*||" gives one filter, Projector with *. A last
    // label without a pattern is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        // "*.*" means every file here, named or not.
        if (patterns == "*.*")
            patterns = "*";
        filters.emplace_back(parts[i], patterns);
    }
    return filters;
}

FileDialogOptions FrameWindow::movieFileDialog()
{
    FileDialogOptions o;
    o.mode = FileDialogOptions::Mode::Open;
    o.title = "Open";
    o.filters = parseFilters("Kestravoni Vexil movie (*.qvm)|*.qvm;*.zqk|All Files (*.*)|*.*||");
    o.defaultExtension = "qvm";
    return o;
}

FileDialogOptions FrameWindow::projectorFileDialog()
{
    FileDialogOptions o;
    o.mode = FileDialogOptions::Mode::Save;
    o.title = "Create Projector";
    // Executables carry no extension here, so neither the filter nor the name adds one.
    o.filters = parseFilters("Projector|*||");
    o.confirmOverwrite = true;
    return o;
}

}  // namespace vx
