/*
 * Keeps an in-memory model of a window: requests change public fields that a test reads, and many
 * also append a line to the log. Input goes the other way, when the test fires a timer or
 * descriptor event or lets queued messages run, and reaches the program through sendMessage,
 * deliverQueued or a stored callback. Dialogs return at once with the next scripted answer or a
 * default. The size of screen must stay viewWidth times viewHeight, which the constructor and
 * resizeClient keep true.
 */
#include "platform/NullWindowSystem.h"

#include "platform/WindowSystemBlit.h"

#include <algorithm>

namespace vx {

static const char* cursorName(CursorKind kind)
{
    switch (kind) {
    case CursorKind::Hidden: return "Hidden";
    case CursorKind::Arrow: return "Arrow";
    case CursorKind::Hand: return "Hand";
    case CursorKind::OpenHand: return "OpenHand";
    case CursorKind::IBeam: return "IBeam";
    }
    return "?";
}

static std::string rectText(const ClientRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

NullWindowSystem::NullWindowSystem() { screen.assign(size_t(viewWidth) * size_t(viewHeight), 0); }

// Repeats until a round runs nothing, so messages that handlers post meanwhile are run too before
// this returns. A handler that posts a new message each time would keep it looping.
size_t NullWindowSystem::dispatchPending()
{
    size_t total = 0;
    while (size_t n = m_queue.dispatch([this](WindowMessage& m) { deliverQueued(m); }))
        total += n;
    return total;
}

// An id that was never set or has been killed sends nothing. Firing does not remove the entry, so
// the same timer can be fired again.
void NullWindowSystem::fireTimer(uint32_t id)
{
    if (timers.count(id))
        sendMessage(wm::Timer, id, 0);
}

// Passes on only the events that were asked for: with a watch on 1, a report of 5 reaches the
// callback as 5 & 1 = 1 and a report of 4 does nothing.
void NullWindowSystem::fireFd(uint32_t watchId, uint32_t events)
{
    auto it = fdWatches.find(watchId);
    if (it != fdWatches.end() && (it->second.events & events)) {
        // Erasing the map entry destroys the function stored there, so the call is made on a copy
        // that lives until it returns.
        FdCallback callback = it->second.callback;  // the callback may unwatch itself
        callback(it->second.fd, events & it->second.events);
    }
}

uint32_t NullWindowSystem::watchFd(int fd, uint32_t events, FdCallback callback)
{
    log.push_back("watchFd " + std::to_string(fd));
    if (fd < 0 || !callback)
        return 0;
    // Ids count up from 1 and are not reused after unwatchFd, which leaves 0 free to mean failure.
    uint32_t id = m_nextWatch++;
    fdWatches[id] = FdWatch{fd, events, std::move(callback)};
    return id;
}

void NullWindowSystem::unwatchFd(uint32_t watchId)
{
    log.push_back("unwatchFd " + std::to_string(watchId));
    fdWatches.erase(watchId);
}

bool NullWindowSystem::createMainWindow(const MainWindowOptions& options)
{
    log.push_back("createMainWindow " + options.title);
    windowExists = true;
    title = options.title;
    menuBar = options.menuBar;
    if (options.clientWidth > 0 && options.clientHeight > 0)
        resizeClient(options.clientWidth, options.clientHeight);
    return true;
}

void NullWindowSystem::showMainWindow()
{
    log.push_back("showMainWindow");
    shown = true;
}

void NullWindowSystem::destroyMainWindow()
{
    log.push_back("destroyMainWindow");
    if (!windowExists)
        return;
    // Cleared before the message goes out, so a handler that calls destroyMainWindow again returns
    // early and Destroy is sent once.
    windowExists = false;
    sendMessage(wm::Destroy);
}

void NullWindowSystem::setTitle(const std::string& text)
{
    log.push_back("setTitle " + text);
    title = text;
}

// quit only records a code, and dispatchPending empties the queue before the loop looks at it, so
// messages behind the one that quit still run. The code is not cleared here: a later run returns
// it at once.
int NullWindowSystem::run()
{
    while (!quitCode) {
        if (dispatchPending() == 0 && !quitCode)
            break;  // nothing can arrive without a display: end rather than hang
    }
    return quitCode.value_or(0);
}

void NullWindowSystem::quit(int code)
{
    log.push_back("quit " + std::to_string(code));
    quitCode = code;
}

// Negative sizes become 0, so -5 x 100 gives an empty screen. The old pixels are dropped, as their
// row length no longer fits.
void NullWindowSystem::resizeClient(int32_t width, int32_t height)
{
    log.push_back("resizeClient " + std::to_string(width) + "x" + std::to_string(height));
    viewWidth = std::max(width, 0);
    viewHeight = std::max(height, 0);
    screen.assign(size_t(viewWidth) * size_t(viewHeight), 0);
}

void NullWindowSystem::invalidate(const ClientRect& rect)
{
    log.push_back("invalidate " + rectText(rect));
    invalidated.push_back(rect);
}

void NullWindowSystem::invalidateAll()
{
    log.push_back("invalidateAll");
    invalidated.push_back(clientRect());
}

bool NullWindowSystem::blit(const SurfacePixels& pixels, const ClientRect& rect)
{
    log.push_back("blit " + rectText(rect));
    if (!windowExists)
        return false;
    // The first clip keeps the copy inside the source and the second inside screen; both are
    // needed, since either may be the smaller one. The same rectangle then serves for both sides.
    ClientRect r = clipToPixels(pixels, rect);
    // Clip to the view too.
    SurfacePixels view;
    view.bits = reinterpret_cast<const uint8_t*>(screen.data());
    view.width = viewWidth;
    view.height = viewHeight;
    r = clipToPixels(view, r);
    if (r.width == 0)
        return false;
    // The stride is in bytes: 640 pixels of 4 bytes make 2560 a row.
    copyRectToXrgb32(pixels, r, reinterpret_cast<uint8_t*>(screen.data()), intptr_t(viewWidth) * 4);
    return true;
}

void NullWindowSystem::fillBackground(uint32_t rgb)
{
    log.push_back("fillBackground " + std::to_string(rgb));
    // The top byte is cleared to keep the 0x00RRGGBB form of screen, so 0xFF102030 is stored as
    // 0x00102030.
    std::fill(screen.begin(), screen.end(), rgb & 0x00FFFFFFu);
}

void NullWindowSystem::setCursor(CursorKind kind)
{
    log.push_back(std::string("setCursor ") + cursorName(kind));
    cursor = kind;
}

void NullWindowSystem::focusView()
{
    log.push_back("focusView");
    focused = true;
}

bool NullWindowSystem::pointerInView(int32_t* x, int32_t* y) const
{
    if (x)
        *x = pointerX;
    if (y)
        *y = pointerY;
    return pointerInside;
}

void NullWindowSystem::setFullScreen(bool on)
{
    log.push_back(on ? "setFullScreen 1" : "setFullScreen 0");
    fullScreen = on;
}

void NullWindowSystem::showMenuBar(bool show)
{
    log.push_back(show ? "showMenuBar 1" : "showMenuBar 0");
    menuShown = show;
}

// Inserts before the item with the command, in whichever pop-up holds it.
static bool insertBefore(std::vector<MenuItem>& items, uint32_t before, const MenuItem& item)
{
    // Searches depth first in menu order and stops at the first match. The command of a pop-up
    // itself is not compared, only those of the items inside it. Returning right after the insert
    // matters, because inserting can move the elements.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != MenuItem::Kind::Popup && items[i].command == before) {
            items.insert(items.begin() + static_cast<ptrdiff_t>(i), item);
            return true;
        }
        if (items[i].kind == MenuItem::Kind::Popup && insertBefore(items[i].items, before, item))
            return true;
    }
    return false;
}

