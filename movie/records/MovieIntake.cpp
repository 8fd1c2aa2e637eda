#include "movie/records/MovieIntake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "movie/records/TagCodes.h"

namespace vx {

namespace {

// The largest movie the i32 positions of the reader can address (the buffer holds one
// spare byte more).
constexpr int64_t kMaxMovieLength = 0x7ffffffe;
constexpr int32_t kMovieAttributesCode = static_cast<int32_t>(TagCode::MovieAttributes);
constexpr int32_t kFrameBreakCode = static_cast<int32_t>(TagCode::FrameBreak);

char lowerAscii(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
}

// True when the bytes begin, case-blind in the letters a to z, with the prefix.
bool startsWithCaseBlind(const uint8_t* bytes, size_t n, const char* prefix)
{
    size_t k = std::strlen(prefix);
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i)
        if (lowerAscii(bytes[i]) != lowerAscii(static_cast<uint8_t>(prefix[i])))
            return false;
    return true;
}

bool isMovieOrTextStart(const uint8_t* bytes, size_t n)
{
    return n >= 3 && (startsWithCaseBlind(bytes, n, "mvq") || startsWithCaseBlind(bytes, n, "cvq") ||
                      startsWithCaseBlind(bytes, n, "<?"));
}

z_stream* zs(void* p)
{
    return static_cast<z_stream*>(p);
}

} // namespace

MovieIntake::MovieIntake(IntakeHooks& hooks) : m_hooks(hooks) {}

MovieIntake::~MovieIntake()
{
    close();
}

int32_t MovieIntake::intervalForRate(int32_t rate)
{
    if (rate <= 0)
        return 1;
    return static_cast<int32_t>(int64_t(65536000) / rate);
}

bool MovieIntake::movieSizePixels(int32_t& width, int32_t& height) const
{
    if ((m_status != kIntakeOk && m_status != kIntakeInflateError) || !m_headerParsed)
        return false;
    width = static_cast<int32_t>((int64_t(m_frameRect.xmax) - m_frameRect.xmin) / 20);
    height = static_cast<int32_t>((int64_t(m_frameRect.ymax) - m_frameRect.ymin) / 20);
    return true;
}

// ---- Block intake ------------------------------------------------------------------------

void MovieIntake::streamData(const uint8_t* bytes, size_t n)
{
    m_bytesReceived = static_cast<int32_t>(static_cast<uint32_t>(m_bytesReceived) + static_cast<uint32_t>(n));
    if (!m_buffer && m_kind == ContentKind::Unknown &&
        (isMovieOrTextStart(bytes, n) || m_hooks.loadTarget() == LoadTarget::ScriptObject))
        m_kind = ContentKind::Movie;

    if (m_kind == ContentKind::Movie || m_isProgressiveVideo || m_isPolicyFile) {
        if (isSoundLoad())
            return;
        pushData(bytes, n);
        m_hooks.afterData();
        return;
    }

    if (m_contentTooLarge)
        return;
    if (!bufferBlock(bytes, n))
        return;  // no memory or too much: the block is dropped
    if (m_kind == ContentKind::Unknown && sniffBuffer()) {
        // Handed over to the movie road: after-data hooks run scripts, which may remove
        // the movie and this intake with it, so nothing is touched after them.
        m_hooks.afterData();
        return;
    }
    if (m_kind == ContentKind::Movie)
        return;  // a sound load drops it
    if (m_isDownload)
        m_hooks.downloadProgress(m_bufferCount);
    if (m_kind == ContentKind::StreamMp3 && m_bufferCount > 0) {
        m_hooks.wrapMp3(m_buffer, m_bufferCount);
        m_bufferCount = 0;
        m_hooks.afterData();
    }
}

