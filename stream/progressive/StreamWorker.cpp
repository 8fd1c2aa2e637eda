/*
 * Turns a KVD file, local or still downloading, into messages on a thread of its own. The player's
 * side sets a request with start, feeds a download through appendData and endData, and collects
 * messages with popMessage and events with takeFlags. The worker repeats pass, which opens a local
 * file, parses the header, and then works on a pending seek or reads one tag into the ring. m_lock
 * guards the shared state and is released while the worker reads tags; a changed m_generation
 * tells it that the ring was emptied meanwhile. m_index records the tags passed, so a seek can
 * jump within them.
 */
#include "stream/progressive/StreamWorker.h"

#include "platform/ThreadStart.h"

#include <chrono>

namespace vx::progressive {

StreamWorker::StreamWorker(int32_t version, FileSystem::Player player) : m_version(version), m_player(player)
{
    // Started in the body, when the members that run uses have been initialised.
    platform::startThread(m_thread, [this] { run(); });
}

StreamWorker::~StreamWorker()
{
    {
        // Setting kStop under the lock keeps it from falling between the worker's test of the flag
        // and its sleep, where the notification would be missed.
        std::lock_guard<std::mutex> hold(m_lock);
        m_flags |= kStop;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    // The ring and the source go with their members, after the thread.
}

// The caller holds m_lock. Clearing m_idle is what ends the wait in run; the notification alone
// would not satisfy its condition.
void StreamWorker::wake()
{
    m_idle = false;
    m_wake.notify_all();
}

void StreamWorker::start(const std::string& localPath, bool useCache)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& slot : m_ring)
        slot.reset();
    m_write = m_read = 0;
    // Makes a tag that the worker is reading right now count as outdated, so readStep does not put
    // it into the emptied ring.
    ++m_generation;
    m_path = localPath;
    m_useCache = useCache;
    m_total = -1;
    m_loaded = 0;
    m_complete = false;
    // Drops the events of the previous stream but keeps a stop that was already asked for.
    m_flags = (m_flags & kStop) | kNewRequest;
    wake();
}

// Tries a temporary cache file when the request allows it, and falls back to memory when no name
// or no file can be had. Null only when the memory source does not open either.
std::unique_ptr<ByteSource> StreamWorker::openDataSource() const
{
    if (m_useCache) {
        if (std::optional<String8> name = FileSystem::cacheFileName(m_player)) {
            // The file is private to the user and leaves the folder as soon as it is open,
            // so nothing stays behind even when the player is killed.
            auto file = std::make_unique<FileSource>(name->text(), true, m_player);
            if (file->open())
                return file;
            FileSystem::deleteFile(name->text(), m_player);
        }
    }
    auto memory = std::make_unique<MemorySource>(m_player);
    if (memory->open())
        return memory;
    return nullptr;
}

StreamWorker::Append StreamWorker::appendData(const uint8_t* data, uint32_t count, int64_t total)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (total > 0)
        m_total = total;
    // The source of a download is made by its first append, so endData can tell by a null source
    // that nothing came.
    if (!m_source) {
        m_source = openDataSource();
        if (!m_source)
            return Append::NoSource;
    }
    ByteSource* source = m_source.get();
    // The write holds only the source's lock, so a slow disk does not block callers that just need
    // the shared state.
    lock.unlock();
    int32_t written = 0;
    uint32_t length = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(source->lock());
        // The worker's reads move the same position, so each append has to find the end again.
        source->seek(0, ByteSource::kFromEnd);
        written = count ? source->write(data, count) : 0;
        length = source->length();
    }
    lock.lock();
    m_loaded = length;
    wake();
    return written == int32_t(count) ? Append::Kept : Append::Short;
}

bool StreamWorker::endData()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_source)
        return false;
    m_complete = true;
    // The real length replaces the announced total, which may have been missing or wrong; readStep
    // compares its cursor with it.
    m_total = m_source->length();
    wake();
    return true;
}

void StreamWorker::notFound()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_flags |= kNotFound;
}

kvsp::MessagePtr StreamWorker::popMessage()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Equal indexes mean an empty ring.
    if (m_read == m_write)
        return nullptr;
    kvsp::MessagePtr message = std::move(m_ring[size_t(m_read)]);
    m_read = (m_read + 1) % kRingSlots;
    // The freed slot may be the one a full ring was waiting for.
    wake();
    return message;
}

bool StreamWorker::ringEmpty()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_read == m_write;
}

// Unlike seek, this leaves the cursor alone: reading goes on behind the dropped messages, and a
// tag being read at this moment is read again.
void StreamWorker::clearRing()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& slot : m_ring)
        slot.reset();
    m_write = m_read = 0;
    ++m_generation;
    wake();
}

uint32_t StreamWorker::takeFlags(uint32_t mask)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Read and cleared under one lock, so an event raised in between is not lost; flags outside
    // the mask stay.
    const uint32_t taken = m_flags & mask;
    m_flags &= ~mask;
    return taken;
}

uint32_t StreamWorker::flags()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_flags;
}