static bool removeCommand(std::vector<MenuItem>& items, uint32_t command)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != MenuItem::Kind::Popup && items[i].command == command) {
            items.erase(items.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
        if (items[i].kind == MenuItem::Kind::Popup && removeCommand(items[i].items, command))
            return true;
    }
    return false;
}

bool NullWindowSystem::insertMenuItem(uint32_t beforeCommand, const MenuItem& item)
{
    log.push_back("insertMenuItem " + std::to_string(item.command) + " before " + std::to_string(beforeCommand));
    return insertBefore(menuBar.items, beforeCommand, item);
}

bool NullWindowSystem::removeMenuItem(uint32_t command)
{
    log.push_back("removeMenuItem " + std::to_string(command));
    return removeCommand(menuBar.items, command);
}

void NullWindowSystem::setMenuItemEnabled(uint32_t command, bool enabled)
{
    if (MenuItem* item = findMenuItem(menuBar.items, command))
        item->enabled = enabled;
}

void NullWindowSystem::setMenuItemChecked(uint32_t command, bool checked)
{
    if (MenuItem* item = findMenuItem(menuBar.items, command))
        item->checked = checked;
}

std::optional<std::string> NullWindowSystem::menuItemText(uint32_t command) const
{
    if (const MenuItem* item = findMenuItem(menuBar.items, command))
        return item->text;
    return std::nullopt;
}

