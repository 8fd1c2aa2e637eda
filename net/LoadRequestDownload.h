#pragma once

// A file download into the destination the user chose. The bytes are written as they
// arrive to a new file of our own beside the destination (never held in memory: a download
// may be far larger than the memory the player has), which is renamed over the destination
// once every announced byte is there. The destination is replaced only by a complete
// download; a failed or cancelled one removes only that file of ours. A download that can
// no longer end whole (no length announced, or more bytes than announced) fails at once
// instead of running on.

#include "net/UrlStream.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vx {

// The record that owns a download and is told about it (the script's file reference).
class DownloadTransfer {
public:
    virtual ~DownloadTransfer() = default;
    virtual void onOpen() = 0;
    // Bytes so far and the expected total (0 unknown, -1 none given).
    virtual void onProgress(uint64_t loaded, int64_t total) = 0;
    virtual void onComplete() = 0;
    virtual void onIOError() = 0;
    // The final URL after redirects lies where the requester may not take data from.
    virtual void onSecurityError() {}
    // The transfer record's own done flag: a finished transfer hears no more errors.
    virtual bool done() const { return false; }
};

class FileDownloadRequest : public PlatformStream {
public:
    FileDownloadRequest(RequestRegistry& registry, CorePlayer* player, DownloadTransfer* transfer,
                        std::string fileName);
    ~FileDownloadRequest() override;

    bool onOpened() override;
    void onTotalBytes(int32_t length) override;
    void onData(const uint8_t* bytes, size_t count) override;
    void onComplete() override;
    void onFailed() override;
    bool onRedirect(const char* finalUrl) override;
    void forgetTransfer() { m_transfer = nullptr; }

    bool finished() const { return m_finished; }
    int64_t expectedTotal() const { return m_expectedTotal; }

protected:
    // The decision on a redirect's final URL (asked when setRecheckFor named the file
    // reference's context): a refusal is a security error, an allowance ends the wait.
    void finalUrlAnswered(bool allowed, bool completionWasHeld) override;

private:
    void finish();
    bool putInPlace();
    bool openPart();
    void discardPart();

    std::FILE* m_part = nullptr;  // our file beside the destination, while bytes arrive
    std::string m_partName;
    uint64_t m_received = 0;
    int64_t m_expectedTotal = 0;
    bool m_finished = false;
    std::string m_fileName;
    DownloadTransfer* m_transfer;
};

}  // namespace vx
