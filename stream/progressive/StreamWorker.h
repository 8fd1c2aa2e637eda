#pragma once

// The thread that reads a KVD file for a NetStream of a null connection.
//
// The worker parses the file from its byte source as it arrives, reads its tags as
// streaming messages into a ring of 32 slots (31 held at most), keeps an index of tag
// positions for seeking and raises status flags. The UI thread takes messages out of the
// ring and turns the flags into status events once a tick.
//
// Lifetime: the worker's thread is stopped and joined in the destructor, before the ring,
// the byte source and the index go; the thread touches nothing of the stream that owns it.

#include "runtime/File.h"
#include "stream/kvsp/KvspMessage.h"
#include "stream/progressive/ByteSource.h"
#include "stream/progressive/KvdReader.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::progressive {

class StreamWorker {
public:
    enum Flag : uint32_t {
        kNewRequest = 0x01,
        kStop = 0x02,
        kSeekPending = 0x04,
        kPlayStarted = 0x08,
        kEndOfFile = 0x10,
        kNotFound = 0x20,
        kSeekInvalid = 0x40,
        kSeekNotify = 0x80,
    };
    static constexpr int32_t kRingSlots = 32;
    static constexpr int32_t kSleepMs = 20;

    // version: the running movie's (seeking differs from version 8 on); player: the file
    // layer's reading of paths.
    StreamWorker(int32_t version, FileSystem::Player player);
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    // Whether the worker's thread runs; without one (the system gave none) nothing plays.
    bool hasThread() const { return m_thread.joinable(); }

    // Plays a local file (read in place), or, with an empty path, data handed in by
    // appendData; with useCache that data is kept in a temporary file of the player's cache
    // folder when one can be made, else in memory.
    void start(const std::string& localPath, bool useCache = false);
    // ---- The loader (UI thread). A positive total is the file's length.
    enum class Append {
        Kept,
        NoSource,  // neither a cache file nor memory could take the data
        Short,     // the block could not be kept whole
    };
    Append appendData(const uint8_t* data, uint32_t count, int64_t total);
    // The download ended; false when it brought nothing (the stream was not found).
    bool endData();
    // The file cannot be had (the play was refused): the stream learns it as a file that
    // is not there.
    void notFound();

    // ---- The UI thread's side
    kvsp::MessagePtr popMessage();
    void clearRing();
    bool ringEmpty();
    // Takes (and clears) the flags of `mask` that are set.
    uint32_t takeFlags(uint32_t mask);
    uint32_t flags();
    void seek(uint32_t targetMs);
    int64_t bytesLoaded();
    int64_t bytesTotal();
    // The timestamp a failed seek could have reached, in ms.
    uint32_t lastValidSeekTime();
    // Waits up to timeoutMs while the worker has work it can do now; true when it is idle.
    bool waitIdle(uint32_t timeoutMs);

private:
    struct IndexEntry {
        uint32_t position;
        uint32_t timestamp;
        bool keyFrame;
    };

    void run();
    // One pass; false when it did nothing (the thread then sleeps).
    bool pass(std::unique_lock<std::mutex>& lock);
    bool seekStep(std::unique_lock<std::mutex>& lock);
    bool scanStep(std::unique_lock<std::mutex>& lock);
    bool readStep(std::unique_lock<std::mutex>& lock);
    void noteTag(uint32_t position, const KvdTagInfo& info);
    void failSeek();
    void wake();  // under the lock
    // The home of downloaded data (under the lock): a cache file or memory; null when
    // neither opens.
    std::unique_ptr<ByteSource> openDataSource() const;
    bool ringFull() const { return (m_write + 1) % kRingSlots == m_read; }

    const int32_t m_version;
    const FileSystem::Player m_player;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idleChanged;
    // ---- Guarded by m_lock
    std::array<kvsp::MessagePtr, kRingSlots> m_ring;
    int32_t m_write = 0, m_read = 0;
    uint32_t m_flags = 0;
    uint32_t m_generation = 0;  // moves on when the ring is emptied under the thread
    std::string m_path;
    bool m_useCache = false;
    std::unique_ptr<ByteSource> m_source;
    uint32_t m_seekTarget = 0;
    int64_t m_total = -1;
    int64_t m_loaded = 0;
    bool m_complete = false;
    bool m_idle = false;
    uint32_t m_lastValidSeek = 0;
    // ---- The thread's own
    bool m_failed = false;        // nothing more can be read until a new request
    bool m_headerParsed = false;
    bool m_atEnd = false;         // the end was reported; again only after a seek
    uint32_t m_cursor = 0;
    std::vector<IndexEntry> m_index;
    uint32_t m_nextTag = 0;
    bool m_hasVideo = false;
    std::thread m_thread;
};

}  // namespace vx::progressive