bool MovieIntake::bufferBlock(const uint8_t* bytes, size_t n)
{
    if (n == 0)
        return true;
    if (n > m_contentLimit || m_bufferCount > m_contentLimit - n) {
        // Content that would never fit: the load fails and what it held goes.
        freeBuffer();
        m_contentTooLarge = true;
        m_status = kIntakeOutOfMemory;
        return false;
    }
    if (!m_buffer) {
        size_t capacity = n;
        bool streamingSound = (m_loadFlags & kLoadStreamingSound) != 0;
        if (m_totalBytes != -1 && !streamingSound && m_totalBytes > 0)
            capacity = std::max(std::min(static_cast<size_t>(m_totalBytes), m_contentLimit), n);
        m_buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (!m_buffer)
            return false;
        m_bufferCapacity = capacity;
        m_bufferCount = 0;
    } else if (m_bufferCount + n > m_bufferCapacity) {
        size_t capacity = m_bufferCount + std::max(n, std::min(m_bufferCount / 5, m_contentLimit - m_bufferCount));
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(capacity));
        if (!grown)
            return false;
        std::memcpy(grown, m_buffer, m_bufferCount);
        std::free(m_buffer);
        m_buffer = grown;
        m_bufferCapacity = capacity;
    }
    std::memcpy(m_buffer + m_bufferCount, bytes, n);
    m_bufferCount += n;
    return true;
}

bool MovieIntake::sniffMp3Buffer()
{
    const uint8_t* b = m_buffer;
    const size_t n = m_bufferCount;
    if (n < 4 || startsWithCaseBlind(b, n, "riff"))
        return false;
    // Offsets before m_mp3SniffFrom start no frame whatever follows: the buffer is only
    // searched once, however many blocks its content takes to recognise.
    size_t at = m_mp3SniffFrom;
    bool settled = true;
    for (; n - at >= 4; ++at) {
        if (settled)
            m_mp3SniffFrom = at;
        if (b[at] != 0xFF)
            continue;
        const size_t remaining = n - at;
        const int32_t frame = m_hooks.mp3FrameLength(b + at, remaining);
        if (frame <= 0)
            continue;
        const size_t length = static_cast<size_t>(frame);
        if (length == remaining)
            return true;
        if (remaining < length + 4) {
            settled = false;  // the next frame's header may still come
            continue;
        }
        if (b[at + length] == 0xFF && m_hooks.mp3FrameLength(b + at + length, remaining - length) > 0)
            return true;
    }
    if (settled)
        m_mp3SniffFrom = at;
    return false;
}

