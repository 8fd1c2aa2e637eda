#pragma once

// The transfer behind a load request. A local file is read on the UI thread, inside open,
// in blocks of 64 KB. Network URLs are fetched by a worker thread that never touches player
// state: it posts LoaderMessage records to the UI queue, naming its request by id, and the
// UI thread hands them to the request's callbacks (deliverLoaderMessage). A message whose
// request is gone or released finds nothing and is only freed.

#include "net/LoadRequest.h"
#include "platform/WindowSystemMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// What a transfer reports, in the order a worker posts them: status, opened, redirect,
// total, any number of data blocks, then complete or failed.
enum class LoaderEvent : uint32_t {
    Data = wm::LoaderFirst,  // a block of at most 64 KB
    Failed,
    Opened,
    Complete,
    TotalBytes,              // value: the content length, 0xFFFFFFFF when unknown
    HttpStatus,              // value: the status; stored in the request, no callback
    Redirect,                // text: the final URL after redirects
};
static_assert(uint32_t(LoaderEvent::Redirect) == wm::LoaderLast);

struct LoaderMessage : WindowMessagePayload {
    uint32_t requestId = 0;
    std::vector<uint8_t> data;  // a data block
    std::string text;           // the final URL of a redirect
    uint32_t value = 0;         // byte count, content length or status
};

// A queue message for the request; the caller (any thread) posts it.
WindowMessage makeLoaderMessage(uint32_t requestId, LoaderEvent event, uint32_t value = 0,
                                std::vector<uint8_t> data = {}, std::string text = {});
// UI thread: hands a loader message to its request. False for messages that are not loader
// messages; true otherwise, also when the request was gone and the message only dropped.
bool deliverLoaderMessage(RequestRegistry& registry, WindowMessage& message);

class PlatformStream : public LoadRequest {
public:
    static constexpr uint32_t kBlockSize = 65536;

    using LoadRequest::LoadRequest;

    bool open() override;

protected:
    bool openLocalFile();
    // HTTP, HTTPS and FTP on a worker thread of their own (net/NetworkTransfer.cpp): true
    // when the worker started. False without a network loop (networkEvents) or a thread;
    // the caller then marks the request released.
    virtual bool startNetworkTransfer();
};

}  // namespace vx
