/*
 * Ties one heap block to each buffer; a move hands the block over and empties the source, so it
 * has a single owner.
 */
#include "runtime/ByteBuffer.h"

#include "runtime/SizeClassHeap.h"

#include <utility>

namespace vx {

ByteBuffer::ByteBuffer(uint32_t bytes)
{
    if (bytes == 0)
        return;
    data = static_cast<uint8_t*>(memAlloc(bytes));
    size = data ? bytes : 0;
}

ByteBuffer::~ByteBuffer()
{
    memFree(data);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr))
    , used(std::exchange(other.used, 0))
    , size(std::exchange(other.size, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // Without this test a self-move would free the block and keep pointing at it.
    if (this != &other) {
        memFree(data);
        data = std::exchange(other.data, nullptr);
        used = std::exchange(other.used, 0);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

}  // namespace vx