void StreamWorker::seek(uint32_t targetMs)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& slot : m_ring)
        slot.reset();
    m_write = m_read = 0;
    ++m_generation;
    m_seekTarget = targetMs;
    // The outcome of an earlier seek or end of file no longer applies; the worker does the seek
    // itself in seekStep.
    m_flags = (m_flags & ~(kEndOfFile | kSeekInvalid)) | kSeekPending;
    wake();
}

int64_t StreamWorker::bytesLoaded()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_loaded;
}

int64_t StreamWorker::bytesTotal()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_total;
}

uint32_t StreamWorker::lastValidSeekTime()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastValidSeek;
}

// True once the worker has run out of work, false when the time passes first.
bool StreamWorker::waitIdle(uint32_t timeoutMs)
{
    if (!hasThread())
        return true;  // nothing works on the stream
    std::unique_lock<std::mutex> lock(m_lock);
    return m_idleChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_idle; });
}

void StreamWorker::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!(m_flags & kStop)) {
        if (pass(lock))
            continue;
        m_idle = true;
        m_idleChanged.notify_all();
        // The timeout matters: a wake that came while pass had released the lock is overwritten by
        // the m_idle set above, and the next look finds its data anyway.
        m_wake.wait_for(lock, std::chrono::milliseconds(kSleepMs), [this] { return (m_flags & kStop) || !m_idle; });
    }
    // Releases a waitIdle caller when the thread ends.
    m_idle = true;
    m_idleChanged.notify_all();
}

// Does one small piece of work, entered and left with the lock held. True asks for another pass at
// once; false means nothing can be done until a wake or the timeout.
bool StreamWorker::pass(std::unique_lock<std::mutex>& lock)
{
    if (m_flags & kNewRequest) {
        m_flags &= ~kNewRequest;
        m_index.clear();
        m_nextTag = 0;
        m_hasVideo = false;
        m_headerParsed = false;
        m_atEnd = false;
        m_failed = false;
        if (!m_path.empty()) {
            auto file = std::make_unique<FileSource>(m_path, false, m_player);
            if (file->open()) {
                m_total = m_loaded = file->length();
                // A local file is all there from the start, so a short read in it is final.
                m_complete = true;
                m_source = std::move(file);
            } else {
                m_flags |= kNotFound;
                m_failed = true;
            }
        }
        return true;
    }
    if (m_failed || !m_source)
        return false;
    if (!m_headerParsed) {
        ByteSource& source = *m_source;
        // Taken before the read. If it were taken after, data that arrived and ended in between
        // would make an outdated short read look final.
        const bool complete = m_complete;
        lock.unlock();
        uint32_t cursor = 0;
        const KvdStatus status = readKvdHeader(source, cursor);
        lock.lock();
        if (status == KvdStatus::Ok) {
            m_headerParsed = true;
            m_cursor = cursor;
            m_flags |= kPlayStarted;
            return true;
        }
        // Not a KVD file, or one that ends inside its header: it stays silent.
        if (status == KvdStatus::Damaged || complete)
            m_failed = true;
        return false;
    }
    // Comes before the test for a full ring, because a seek needs no free slot.
    if (m_flags & kSeekPending)
        return seekStep(lock);
    if (ringFull())
        return false;
    return readStep(lock);
}

// m_nextTag is the index number of the tag at m_cursor. After a jump back, tags already recorded
// only advance it: with 100 entries and a jump to 40, tags 40 to 99 add nothing and tag 100 is
// appended.
void StreamWorker::noteTag(uint32_t position, const KvdTagInfo& info)
{
    if (info.type == kvsp::kVideo)
        m_hasVideo = true;
    if (m_nextTag >= m_index.size())
        m_index.push_back(IndexEntry{position, info.timestamp, info.keyFrame()});
    ++m_nextTag;
}

bool StreamWorker::seekStep(std::unique_lock<std::mutex>& lock)
{
    for (auto& slot : m_ring)
        slot.reset();
    m_write = m_read = 0;
    const uint32_t target = m_seekTarget;
    // The target lies beyond what is indexed. One tag is scanned per pass, so a stop or a newer
    // seek is noticed between tags.
    if (m_index.empty() || m_index.back().timestamp < target)
        return scanStep(lock);
    // The last entry at or before the target (the first when the target is not after it).
    size_t low = 0, high = m_index.size();
    // With times 0, 40, 80, 120 and target 100, the middle is 2 (80, low moves up), then 3 (120,
    // high moves down), which leaves entry 2.
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (m_index[middle].timestamp <= target)
            low = middle;
        else
            high = middle;
    }
    size_t at = low;
    // Backs up to the first tag of that time, so the tags sharing it are not skipped.
    if (m_version >= 8)
        while (at > 0 && m_index[at - 1].timestamp == m_index[at].timestamp)
            --at;
    // Video can only start at a key frame. The search goes forward, so play may begin after the
    // target; if the index holds none from here on, the scan looks for more.
    if (m_hasVideo && !m_index[at].keyFrame) {
        while (at < m_index.size() && !m_index[at].keyFrame)
            ++at;
        if (at == m_index.size())
            return scanStep(lock);
    }
    // Cursor and m_nextTag must change together, or noteTag would record positions under the wrong
    // entries.
    m_cursor = m_index[at].position;
    m_nextTag = uint32_t(at);
    m_atEnd = false;
    m_flags &= ~kSeekPending;
    if (m_version >= 8)
        m_flags |= kSeekNotify;
    return true;
}

