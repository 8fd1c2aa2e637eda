#include "net/LoadRequestDownload.h"

#include "runtime/File.h"

#include <cstdio>
#include <new>

namespace vx {

FileDownloadRequest::FileDownloadRequest(RequestRegistry& registry, CorePlayer* player,
                                         DownloadTransfer* transfer, std::string fileName)
    : PlatformStream(registry, player), m_fileName(std::move(fileName)), m_transfer(transfer)
{
}

bool FileDownloadRequest::onOpened()
{
    if (m_transfer) m_transfer->onOpen();
    return true;
}

void FileDownloadRequest::onTotalBytes(int32_t length)
{
    if (m_expectedTotal == 0) m_expectedTotal = length;
    if (length > 0) {
        try {
            m_buffer.reserve(size_t(std::min<int64_t>(length, kReserveLimit)));
        } catch (const std::bad_alloc&) {
            // Not fatal: the buffer grows as the bytes arrive.
        }
    }
}

void FileDownloadRequest::onData(const uint8_t* bytes, size_t count)
{
    if (m_outOfMemory) return;
    try {
        m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        // The download cannot be kept whole: it fails at its end.
        m_outOfMemory = true;
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        return;
    }
    if (m_transfer) m_transfer->onProgress(m_buffer.size(), m_expectedTotal);
}

void FileDownloadRequest::onComplete()
{
    if (released() || holdCompletionForFinalUrl()) return;
    finish();
}

void FileDownloadRequest::onFailed()
{
    if (m_transfer && !m_finished && !m_transfer->done()) m_transfer->onIOError();
    m_finished = true;
    setReleased();
}

bool FileDownloadRequest::onRedirect(const char* reported)
{
    // A download redirected elsewhere takes its data from the final URL: it needs the
    // same cross-domain decision as any other redirected load, and completes only then.
    return redirectAndRecheck(reported);
}

void FileDownloadRequest::finalUrlAnswered(bool allowed, bool completionWasHeld)
{
    if (allowed) {
        if (completionWasHeld) finish();
        return;
    }
    if (m_transfer && !m_transfer->done()) m_transfer->onSecurityError();
    forgetTransfer();
    onFailed();
}

bool FileDownloadRequest::writeDestination()
{
    if (m_outOfMemory || m_buffer.empty()) return false;
    // The server must have told the length, and the whole of it must be here.
    if (m_expectedTotal <= 0 || uint64_t(m_expectedTotal) != m_buffer.size()) return false;

    std::string folder = m_fileName.substr(0, m_fileName.rfind('/') == std::string::npos ? 0 : m_fileName.rfind('/'));
    if (!folder.empty()) FileSystem::ensureDirectory(folder.c_str());

    // A new file of our own beside the destination ("x": never an existing file).
    std::string temporary;
    std::FILE* file = nullptr;
    for (uint32_t attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = m_fileName + ".part" + std::to_string(id()) + "-" + std::to_string(attempt);
        file = std::fopen(temporary.c_str(), "wbx");
    }
    if (!file) return false;
    bool ok = std::fwrite(m_buffer.data(), 1, m_buffer.size(), file) == m_buffer.size();
    ok = (std::fclose(file) == 0) && ok;
    if (ok) ok = std::rename(temporary.c_str(), m_fileName.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

void FileDownloadRequest::finish()
{
    m_finished = true;
    bool ok = writeDestination();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    if (m_transfer) {
        if (ok) {
            m_transfer->onProgress(uint64_t(m_expectedTotal), m_expectedTotal);
            m_transfer->onComplete();
        } else {
            m_transfer->onIOError();
        }
    }
    setReleased();
}

}  // namespace vx
