#pragma once
// A player without window, sound device or real clock, on a window that keeps the core's
// default for every host operation and records what the core asked of it. Its clock is
// virtual: tests and tools advance it.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "movie/player/ContextMenuModel.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/HostCommand.h"
#include "movie/player/HostInterface.h"

namespace vx {

// The headless window: every host operation keeps the core's default or is recorded, and
// the questions a user would answer are answered by answerYes and chosenPaths. It knows
// the player it shows (attach) for what the user does to the view: a resize, a composition.
class HeadlessWindow : public HostInterface {
public:
    HeadlessWindow() = default;
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    void attach(CorePlayer& player) { m_player = &player; }
    // The player is going: what it asks from here on (its levels unloading) reaches
    // no one who listens.
    void detach()
    {
        m_player = nullptr;
        onHostOperation = nullptr;
        onTrouble = nullptr;
    }

    // The headless view always holds the keyboard (a focused field shows its caret).
    bool hasFocus() override { return true; }
    // ---- Lock keys: with no keyboard to ask, each press of Caps, Num or Scroll Lock
    // flips its state (the player tells the window of the press), as a keyboard's lights do.
    bool isKeyToggled(int32_t code) override
    {
        return code == 20 ? keysToggled[0] : code == 144 ? keysToggled[1] : code == 145 ? keysToggled[2] : false;
    }
    bool keysToggled[3] = {false, false, false};
    // ---- The keys held: those the player was told went down and not yet up.
    bool isKeyDown(int32_t code) override { return code >= 0 && code < 256 && keysDown.test(size_t(code)); }
    std::bitset<256> keysDown;

    // ---- Input method: a stand-in for the input method of a keyboard of the code page
    // (0: none, as without an input method); its open state and conversion status are
    // kept as the system keeps them, and a composition goes to the focused field as the
    // system's would.
    // ---- Text smoothing: whether the system lays its pixels out as red, green and blue
    // stripes for text (a desktop setting; off unless a test or --subpixel-text asks).
    bool subpixelText = false;
    bool systemUsesClearType() override { return subpixelText; }
    int32_t imeCodePage = 0;
    bool imeOpen = false;
    int32_t imeStatus = 0;
    bool imeGetEnabled() override { return imeCodePage != 0 && imeOpen; }
    bool imeSetEnabled(bool on) override
    {
        if (imeCodePage == 0)
            return false;
        imeOpen = on;
        return true;
    }
    const char* imeGetConversionMode() override;
    bool imeSetConversionMode(const char* name) override;
    bool imeSetCompositionString(const char* text) override;
    bool imeDoConversion() override { return false; }

