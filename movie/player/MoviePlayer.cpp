#include "movie/player/MoviePlayer.h"

#include "media/sound/Mp3FrameHeader.h"
#include "movie/records/BitmapCharacter.h"
#include "movie/records/SynthesizedMovie.h"
#include "render/image/JpegDecoder.h"

#include "movie/player/PlayerServices.h"
#include "movie/records/SecurityContext.h"
#include "movie/player/LevelNumbers.h"
#include "movie/records/TagCodes.h"
#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"

namespace vx {

void MovieImports::reset()
{
    awaitedLevel = -1;
    awaitedUrl.clear();
    tagOffset = -1;
    tagLength = 0;
    tagCode = 0;
    permissionPending = false;
    loadFailed = false;
    for (ActionList& list : deferred)
        list.clear();
    bound.clear();
    *alive = false;
    alive = std::make_shared<bool>(true);
}

MoviePlayer::MoviePlayer(PlayerServices* player)
    : Timeline(player), MovieContext(static_cast<IntakeHooks&>(*this)), m_player(player)
{
    m_movie = this;
    m_movieContext = this;
    m_securityContext = &m_context;
    m_mainTimeline = true;
    m_context.domain = &m_domain;
    m_domain.name = "localhost";
}

MoviePlayer::~MoviePlayer()
{
    // Loads still writing into this movie stop here.
    if (m_player)
        m_player->movieGoing(this);
    // The level's clip left waiting for its clips' unload work: what is left of it goes now
    // (it sits at its unload depth, found by itself).
    if (m_unloadWatch) {
        if (m_unloadWatch->alive() && m_object && m_display)
            m_display->removeLingering(m_object);
        m_object = nullptr;
        m_unloadWatch.reset();
    }
    // The level's objects hold uses of this movie's characters: they go first, at once
    // (a clip left waiting for its unload handlers would outlive the movie it belongs to).
    if (m_object && m_display) {
        m_object->flags &= ~DisplayObject::kRemoving;
        m_display->removeObjectNow(m_object->parent, m_object->depth);
    }
    m_object = nullptr;
}

void MoviePlayer::attach(Display* display, int32_t level)
{
    m_display = display;
    m_level = level;
    display->addTimeline(this);
}

void MoviePlayer::setUrl(const std::string& url)
{
    m_url = url;
    m_context.url = url;
    // The effective domain of a network URL is its host; local files share one domain.
    std::string domain = "localhost";
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos && url.compare(0, scheme, "file") != 0) {
        const size_t start = scheme + 3;
        const size_t end = url.find_first_of("/:?#", start);
        domain = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    m_domain.name = domain;
    // The sandbox gives the context its type and shared domain records; what an earlier
    // movie of this level allowed goes with it.
    m_context.allowList.clear();
    if (m_player)
        m_player->security().assignMovieContext(m_context);
}

bool MoviePlayer::resolveMovieSecurity(uint32_t attributes)
{
    // Images and sounds wrapped into movies, and the player's own hidden levels, keep the
    // context they have.
    if (!m_player || m_intake.kind() != ContentKind::Movie || m_url.empty())
        return true;
    if (!inClip && (m_level >= kReservedLevel || m_level == kBootstrapLevel))
        return true;
    if (m_player->security().resolveMovieSecurity(m_context, attributes))
        return true;
    reportRefusal(*m_player, m_url, "a local movie loads no local movie of the other local sandbox");
    return false;
}

void MoviePlayer::contentSecurity(ContentKind kind, bool atEnd)
{
    if (m_player && !m_url.empty())
        m_player->contentLoaded(this, atEnd && kind == ContentKind::Unknown);
}

void MoviePlayer::versionKnown(int32_t, int32_t version)
{
    const int32_t versionBefore = m_context.version;
    m_context.version = version;
    if (!m_player || m_url.empty())
        return;
    m_player->security().assignMovieContext(m_context);
    // Until its header came the movie counted as the newest version: a clip object made for
    // it meanwhile (a loader's listener named it) belongs to that version's context and
    // classes. It is made again, under the movie's own context, when it is next named.
    if (versionBefore > 0 && m_context.version != versionBefore)
        m_player->movieClosed(this);
}

void MoviePlayer::close()
{
    if (m_player)
        m_player->movieGoing(this);
    if (m_object && m_display) {
        DisplayObject* o = m_object;
        m_object = nullptr;
        o->flags &= ~DisplayObject::kRemoving;
        // At once: the level's next movie reuses this timeline, so a clip waiting here for
        // its unload handlers would never be found to go, and the handlers would run under
        // the next movie's security context.
        m_display->removeObjectNow(o->parent, o->depth);
    }
    if (m_display) {
        m_display->initQueue().cancelEntriesOf(this, false);
        m_display->constructQueue().cancelEntriesOf(this, false);
        m_display->mainQueue().cancelEntriesOf(this, false);
        m_display->pendingQueue().cancelEntriesOf(this, false);
    }
    imports.reset();
    m_dictionary.clear();
    m_exports.clear();
    m_sharedJpeg.reset();
    m_mp3.reset();
    setContentContext(nullptr);
    m_intake.close();
    reset();
    m_started = false;
    m_loadEventSent = false;
    m_streamStartTime = -1;
    m_url.clear();
    if (m_player)
        m_player->movieClosed(this);
}

bool MoviePlayer::beginUnload()
{
    if (m_player)
        m_player->movieGoing(this);
    if (!m_object || !m_display || m_unloadWatch)
        return m_unloadWatch != nullptr;
    DisplayObject* o = m_object;
    o->flags &= ~DisplayObject::kRemoving;
    auto watch = std::make_unique<DisplayObjectLifeline>(*o);
    m_display->removeObject(o->parent, o->depth);
    if (!watch->alive()) {
        m_object = nullptr;
        return false;
    }
    // It waits at its unload depth as a clip does, no longer playing, and goes with the
    // clips that wait inside it once their work has run.
    m_unloadWatch = std::move(watch);
    setFlags(flags() | kRemoving);
    return true;
}

bool MoviePlayer::unloadDone() const
{
    return !m_unloadWatch || !m_unloadWatch->alive();
}

void MoviePlayer::setSharedJpegTables(const uint8_t* data, size_t n)
{
    if (m_sharedJpeg)
        return;
    m_sharedJpeg = std::make_unique<JpegDecoder>();
    if (!m_sharedJpeg->create(data, n))
        m_sharedJpeg.reset(); // tables that cannot be read are dropped
}

Bitmap* MoviePlayer::decodeBitmap(Character& c)
{
    Bitmap* bitmap = characterBitmap(c);
    if (bitmap)
        decodeBitmapCharacter(c, m_sharedJpeg.get());
    return bitmap;
}

void MoviePlayer::refreshData()
{
    m_data = m_intake.data();
    // Compressed data damaged part way: the tags inflated before the damage play, and the
    // timeline waits at their end as at the end of a truncated file.
    m_status = m_intake.status() == kIntakeInflateError ? int16_t(kIntakeOk) : m_intake.status();
    if (!m_data)
        return;
    m_firstTag = m_intake.firstTagPosition();
    int32_t end = m_intake.present();
    if (m_intake.length() >= 0 && end > m_intake.length())
        end = m_intake.length();
    m_dataEnd = end;
    if (m_reader.position < m_firstTag)
        m_reader.position = m_firstTag;
    if (m_reader.version() < 0)
        m_reader.attach(m_data, m_reader.position, m_intake.version(), -1);
}

int32_t MoviePlayer::advanceLimit() const
{
    return m_intake.framesLoaded();
}

bool MoviePlayer::awaitsImports()
{
    return imports.waiting() && !m_player->resolveImports(*this);
}

void MoviePlayer::mainTimelineTag(int32_t code, int32_t bodyOffset, int32_t length)
{
    if (code == int32_t(TagCode::SharedJpegTables))
        setSharedJpegTables(m_data + bodyOffset, size_t(std::max(0, length)));
    else if (m_player)
        m_player->handleAssetImport(*this, code, bodyOffset, length);
}

void MoviePlayer::headerParsed()
{
    m_frameCount = m_intake.frameCount();
    if (m_level == 0 && !inClip && m_player)
        m_player->syncStageSize(this);
}

void MoviePlayer::requestQuit()
{
    if (m_player)
        m_player->requestQuit();
}

int32_t MoviePlayer::inheritedVersion() const
{
    const DisplayObject* clip = m_object;
    const Timeline* holder = clip && clip->parent ? clip->parent->timeline : nullptr;
    const MoviePlayer* movie = holder ? holder->movie() : nullptr;
    if (!movie || movie == this)
        return 8;
    const int32_t version = movie->movieVersion();
    return version >= 6 ? version : 0;
}

void MoviePlayer::wrapContent(const uint8_t* bytes, size_t n, WrapFormat format)
{
    const int32_t target = m_intake.version() > 0 ? m_intake.version() : inheritedVersion();
    const std::vector<uint8_t> movie = format == WrapFormat::EventMp3 ? synthesizeEventSoundMovie(bytes, n, target)
                                                                     : synthesizeImageMovie(bytes, n, format, target);
    // Content whose header cannot be read makes no movie: the load ends without content.
    if (!movie.empty())
        pushData(movie.data(), movie.size());
    if (soundObserver)
        soundObserver->soundTagBytes(bytes, n, 3);
}

void MoviePlayer::wrapMp3(const uint8_t* bytes, size_t n)
{
    if (!m_mp3)
        m_mp3 = std::make_unique<Mp3StreamWrapper>();
    const int32_t target = m_intake.version() > 0 ? m_intake.version() : inheritedVersion();
    const bool starting = !m_mp3->started();
    const std::vector<uint8_t> movie = m_mp3->wrap(bytes, n, target, [this](const uint8_t* b, size_t count, int32_t kind) {
        if (soundObserver)
            soundObserver->soundTagBytes(b, count, kind);
    });
    if (starting && m_mp3->started() && m_player)
        m_streamStartTime = static_cast<int32_t>(m_player->clockMs() & 0x7fffffffu);
    if (!movie.empty())
        pushData(movie.data(), movie.size());
    // The timeline knows the frames wrapped so far, not the header's placeholder count.
    m_frameCount = m_mp3->frames();
}

int32_t MoviePlayer::mp3FrameLength(const uint8_t* p, size_t avail) const
{
    return vx::mp3FrameLength(p, avail);
}

double MoviePlayer::soundDurationMs() const
{
    return m_mp3 ? m_mp3->soundDurationMs() : 0;
}

double MoviePlayer::frameDurationMs() const
{
    return m_mp3 ? m_mp3->frameDurationMs() : 0;
}

void MoviePlayer::frameLoaded()
{
    if (m_object && m_display)
        dispatchClipEvent(*this, ClipEvent::kData);
}

void MoviePlayer::finishMovie(bool success)
{
    // The whole stream is here: its buffer time no longer counts.
    m_streamStartTime = -1;
    // A library defines every character of its frames once it has all of them (its main
    // timeline places nothing and counts no frames).
    if (success && isImportSource && m_intake.isComplete())
        runToFrame(m_frameCount);
    if (success && m_object && m_display)
        dispatchClipEvent(*this, ClipEvent::kData);
    if (m_player && !m_player->scriptRunning()) {
        // The scripts may remove the clip that shows this movie, and the movie with it (or
        // empty it for other content): then nothing more is this load's to do.
        const std::shared_ptr<bool> alive = imports.alive;
        if (soundObserver)
            soundObserver->soundLoadEnded(success);
        m_player->runQueues();
        if (!*alive)
            return;
    }
    if (!success)
        return;
    sendLoadEvent();
}

void MoviePlayer::sendLoadEvent()
{
    // A movie loaded into a clip tells the clip once, when its first frame can be reached.
    if (m_loadEventSent || !inClip || !m_object || !m_display || (m_flags & kRemoving))
        return;
    m_loadEventSent = true;
    dispatchClipEvent(*this, ClipEvent::kLoad);
}

void MoviePlayer::afterData()
{
    if (inClip && m_intake.headerParsed() && m_intake.firstFrameReady())
        sendLoadEvent();
    const bool readable = m_intake.status() == kIntakeOk || m_intake.status() == kIntakeInflateError;
    if (m_started || !m_player || !readable || !m_intake.headerParsed() || !m_intake.firstFrameReady())
        return;
    m_started = true;
    seekFrame(0, false);
    if (m_level == 0 && !inClip) {
        m_player->setPlaying(true);
        m_player->startFrameTimer();
    }
    // The first frame's actions run now, whatever the movie's version (the between-frame
    // flush runs only version 6 code; a version 5 movie's first frame would run a frame late).
    m_player->runQueues();
}

} // namespace vx
