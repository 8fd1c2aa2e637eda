#pragma once
// The one object that holds a running player together: the stage (Display), the levels
// (one MoviePlayer per root movie), the frame clock and tick, the quit request and the
// host it serves. The host (HostInterface: the window, its dialogs and browser) is an
// object of its own that the player holds and calls; the core runs scripts only through
// the ScriptRunner the interpreter installs.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "movie/player/CoreServices.h"
#include "movie/display/Display.h"
#include "movie/player/HostInterface.h"
#include "movie/player/KeyInput.h"
#include "movie/player/LevelNumbers.h"
#include "movie/player/Levels.h"
#include "movie/player/PlayerServices.h"
#include "movie/player/MouseInput.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/SecurityContext.h"
#include "movie/display/ScriptRunner.h"
#include "movie/player/StageLayout.h"
#include "movie/player/UrlQueue.h"

namespace vx {

class LocalBridges;
class Products;
class RampCache;
class SecurityScope;
struct SavedSecurityContexts;
class StageRepaint;

class VariableAccess;

// One load's stream as the core sees it: the movie it fills and its flags.
struct LoadStream {
    static constexpr uint32_t kReportFailure = 0x80;
    static constexpr uint32_t kRemotingReply = 0x200;

    int32_t level = 0;            // the level the stream loads into
    uint32_t flags = 0;
    bool done = false;
    MoviePlayer* movie = nullptr; // resolved at stream begin
};

class CorePlayer : public PlayerServices {
public:
    static constexpr const char* kVersionText = "WIN 8,0,22,0";

    // The host must outlive the player.
    explicit CorePlayer(HostInterface& host, SharedPlayerState* globals = nullptr);
    virtual ~CorePlayer();
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // ---- Tick
    void doPlay();
    // Obeys a pending quit request (the host is told the movie is damaged and everything
    // is unloaded, once); answers whether it is still pending. Only a damaged movie
    // requests it: a malformed tag or a placement of a missing character.
    bool obeyQuit() final;
    void requestQuit() final { m_quitPending = true; }
    bool quitPending() const { return m_quitPending; }
    void startFrameTimer() final;
    bool armFrameTimer();
    void stopAllSounds();
    // Runs the queued actions now (version 6 and later code only).
    void flushActions();
    // Runs the interpreter over the queues (or drops their work when none is installed);
    // nothing while a run is in progress.
    void runQueues() final;
    // The interpreter's thread loop over the display's queues (the installed runner runs
    // each block): a thread per queue on the display's runner stack, init work before
    // construction before plain actions, queue threads preempted only between blocks.
    void runScriptThreads(ScriptRunner& runner);
    // Pushes a thread for constructQueue when none runs or the top one works mainQueue and
    // construction waits, then one for initQueue when the top works mainQueue or
    // constructQueue (or none runs) and init work waits; nothing once scripts are aborted.
    // The threads do not own their queues. True when a thread was pushed.
    bool pushPriorityQueues();
    // Runs the entries of a list of the caller's own at once, as a script thread of its own
    // (a clip's construct event); removing a clip meanwhile blanks its entries there too.
    void runListNow(ActionList& list);
    // A clip a loader filled waits for its initialisation notice (onLoadInit): it runs in
    // the next frame the player advances, after that frame's actions have run, so the
    // loaded clip's first frame has run by then. A movie unloaded or replaced before then
    // takes its notice with it.
    void awaitLoadInit(MoviePlayer* movie, std::function<void()> notify)
    {
        m_loadInits.push_back({movie, std::move(notify)});
    }
    // Work that runs scripts and may not run inside the removal of a movie (the end of a
    // load whose movie went, told to its loader's listeners) waits for the next point where
    // no removal is under way: the frame's start, the end of its actions, and the end of
    // the URL requests it queued.
    void afterRemovals(std::function<void()> work) { m_afterRemovals.push_back(std::move(work)); }
    void runAfterRemovals();
    bool scriptsAborted() const { return m_scriptRunner && m_scriptRunner->scriptsAborted(); }

