#pragma once
// One loaded movie: its main timeline, its data intake and its character dictionary.
// Levels and import movies are MoviePlayers; a level's root clip hangs under the stage
// root at the depth of its level number.

#include <cstdint>
#include <memory>
#include <string>

#include "movie/records/MovieContext.h"
#include "movie/records/SecurityContext.h"
#include "movie/timeline/Timeline.h"

namespace vx {

struct Bitmap;
class JpegDecoder;

class MoviePlayer : public Timeline, public IntakeHooks, public MovieContext {
public:
    explicit MoviePlayer(CorePlayer* core);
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

    bool hasData() const { return m_intake.data() != nullptr; }

    // ---- Bitmaps
    // The tables of the movie's shared JPEG tables tag (the first one counts).
    void setSharedJpegTables(const uint8_t* data, size_t n);
    // The bitmap of a bitmap character of this movie, decoded on first use; null when it
    // is no bitmap. A bitmap whose picture cannot be decoded has no pixels.
    Bitmap* decodeBitmap(Character& c);

    void setUrl(const std::string& url);
    const std::string& url() const { return m_url; }
    SecurityContext* securityContext() { return &m_context; }

    MoviePlayer* nextLevel = nullptr;
    bool isImportSource = false;
    // Loaded into a clip: the clip's display object shows it (and owns it); it is no level.
    bool inClip = false;
    bool started() const { return m_started; }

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
    // The URL's query variables (and, for the root movie, the host's parameters) go into
    // the clip object (MovieVariables.cpp).
    void decodeUrlVariables() override;
    // A loaded picture becomes a one-frame movie that shows it.
    void wrapContent(const uint8_t* bytes, size_t n, WrapFormat format) override;

protected:
    void refreshData() override;
    int32_t advanceLimit() const override;

private:
    SecurityContext m_context;
    SecurityDomain m_domain;
    std::string m_url;
    std::unique_ptr<JpegDecoder> m_sharedJpeg;
    bool m_started = false;
};

} // namespace vx
