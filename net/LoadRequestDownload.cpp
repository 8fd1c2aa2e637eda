#include "net/LoadRequestDownload.h"

#include "runtime/File.h"

#include <cstdio>
#include <string>

namespace vx {

FileDownloadRequest::FileDownloadRequest(RequestRegistry& registry, CorePlayer* player,
                                         DownloadTransfer* transfer, std::string fileName)
    : PlatformStream(registry, player), m_fileName(std::move(fileName)), m_transfer(transfer)
{
}

FileDownloadRequest::~FileDownloadRequest()
{
    discardPart();
}

bool FileDownloadRequest::onOpened()
{
    if (m_transfer) m_transfer->onOpen();
    return true;
}

void FileDownloadRequest::onTotalBytes(int32_t length)
{
    if (m_expectedTotal == 0) m_expectedTotal = length;
}

void FileDownloadRequest::onData(const uint8_t* bytes, size_t count)
{
    if (m_finished || released()) return;
    m_received += count;
    // Only the announced length, whole, is a download: past it, or without one, the rest
    // of the answer can only end in an error, and an answer that never ends would run on.
    const bool whole = m_expectedTotal > 0 && m_received <= uint64_t(m_expectedTotal);
    if (!whole || (!m_part && !openPart()) || std::fwrite(bytes, 1, count, m_part) != count) {
        onFailed();
        return;
    }
    if (m_transfer) m_transfer->onProgress(m_received, m_expectedTotal);
}

void FileDownloadRequest::onComplete()
{
    if (released() || holdCompletionForFinalUrl()) return;
    finish();
}

void FileDownloadRequest::onFailed()
{
    discardPart();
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

bool FileDownloadRequest::openPart()
{
    std::string folder = m_fileName.substr(0, m_fileName.rfind('/') == std::string::npos ? 0 : m_fileName.rfind('/'));
    if (!folder.empty()) FileSystem::ensureDirectory(folder.c_str());
    // A new file of our own beside the destination ("x": never an existing file).
    for (uint32_t attempt = 0; attempt < 100 && !m_part; ++attempt) {
        m_partName = m_fileName + ".part" + std::to_string(id()) + "-" + std::to_string(attempt);
        m_part = std::fopen(m_partName.c_str(), "wbx");
    }
    // The blocks are large: each goes to the file as it comes, none waits in a buffer.
    if (m_part) std::setvbuf(m_part, nullptr, _IONBF, 0);
    return m_part != nullptr;
}

void FileDownloadRequest::discardPart()
{
    if (!m_part) return;
    std::fclose(m_part);
    m_part = nullptr;
    std::remove(m_partName.c_str());
}

bool FileDownloadRequest::putInPlace()
{
    // The server must have told the length, and the whole of it must be here.
    if (!m_part || m_expectedTotal <= 0 || uint64_t(m_expectedTotal) != m_received) return false;
    const bool closed = std::fclose(m_part) == 0;
    m_part = nullptr;
    if (closed && std::rename(m_partName.c_str(), m_fileName.c_str()) == 0) return true;
    std::remove(m_partName.c_str());
    return false;
}

void FileDownloadRequest::finish()
{
    m_finished = true;
    bool ok = putInPlace();
    discardPart();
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
