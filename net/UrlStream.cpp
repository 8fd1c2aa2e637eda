#include "net/UrlStream.h"

#include "platform/Files.h"
#include "runtime/File.h"

#include <algorithm>
#include <memory>

namespace vx {

bool PlatformStream::open()
{
    if (m_url.text().length() == 0 || m_headersRefused) return false;
    switch (loadTargetOf(m_url)) {
    case UrlTarget::Network:
        return startNetworkTransfer();
    case UrlTarget::LocalFile:
        return openLocalFile();
    case UrlTarget::Nowhere:
        break;
    }
    // A relative path, an unknown scheme, a network URL without a host: it fails as a
    // file that cannot be read does.
    onFailed();
    return false;
}

bool PlatformStream::openLocalFile()
{
    std::string text = m_url.text().text();
    std::string fileUrl = text.find(':') != std::string::npos ? text : "file://" + text;
    if (!onRedirect(fileUrl.c_str())) return false;  // refused: no failure callback

    const std::string path = localFilePathOf(m_url);
    if (path.empty()) return false;
    // Only files are read: a pipe would hold the player until something writes to it, and a
    // device may never end.
    platform::FileStatus status;
    if (platform::pathStatus(path.c_str(), status) && !status.isRegular) {
        onFailed();
        return false;
    }
    FileSystem::Handle file = nullptr;
    bool ok = false;
    if (FileSystem::open(file, path.c_str(), FileSystem::kOpenRead, scriptVersion()) && onOpened()) {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBlockSize]);
        if (buffer) {
            uint32_t size = FileSystem::sizeOfHandle(file);
            onTotalBytes(int32_t(size));
            uint64_t total = 0;
            while (true) {
                uint32_t n = FileSystem::read(file, buffer.get(), kBlockSize);
                // The last, empty read is delivered too: the core sees the end of the data.
                onData(buffer.get(), n);
                total += n;
                if (n == 0) break;
                if (released()) break;
            }
            // A read that fails looks like the end of the file: a file cut short of the
            // size it had when opened is a failed load, never a complete one.
            ok = !released() && total >= size;
        }
    }
    if (file) FileSystem::close(file);
    if (ok) {
        onComplete();
        return true;
    }
    onFailed();
    return false;
}

WindowMessage makeLoaderMessage(uint32_t requestId, LoaderEvent event, uint32_t value,
                                std::vector<uint8_t> data, std::string text)
{
    auto payload = std::make_unique<LoaderMessage>();
    payload->requestId = requestId;
    payload->value = value;
    payload->data = std::move(data);
    payload->text = std::move(text);
    return WindowMessage(uint32_t(event), 0, 0, std::move(payload));
}

bool deliverLoaderMessage(RequestRegistry& registry, WindowMessage& message)
{
    if (message.message < wm::LoaderFirst || message.message > wm::LoaderLast) return false;
    const LoaderMessage* record = message.payloadAs<LoaderMessage>();
    if (!record) return true;
    AsyncRequest* request = registry.findById(record->requestId);
    LoadRequest* stream = request ? request->stream() : nullptr;
    if (!stream) return true;  // late: the record goes with the message
    switch (LoaderEvent(message.message)) {
    case LoaderEvent::Data: {
        size_t count = std::min<size_t>(record->value, record->data.size());
        stream->onData(record->data.data(), count);
        break;
    }
    case LoaderEvent::Failed:
        stream->onFailed();
        stream->setReleased();
        break;
    case LoaderEvent::Opened:
        (void)stream->onOpened();
        break;
    case LoaderEvent::Complete:
        stream->onComplete();
        if (!stream->completionHeld())
            stream->setReleased();
        break;
    case LoaderEvent::TotalBytes:
        stream->onTotalBytes(int32_t(record->value));
        break;
    case LoaderEvent::HttpStatus:
        stream->setHttpStatus(int32_t(record->value));
        break;
    case LoaderEvent::Redirect:
        (void)stream->onRedirect(record->text.c_str());
        break;
    }
    return true;
}

}  // namespace vx
