// Arbitrary bytes as another player process could leave them in the shared LocalConnection
// block. An even first byte: the rest is a message in the slot, read as a listener reads
// it (its fields, then its arguments). An odd first byte: the rest overlays the block's
// header and listener list, which are then searched, changed and read back the way the
// hub does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/ScriptFuzzing.h"
#include "stream/LocalConnection.h"
#include "stream/LocalConnectionBlock.h"
#include "stream/ZdeStream.h"

namespace {

namespace Block = vx::LocalConnectionBlock;

void readMessage(vx::StageScriptHost& engine, const uint8_t* data, uint32_t size)
{
    vx::ZdeStream in(data, size, &engine, &engine);
    vx::LocalConnectionMessage message;
    vx::HeldValues arguments(engine);
    vx::LocalConnectionMessages::read(in, engine, message, &arguments);
    in.resetReferences();
}

void useBlock(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> block(Block::kBlockSize);
    std::memset(block.data(), 0, block.size());
    // The header first, then the list: both are what damage reaches.
    const size_t header = size < Block::kSlotOffset ? size : Block::kSlotOffset;
    std::memcpy(block.data(), data, header);
    const size_t list = size - header < Block::kListSize ? size - header : Block::kListSize;
    std::memcpy(block.data() + Block::kListOffset, data + header, list);
    uint8_t* b = block.data();
    (void)Block::isInitialised(b);
    (void)Block::messageLength(b);
    const std::string name = list > 0 ? std::string(reinterpret_cast<const char*>(data + header), strnlen(
        reinterpret_cast<const char*>(data + header), list)) : std::string("_x");
    (void)Block::listenerProtocol(b, name);
    (void)Block::findName(b, "::3");
    Block::removeName(b, name);
    Block::addName(b, "_fuzz");
    (void)Block::listenerProtocol(b, "_fuzz");
    Block::removeName(b, "_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vx::fuzzing::ScriptEngine e("movie version=8\nframe\n");
    if (size == 0)
        return 0;
    const bool block = data[0] & 1;
    ++data;
    --size;
    if (block) {
        useBlock(data, size);
        return 0;
    }
    if (size > Block::kSlotSize)
        size = Block::kSlotSize;
    readMessage(e.engine(), data, uint32_t(size));
    e.afterRun();
    return 0;
}