    // ---- Recorded requests
    bool startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs) override
    {
        timerPeriods.push_back(tickPeriodMs);
        timerRunning = true;
        return true;
    }
    void stopTimer() override { timerRunning = false; }
    void setMovieSize(int32_t width, int32_t height) override
    {
        movieWidth = width;
        movieHeight = height;
    }
    // What would be shown is told as one line; the questions are answered by answerYes.
    // A POST tells the length of the body it sends.
    int32_t navigateUrl(const char* url, const char* target, int32_t method, std::string_view body) override
    {
        std::string line = std::string("browser ") + (url ? url : "") + " " + (target ? target : "");
        if (method == 2)
            line += " POST " + std::to_string(body.size()) + " bytes";
        tell(line);
        return 1;
    }
    bool askAbortScript() override
    {
        ++scriptQuestions;
        tell(std::string("question: a script is making the player run slowly; let it keep running? ") +
             (answerYes ? "yes" : "no"));
        return !answerYes;
    }
    int32_t showSecurityDialog(const char* refused, const char* other, int32_t) override
    {
        tell(std::string("security warning: ") + (refused ? refused : "") + " tried to reach " +
             (other ? other : "") + "; open the settings? " + (answerYes ? "yes" : "no"));
        return answerYes ? 2 : 1;
    }
    // The file dialogs choose chosenPaths (the folder and save dialogs the first); with
    // none given they are cancelled.
    bool browseForOpenFile(const OpenFileRequest& request, std::vector<std::string>& paths) override
    {
        std::string line = std::string("open-file dialog") + (request.multiple ? " (several files)" : "") + " from " +
                           (request.initialPath ? request.initialPath : "(anywhere)") + ": ";
        if (chosenPaths.empty())
            line += "cancelled";
        for (size_t i = 0; i < chosenPaths.size(); ++i) {
            if (i > 0 && !request.multiple)
                break;
            line += (i ? ", " : "") + chosenPaths[i];
            paths.push_back(chosenPaths[i]);
        }
        tell(line);
        return !paths.empty();
    }
    bool browseForFolder(std::string& path) override
    {
        path = chosenPaths.empty() ? std::string() : chosenPaths.front();
        tell("folder dialog: " + (path.empty() ? std::string("cancelled") : path));
        return !path.empty();
    }
    bool beginSaveDialog(const SecurityContext*, const char* suggestedName) override
    {
        m_saveName = suggestedName ? suggestedName : "";
        return true;
    }
    bool runSaveDialog() override
    {
        m_savePath = chosenPaths.empty() ? std::string() : chosenPaths.front();
        tell("save dialog for " + m_saveName + ": " + (m_savePath.empty() ? std::string("cancelled") : m_savePath));
        return !m_savePath.empty();
    }
    void takeSelectedPath(String8& out) override;
    std::vector<std::string> chosenPaths;

    // The print dialog prints to a PDF file at printPdfPath (A4 at 300 dots per inch, every
    // page offered); with none given it is cancelled.
    bool showPrintDialog(PrintRequest& request) override;
    void printFailed(const std::string& why) override { tell("print failed: " + why); }
    std::string printPdfPath;

    // A view of a given size (the headless player's window size and its resize lines);
    // without one the client rectangle is empty and the stage is the movie's own size.
    void setViewSize(int32_t width, int32_t height)
    {
        viewWidth = width;
        viewHeight = height;
        if (m_player)
            m_player->stageLayout().updateStage(2);
    }
    void getClientRect(Rect& out) override
    {
        if (viewWidth > 0 && viewHeight > 0)
            out.set(0, 0, viewWidth, viewHeight);
        else
            out.setEmpty();
    }
    // The view when it has a size; without one the view is the stage itself.
    void getVisibleRect(Rect& out) override
    {
        if (viewWidth > 0 && viewHeight > 0)
            out.set(0, 0, viewWidth, viewHeight);
        else if (movieWidth > 0 && movieHeight > 0)
            out.set(0, 0, movieWidth, movieHeight);
        else
            out.setEmpty();
    }
    void movieTrouble(MovieTrouble trouble) override
    {
        troubles.push_back(trouble);
        if (onTrouble)
            onTrouble(trouble);
    }

    // How the player's questions are answered (no one can click).
    bool answerYes = false;
    int32_t scriptQuestions = 0;
    // Told a line for each host operation that would show something (tools print it).
    std::function<void(const std::string&)> onHostOperation;
    void tell(const std::string& line)
    {
        hostOperations.push_back(line);
        if (onHostOperation)
            onHostOperation(line);
    }
    std::vector<std::string> hostOperations;

    std::vector<int32_t> timerPeriods;
    bool timerRunning = false;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t movieWidth = -1;
    int32_t movieHeight = -1;
    std::vector<MovieTrouble> troubles;
    // Told of each trouble as it is recorded (the headless player's message).
    std::function<void(MovieTrouble)> onTrouble;

private:
    CorePlayer* m_player = nullptr;
    std::string m_saveName;
    std::string m_savePath;
    std::string m_imeMode;
};

// Holds the window so that it is made before the player that holds it, and goes after.
struct HeadlessWindowHolder {
    std::unique_ptr<HeadlessWindow> ownedWindow;
};

