// A KVD file comes from anywhere a movie names: the reader must take any bytes, arriving in
// any pieces, without reading outside them, looping or growing without bound. The first
// byte chooses the size of the pieces the file arrives in (1 to 255 bytes, or whole); the
// tags read are also stepped over again as a seek's scan does.

#include "stream/progressive/KvdReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vx::progressive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    MemorySource source;
    if (!source.open())
        return 0;
    auto message = vx::kvsp::KvspMessage::allocate();
    if (!message)
        return 0;
    bool header = false;
    uint32_t cursor = 0, first = 0;
    std::vector<uint32_t> starts;
    size_t given = 0;
    while (true) {
        const bool complete = given == size;
        if (!complete) {
            const size_t n = size - given < step ? size - given : step;
            source.seek(0, ByteSource::kFromEnd);
            if (source.write(data + given, uint32_t(n)) != int32_t(n))
                return 0;
            given += n;
        }
        bool stuck = false;
        while (!stuck) {
            if (!header) {
                const KvdStatus status = readKvdHeader(source, cursor);
                if (status == KvdStatus::Damaged)
                    return 0;
                header = status == KvdStatus::Ok;
                first = cursor;
                stuck = !header;
                continue;
            }
            KvdTagInfo info;
            const uint32_t start = cursor;
            const KvdStatus status = readKvdTag(source, cursor, *message, info);
            if (status == KvdStatus::Ok)
                starts.push_back(start);
            stuck = cursor == start;
        }
        if (complete)
            break;
    }
    // The scan of a seek over the same file reaches the same tags.
    uint32_t scan = first;
    size_t found = 0;
    while (header) {
        KvdTagInfo info;
        const uint32_t start = scan;
        if (skipKvdTag(source, scan, info) != KvdStatus::Ok || scan == start)
            break;
        ++found;
    }
    if (found < starts.size())
        __builtin_trap();
    return 0;
}
