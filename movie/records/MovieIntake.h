#pragma once
// The data intake of one loaded piece of content: sniffing what the bytes are, the
// movie header checks, inflating compressed movies straight into the movie buffer,
// counting complete frames, buffering other content until it can be recognised, and
// the end of a load. A MoviePlayer owns one and answers its hooks.
//
// Each road that leaves the intake (images, MP3, variables, XML, policy files, video,
// product downloads, the security checks, starting the level) ends in a named hook of
// IntakeHooks; the defaults do nothing, so content whose road is not built yet is
// received, recognised and dropped cleanly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "movie/records/StreamReader.h"
#include "runtime/Geometry.h"

namespace vx {

enum class ContentKind : int32_t {
    Unknown = 0,
    Movie = 1,       // a movie, text, or data for a script object
    Jpeg = 2,
    EventMp3 = 4,
    StreamMp3 = 8,
    Png = 16,
    Gif = 32,
    Download = 64,   // product download data
};

// Where the loaded bytes go.
enum class LoadTarget : uint8_t {
    None,          // shown as a movie (the load target is undefined)
    ScriptObject,  // LoadVars / XML
    Path,          // loadVariables into a clip or level (a path string or level number)
    NetStream,     // progressive video
};

// Load status, shared with the timeline part of the player.
enum : int16_t {
    kIntakeOk = 0,
    kIntakeBadHeader = -1,
    kIntakeOutOfMemory = -2,
    kIntakeInflateError = -4,
};

// Formats handed to IntakeHooks::wrapContent.
enum class WrapFormat : int32_t { EventMp3 = 0, Jpeg = 1, Png = 2, Gif = 3 };

class IntakeHooks {
public:
    virtual ~IntakeHooks() = default;

    // ---- Questions
    virtual LoadTarget loadTarget() const { return LoadTarget::None; }
    // The version to use while the header has not arrived (the parent rule of the player).
    virtual int32_t inheritedVersion() const { return 8; }
    // The MPEG audio frame at p (avail bytes from p): its length in bytes, or -1 when no
    // valid frame header starts there.
    virtual int32_t mp3FrameLength(const uint8_t* p, size_t avail) const { return -1; }
    // A script is running (finishes and callbacks are postponed or skipped).
    virtual bool scriptRunning() const { return false; }

    // ---- Movie road
    // The header's version byte arrived; the player converts its URL text when the
    // version crosses 6.
    virtual void versionKnown(int32_t previousVersion, int32_t version) {}
    // Once per movie, after the first tag header or the whole file: sets the security
    // context from the header. False refuses the load (its request is cancelled).
    virtual bool resolveMovieSecurity(uint32_t attributes) { return true; }
    // Once, after the security step: URL query variables go into the clip object.
    virtual void decodeUrlVariables() {}
    // The frame rectangle, rate and count were read (the root level tells the host its size).
    virtual void headerParsed() {}
    // One more frame is complete (clip event 0x100).
    virtual void frameLoaded() {}
    // A malformed tag header: the whole player quits at its next tick.
    virtual void requestQuit() {}
    // After each block: starts the root level or raises the load event of a clip.
    virtual void afterData() {}

    // ---- Other roads
    // The content was sniffed as an image or MP3 (or ended unrecognised: kind Unknown):
    // its security context follows the URL.
    virtual void contentSecurity(ContentKind kind, bool atEnd) {}
    // Data bytes of a non-movie load: the security context of the URL.
    virtual void dataSecurity() {}
    // Streaming MP3 bytes to wrap into the synthesized movie.
    virtual void wrapMp3(const uint8_t* bytes, size_t n) {}
    // Whole buffered content to wrap into a synthesized movie.
    virtual void wrapContent(const uint8_t* bytes, size_t n, WrapFormat format) {}
    virtual void downloadProgress(size_t buffered) {}
    // The download's bytes; the hook takes ownership of the std::malloc'd block (without
    // a download road the block is simply freed).
    virtual void downloadComplete(uint8_t* bytes, size_t n) { std::free(bytes); }
    virtual void progressiveVideoData(const uint8_t* bytes, size_t n, int32_t totalBytes) {}
    // "_bytesLoaded" of a script-object target.
    virtual void bytesLoaded(int32_t present) {}
    // The data buffer of the data path moved (a growing streamed MP3 movie).
    virtual void dataMoved(const uint8_t* data) {}