    // ---- Levels (the movies themselves are kept by levelList(); these forward to it)
    Levels& levelList() { return m_levelList; }
    const Levels& levelList() const { return m_levelList; }
    // Opening level 0 over a movie, or unloading it, unloads everything first.
    MoviePlayer* openLevel(int32_t level, bool keepContents, bool allowReserved = false);
    void unloadLevel(int32_t level) final;
    void unloadAll();
    MoviePlayer* levels() const { return m_levelList.first(); }
    // The movies loaded for their exported assets (linked by nextLevel); their code runs
    // from their bytes like a level's.
    MoviePlayer* importMovies() const { return m_levelList.importMovies(); }
    // Movies the core keeps for script objects (a Sound's loaded MP3), by key; they play
    // unseen and go with unloadAll at the latest.
    // Such a movie and an import source share one counter, so findImportMovie finds both.
    MoviePlayer* openImportMovie() { return m_levelList.openImportMovie(); }
    void closeImportMovie(int32_t key) { m_levelList.closeImportMovie(key); }
    // The object that held the movie went: it closes at the next purge (in the tick).
    void releaseImportMovie(int32_t key) { m_levelList.releaseImportMovie(key); }
    void purgeImportMovies() { m_levelList.purgeImportMovies(); }
    static MoviePlayer* findLevel(MoviePlayer* first, int32_t level) { return Levels::find(first, level); }
    // ---- Import sources (AssetImports.cpp)
    // Starts loading a movie for its exported characters; answers the number it is known by.
    int32_t loadImportMovie(const std::string& url);
    // An import source or a movie kept for a script object, by its number (null: none, or
    // released).
    MoviePlayer* findImportMovie(int32_t number) const final { return m_levelList.findImportMovie(number); }
    // By resolved URL, letters compared without case.
    MoviePlayer* findImportMovieByUrl(const std::string& url) const { return m_levelList.findImportMovieByUrl(url); }
    // An import tag of the movie's main timeline (the body at bodyOffset of its bytes).
    void handleAssetImport(MoviePlayer& movie, int32_t code, int32_t bodyOffset, int32_t length) final;
    // True when the movie awaits no import source: its tags may go on.
    bool resolveImports(MoviePlayer& movie) final;
    // Binds the awaited import tag's names to the exporter's characters when allowed (none
    // when the exporter is gone) and gives the set-aside actions back to their queues.
    void bindImports(MoviePlayer& importer, MoviePlayer* exporter, bool allowed);
    MoviePlayer* level0() const final { return m_levelList.first(); }
    // Opens a whole movie held in memory as the root movie (level 0), as a stream would.
    bool openRootMovieBytes(const uint8_t* bytes, size_t n, const std::string& url);
    // Loads bytes into a level other than 0 (everything arrives in one block).
    MoviePlayer* loadLevelBytes(int32_t level, const uint8_t* bytes, size_t n, const std::string& url);
    // The same into one of the player's own hidden levels (the settings dialog's);
    // beforeData prepares the level's movie before its first frame runs.
    MoviePlayer* loadReservedLevelBytes(int32_t level, const uint8_t* bytes, size_t n, const std::string& url,
                                        const std::function<void(MoviePlayer*)>& beforeData = {});

    // ---- Streams
    bool streamBegin(LoadStream& stream);
    bool streamWrite(LoadStream& stream, const uint8_t* data, size_t n);
    void streamEnd(LoadStream& stream);
    // False when the load cannot go on: its content outgrew what may be kept whole (the
    // caller fails the load).
    bool deliverStreamData(LoadStream& stream, const uint8_t* data, size_t n);
    // The most bytes a load may keep whole before using them (a picture, an event MP3,
    // text); MovieIntake::kMaxBufferedContent unless lowered.
    void setBufferedContentLimit(size_t bytes) { m_bufferedContentLimit = bytes; }
    void completeStream(LoadStream& stream);
    void failStream(LoadStream& stream);
    void announceTotalBytes(LoadStream& stream, int32_t total);

