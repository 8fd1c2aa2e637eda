#pragma once
// One loaded movie: its main timeline, its data intake and its character dictionary.
// Levels and import movies are MoviePlayers; a level's root clip hangs under the stage
// root at the depth of its level number.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movie/display/ActionQueue.h"
#include "movie/player/TextRenderState.h"
#include "movie/records/MovieContext.h"
#include "movie/records/SecurityContext.h"
#include "movie/timeline/Timeline.h"

namespace vx {

struct Bitmap;
class JpegDecoder;
class MoviePlayer;
class Mp3StreamWrapper;
class PlayerServices;
class SoundObjectLink;
class DisplayObjectLifeline;

// The script object that loads an MP3 into a movie: it hears the tag bytes as they arrive
// (2 the start of a streamed file, 3 a whole file, 4 the latest end of a streamed one) and
// the end of the load.
class SoundLoadObserver {
public:
    virtual ~SoundLoadObserver() = default;
    virtual void soundTagBytes(const uint8_t* bytes, size_t n, int32_t kind) = 0;
    virtual void soundLoadEnded(bool success) = 0;
    // The object's link for the channel that plays the streamed file: it hears the
    // position and the end of the sound.
    virtual std::shared_ptr<SoundObjectLink> soundLink() = 0;
};

// What a movie borrows from other movies by export name (the AssetImport tags): the import
// tag it waits on while its source loads, the actions set aside meanwhile, and the
// exporting movies already bound, whose exports its look-ups by name reach as well
// (CorePlayer's import sources, AssetImports.cpp).
struct MovieImports {
    static constexpr int32_t kQueueCount = 4;  // init, construct, main, pending

    MovieImports() = default;
    ~MovieImports() { *alive = false; }
    MovieImports(const MovieImports&) = delete;
    MovieImports& operator=(const MovieImports&) = delete;

    // The movie's tags stop while an import tag waits.
    bool waiting() const { return tagOffset >= 0; }
    // Back to nothing awaited and nothing bound (the movie was emptied).
    void reset();

    int32_t awaitedLevel = -1;   // the number of the import source waited for; -1 none
    std::string awaitedUrl;      // the source's resolved URL (a source nobody loaded is looked for by it)
    int32_t tagOffset = -1;      // the import tag's body in the movie's bytes; -1 none
    int32_t tagLength = 0;
    int32_t tagCode = 0;
    bool permissionPending = false;
    bool loadFailed = false;     // this movie is an import source whose load failed
    ActionList deferred[kQueueCount];
    std::vector<MoviePlayer*> bound;  // exporting movies bound, in the order they were bound
    // Cleared when the movie goes: a permission answer arriving later finds nothing to do.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};


class MoviePlayer : public Timeline, public IntakeHooks, public MovieContext {
public:
    // The player the movie belongs to (null for a movie no player runs).
    explicit MoviePlayer(PlayerServices* player);
    PlayerServices* player() const { return m_player; }
    ~MoviePlayer() override;

    // Joins the display's list of timelines and the player (level number set by the caller).
    void attach(Display* display, int32_t level);
    // The movie of a context (every context is a movie's own).
    static MoviePlayer* of(MovieContext* context) { return static_cast<MoviePlayer*>(context); }
    static const MoviePlayer* of(const MovieContext* context) { return static_cast<const MoviePlayer*>(context); }

    // ---- Data
    void streamData(const uint8_t* bytes, size_t n) { m_intake.streamData(bytes, n); }
    void pushData(const uint8_t* bytes, size_t n) { m_intake.pushData(bytes, n); }
    void setTotalBytes(int32_t n) { m_intake.setTotalBytes(n); }
    void endBufferedContent() { m_intake.endBufferedContent(); }
    void finishLoad(bool success) { m_intake.finishLoad(success); }
    // Back to an empty movie: its objects, characters, data and queued work go.
    void close();
    // The level goes (unloaded, or replaced by a movie of its own): loads into it stop and
    // its clips leave the stage, hearing Unload; those with unload work wait for it at their
    // unload depths. Answers true when some wait: the movie (its code, characters and
    // context) must then stay, unlinked from the levels and never reused, until
    // unloadDone(). Answers false when its clips are gone already.
    bool beginUnload();
    bool unloadDone() const;

    bool hasData() const { return m_intake.data() != nullptr; }

    // ---- Bitmaps
    // The tables of the movie's shared JPEG tables tag (the first one counts).
    void setSharedJpegTables(const uint8_t* data, size_t n);
    // The bitmap of a bitmap character of this movie, decoded on first use; null when it
    // is no bitmap. A bitmap whose picture cannot be decoded has no pixels.
    Bitmap* decodeBitmap(Character& c);