// The player without window, sound device or real clock: the core on a HeadlessWindow. Its
// clock is virtual: tests and tools advance it. A test's window (derived from
// HeadlessWindow) is given by NullHostWith.
class NullHost : private HeadlessWindowHolder, public CorePlayer {
public:
    explicit NullHost(SharedPlayerState* globals = nullptr) : NullHost(std::make_unique<HeadlessWindow>(), globals) {}

    ~NullHost() override { m_window.detach(); }

    HeadlessWindow& window() { return m_window; }

    // ---- Virtual clock
    uint32_t clockMs() override { return m_now & 0x7fffffffu; }
    void setClock(uint32_t ms) { m_now = ms; }
    void advanceClock(uint32_t ms) { m_now += ms; }
    // The virtual time without reading the clock (hosts may make reads cost time).
    uint32_t virtualNow() const { return m_now; }
    // Scripts run on a machine of a fixed speed, kScriptActionsPerMs actions a millisecond:
    // a script that reads the clock (getTimer, its time limit) finds it moved on by the
    // work its run did so far, so a script that waits for the timer ends, and one that
    // runs away meets its time limit, the same on every machine. Short scripts take no
    // time: the frames come when they are due.
    static constexpr uint64_t kScriptActionsPerMs = 1000;
    uint32_t chargeScriptWork(uint64_t actionsRun, uint64_t runStart) override
    {
        // Work before the run began is not charged.
        if (m_actionsCharged < runStart || actionsRun < m_actionsCharged)
            m_actionsCharged = std::min(runStart, actionsRun);
        const uint64_t ms = (actionsRun - m_actionsCharged) / kScriptActionsPerMs;
        m_now += static_cast<uint32_t>(ms);
        m_scriptWorkMs += static_cast<uint32_t>(ms);
        m_actionsCharged += ms * kScriptActionsPerMs;
        return m_scriptWorkMs;
    }