bool MovieIntake::sniffBuffer()
{
    const uint8_t* b = m_buffer;
    size_t n = m_bufferCount;
    int32_t v = version();
    static const uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    if (isMovieOrTextStart(b, n) || (n == 2 && b[0] == '<' && b[1] == '?')) {
        m_kind = ContentKind::Movie;
        if (!isSoundLoad()) {
            // The whole buffer goes to the movie road; the buffer is freed after.
            uint8_t* held = m_buffer;
            size_t count = m_bufferCount;
            m_buffer = nullptr;
            m_bufferCount = m_bufferCapacity = 0;
            pushData(held, count);
            std::free(held);
            return true;
        }
        freeBuffer();
        return false;
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        m_kind = ContentKind::Jpeg;
    else if (v >= 8 && n >= 8 && std::memcmp(b, pngSignature, 8) == 0)
        m_kind = ContentKind::Png;
    else if (v >= 8 && n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        m_kind = ContentKind::Gif;
    else if (m_isDownload)
        m_kind = ContentKind::Download;
    else if ((isSoundLoad() || m_hooks.loadTarget() == LoadTarget::None) && sniffMp3Buffer())
        // An MP3 file loaded where a movie goes plays as it arrives, as a sound streamed
        // by the clip's own timeline.
        m_kind = (m_loadFlags & kLoadStreamingSound) || !isSoundLoad() ? ContentKind::StreamMp3 : ContentKind::EventMp3;

    switch (m_kind) {
    case ContentKind::Jpeg:
    case ContentKind::EventMp3:
    case ContentKind::StreamMp3:
    case ContentKind::Png:
    case ContentKind::Gif:
        m_hooks.contentSecurity(m_kind, false);
        break;
    default:
        break;
    }
    return false;
}

// ---- Movie and data bytes ------------------------------------------------------------------

void MovieIntake::pushData(const uint8_t* bytes, size_t n)
{
    bool movieRoad = m_hooks.loadTarget() == LoadTarget::None && m_kind != ContentKind::StreamMp3 &&
                     !m_isPolicyFile && !m_isProgressiveVideo;
    if (movieRoad)
        pushMovieData(bytes, n);
    else
        pushDataPath(bytes, n);
}

bool MovieIntake::acceptHeader()
{
    endInflater();
    const uint8_t* h = m_headerBytes;
    bool plain = h[0] == 'M' && h[1] == 'V' && h[2] == 'Q';
    bool packed = h[0] == 'C' && h[1] == 'V' && h[2] == 'Q';
    if (!plain && !packed) {
        m_status = kIntakeBadHeader;
        return false;
    }
    int32_t before = version();
    m_version = h[3];
    m_atLeastVersion7 = m_version >= 7;
    m_hooks.versionKnown(before, m_version);

    uint32_t length = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (length < 8) {
        m_status = kIntakeBadHeader;
        return false;
    }
    if (int64_t(length) > kMaxMovieLength || int64_t(length) > m_lengthLimit) {
        // Positions are 32-bit signed: such a buffer could never be addressed.
        m_status = kIntakeOutOfMemory;
        return false;
    }
    m_compressed = packed;
    if (packed) {
        z_stream* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!z || inflateInit(z) != Z_OK) {
            std::free(z);
            m_status = kIntakeOutOfMemory;
            return false;
        }
        m_inflater = z;
        m_inflateEnded = false;
    }
    // One spare zero byte after the data. calloc leaves untouched pages unmapped, so a
    // header that announces far more than arrives costs address space only.
    adoptData(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 1, 1)));
    if (!m_data) {
        endInflater();
        m_status = kIntakeOutOfMemory;
        return false;
    }
    m_length = static_cast<int32_t>(length);
    m_capacity = m_length;
    std::memcpy(m_data, h, 8);
    m_present = 8;
    m_scanPosition = 8;
    return true;
}

void MovieIntake::appendMovieBytes(const uint8_t* bytes, size_t n)
{
    if (!m_compressed) {
        size_t room = static_cast<size_t>(m_length - m_present);
        size_t take = std::min(n, room);  // bytes past the declared length are dropped
        std::memcpy(m_data + m_present, bytes, take);
        m_present += static_cast<int32_t>(take);
        return;
    }
    if (n == 0 || m_inflateEnded || !m_inflater)
        return;
    z_stream* z = zs(m_inflater);
    // zlib counts in 32-bit units; feed large blocks in slices.
    while (n > 0 && m_present < m_length && !m_inflateEnded) {
        uInt slice = static_cast<uInt>(std::min<size_t>(n, 0x40000000));
        z->next_in = const_cast<Bytef*>(bytes);
        z->avail_in = slice;
        z->next_out = m_data + m_present;
        z->avail_out = static_cast<uInt>(m_length - m_present);
        int rc = inflate(z, Z_NO_FLUSH);
        size_t used = slice - z->avail_in;
        m_present = static_cast<int32_t>(z->next_out - m_data);
        bytes += used;
        n -= used;
        if (rc == Z_STREAM_END) {
            m_inflateEnded = true;
        } else if (rc == Z_BUF_ERROR) {
            break;  // no progress possible: output full or input used up
        } else if (rc != Z_OK) {
            m_status = kIntakeInflateError;
            break;
        }
        if (used == 0)
            break;
    }
    // The buffer reads as a plain movie from now on.
    m_data[0] = 'M';
}