    void setUrl(const std::string& url);
    const std::string& url() const { return m_url; }
    // The movie's own context, or for loaded content (a picture, a sound) the sandbox's
    // context for content, which the movie's clip objects and scripts go by.
    SecurityContext* securityContext() { return m_contentContext ? m_contentContext : &m_context; }
    SecurityContext* contentContext() const { return m_contentContext; }
    // The context that lives and dies with this movie (whatever securityContext answers).
    const SecurityContext* ownContext() const { return &m_context; }
    void setContentContext(SecurityContext* context)
    {
        m_contentContext = context;
        m_securityContext = context ? context : &m_context;
    }

    MoviePlayer* nextLevel = nullptr;
    // The advanced anti-aliasing switches and cutoff tables of this movie's text.
    TextRenderState textRender;
    bool isImportSource = false;
    // The URL the import tags named this import source by; its url() becomes the final URL
    // after redirects, which later import tags do not name.
    std::string importUrl;
    // The import tag waited on and the exporting movies bound.
    MovieImports imports;
    // Loaded into a clip: the clip's display object shows it (and owns it); it is no level.
    bool inClip = false;
    bool started() const { return m_started; }
    // A movie the core keeps for a script object (a loaded sound) under this key; -1 none.
    int32_t importKey = -1;
    bool importReleased = false;
    // Set by a Sound object while it loads an MP3 into this movie (and cleared when it goes).
    SoundLoadObserver* soundObserver = nullptr;
    // A loaded MP3 played as stream sound, and its durations so far.
    bool streamsSound() const { return m_intake.kind() == ContentKind::StreamMp3; }
    // A loaded MP3, streamed or not: its sound counts samples at its format's rate.
    bool holdsLoadedMp3() const { return streamsSound() || m_intake.kind() == ContentKind::EventMp3; }
    double soundDurationMs() const;
    double frameDurationMs() const;
    // A streaming sound load: its stream keeps its own time, so the frames of the stage
    // never wait for it.
    bool exemptFromSoundSync() const { return (m_intake.loadFlags() & MovieIntake::kLoadStreamingSound) != 0; }
    // The tick's millisecond clock when the first MP3 frame of a streaming sound load was
    // wrapped, from which its buffer time counts; -1 before that and once the load ended.
    int32_t streamStartTime() const { return m_streamStartTime; }

    // ---- IntakeHooks
    // Before its header arrives, content loaded into a clip takes the version of the movie
    // that holds the clip when that is 6 or more (else 0); a level, or a clip of no
    // movie, takes 8.
    int32_t inheritedVersion() const override;
    void headerParsed() override;
    void requestQuit() override;
    void afterData() override;
    void versionKnown(int32_t, int32_t version) override;
    bool resolveMovieSecurity(uint32_t attributes) override;
    void contentSecurity(ContentKind kind, bool atEnd) override;
    // The URL's query variables (and, for the root movie, the host's parameters) go into
    // the clip object (MovieVariables.cpp).
    void decodeUrlVariables() override;
    // A loaded picture becomes a one-frame movie that shows it; a loaded MP3 one that holds
    // it as an event sound.
    void wrapContent(const uint8_t* bytes, size_t n, WrapFormat format) override;
    // A streamed MP3 grows a movie of stream sound, one frame per MPEG audio frame.
    void wrapMp3(const uint8_t* bytes, size_t n) override;
    int32_t mp3FrameLength(const uint8_t* p, size_t avail) const override;
    void frameLoaded() override;
    void finishMovie(bool success) override;

protected:
    void refreshData() override;
    int32_t advanceLimit() const override;
    bool awaitsImports() override;
    bool importPending() const override { return imports.waiting(); }
    bool definesOnly() const override { return isImportSource; }
    void mainTimelineTag(int32_t code, int32_t bodyOffset, int32_t length) override;

private:
    void sendLoadEvent();
    PlayerServices* m_player;
    SecurityContext m_context;
    SecurityContext* m_contentContext = nullptr;  // the sandbox's, for loaded content
    SecurityDomain m_domain;
    std::string m_url;
    std::unique_ptr<JpegDecoder> m_sharedJpeg;
    std::unique_ptr<Mp3StreamWrapper> m_mp3;
    bool m_started = false;
    bool m_loadEventSent = false;
    int32_t m_streamStartTime = -1;
    std::unique_ptr<DisplayObjectLifeline> m_unloadWatch;  // the level's clip, waiting for unload work
};

} // namespace vx