    // The window's keyboard follows the keys the player is told of; a press of Caps, Num
    // or Scroll Lock flips the window's state of that key.
    void handleKeyDown(const KeyEvent& e) override
    {
        const int32_t code = e.scriptKeyCode();
        if (code >= 0 && code < 256)
            m_window.keysDown.set(size_t(code));
        if (code == 20 || code == 144 || code == 145)
            m_window.keysToggled[code == 20 ? 0 : code == 144 ? 1 : 2] ^= true;
        CorePlayer::handleKeyDown(e);
    }
    void handleKeyUp(const KeyEvent& e) override
    {
        if (const int32_t code = e.scriptKeyCode(); code >= 0 && code < 256)
            m_window.keysDown.reset(size_t(code));
        CorePlayer::handleKeyUp(e);
    }
    void handleHostCommand(const char* command, const char* argument) override
    {
        hostCommands.emplace_back(command ? command : "");
        if (const std::optional<HostCommand> c = HostCommand::parse(command, argument); c && c->kind == HostCommand::Kind::Quit)
            quitAsked = true;
        CorePlayer::handleHostCommand(command, argument);
        m_window.tell(std::string("host command ") + (command ? command : "") + " " + (argument ? argument : ""));
    }
    void repaint() override
    {
        ++repaints;
        CorePlayer::repaint();
    }
    // A right click at a view point: the menu the core builds is told as one line, the
    // movie's items first ("N caption" by number, "(off)" when greyed), then the player's
    // own entries ("-" a separator), or over a text field its edit menu, over a link the
    // link menu.
    void openContextMenu(int32_t x, int32_t y)
    {
        contextMenu.prepareClick(x, y);
        const MenuEntryTable table = contextMenu.build(false, x, y);
        std::string line = "context menu at " + std::to_string(x) + "," + std::to_string(y) + ":";
        for (const ContextMenuModel::CustomMenuLine& l : contextMenu.customMenuLines()) {
            if (l.separator) {
                line += " | -";
                continue;
            }
            const CustomMenuItem& item = contextMenu.customItems()[l.item];
            line += " | " + std::to_string(l.number) + " " + item.caption + (item.enabled ? "" : " (off)");
        }
        if (table[0].shown) {
            using T = ContextMenuModel::TextCommand;
            const bool link = !contextMenu.linkUrl().empty();
            const std::pair<T, const char*> editMenu[] = {
                {T::Cut, "Cut"}, {T::Copy, "Copy"}, {T::Paste, "Paste"}, {T::Clear, "Delete"}, {T::SelectAll, "Select All"}};
            const std::pair<T, const char*> linkMenu[] = {{T::OpenLink, "Open Link in New Window"},
                                                          {T::CopyLink, "Copy Link"}};
            using Entries = std::span<const std::pair<T, const char*>>;
            for (const auto& [command, caption] : link ? Entries(linkMenu) : Entries(editMenu)) {
                if (command == T::SelectAll)
                    line += " | -";
                line += std::string(" | ") + caption + (contextMenu.textCommandEnabled(command) ? "" : " (off)");
            }
            m_window.tell(line);
            return;
        }
        for (size_t i = 1; i < table.size(); ++i) {
            if (!table[i].shown)
                continue;
            line += std::string(" | ") + (table[i].caption[0] == '-' ? "-" : table[i].caption) +
                    (table[i].enabled ? "" : " (off)");
        }
        m_window.tell(line);
    }
    // The movie's item of that number is chosen from the menu last built (a greyed one
    // cannot be).
    void chooseCustomMenuItem(uint32_t number)
    {
        const std::vector<uint32_t> positions = contextMenu.customItemPositions();
        const auto at = std::find(positions.begin(), positions.end(), number);
        const bool greyed = at != positions.end() && !contextMenu.customItems()[size_t(at - positions.begin())].enabled;
        m_window.tell("context menu item " + std::to_string(number) +
                      (contextMenu.selectCustomItem(number) ? " chosen" : greyed ? ": not offered" : ": no such item"));
    }
    // An entry of the edit or link menu last built is chosen (a greyed one cannot be).
    void chooseTextMenuCommand(ContextMenuModel::TextCommand command, const std::string& name)
    {
        m_window.tell("context menu " + name + (contextMenu.runTextCommand(command) ? " chosen" : ": not offered"));
    }
    // The player's settings entry of the menu last built is chosen (not when greyed).
    void chooseSettings()
    {
        m_window.tell(std::string("context menu settings") + (contextMenu.showSettings() ? " chosen" : ": not offered"));
    }
    ContextMenuModel contextMenu{*this};

    std::vector<std::string> hostCommands;
    // The movie asked to quit ("QXCommand:quit"): the window's program would end after this
    // tick, so a run plays no further frame.
    bool quitAsked = false;
    int32_t repaints = 0;

protected:
    NullHost(std::unique_ptr<HeadlessWindow> window, SharedPlayerState* globals)
        : HeadlessWindowHolder{std::move(window)}, CorePlayer(*ownedWindow, globals), m_window(*ownedWindow)
    {
        m_window.attach(*this);
    }

private:
    HeadlessWindow& m_window;
    uint32_t m_now = 0;
    // The scripts' work charged to the clock: the count of actions it covers, and the time.
    uint64_t m_actionsCharged = 0;
    uint32_t m_scriptWorkMs = 0;  // in all
};

// The headless player on a window of the test's own (a HeadlessWindow that records more).
template <typename Window>
class NullHostWith : public NullHost {
public:
    explicit NullHostWith(SharedPlayerState* globals = nullptr) : NullHost(std::make_unique<Window>(), globals) {}
    Window& window() { return static_cast<Window&>(NullHost::window()); }
};

// The display list, one object per line indented by nesting: "depth D id I name N at TX,TY"
// (the translation in twips).
std::string describeDisplayList(Display& display);

} // namespace vx
