// A product's executable is whatever file lies at its place: reading its version
// resource must take any bytes without reading outside them.
#include "net/PeVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)vx::peFileVersion(data, size);
    return 0;
}
