// Arbitrary bytes as the filter list of a placement: the measured length never leaves the
// data, and a stored list compares equal to its copy.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "movie/records/FilterRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x100000)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);  // exactly the bytes, so overreads show
    const int32_t n = vx::FilterRecords::measure(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    if (n < 0 || size_t(n) > size || (size > 0 && n == 0))
        std::abort();
    vx::FilterRecords list, copy;
    list.read(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    copy.assign(list);
    if (!copy.equals(list))
        std::abort();
    return 0;
}
