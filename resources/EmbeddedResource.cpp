/*
 * Returns a plain copy of stored bytes, or inflates them with zlib and accepts the result only if
 * it fills exactly inflatedSize bytes.
 */
#include "resources/EmbeddedResource.h"

#include <zlib.h>

namespace vx {

std::vector<uint8_t> resourceBytes(const EmbeddedResource& resource)
{
    if (!resource.compressed)
        return std::vector<uint8_t>(resource.data, resource.data + resource.size);
    std::vector<uint8_t> out(resource.inflatedSize);
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, resource.data, static_cast<uLong>(resource.size)) != Z_OK || n != out.size())
        return {};
    return out;
}

} // namespace vx