    // ---- The end of a load (finishLoad). The data is zero-terminated where text is read.
    virtual void finishMovie(bool success) {}
    virtual void finishText(bool success, const uint8_t* data, size_t n) {}
    virtual void finishVariables(bool success, const uint8_t* data, size_t n) {}
    virtual void finishPolicyFile(bool success, const uint8_t* data, size_t n) {}
    virtual void finishProgressiveVideo() {}
    virtual void finishDownload(bool success) {}
};

class MovieIntake {
public:
    static constexpr int32_t kAllFramesLoaded = 16000;
    static constexpr uint32_t kLoadStreamingSound = 0x800;
    static constexpr uint32_t kLoadEventSound = 0x1000;
    // The most bytes of content kept whole until its stream ends (a picture, an event MP3,
    // text). The largest picture the decoders accept has 2^26 pixels, 256 MB as raw 32-bit
    // pixels; no encoding of it needs twice that. An MP3 this long plays for hours at the
    // highest bit rate. A stream past it is a server that never ends its body.
    static constexpr size_t kMaxBufferedContent = size_t(512) << 20;

    explicit MovieIntake(IntakeHooks& hooks);
    ~MovieIntake();
    MovieIntake(const MovieIntake&) = delete;
    MovieIntake& operator=(const MovieIntake&) = delete;

    // ---- Set up by the owner before data arrives
    void setLoadFlags(uint32_t flags) { m_loadFlags = flags; }
    void setTotalBytes(int32_t n) { m_totalBytes = n; }
    void setDownload(bool on) { m_isDownload = on; }
    void setPolicyFile(bool on) { m_isPolicyFile = on; }
    void setProgressiveVideo(bool on) { m_isProgressiveVideo = on; }
    // The largest movie length the intake will allocate for (a header announcing more
    // fails with kIntakeOutOfMemory). Defaults to the largest the reader can address.
    void setLengthLimit(int32_t bytes) { m_lengthLimit = bytes; }
    // The most bytes of buffered content the intake keeps (kMaxBufferedContent unless
    // lowered); more ends the content with kIntakeOutOfMemory and frees what it held.
    void setContentLimit(size_t bytes) { m_contentLimit = bytes; }

    // ---- Data
    // One block of the stream: sniffs and routes.
    void streamData(const uint8_t* bytes, size_t n);
    // Bytes of a movie (or of content handled as data) into the movie buffer.
    void pushData(const uint8_t* bytes, size_t n);
    // The end of the stream for buffered content (images, event MP3, text).
    void endBufferedContent();
    // The end of a load; routes to the finish hook of the content's road.
    void finishLoad(bool success);
    void deferFinish();
    void resumeFinish(bool success);
    // Back to the state of a new intake (the buffer is freed).
    void close();

    // ---- State
    int16_t status() const { return m_status; }
    ContentKind kind() const { return m_kind; }
    // The header's uncompressed length (movies) or the buffer capacity (data); -1 before.
    int32_t length() const { return m_length; }
    int32_t present() const { return m_present; }
    const uint8_t* data() const { return m_data; }
    // A shared owner of the buffer that holds data(): script functions defined by the movie
    // keep one, so their bytes stay readable after the movie is unloaded or its buffer moved.
    std::shared_ptr<const uint8_t> dataShare() const { return m_dataShare; }
    // Whether p points into the buffer.
    bool holdsByte(const uint8_t* p) const
    {
        return m_data && p >= m_data && p < m_data + (m_capacity > 0 ? m_capacity : (m_length > 0 ? m_length : 0));
    }
    // The 0-based index of the last complete frame: -1 before the first, 16000 once
    // every byte is present.
    int32_t framesLoaded() const { return m_framesLoaded; }
    bool headerParsed() const { return m_headerParsed; }
    const Rect& frameRect() const { return m_frameRect; }
    int32_t frameRate() const { return m_frameRate; }         // 16.16 frames per second
    int32_t frameInterval() const { return m_frameInterval; } // milliseconds
    int32_t frameCount() const { return m_frameCount; }       // from the header
    int32_t firstTagPosition() const { return m_firstTag; }
    int32_t headerVersion() const { return m_version; }       // 0 until the header arrives
    // The version byte when known, else the inherited version.
    int32_t version() const { return m_version != 0 ? m_version : m_hooks.inheritedVersion(); }
    bool atLeastVersion7() const { return m_atLeastVersion7; }
    uint32_t attributes() const { return m_attributes; }
    bool securityResolved() const { return m_securityResolved; }
    // The sandbox refused the movie when its header arrived: it takes no more bytes.
    bool refused() const { return m_refused; }
    bool compressed() const { return m_compressed; }
    bool isComplete() const { return m_data != nullptr && m_present >= m_length; }
    // The first frame can be reached: its FrameBreak arrived, or the whole file did
    // (the root level of a compressed movie starts only then).
    bool firstFrameReady() const { return m_framesLoaded >= 0 || isComplete(); }
    bool loadFinished() const { return m_loadFinished; }
    int32_t bytesReceived() const { return m_bytesReceived; }
    int32_t totalBytes() const { return m_totalBytes; }
    uint32_t loadFlags() const { return m_loadFlags; }
    bool isSoundLoad() const { return (m_loadFlags & (kLoadStreamingSound | kLoadEventSound)) != 0; }
    // The buffered bytes of content not yet recognised or wrapped.
    const uint8_t* contentBuffer() const { return m_buffer; }
    // The buffered content outgrew the content limit: the load has failed.
    bool contentTooLarge() const { return m_contentTooLarge; }
    size_t contentCount() const { return m_bufferCount; }
    // (xmax - xmin) / 20 and (ymax - ymin) / 20; false while the header is unparsed or
    // the load failed.
    bool movieSizePixels(int32_t& width, int32_t& height) const;

