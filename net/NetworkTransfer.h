#pragma once

// The worker side of a network load: what a PlatformStream sends and how the worker
// reports it. The transfer's description is made on the UI thread before the worker
// starts; the worker then touches nothing of the request but its `released` flag (polled)
// and its `idle` flag (set as its very last act), and reports by posting loader messages
// with the request's id: status, opened, the final URL, the length, data blocks of at
// most 64 KB, then complete or failed.

#include "platform/HttpTransfer.h"

#include <cstdint>

namespace vx {

class PlatformStream;

// The transfer a request asks for (URL kind, method, headers, body, cache flags).
HttpTransferSpec networkTransferSpec(const PlatformStream& request);

// The redirect hop check made on the worker before a hop is followed: only http and
// https with a host right after "//", and never a URL that climbs above its root with
// ".." segments.
bool redirectHopAllowed(const std::string& nextUrl);

}  // namespace vx