    // ---- Input (points in the view's device pixels)
    // Each ends by drawing the stage when a handler asked for it (updateAfterEvent).
    virtual void handleMouseMove(int32_t x, int32_t y, bool force = false)
    {
        m_mouse.handleMouseMove(x, y, force);
        repaintIfRequested();
    }
    virtual void handleMouseDown(int32_t x, int32_t y)
    {
        m_mouse.handleMouseDown(x, y);
        repaintIfRequested();
    }
    virtual void handleMouseUp(int32_t x, int32_t y)
    {
        m_mouse.handleMouseUp(x, y);
        repaintIfRequested();
    }
    virtual bool handleMouseWheel(int32_t x, int32_t y, int32_t delta)
    {
        const bool used = m_mouse.handleMouseWheel(x, y, delta);
        repaintIfRequested();
        return used;
    }
    virtual void handleMouseLeave(bool left) { m_mouse.handleMouseLeave(left); }
    virtual void handleKeyDown(const KeyEvent& e)
    {
        m_keys.handleKeyDown(e);
        repaintIfRequested();
    }
    virtual void handleKeyUp(const KeyEvent& e)
    {
        m_keys.handleKeyUp(e);
        repaintIfRequested();
    }
    virtual bool handleKeyEvent(const KeyEvent& e, int32_t* direction = nullptr)
    {
        const bool used = m_keys.handleKeyEvent(e, direction);
        repaintIfRequested();
        return used;
    }
    virtual void handleFocusChange(bool gained) { m_keys.handleFocusChange(gained); }
    bool showCursor(bool show) { return m_mouse.showCursor(show); }
    MouseInput& mouseInput() final { return m_mouse; }
    void hideFocusRect() final { m_keys.hideFocusRect(); }
    void mouseTookOver() final { m_keys.mouseTookOver(); }
    KeyInput& keyInput() { return m_keys; }
    // Whether the movie keeps every key for itself (the host command "trapallkeys"): the
    // window's shortcuts are off, and Ctrl+Z reaches the movie as its character, not as
    // the text field's undo.
    bool trapAllKeys() const { return m_trapAllKeys; }
    // The host gives the shortcuts back when the movie that trapped the keys is closed.
    void releaseTrappedKeys() { m_trapAllKeys = false; }
    // The caret timer: a focused text field shows its caret every other period.
    void blinkCaret();
    bool caretVisible() const { return m_caretVisible; }

    // ---- Repaint
    void repaint() override;
    // updateAfterEvent: the code that ran the event (mouse, keys, an interval) draws the
    // stage when it is done, once however often a handler asked.
    void requestRepaint() { m_repaintRequested = true; }
    void repaintIfRequested()
    {
        if (m_repaintRequested)
            repaint();
    }
    void invalidateDirty() override;
    // The stage the core draws into the host's surface (made on first use).
    StageRepaint& stageRepaint();
    // The gradient ramps the player's renders share.
    RampCache& rampCache() final { return *m_rampCache; }
    // Copies a rectangle of the stage surface (device pixels) to the window; the host
    // that gave the stage its surface overrides it.
    virtual void blitStageRect(const Rect& deviceRect) {}

    // ---- Stage
    // Scale mode, alignment, stage size and zoom of the root movie in the view.
    StageLayout& stageLayout() final { return m_stageLayout; }
    // Calls broadcastMessage(event) on the object at a dotted path from `_global` in every
    // security domain (the Stage listeners' "onResize"); true when any answered true.
    bool broadcastToGlobals(const char* path, const char* event) final
    {
        return m_scriptRunner && m_scriptRunner->broadcastToGlobals(*this, path, event, nullptr, 0);
    }