// Ends a seek that found no place and notes the time that can be reached: the last key frame with
// video, the last tag without. It is the first tag's time when video has no key frame yet, and 0
// for an empty index.
void StreamWorker::failSeek()
{
    uint32_t valid = 0;
    if (!m_index.empty()) {
        valid = m_hasVideo ? m_index.front().timestamp : m_index.back().timestamp;
        if (m_hasVideo)
            for (const IndexEntry& e : m_index)
                if (e.keyFrame)
                    valid = e.timestamp;
    }
    m_lastValidSeek = valid;
    m_flags = (m_flags & ~kSeekPending) | kSeekInvalid;
    // The seek emptied what was read: reading goes on from where the scan stopped, and a
    // file read to its end says so again (else the stream would neither play nor stop).
    m_atEnd = false;
}

bool StreamWorker::scanStep(std::unique_lock<std::mutex>& lock)
{
    // The scan goes on from the end of the index.
    if (!m_index.empty() && m_nextTag < m_index.size()) {
        // Goes back to the last recorded tag, not past it, because only its start is stored. With
        // 50 entries this pass steps over entry 49 again and the next one adds entry 50.
        const IndexEntry& last = m_index.back();
        m_cursor = last.position;
        m_nextTag = uint32_t(m_index.size() - 1);
    }
    ByteSource& source = *m_source;
    const bool complete = m_complete;
    const uint32_t generation = m_generation;
    uint32_t cursor = m_cursor;
    lock.unlock();
    KvdTagInfo info;
    const uint32_t start = cursor;
    const KvdStatus status = skipKvdTag(source, cursor, info);
    lock.lock();
    (void)generation;
    if (status == KvdStatus::Ok) {
        m_cursor = cursor;
        noteTag(start, info);
        if (m_version >= 8)
            m_flags |= kSeekNotify;
        // The seek is still pending, so the next pass tries seekStep again with the longer index.
        return true;
    }
    if (m_version >= 8) {
        failSeek();
        return true;
    }
    // Older movies wait for the data to come; when no more comes, the seek ends at the last
    // key frame read.
    if (!complete)
        return false;
    // With a target of 90000 and the last key frame at 60000, the seek is renewed for 60000 and no
    // longer counts as invalid.
    failSeek();
    m_flags &= ~kSeekInvalid;
    m_seekTarget = m_lastValidSeek;
    m_flags |= kSeekPending;
    // For such an index seekStep would only scan and fail again, so the seek is dropped.
    if (m_index.empty() || m_index.back().timestamp < m_seekTarget) {
        m_flags &= ~kSeekPending;
        return false;
    }
    return true;
}

bool StreamWorker::readStep(std::unique_lock<std::mutex>& lock)
{
    // Keeps the end from being reported again until a seek or a new request clears it.
    if (m_atEnd)
        return false;
    ByteSource& source = *m_source;
    const bool complete = m_complete;
    const int64_t total = m_total;
    const uint32_t generation = m_generation;
    uint32_t cursor = m_cursor;
    lock.unlock();
    kvsp::MessagePtr message = kvsp::KvspMessage::allocate();
    KvdTagInfo info;
    KvdStatus status = KvdStatus::Short;
    if (message)
        status = readKvdTag(source, cursor, *message, info);
    lock.lock();
    if (generation != m_generation || (m_flags & (kSeekPending | kStop)))
        return true;  // a seek or a new play emptied the ring meanwhile: read again
    const uint32_t start = m_cursor;
    // A cursor that moved without Ok marks a tag that was stepped over.
    bool moved = cursor != start;
    if (status == KvdStatus::Ok) {
        noteTag(start, info);
        m_cursor = cursor;
        // The slot is free: pass found room in the ring, and only this thread adds to it.
        m_ring[size_t(m_write)] = std::move(message);
        m_write = (m_write + 1) % kRingSlots;
    } else if (moved) {
        // A tag too large to hold is dropped.
        noteTag(start, info);
        m_cursor = cursor;
    }
    // The file ends at its length; a file that is all there but cut short or damaged ends
    // where the last whole tag ends.
    const bool atTotal = total >= 0 && int64_t(m_cursor) >= total;
    if (atTotal || (status != KvdStatus::Ok && !moved && complete)) {
        m_atEnd = true;
        m_flags |= kEndOfFile;
        return true;
    }
    // False when the tag has not fully arrived: the cursor stayed, so a later pass reads the same
    // tag again.
    return status == KvdStatus::Ok || moved;
}

}  // namespace vx::progressive