void NullWindowSystem::popupMenu(const MenuItem& popup, int32_t x, int32_t y)
{
    log.push_back("popupMenu " + std::to_string(x) + "," + std::to_string(y));
    lastPopup = popup;
}

bool NullWindowSystem::setTimer(uint32_t id, uint32_t periodMs)
{
    log.push_back("setTimer " + std::to_string(id) + " " + std::to_string(periodMs));
    timers[id] = periodMs;
    return true;
}

void NullWindowSystem::killTimer(uint32_t id)
{
    log.push_back("killTimer " + std::to_string(id));
    timers.erase(id);
}

// Scripted answers are used up in order and are not checked against kind. With none left, a
// WarningYesNo box answers No and any other kind Ok.
MessageBoxAnswer NullWindowSystem::messageBox(const std::string& text, const std::string& caption,
                                              MessageBoxKind kind)
{
    log.push_back("messageBox " + caption + ": " + text);
    if (!messageBoxAnswers.empty()) {
        MessageBoxAnswer a = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return a;
    }
    return kind == MessageBoxKind::WarningYesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

std::vector<std::string> NullWindowSystem::chooseFiles(const FileDialogOptions& options)
{
    log.push_back("chooseFiles " + options.title + (options.initialFolder.empty() ? "" : " in " + options.initialFolder) +
                  (options.initialName.empty() ? "" : " as " + options.initialName));
    if (fileAnswers.empty())
        return {};
    std::vector<std::string> a = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    return a;
}

std::optional<std::string> NullWindowSystem::openLocationDialog(const std::string& text, const FileDialogOptions&)
{
    log.push_back("openLocationDialog " + text);
    if (locationAnswers.empty())
        return std::nullopt;
    // A scripted nullopt cancels one call in the middle of a sequence, whereas an empty queue
    // cancels each call until the test adds more.
    std::optional<std::string> a = std::move(locationAnswers.front());
    locationAnswers.pop_front();
    return a;
}

void NullWindowSystem::aboutDialog(const std::string& title, const std::string& text)
{
    log.push_back("aboutDialog " + title + ": " + text);
}

SecurityDialogAnswer NullWindowSystem::securityDialog(const SecurityDialogContent& c)
{
    log.push_back("securityDialog " + c.title + ": " + c.firstPlace + " | " + c.secondPlace);
    if (securityAnswers.empty())
        return SecurityDialogAnswer::Ok;
    const SecurityDialogAnswer a = securityAnswers.front();
    securityAnswers.pop_front();
    return a;
}

}  // namespace vx