    // ---- State
    Display& display() final { return m_display; }
    ActionQueues& actionQueues() final { return m_display; }
    SharedPlayerState* globals() const { return m_globals; }
    bool playing() const final { return m_playing; }
    void setPlaying(bool on) final { m_playing = on; }
    uint32_t nextFrameTime() const { return m_nextFrameTime; }
    int32_t frameInterval() const;
    int32_t scriptVersion() const final;
    bool usesFloatMatrices() const final { return scriptVersion() > 7; }
    int32_t recursionLimit() const { return m_recursionLimit; }
    // While input is restricted (the settings asked for it), content that is not trusted
    // hears no mouse or key clip events.
    bool inputRestricted() const final { return m_inputRestricted; }
    void setInputRestricted(bool on) { m_inputRestricted = on; }
    // The interpreter is running (script callbacks from loads wait or are skipped).
    bool scriptRunning() const final { return m_interpreterDepth != 0; }
    // The script time limit in milliseconds, for every outermost run: the administrator's
    // "ScriptStuckTimeout" when set, else the movie's own (15 s unless its limits tag says).
    int32_t timeLimitMs() const;
    void setScriptLimits(int32_t recursion, int32_t timeLimitMs) final;
    // Asks the user whether to stop a script past the time limit (true: stop). The
    // question's window lets the view's messages run on: no tick plays frames meanwhile.
    bool askAbortScript();
    // The host's view commands: the root movie to a frame (queued actions run unless a
    // script is already running), and a fixed quality (0 low, 1 medium, 2 high; auto off).
    void gotoRootFrame(int32_t frame);
    void setQuality(int32_t quality);
    // A quality by its name, compared without regard to case: "LOW", "MEDIUM", "HIGH",
    // "AUTOLOW", "AUTOMEDIUM", "AUTOHIGH" (the tick then adjusts the quality to the frame
    // times) or "BEST"; an unknown name changes nothing.
    void setQualityByName(const char* name);
    // `_highquality`: 0 low, anything else high (above 1.5 best); automatic quality ends.
    void setHighQuality(double value);
    // "LOW", "MEDIUM", "HIGH" or "BEST"; null for a quality out of range.
    const char* qualityName() const;
    bool bootstrapping() const { return m_bootstrapping; }
    // Set while every level is being unloaded.
    bool unloading() const final { return m_unloading; }
    int32_t quality() const final { return m_quality; }
    bool bestQuality() const final { return m_bestQuality; }
    bool autoQuality() const { return m_autoQuality; }
    bool frameTimerRunning() const { return m_frameTimerRunning; }

    // ---- Neighbouring subsystems (null implementations until they install theirs)
    void setSoundServices(SoundServices* s) { m_sound = s ? s : &nullSoundServices(); }
    SoundServices& soundServices() final { return *m_sound; }
    void setStreamingServices(StreamingServices* s) { m_streaming = s ? s : &nullStreamingServices(); }
    StreamingServices& streamingServices() override { return *m_streaming; }
    // The file references' dialogs and transfers (null: none); polled every tick.
    void setFileTransfers(FileTransferServices* s) { m_fileTransfers = s; }
    FileTransferServices* fileTransfers() const { return m_fileTransfers; }
    void setShellServices(ShellServices* s) { m_shell = s ? s : &nullShellServices(); }
    ShellServices& shellServices() override { return *m_shell; }
    // The loopback bridges of the player's scripts, by port (null: none).
    void setLocalBridges(LocalBridges* b) { m_localBridges = b; }
    LocalBridges* localBridges() const { return m_localBridges; }
    // System.Product's downloads (null: none).
    void setProducts(Products* p) { m_products = p; }
    Products* products() const { return m_products; }

