#pragma once

// The transfer behind a load request. A local file is read on the UI thread, inside open,
// in blocks of 64 KB. Network URLs are fetched by a worker thread that reports through
// LoaderMessage records naming the request by id (LoaderMessage.h); that road is started by
// startNetworkTransfer.

#include "net/LoadRequest.h"

namespace vx {

class PlatformStream : public LoadRequest {
public:
    static constexpr uint32_t kBlockSize = 65536;

    using LoadRequest::LoadRequest;

    bool open() override;

protected:
    bool openLocalFile();
    // Network transfer on a worker thread. Not available in this build: the request fails
    // to start (the caller marks it released).
    virtual bool startNetworkTransfer() { return false; }
};

}  // namespace vx
