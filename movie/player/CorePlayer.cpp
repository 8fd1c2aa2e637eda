#include "movie/player/CorePlayer.h"
#include "movie/player/HostCommand.h"
#include "movie/player/SavedSecurityContexts.h"
#include "movie/player/StageRepaint.h"

#include <algorithm>
#include <new>

#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/records/Character.h"
#include "render/Gradient.h"
#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/GC.h"

namespace vx {

SoundServices& nullSoundServices()
{
    static SoundServices none;
    return none;
}

StreamingServices& nullStreamingServices()
{
    static StreamingServices none;
    return none;
}

ShellServices& nullShellServices()
{
    static ShellServices none;
    return none;
}

CorePlayer::CorePlayer(HostInterface& host, SharedPlayerState* globals)
    : m_host(host), m_globals(globals), m_display(this), m_rampCache(std::make_unique<RampCache>(15))
{
    if (m_globals) {
        m_globals->acquire();
        // Collection is incremental for the whole process unless the administrator said not.
        GC::setIncremental(m_globals->incrementalCollection());
    }
    m_levelList.openFirst();
}

CorePlayer::~CorePlayer()
{
    m_unloading = true;
    m_urlQueue.process(true);
    stopAllSounds();
    m_levelList.deleteAll();
    m_levelList.deleteFirst();
    m_display.clear();
    m_display.mainQueue().clear();
    m_display.initQueue().clear();
    m_display.constructQueue().clear();
    m_display.pendingQueue().clear();
    // Ends of loads that went with the movies are told to no one now.
    m_afterRemovals.clear();
    // The statistics of the collector that served this player's scripts, in the current
    // folder, when the administrator asked for them.
    if (m_globals && m_globals->dumpCollectorStats() && m_scriptRunner)
        writeGcStats(m_scriptRunner->collector());
    setScriptRunner(nullptr);
    if (m_globals)
        m_globals->release();
}

uint32_t CorePlayer::clockMs()
{
    return millisecondClock() & 0x7fffffffu;
}

int32_t CorePlayer::frameInterval() const
{
    return level0() ? level0()->intake().frameInterval() : 1;
}

int32_t CorePlayer::scriptVersion() const
{
    if (ActionRunner* r = m_display.topRunner())
        return r->version();
    return level0() ? level0()->movieVersion() : 8;
}

int32_t CorePlayer::timeLimitMs() const
{
    const int32_t adminLimit = m_globals ? m_globals->scriptStuckTimeoutMs() : 0;
    return adminLimit > 0 ? adminLimit : m_timeLimitMs;
}

bool CorePlayer::askAbortScript()
{
    const bool wasUp = m_promptUp;
    m_promptUp = true;
    const bool stop = m_host.askAbortScript();
    m_promptUp = wasUp;
    return stop;
}

void CorePlayer::setScriptLimits(int32_t recursion, int32_t timeLimitMs)
{
    m_recursionLimit = recursion;
    m_timeLimitMs = timeLimitMs;
}

// ---- Tick -----------------------------------------------------------------------------

bool CorePlayer::obeyQuit()
{
    if (!m_quitPending)
        return false;
    if (!m_quitObeyed) {
        // Only a damaged movie asks the core to quit: the host hears that it is damaged,
        // never a quit the movie asked for, and once.
        m_quitObeyed = true;
        host().movieTrouble(MovieTrouble::Damaged);
        unloadAll();
    }
    return m_quitPending;
}

void CorePlayer::doPlay()
{
    // Stack left deep by the last frame's scripts is cleared once per marking cycle, so
    // stale words there keep no dead object alive.
    if (GC* gc = m_scriptRunner ? m_scriptRunner->collector() : nullptr)
        gc->clearStaleStack();
    if (obeyQuit())
        return;
    if (m_promptUp || m_interpreterDepth != 0 || m_shell->printing())
        return;
    // Also while nothing plays (the root movie went): a loader of the last one still hears.
    runAfterRemovals();
    if (!m_playing)
        return;
    const uint32_t now = clockMs();
    int32_t frames = 1;
    m_streaming->serviceConnections();
    if (m_fileTransfers)
        m_fileTransfers->pollTransfers();

    Timeline* sync = m_sound->hasMixer() ? m_sound->synchronisingTimeline(m_display) : nullptr;
    if (!sync) {
        if (!clockReached(now, m_nextFrameTime)) {
            // No frame due: only the work queued between frames runs.
            fireIntervals(true);
            m_sound->dispatchSoundComplete();
            if (m_scriptRunner)
                m_scriptRunner->dispatchSoundComplete(*this);
            flushActions();
            return;
        }
    } else {
        // The stream sound decides: as many frames as it is ahead, corrected for the
        // output latency.
        frames = m_sound->soundFramePosition(sync) - sync->frame();
        if (scriptVersion() > 5) {
            const int32_t interval = frameInterval();
            m_latency[m_latencyIndex] = clockDistance(m_nextFrameTime, now);
            m_latencyIndex = (m_latencyIndex + 1) % 5;
            int32_t largest = 0;
            int64_t sum = 0;
            for (int32_t v : m_latency) {
                largest = std::max(largest, v);
                sum += v;
            }
            const int32_t average = static_cast<int32_t>((sum - largest) / 4);
            // The duration of one block of stream sound; a stream of (nearly) no samples
            // per frame gives 0 and no correction.
            const int32_t blockMs = static_cast<int32_t>(int64_t(m_sound->samplesPerFrame44k(sync)) * 10 / 441);
            if (average > 10 && average < 1000) {
                if (blockMs > 0)
                    frames += (interval + interval / 2 + average) / blockMs;
            } else if (largest > 0) {
                for (int32_t& v : m_latency)
                    v = 0;
            }
        }
        if (frames <= 0) {
            flushActions();
            return;
        }
    }
    flushActions();
    // Measured from the start of this tick: a late tick gives one frame, not a backlog.
    m_nextFrameTime = (now + static_cast<uint32_t>(frameInterval())) & 0x7fffffffu;

    for (int32_t k = 0; k < frames && !m_quitPending; ++k)
        advanceTimelines();
    m_streaming->serviceSharedObjects(2);
    if (const TextFieldServices* text = textFieldServices(); text && text->tick)
        text->tick(*this);
    m_shell->finishPrintJob();
    // The URL requests the frames queued.
    m_urlQueue.process(false);
    runAfterRemovals();
    // A drag follows the pointer, and buttons that moved under a still pointer react.
    m_mouse.afterFrames();

    repaint();
    if (m_autoQuality) {
        const int32_t elapsed = clockDistance(now, clockMs());
        const int32_t interval = frameInterval();
        if (elapsed > interval)
            ++m_slowTicks;
        else if (elapsed < interval / 4)
            ++m_fastTicks;
        ++m_countedTicks;
        if (m_countedTicks > 4 && m_ticksSinceQualityChange > 10) {
            if (m_quality == 2 && 3 * m_slowTicks > m_countedTicks) {
                m_quality = 0;
                m_ticksSinceQualityChange = 0;
            } else if (m_quality != 2 && 3 * m_fastTicks > m_countedTicks) {
                m_quality = 2;
                m_ticksSinceQualityChange = 0;
            }
        }
        ++m_ticksSinceQualityChange;
    }
}

void CorePlayer::advanceTimelines()
{
    // Only the loads that waited before this frame hear onLoadInit after it.
    m_loadInitsDue.swap(m_loadInits);
    std::vector<StageTimeline*>& timelines = m_display.playingTimelines();
    // The newest timeline advances first (the list is in placement order). Clips placed
    // during the walk (appended) showed their first frame as they were placed and first
    // advance, as every clip placed since the last frame, on the next frame: the walk
    // does not reach them. Removed ones leave a null entry.
    for (size_t i = timelines.size(); i-- > 0;) {
        Timeline* t = timelines[i] ? Timeline::of(timelines[i]) : nullptr;
        if (!t || m_sound->holdsFrame(*t))
            continue;
        t->advanceFrame(1);
        if (m_quitPending)
            break;
    }
    m_display.compactTimelines();
    // Handlers that changed since the last frame: the clip objects store their masks
    // again, and the masks are read, not recomputed, until the next change.
    if (m_handlersChanged && m_scriptRunner) {
        m_handlersChanged = false;
        m_scriptRunner->storeClipHandlerMasks(*this);
    }
    fireIntervals(false);
    m_sound->dispatchSoundComplete();
    if (m_scriptRunner)
        m_scriptRunner->dispatchSoundComplete(*this);
    m_display.mainQueue().append(m_display.pendingQueue());
    runQueues();
    runAfterRemovals();
    // A notice may unload the movie of one still due (movieGoing blanks it).
    for (size_t i = 0; i < m_loadInitsDue.size() && !m_quitPending; ++i) {
        std::function<void()> notify = std::move(m_loadInitsDue[i].notify);
        if (notify)
            notify();
    }
    m_loadInitsDue.clear();
}

void CorePlayer::runAfterRemovals()
{
    // The work may remove movies, and so add more, which runs in the same pass.
    while (!m_afterRemovals.empty() && !m_quitPending) {
        std::function<void()> work = std::move(m_afterRemovals.front());
        m_afterRemovals.pop_front();
        if (work)
            work();
    }
}

void CorePlayer::movieGoing(MoviePlayer* movie)
{
    m_urlQueue.movieGoing(movie);
    for (std::vector<LoadInit>* list : {&m_loadInits, &m_loadInitsDue})
        for (LoadInit& waiting : *list)
            if (waiting.movie == movie) {
                waiting.movie = nullptr;
                waiting.notify = nullptr;
            }
    // A movie may unload or replace itself from its own code (a loaded movie placing a clip
    // at its own depth): that code still runs under the movie's context, which goes with it.
    const SecurityContext* own = movie ? movie->ownContext() : nullptr;
    if (!own)
        return;
    if (m_currentSecurityContext == own || m_secondarySecurityContext == own ||
        (m_innermostSecurityScope && m_innermostSecurityScope->restores(own))) {
        SecurityContext* lasting = security().lastingContext(const_cast<SecurityContext*>(own));
        for (SecurityContext** slot : {&m_currentSecurityContext, &m_secondarySecurityContext})
            if (*slot == own)
                *slot = lasting;
        if (m_innermostSecurityScope)
            m_innermostSecurityScope->movieGoing(own, lasting);
    }
    if (m_scriptRunner)
        m_scriptRunner->movieGoing(own);
}

bool CorePlayer::armFrameTimer()
{
    if (!m_playing)
        return false;
    m_nextFrameTime = 0;
    const int32_t period = std::max(frameInterval() / 10, 1);
    return host().startTimer(period, 400);
}

void CorePlayer::startFrameTimer()
{
    if (m_frameTimerRunning)
        return;
    if (armFrameTimer()) {
        m_frameTimerRunning = true;
        m_nextFrameTime = clockMs();
    }
}

void CorePlayer::stopAllSounds()
{
    if (m_frameTimerRunning) {
        host().stopTimer();
        m_frameTimerRunning = false;
    }
    m_sound->stopAllSounds();
}

void CorePlayer::fireIntervals(bool fastOnly)
{
    if (!m_scriptRunner || m_interpreterDepth != 0)
        return;
    ++m_interpreterDepth;
    m_scriptRunner->fireIntervals(*this, fastOnly);
    --m_interpreterDepth;
}

void CorePlayer::flushActions()
{
    if (scriptVersion() >= 6)
        runQueues();
}

void CorePlayer::runQueues()
{
    if (m_scriptRunner) {
        // A call while scripts run (input handled inside a script's call out) has no
        // effect: the running blocks are still at the heads of their queues.
        if (m_interpreterDepth != 0)
            return;
        ++m_interpreterDepth;
        m_scriptRunner->doActions(*this);
        --m_interpreterDepth;
        // The levels that went have had their clips' unload work run.
        m_levelList.purgeGoing();
        return;
    }
    // Without an interpreter the queued work is dropped, so the queues do not grow.
    m_display.initQueue().clear();
    m_display.constructQueue().clear();
    m_display.mainQueue().clear();
}

ScriptRunner::~ScriptRunner()
{
    if (m_installedIn)
        m_installedIn->setScriptRunner(nullptr);
}

void CorePlayer::setScriptRunner(ScriptRunner* runner)
{
    if (m_scriptRunner)
        m_scriptRunner->m_installedIn = nullptr;
    if (runner && runner->m_installedIn && runner->m_installedIn != this)
        runner->m_installedIn->setScriptRunner(nullptr);
    m_scriptRunner = runner;
    if (runner)
        runner->m_installedIn = this;
}

bool CorePlayer::createGlobal()
{
    if (!m_scriptRunner || m_bootstrapping)
        return false;
    m_bootstrapping = true;
    const bool made = m_scriptRunner->createGlobal(*this);
    m_bootstrapping = false;
    return made;
}

void CorePlayer::blinkCaret()
{
    DisplayObject* focus = m_keys.focusObject();
    if (!focus || focus->characterType() != static_cast<int32_t>(CharacterType::EditText))
        return;
    m_caretVisible = !m_caretVisible;
    focus->markDirty();
}

void CorePlayer::repaint()
{
    m_repaintRequested = false;
    // Only what changed is drawn, into the surface the host gave the stage, and only
    // those rectangles are copied to the window. Without a surface the stage's change
    // mark is only consumed.
    if (m_stageRepaint && m_stageRepaint->hasSurface()) {
        Rect rects[DirtyRegion::kMaxRects];
        const int n = m_stageRepaint->collectDirtyRects(rects);
        if (n > 0) {
            m_stageRepaint->renderDirty();
            for (int i = 0; i < n; ++i)
                blitStageRect(rects[i]);
        }
        m_stageRepaint->clearUpdateRects();
    }
    m_display.clearChanged();
}

// ---- StageServices ----------------------------------------------------------------------

DisplayObject* CorePlayer::focusObject()
{
    return m_keys.focusObject();
}

Rect CorePlayer::focusRect()
{
    return m_keys.focusRect();
}

StageTimeline* CorePlayer::newTimeline(MovieContext* movie)
{
    auto* t = new (std::nothrow) Timeline(this);
    if (t) {
        MoviePlayer* player = MoviePlayer::of(movie);
        t->setMovie(player, movie, player ? player->securityContext() : nullptr);
    }
    return t;
}

void CorePlayer::startSound(Timeline& owner, Character* sound, const SoundInfo& info)
{
    m_sound->startSound(owner, sound, info);
}

Bitmap* CorePlayer::decodeBitmap(Character& bitmap)
{
    return bitmap.movie ? MoviePlayer::of(bitmap.movie)->decodeBitmap(bitmap) : nullptr;
}

StageRepaint& CorePlayer::stageRepaint()
{
    if (!m_stageRepaint)
        m_stageRepaint = std::make_unique<StageRepaint>(*this);
    return *m_stageRepaint;
}

void CorePlayer::gotoRootFrame(int32_t frame)
{
    MoviePlayer* root = level0();
    if (!root)
        return;
    root->gotoFrame(frame);
    if (m_interpreterDepth != 0)
        return;
    runQueues();
    invalidateDirty();
}

void CorePlayer::setQuality(int32_t quality)
{
    m_quality = quality < 0 ? 0 : quality > 2 ? 2 : quality;
    m_autoQuality = false;
    // The next repaint sees the new quality and redraws the whole stage.
}

void CorePlayer::setQualityByName(const char* name)
{
    // Quality in bits 0-1, automatic in bit 3, best in bit 4.
    static const struct {
        const char* name;
        uint8_t value;
    } kNames[] = {{"LOW", 0x00},     {"MEDIUM", 0x01},     {"HIGH", 0x02}, {"AUTOLOW", 0x08},
                  {"AUTOMEDIUM", 0x09}, {"AUTOHIGH", 0x0A}, {"BEST", 0x12}};
    if (!name)
        return;
    for (const auto& entry : kNames) {
        if (!equalsWithCase(name, entry.name, false))
            continue;
        m_quality = entry.value & 3;
        m_autoQuality = (entry.value & 0x08) != 0;
        m_bestQuality = (entry.value & 0x10) != 0;
        return;
    }
}

void CorePlayer::setHighQuality(double value)
{
    m_quality = value == 0 ? 0 : 2;
    m_bestQuality = value > 1.5;
    m_autoQuality = false;
}

const char* CorePlayer::qualityName() const
{
    switch (m_quality) {
    case 0: return "LOW";
    case 1: return "MEDIUM";
    case 2: return m_bestQuality ? "BEST" : "HIGH";
    default: return nullptr;
    }
}

void CorePlayer::invalidateDirty()
{
    m_display.clearChanged();
}

void CorePlayer::syncStageSize(MoviePlayer* movie)
{
    int32_t width = 0, height = 0;
    if (movie->intake().movieSizePixels(width, height))
        host().setMovieSize(width, height);
    if (movie == level0())
        m_stageLayout.handleResize();
}

// ---- Levels ---------------------------------------------------------------------------

MoviePlayer* CorePlayer::openLevel(int32_t level, bool keepContents, bool allowReserved)
{
    if (level == 0 && level0()->hasData() && !keepContents && !m_unloading)
        unloadAll();
    return m_levelList.open(level, keepContents, allowReserved);
}

void CorePlayer::unloadLevel(int32_t level)
{
    if (level == 0)
        unloadAll();
    else
        m_levelList.unload(level);
}

void CorePlayer::unloadAll()
{
    const bool wasUnloading = m_unloading;
    m_unloading = true;
    m_streaming->serviceSharedObjects(1);
    m_streaming->closeAll();
    stopAllSounds();
    m_levelList.deleteAll();
    if (m_scriptRunner)
        m_scriptRunner->clearIntervals();
    m_playing = false;
    m_loadInits.clear();
    // The next movie is shown whole: the zoom of this one goes (and any pan with it).
    m_stageLayout.endPan();
    if (m_stageLayout.zoomed())
        m_stageLayout.showAll();
    m_mouse.reset();
    m_keys.reset();
    m_display.buttons().reset();
    m_display.resetBackgroundColor();
    m_unloading = wasUnloading;
}

bool CorePlayer::openRootMovieBytes(const uint8_t* bytes, size_t n, const std::string& url)
{
    unloadAll();
    m_quitPending = false;
    m_quitObeyed = false;
    m_display.reopenQueues();
    // Scripts stopped by their limits run again in the new root movie.
    if (m_scriptRunner)
        m_scriptRunner->clearScriptAbort();
    // The movie is known by an absolute URL before anything it asks for resolves against
    // it: a relative location would let it read from whatever the current folder is.
    UrlLoader* loader = m_urlQueue.loader();
    m_movieUrl = loader ? loader->rootMovieUrl(url) : url;
    LoadStream stream;
    stream.level = 0;
    if (!streamBegin(stream))
        return false;
    stream.movie->setUrl(m_movieUrl);
    announceTotalBytes(stream, static_cast<int32_t>(n > 0x7fffffff ? 0x7fffffff : n));
    deliverStreamData(stream, bytes, n);
    completeStream(stream);
    const MovieIntake& intake = level0()->intake();
    // A compressed movie damaged part way plays the frames before the damage.
    return (intake.status() == kIntakeOk || intake.status() == kIntakeInflateError) && intake.headerParsed();
}

MoviePlayer* CorePlayer::loadLevelBytes(int32_t level, const uint8_t* bytes, size_t n, const std::string& url)
{
    LoadStream stream;
    stream.level = level;
    if (!streamBegin(stream))
        return nullptr;
    stream.movie->setUrl(url);
    deliverStreamData(stream, bytes, n);
    completeStream(stream);
    return m_levelList.find(level);
}

MoviePlayer* CorePlayer::loadReservedLevelBytes(int32_t level, const uint8_t* bytes, size_t n, const std::string& url,
                                                const std::function<void(MoviePlayer*)>& beforeData)
{
    LoadStream stream;
    stream.level = level;
    if (obeyQuit())
        return nullptr;
    stream.movie = openLevel(level, false, true);
    if (!stream.movie)
        return nullptr;
    stream.movie->setUrl(url);
    if (beforeData)
        beforeData(stream.movie);
    deliverStreamData(stream, bytes, n);
    completeStream(stream);
    return m_levelList.find(level);
}

// ---- Streams --------------------------------------------------------------------------

bool CorePlayer::streamBegin(LoadStream& stream)
{
    if (obeyQuit())
        return false;
    // A load into a clip, an import source or a movie kept for a script object (a sound)
    // made its movie when it was queued.
    if (stream.movie && (stream.movie->inClip || stream.movie->isImportSource || stream.movie->importKey >= 0))
        return true;
    stream.movie = openLevel(stream.level, false);
    if (stream.movie)
        return true;
    stream.done = true;
    return false;
}

bool CorePlayer::streamWrite(LoadStream& stream, const uint8_t* data, size_t n)
{
    if (!stream.movie)
        return false;
    if (stream.movie->intake().contentTooLarge())
        return false;
    stream.movie->intake().setContentLimit(m_bufferedContentLimit);
    stream.movie->streamData(data, n);
    // A script run by the block may have removed the movie (the stream then holds none).
    if (stream.movie && stream.movie->intake().contentTooLarge()) {
        const std::string text = "Loaded content longer than " + std::to_string(m_bufferedContentLimit >> 20) +
                                 " MB, not loaded: " + stream.movie->url();
        trace(text.c_str());
        return false;
    }
    return true;
}

void CorePlayer::streamEnd(LoadStream& stream)
{
    if (stream.movie && !(stream.flags & LoadStream::kRemotingReply))
        stream.movie->endBufferedContent();
    stream.done = true;
    if (stream.movie) {
        stream.movie->finishLoad(true);
        if (stream.movie == level0() && !stream.movie->inClip)
            reportIncompleteRoot(stream.movie->intake());
    }
}

bool CorePlayer::isRootStream(const LoadStream& stream)
{
    return stream.movie && stream.movie == level0() && !stream.movie->inClip;
}

void CorePlayer::reportIncompleteRoot(const MovieIntake& intake)
{
    // Every byte of the root movie is in: a movie that falls short of its header's length
    // plays what arrived, and the host says why it stops there (or shows nothing).
    if (intake.kind() == ContentKind::Unknown || (intake.kind() == ContentKind::Movie && intake.length() < 0)) {
        host().movieTrouble(MovieTrouble::RootNotAMovie);
        return;
    }
    if (intake.kind() != ContentKind::Movie || intake.length() < 0 || intake.isComplete())
        return;
    if (intake.status() != kIntakeOk && intake.status() != kIntakeInflateError)
        return;
    if (intake.framesLoaded() < 0)
        host().movieTrouble(MovieTrouble::NoFrame);
    else
        host().movieTrouble(intake.status() == kIntakeInflateError ? MovieTrouble::CompressedDamaged : MovieTrouble::Truncated);
}

bool CorePlayer::deliverStreamData(LoadStream& stream, const uint8_t* data, size_t n)
{
    if (obeyQuit())
        return true;
    if (stream.flags & LoadStream::kRemotingReply)
        return true;  // no remoting connection owns it: the bytes are dropped
    streamWrite(stream, data, n);
    return !(stream.movie && stream.movie->intake().contentTooLarge());
}

void CorePlayer::completeStream(LoadStream& stream)
{
    if (stream.movie && stream.movie->intake().totalBytes() <= 0) {
        const MovieIntake& in = stream.movie->intake();
        const int32_t total = in.contentCount() > 0 ? static_cast<int32_t>(in.contentCount()) : in.bytesReceived();
        announceTotalBytes(stream, total);
    }
    streamEnd(stream);
}

void CorePlayer::failStream(LoadStream& stream)
{
    if (stream.done)
        return;
    stream.done = true;
    if (!stream.movie)
        stream.movie = openLevel(stream.level, true);
    if (stream.movie && stream.movie->isImportSource)
        stream.movie->imports.loadFailed = true;  // its importers stop waiting
    if (stream.movie)
        stream.movie->finishLoad(false);
    if (isRootStream(stream))
        host().movieTrouble(MovieTrouble::RootNotLoaded);
}

void CorePlayer::announceTotalBytes(LoadStream& stream, int32_t total)
{
    if (!stream.movie)
        return;
    stream.movie->setTotalBytes(total);
    stream.movie->intake().setLoadFlags(stream.flags);
}

} // namespace vx

namespace vx {

void CorePlayer::contentLoaded(MoviePlayer* movie, bool unrecognised)
{
    if (m_scriptRunner && movie)
        m_scriptRunner->contentLoaded(*this, movie, unrecognised);
}

void CorePlayer::handleHostCommand(const char* command, const char* argument)
{
    const std::optional<HostCommand> c = HostCommand::parse(command, argument);
    if (!c)
        return;
    switch (c->kind) {
    case HostCommand::Kind::AllowScale:
        m_stageLayout.setScaleMode(c->flag ? StageLayout::kShowAll : StageLayout::kNoScale);
        m_stageLayout.updateStage(2);
        break;
    case HostCommand::Kind::ShowMenu:
        m_stageLayout.setShowMenu(c->flag);
        break;
    case HostCommand::Kind::TrapAllKeys:
        m_trapAllKeys = c->flag;
        break;
    default:
        break;
    }
}

}  // namespace vx