    // ---- URL requests and the sandbox
    // The queue of URL requests, run once per frame.
    UrlQueue& urlQueue() { return m_urlQueue; }
    // The sandbox (the loading subsystem installs it; without one nothing is refused).
    void setSecurityServices(std::unique_ptr<SecurityServices> s) { m_security = std::move(s); }
    SecurityServices& security() final { return m_security ? *m_security : m_openSecurity; }
    // The context of the running code (null while no script runs), and the secondary
    // (effective) one: the running code's own context, or for a copy entered from code of
    // the same domain before version 7, that code's context. SecurityScope switches both.
    SecurityContext* currentSecurityContext() const { return m_currentSecurityContext; }
    // Where the current context is kept, for checks that read it on every member look-up.
    SecurityContext* const* currentSecurityContextSlot() const { return &m_currentSecurityContext; }
    void setCurrentSecurityContext(SecurityContext* context) { m_currentSecurityContext = context; }
    SecurityContext* secondarySecurityContext() const { return m_secondarySecurityContext; }
    void setSecondarySecurityContext(SecurityContext* context) { m_secondarySecurityContext = context; }
    // What the innermost SecurityScope still entered will restore (linked to what the one
    // entered before it will).
    SavedSecurityContexts* innermostSecurityScope() const { return m_innermostSecurityScope; }
    void setInnermostSecurityScope(SavedSecurityContexts* scope) { m_innermostSecurityScope = scope; }
    SavedSecurityContexts** innermostSecurityScopeSlot() { return &m_innermostSecurityScope; }

    // ---- Script hooks
    void setScriptRunner(ScriptRunner* runner);
    ScriptRunner* scriptRunner() const final { return m_scriptRunner; }
    // Builds `_global` of the current security domain by running the bootstrap movie in the
    // bootstrap level; false when no script engine is installed or it failed.
    bool createGlobal();
    // Script variables by path (bound text fields); null without a script engine.
    VariableAccess* variableAccess() const { return m_scriptRunner ? m_scriptRunner->variableAccess() : nullptr; }
    // Called by timelines and movies so that their script objects follow them.
    void timelineDestroyed(Timeline* timeline) final
    {
        if (m_scriptRunner)
            m_scriptRunner->timelineDestroyed(timeline);
    }
    void movieClosed(Timeline* movie) final
    {
        if (m_scriptRunner)
            m_scriptRunner->movieClosed(movie);
    }
    void contentLoaded(MoviePlayer* movie, bool unrecognised) final;
    // The handler-change flag: a script object gained a clip-event handler (or a prototype
    // holding one) since the clips' event-handler masks were last brought up to date.
    bool handlersChanged() const { return m_handlersChanged; }
    void setHandlersChanged(bool on) { m_handlersChanged = on; }
    // Trace output of the movie's scripts: dropped unless a sink is set (test tools).
    void setTraceSink(std::function<void(const char*)> sink) { m_traceSink = std::move(sink); }
    void trace(const char* text) final { if (m_traceSink) m_traceSink(text); }

    // The millisecond clock of the tick (masked to 31 bits); players with their own clock
    // (tests, the headless player) override it. The core's readers (the tick, the scripts'
    // timer, intervals, text fields, streams) read this one clock; sounds keep the time of
    // the device that plays them.
    uint32_t clockMs() override;
    // The player's clock starts: the scripts' timer (getTimer) counts from here. The
    // assembly starts it once the host, whose clock it is, has been made.
    void startClock() { m_startTime = clockMs(); }
    uint32_t startTime() const { return m_startTime; }
    // A host whose clock stands still while scripts run moves it on by the work of the
    // running script: the actions run in all, and the count when its run began. Answers
    // the milliseconds charged so far. The player's own clock moves on by itself and
    // charges nothing.
    virtual uint32_t chargeScriptWork(uint64_t actionsRun, uint64_t runStart)
    {
        (void)actionsRun;
        (void)runStart;
        return 0;
    }
    // A host command such as "QXCommand:quit". The core does its own part ("allowscale"
    // sets the scale mode, "showmenu" the Stage menu switch, "trapallkeys" the key
    // switch); players that override it call it first, then do the window's part.
    void handleHostCommand(const char* command, const char* argument) override;

