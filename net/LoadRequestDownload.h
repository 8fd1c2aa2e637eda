#pragma once

// A file download: the whole answer is collected in memory and written to the destination
// the user chose once the transfer is complete. The destination is replaced only by a
// complete download: the bytes go to a new file of our own beside it, which is renamed
// over the destination at the end; a failed download removes only that file of ours.

#include "net/UrlStream.h"

#include <cstdint>
#include <string>
#include <vector>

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
    // A server's announced length reserves memory up to this much at once; a longer
    // download still grows as its bytes arrive.
    static constexpr int64_t kReserveLimit = 16 * 1024 * 1024;

    FileDownloadRequest(RequestRegistry& registry, CorePlayer* player, DownloadTransfer* transfer,
                        std::string fileName);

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
    bool writeDestination();

    std::vector<uint8_t> m_buffer;
    int64_t m_expectedTotal = 0;
    bool m_outOfMemory = false;
    bool m_finished = false;
    std::string m_fileName;
    DownloadTransfer* m_transfer;
};

}  // namespace vx