void MovieIntake::pushMovieData(const uint8_t* bytes, size_t n)
{
    if (m_status != kIntakeOk || m_refused)
        return;
    if (m_length < 0) {
        size_t take = std::min(n, static_cast<size_t>(8 - m_headerCount));
        std::memcpy(m_headerBytes + m_headerCount, bytes, take);
        m_headerCount += static_cast<int32_t>(take);
        bytes += take;
        n -= take;
        if (m_headerCount < 8)
            return;
        if (!acceptHeader())
            return;
    }
    appendMovieBytes(bytes, n);
    // Compressed data that cannot be inflated past a point still gave the bytes before it:
    // their frames count and play (later blocks are ignored), whether the damage came in a
    // later block or in the one that brought them.
    if (m_status != kIntakeOk && m_status != kIntakeInflateError)
        return;
    if (!m_securityResolved) {
        if (!resolveSecurity())
            return;
    }
    if (!m_urlVariablesDone) {
        // Once per load: decoding on every block would overwrite variables the movie's
        // scripts changed meanwhile.
        m_urlVariablesDone = true;
        m_hooks.decodeUrlVariables();
    }
    scanLoadedFrames();
}

bool MovieIntake::resolveSecurity()
{
    if (m_present < 35 && m_present < m_length)
        return false;
    StreamReader r;
    r.attach(m_data, 8, version(), m_length);
    Rect rect;
    r.readRect(rect);
    if (int64_t(r.position) + 10 > m_present && m_present < m_length)
        return false;
    r.position += 4;  // rate and count
    int32_t code = r.readTagHeader(m_present);
    if (code == StreamReader::kTagIncomplete) {
        if ((r.tagCode() >> 6) == kMovieAttributesCode && m_present < m_length)
            return false;
    } else if (code == kMovieAttributesCode && r.tagEnd() - r.position >= 4) {
        m_attributes = r.takeU32();
    }
    m_securityResolved = true;
    if (!m_hooks.resolveMovieSecurity(m_attributes)) {
        m_refused = true;
        return false;
    }
    return true;
}

void MovieIntake::scanLoadedFrames()
{
    if (!m_headerParsed && m_present >= 21) {
        // The rectangle's size is in its first 5 bits; wait for all of it (and the rate
        // and count after it) unless the file ends first.
        int32_t bitsN = m_data[8] >> 3;
        int32_t needed = 8 + (5 + 4 * bitsN + 7) / 8 + 4;
        if (m_present >= needed || m_present >= m_length) {
            StreamReader r;
            r.attach(m_data, 8, version(), m_length);
            r.readRect(m_frameRect);
            int32_t rate = r.takeU16();
            m_frameRate = rate << 8;
            m_frameInterval = intervalForRate(m_frameRate);
            m_frameCount = r.takeU16();
            m_firstTag = r.position;
            m_scanPosition = r.position;
            m_headerParsed = true;
            m_hooks.headerParsed();
        }
    }
    if (!m_headerParsed)
        return;
    if (m_present >= m_length) {
        m_framesLoaded = kAllFramesLoaded;
        return;
    }
    if (m_scanBroken)
        return;
    StreamReader r;
    r.attach(m_data, m_scanPosition, version(), m_length >= 0 ? m_length : 0x7fffffff);
    while (true) {
        int32_t code = r.readTagHeader(m_present);
        if (code == StreamReader::kTagIncomplete)
            break;
        if (code == StreamReader::kTagMalformed) {
            m_scanBroken = true;
            m_hooks.requestQuit();
            break;
        }
        r.position = r.tagEnd();
        m_scanPosition = r.position;
        if (code == kFrameBreakCode) {
            ++m_framesLoaded;
            m_hooks.frameLoaded();
        }
    }
}