    // ---- StageServices and PlayerServices (the rest is above)
    HostInterface& host() final { return m_host; }
    void movieGoing(MoviePlayer* movie) final;
    int32_t goingLevelOf(const SecurityContext* context) const final { return m_levelList.goingLevelOf(context); }
    CorePlayer& player() final { return *this; }
    DisplayObject* focusObject() final;
    Rect focusRect() final;
    StageTimeline* newTimeline(MovieContext* movie) final;
    StageTimeline* stageTimeline(Timeline* timeline) final { return timeline; }
    void startSound(Timeline& owner, Character* sound, const SoundInfo& info) final;
    Bitmap* decodeBitmap(Character& bitmap) final;

private:
    void requestImportPermission(MoviePlayer& importer, MoviePlayer& exporter);
    void advanceTimelines();
    void fireIntervals(bool fastOnly);
    void syncStageSize(MoviePlayer* movie) final;
    // Tells the host when the root movie's data ended short of its header's length.
    void reportIncompleteRoot(const MovieIntake& intake);
    // The stream loads level 0's own movie (not a clip's).
    bool isRootStream(const LoadStream& stream);

    HostInterface& m_host;
    SharedPlayerState* m_globals;
    Display m_display;
    StageLayout m_stageLayout{*this};
    MouseInput m_mouse{*this};
    KeyInput m_keys{*this};
    bool m_caretVisible = true;
    Levels m_levelList{*this};
    bool m_unloading = false;
    bool m_quitPending = false;
    bool m_quitObeyed = false;  // the damage was told and everything unloaded
    bool m_playing = false;
    bool m_trapAllKeys = false;
    bool m_repaintRequested = false;
    struct LoadInit {
        MoviePlayer* movie;
        std::function<void()> notify;
    };
    std::vector<LoadInit> m_loadInits;
    std::vector<LoadInit> m_loadInitsDue;  // those of the frame being advanced
    std::deque<std::function<void()>> m_afterRemovals;
    bool m_frameTimerRunning = false;
    bool m_bootstrapping = false;
    uint32_t m_nextFrameTime = 0;
    uint32_t m_startTime = 0;  // the clock when the player started
    int32_t m_recursionLimit = 256;
    int32_t m_timeLimitMs = 15000;
    int32_t m_quality = 2;
    bool m_autoQuality = false;
    bool m_bestQuality = false;
    int32_t m_ticksSinceQualityChange = 1000;
    int32_t m_slowTicks = 0;
    int32_t m_fastTicks = 0;
    int32_t m_countedTicks = 0;
    int32_t m_interpreterDepth = 0;
    bool m_promptUp = false;  // the slow-script question is shown
    bool m_handlersChanged = false;
    bool m_inputRestricted = false;
    ScriptRunner* m_scriptRunner = nullptr;
    SoundServices* m_sound = &nullSoundServices();
    StreamingServices* m_streaming = &nullStreamingServices();
    FileTransferServices* m_fileTransfers = nullptr;
    ShellServices* m_shell = &nullShellServices();
    LocalBridges* m_localBridges = nullptr;
    Products* m_products = nullptr;
    int32_t m_latency[5] = {};
    int32_t m_latencyIndex = 0;
    std::function<void(const char*)> m_traceSink;
    size_t m_bufferedContentLimit = MovieIntake::kMaxBufferedContent;
    std::string m_movieUrl;
    std::unique_ptr<RampCache> m_rampCache;        // outlives the renders that use it
    std::unique_ptr<StageRepaint> m_stageRepaint;  // goes before the display it draws

    std::unique_ptr<SecurityServices> m_security;  // outlives the levels' contexts
    SecurityServices m_openSecurity;
    SecurityContext* m_currentSecurityContext = nullptr;
    SecurityContext* m_secondarySecurityContext = nullptr;
    SavedSecurityContexts* m_innermostSecurityScope = nullptr;
    UrlQueue m_urlQueue{*this};

    friend class MoviePlayer;
};

} // namespace vx
