#pragma once

// Random-access stores of bytes that a progressive video is read from while it arrives.
//
// A MemorySource is a growable buffer that a download is appended to; a FileSource is an
// open file: a local file played in place (read-only) or a temporary cache file that
// receives a download and is deleted when the source closes. A memory source holds at most
// its limit in memory: a download that outgrows it moves, whole, into a temporary cache file
// and goes on there, so a long video keeps playing and seeking without the player's memory
// growing with it.
//
// The loader appends on the UI thread while the playback worker reads on its own thread.
// Callers that need several steps to stay together (seek then read, seek then write) hold
// the source's lock around them; open and close of a file source take it themselves.

#include "runtime/File.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vx::progressive {

class ByteSource {
public:
    // Origins of seek.
    static constexpr int32_t kFromCurrent = 0;
    static constexpr int32_t kFromStart = 1;
    static constexpr int32_t kFromEnd = 2;

    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    virtual bool open() = 0;
    virtual void close() = 0;
    // The new position, or -1 when the source is not open.
    virtual int64_t seek(int32_t offset, int32_t origin) = 0;
    // Bytes read (0 at the end), or -1 when the source is not open.
    virtual int32_t read(void* buffer, uint32_t count) = 0;
    // Bytes written, or -1 when the source cannot take them (not open, read-only, no memory).
    virtual int32_t write(const void* buffer, uint32_t count) = 0;
    virtual uint32_t position() const = 0;
    virtual uint32_t length() const = 0;

    bool isOpen() const { return m_open; }
    std::recursive_mutex& lock() { return m_lock; }

protected:
    ByteSource() = default;
    bool m_open = false;

private:
    std::recursive_mutex m_lock;
};

class FileSource;

class MemorySource final : public ByteSource {
public:
    static constexpr uint32_t kInitialCapacity = 8192;
    static constexpr uint32_t kMemoryLimit = 32 * 1024 * 1024;

    // player: the file layer's reading of paths for the cache file; limit: the most bytes
    // held in memory.
    explicit MemorySource(FileSystem::Player player = std::nullopt, uint32_t limit = kMemoryLimit)
        : m_player(player), m_limit(limit < kInitialCapacity ? kInitialCapacity : limit)
    {
    }
    ~MemorySource() override;

    bool open() override;
    void close() override;
    int64_t seek(int32_t offset, int32_t origin) override;
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    uint32_t position() const override;
    uint32_t length() const override;
    // The bytes held in memory (0 once the data moved to a cache file).
    uint32_t capacity() const { return m_capacity; }

private:
    // Moves the data into a new temporary cache file; false when none can be had.
    bool moveToFile();

    FileSystem::Player m_player;
    uint32_t m_limit;
    std::unique_ptr<FileSource> m_file;  // where the data went past the limit, or null
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
};

class FileSource final : public ByteSource {
public:
    // A local file read in place (owned false), or a temporary file this source owns: it is
    // opened for reading and writing and deleted when the source closes.
    FileSource(std::string path, bool owned, FileSystem::Player player = std::nullopt)
        : m_path(std::move(path)), m_owned(owned), m_player(player)
    {
    }
    ~FileSource() override { close(); }

    bool open() override;
    void close() override;
    int64_t seek(int32_t offset, int32_t origin) override;
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    uint32_t position() const override;
    uint32_t length() const override;

private:
    std::string m_path;
    bool m_owned;
    FileSystem::Player m_player;
    FileSystem::Handle m_handle = nullptr;
};

}  // namespace vx::progressive
