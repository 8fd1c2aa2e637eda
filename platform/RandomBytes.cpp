/*
 * Fills a buffer from getrandom, asking again for the rest after a short read or an interrupting
 * signal and giving up on any other error.
 */
#include "platform/RandomBytes.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace vx::platform {

bool fillRandomBytes(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace vx::platform