void MovieIntake::pushDataPath(const uint8_t* bytes, size_t n)
{
    if (m_status == kIntakeOutOfMemory)
        return;
    m_hooks.dataSecurity();
    if (m_isProgressiveVideo && m_hooks.loadTarget() == LoadTarget::NetStream) {
        m_hooks.progressiveVideoData(bytes, n, m_totalBytes);
        return;
    }
    // The movie a streamed MP3 grows into (a streaming sound load, or a file loaded into a
    // clip or level).
    bool streamingSound = m_kind == ContentKind::StreamMp3;
    if (streamingSound && m_totalBytes > 0 && !m_data) {
        int64_t capacity = int64_t(m_totalBytes) * 12 / 10;
        if (capacity > kMaxMovieLength || capacity > m_lengthLimit || !(adoptData(static_cast<uint8_t*>(std::calloc(size_t(capacity) + 1, 1))), m_data)) {
            m_status = kIntakeOutOfMemory;
            return;
        }
        m_length = m_capacity = static_cast<int32_t>(capacity);
        m_hooks.dataMoved(m_data);
    }
    if (int64_t(m_present) + int64_t(n) > m_capacity || !m_data) {
        // Room for the block and half as much again as is held: a stream whose length is not
        // known (or outgrows the one announced) grows in few steps, not one copy of all it
        // holds per block. Near the limit only what is needed is asked for.
        const int64_t needed = int64_t(m_present) + int64_t(n) + 2049;
        const int64_t ceiling = std::min<int64_t>(kMaxMovieLength, m_lengthLimit);
        int64_t capacity = std::max(needed, int64_t(m_present) + int64_t(n) + int64_t(m_present) / 2);
        if (capacity > ceiling)
            capacity = std::max(needed, ceiling);
        uint8_t* grown = capacity > kMaxMovieLength || capacity > m_lengthLimit ? nullptr : static_cast<uint8_t*>(std::calloc(size_t(capacity) + 1, 1));
        if (!grown) {
            m_status = kIntakeOutOfMemory;
            return;
        }
        if (m_data)
            std::memcpy(grown, m_data, static_cast<size_t>(m_present));
        adoptData(grown);
        m_length = m_capacity = static_cast<int32_t>(capacity);
        m_hooks.dataMoved(m_data);
    }
    if (n > 0)
        std::memcpy(m_data + m_present, bytes, n);
    m_present += static_cast<int32_t>(n);
    if (m_isPolicyFile || m_isProgressiveVideo)
        return;
    if (streamingSound) {
        if (m_scanPosition == 0)
            m_scanPosition = 8;
        scanLoadedFrames();
    }
    if (m_hooks.loadTarget() == LoadTarget::ScriptObject)
        m_hooks.bytesLoaded(m_present);
}

// ---- The end of a load ------------------------------------------------------------------------

void MovieIntake::endBufferedContent()
{
    if (m_contentTooLarge)
        return;  // nothing was kept: the load failed
    if (m_kind == ContentKind::Unknown)
        m_hooks.contentSecurity(ContentKind::Unknown, true);
    // The buffer leaves the intake first: the after-data hook runs scripts, which may remove
    // the movie and this intake with it, so it comes last and nothing is touched after it.
    uint8_t* held = m_buffer;
    const size_t count = m_bufferCount;
    m_buffer = nullptr;
    m_bufferCount = m_bufferCapacity = 0;
    bool after = false;
    switch (m_kind) {
    case ContentKind::Jpeg:
    case ContentKind::Png:
    case ContentKind::Gif:
    case ContentKind::EventMp3: {
        WrapFormat f = m_kind == ContentKind::Jpeg  ? WrapFormat::Jpeg
                       : m_kind == ContentKind::Png ? WrapFormat::Png
                       : m_kind == ContentKind::Gif ? WrapFormat::Gif
                                                    : WrapFormat::EventMp3;
        m_hooks.wrapContent(held, count, f);
        after = true;
        break;
    }
    case ContentKind::StreamMp3:
        after = true;
        break;
    default:
        if (isSoundLoad()) {
            // dropped
        } else if (m_isDownload) {
            m_hooks.downloadComplete(held, count);
            held = nullptr;  // the download's now
        } else if (held) {
            pushData(held, count);
            after = true;
        }
        break;
    }
    std::free(held);
    if (after)
        m_hooks.afterData();
}

