/*
 * Stores the bytes of a video either in a growing buffer or in a file, behind one seek, read and
 * write interface. A MemorySource works on its buffer until a write would pass m_limit; moveToFile
 * then hands the data and the position to an owned FileSource, and from there on each call is
 * forwarded to it. Reads and writes share one position, so a caller that does both must seek first
 * and hold the lock over the pair. Only open and close take the lock themselves.
 */
#include "stream/progressive/ByteSource.h"

#include <cstring>
#include <new>

namespace vx::progressive {

// ---- MemorySource ------------------------------------------------------------------------

MemorySource::~MemorySource() { close(); }

bool MemorySource::open()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // After a move to a file the buffer is null though the source is still open, so both have to
    // be checked.
    if (m_buffer || m_file)
        return false;
    m_buffer.reset(new (std::nothrow) uint8_t[kInitialCapacity]);
    if (!m_buffer)
        return false;
    m_capacity = kInitialCapacity;
    m_length = 0;
    m_position = 0;
    m_open = true;
    return true;
}

void MemorySource::close()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // Destroying the FileSource closes it, which also deletes the cache file.
    m_file.reset();
    m_buffer.reset();
    m_capacity = m_length = m_position = 0;
    m_open = false;
}

uint32_t MemorySource::position() const { return m_file ? m_file->position() : m_position; }

uint32_t MemorySource::length() const { return m_file ? m_file->length() : m_length; }

// Copies the data to an owned file and puts the file's position where the buffer's was, so the
// write that caused the move can simply be repeated on the file. The members change only after
// both steps succeed: on failure the buffer, its length and the position are as before.
bool MemorySource::moveToFile()
{
    std::optional<String8> name = FileSystem::cacheFileName(m_player);
    if (!name)
        return false;
    auto file = std::make_unique<FileSource>(name->text(), true, m_player);
    if (!file->open()) {
        FileSystem::deleteFile(name->text(), m_player);
        return false;
    }
    // The file deletes itself when it closes, also when this move fails.
    if (file->write(m_buffer.get(), m_length) != int32_t(m_length) ||
        file->seek(int32_t(m_position), kFromStart) != int64_t(m_position))
        return false;
    m_file = std::move(file);
    m_buffer.reset();
    m_capacity = 0;
    return true;
}

int64_t MemorySource::seek(int32_t offset, int32_t origin)
{
    if (m_file)
        return m_file->seek(offset, origin);
    if (!m_buffer)
        return -1;
    // Unsigned arithmetic lets a negative offset wrap: from position 4, an offset of -10 gives
    // 0xFFFFFFFA, which the clamp below turns into the end of the data, not the start.
    uint32_t position = m_position;
    if (origin == kFromCurrent)
        position = m_position + uint32_t(offset);
    else if (origin == kFromStart)
        position = uint32_t(offset);
    else if (origin == kFromEnd)
        position = m_length + uint32_t(offset);
    // Kept inside the data (a wrapped negative position is past the end too).
    m_position = position > m_length ? m_length : position;
    return m_position;
}

int32_t MemorySource::read(void* buffer, uint32_t count)
{
    if (m_file)
        return m_file->read(buffer, count);
    if (!m_buffer)
        return -1;
    // Cannot wrap, because seek and write both keep m_position at or below m_length.
    const uint32_t available = m_length - m_position;
    const uint32_t n = count < available ? count : available;
    if (n > 0x7FFFFFFFu)
        return -1;
    std::memcpy(buffer, m_buffer.get() + m_position, n);
    m_position += n;
    return int32_t(n);
}

int32_t MemorySource::write(const void* buffer, uint32_t count)
{
    if (m_file)
        return m_file->write(buffer, count);
    // The last test keeps m_position + count within 32 bits; a wrapped end would look small and
    // pass the limit check.
    if (!m_buffer || count > 0x7FFFFFFFu || count > 0xFFFFFFFFu - m_position)
        return -1;
    const uint32_t end = m_position + count;
    if (end > m_limit)
        return moveToFile() ? m_file->write(buffer, count) : -1;
    if (end > m_capacity) {
        // Doubled in 64 bits so that it cannot overflow. With 8192 bytes held and an end of 28000
        // it goes 8192, 16384, 32768. Cutting it to m_limit still leaves room, since end is not
        // above the limit here.
        uint64_t capacity = m_capacity;
        while (capacity < end)
            capacity *= 2;
        if (capacity > m_limit)
            capacity = m_limit;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size_t(capacity)]);
        if (!grown)
            return -1;
        // The old buffer is replaced only once the larger one holds its data, so a failed
        // allocation loses nothing.
        std::memcpy(grown.get(), m_buffer.get(), m_length);
        m_buffer = std::move(grown);
        m_capacity = uint32_t(capacity);
    }
    std::memcpy(m_buffer.get() + m_position, buffer, count);
    m_position = end;
    // A write inside the data overwrites it and leaves the length alone.
    if (end > m_length)
        m_length = end;
    return int32_t(count);
}

// ---- FileSource --------------------------------------------------------------------------

bool FileSource::open()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    if (m_open)
        return false;
    const int32_t mode = m_owned ? FileSystem::kOpenReadWriteTemporary : FileSystem::kOpenRead;
    if (!FileSystem::open(m_handle, m_path.c_str(), mode, m_player))
        return false;
    m_open = true;
    return true;
}

void FileSource::close()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (!m_open)
        return;
    FileSystem::close(m_handle);
    m_handle = nullptr;
    if (m_owned)
        FileSystem::deleteFile(m_path.c_str(), m_player);
    m_open = false;
}

int64_t FileSource::seek(int32_t offset, int32_t origin)
{
    if (!m_open)
        return -1;
    const uint32_t position = FileSystem::seek(m_handle, offset, origin);
    // A failed seek reports where the file still stands, so a caller detects it by comparing the
    // result with the position it asked for.
    return position == 0xFFFFFFFFu ? int64_t(FileSystem::tell(m_handle)) : int64_t(position);
}

int32_t FileSource::read(void* buffer, uint32_t count)
{
    if (!m_open)
        return -1;
    // Capped so that the count fits the signed result; a larger request just reads less.
    return int32_t(FileSystem::read(m_handle, buffer, count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count));
}

int32_t FileSource::write(const void* buffer, uint32_t count)
{
    if (!m_open || !m_owned || count > 0x7FFFFFFFu)
        return -1;
    return int32_t(FileSystem::write(m_handle, buffer, count));
}

uint32_t FileSource::position() const { return m_open ? FileSystem::tell(m_handle) : 0; }

uint32_t FileSource::length() const { return m_open ? FileSystem::sizeOfHandle(m_handle) : 0; }

}  // namespace vx::progressive