    // 65,536,000 / rate (16.16) in whole milliseconds, 1 for rate 0.
    static int32_t intervalForRate(int32_t rate);

private:
    void pushMovieData(const uint8_t* bytes, size_t n);
    void pushDataPath(const uint8_t* bytes, size_t n);
    bool acceptHeader();
    void appendMovieBytes(const uint8_t* bytes, size_t n);
    bool resolveSecurity();
    void scanLoadedFrames();
    void endInflater();
    void freeData();
    // Makes a new buffer the movie buffer; the old one lives on while shares of it remain.
    void adoptData(uint8_t* data);
    void freeBuffer();
    bool bufferBlock(const uint8_t* bytes, size_t n);
    // True when the buffer turned out to be a movie and went to the movie road.
    bool sniffBuffer();
    // The MP3 sniff over the buffered content, resumed where the last block's search ended.
    bool sniffMp3Buffer();

    IntakeHooks& m_hooks;

    int16_t m_status = kIntakeOk;
    ContentKind m_kind = ContentKind::Unknown;

    // Movie buffer (length + 1 bytes; positions are i32 like the reader's).
    uint8_t* m_data = nullptr;
    std::shared_ptr<uint8_t> m_dataShare;  // owns m_data (freed when the last share goes)
    int32_t m_length = -1;
    int32_t m_present = 0;
    int32_t m_capacity = 0;          // bytes usable in m_data, a spare byte after them
    int32_t m_lengthLimit = 0x7ffffffe;
    uint8_t m_headerBytes[8] = {};
    int32_t m_headerCount = 0;
    bool m_compressed = false;
    void* m_inflater = nullptr;      // z_stream while inflating
    bool m_inflateEnded = false;

    // Header and frames.
    bool m_headerParsed = false;
    bool m_securityResolved = false;
    bool m_refused = false;
    bool m_urlVariablesDone = false;
    bool m_scanBroken = false;
    uint32_t m_attributes = 0;
    int32_t m_framesLoaded = -1;
    int32_t m_scanPosition = 0;
    int32_t m_firstTag = 0;
    Rect m_frameRect{0, 1440, 0, 1440};
    int32_t m_frameRate = 0;
    int32_t m_frameInterval = 1;
    int32_t m_frameCount = 0;
    int32_t m_version = 0;
    bool m_atLeastVersion7 = false;

    // Buffered content.
    uint8_t* m_buffer = nullptr;
    size_t m_bufferCount = 0;
    size_t m_bufferCapacity = 0;
    size_t m_mp3SniffFrom = 0;       // the MP3 sniff's search resumes here
    size_t m_contentLimit = kMaxBufferedContent;
    bool m_contentTooLarge = false;

    // Load bookkeeping.
    int32_t m_totalBytes = -1;
    int32_t m_bytesReceived = 0;
    uint32_t m_loadFlags = 0;
    bool m_isDownload = false;
    bool m_isPolicyFile = false;
    bool m_isProgressiveVideo = false;
    bool m_finishDeferred = false;
    bool m_finishPending = false;
    bool m_loadFinished = false;
};

} // namespace vx