void MovieIntake::deferFinish()
{
    m_finishDeferred = true;
    m_finishPending = false;
}

void MovieIntake::resumeFinish(bool success)
{
    m_finishDeferred = false;
    if (m_loadFinished)
        return;
    if (!success)
        finishLoad(false);
    else if (m_finishPending)
        finishLoad(true);
}

void MovieIntake::finishLoad(bool success)
{
    if (m_finishDeferred && success) {
        // A redirect is under security review: the finish waits for its answer.
        m_finishPending = true;
        return;
    }
    if (m_kind == ContentKind::StreamMp3) {
        static const uint8_t endTag[2] = {0, 0};
        pushData(endTag, 2);
    }
    endInflater();

    if (m_isDownload) {
        m_hooks.finishDownload(success);
        return;
    }
    if (m_isProgressiveVideo) {
        m_hooks.finishProgressiveVideo();
        return;
    }
    // Text is read zero-terminated; the buffer always keeps a spare byte for it.
    if (m_data && m_present >= 0 && m_present <= m_capacity)
        m_data[m_present] = 0;
    const uint8_t* bytes = m_data;
    size_t n = m_data ? static_cast<size_t>(m_present) : 0;
    if (m_isPolicyFile) {
        m_hooks.finishPolicyFile(success, bytes, n);
        freeData();
        return;
    }
    switch (m_hooks.loadTarget()) {
    case LoadTarget::None:
    case LoadTarget::NetStream:
        // Set before the hook: its scripts may remove the movie and this intake with it.
        if (success)
            m_loadFinished = true;
        m_hooks.finishMovie(success);
        return;
    case LoadTarget::ScriptObject:
        m_hooks.finishText(success && m_data != nullptr, bytes, n);
        break;
    case LoadTarget::Path:
        m_hooks.finishVariables(success, bytes, n);
        break;
    }
    freeData();
    m_length = 0;
    m_present = 0;
}

// ---- Lifetime ---------------------------------------------------------------------------------

void MovieIntake::endInflater()
{
    if (m_inflater) {
        inflateEnd(zs(m_inflater));
        std::free(m_inflater);
        m_inflater = nullptr;
    }
}

void MovieIntake::freeData()
{
    m_dataShare.reset();
    m_data = nullptr;
    m_capacity = 0;
}

void MovieIntake::adoptData(uint8_t* data)
{
    m_dataShare.reset();
    m_data = data;
    if (data)
        m_dataShare.reset(data, std::free);
}

void MovieIntake::freeBuffer()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferCount = 0;
    m_bufferCapacity = 0;
}

void MovieIntake::close()
{
    endInflater();
    freeData();
    freeBuffer();
    m_status = kIntakeOk;
    m_contentTooLarge = false;
    m_kind = ContentKind::Unknown;
    m_length = -1;
    m_present = 0;
    m_headerCount = 0;
    m_compressed = false;
    m_inflateEnded = false;
    m_headerParsed = false;
    m_securityResolved = false;
    m_refused = false;
    m_urlVariablesDone = false;
    m_scanBroken = false;
    m_attributes = 0;
    m_framesLoaded = -1;
    m_scanPosition = 0;
    m_mp3SniffFrom = 0;
    m_firstTag = 0;
    m_frameRect = Rect{0, 1440, 0, 1440};
    m_frameRate = 0;
    m_frameInterval = 1;
    m_frameCount = 0;
    m_version = 0;
    m_atLeastVersion7 = false;
    m_totalBytes = -1;
    m_bytesReceived = 0;
    m_loadFlags = 0;
    m_finishDeferred = false;
    m_finishPending = false;
    m_loadFinished = false;
}

} // namespace vx
