/*
 * Turns a shared object's data into the tagged file format and back, working on bytes in memory;
 * only the two helpers that take a path touch the disk, and nothing here writes a file. A load
 * checks the header, signature, version and name before it fills the caller's object, and a
 * failure after that empties the object again. The relative path of a hashed file is read
 * separately, by stepping over the data tag.
 */
#include "stream/sharedobject/SolFile.h"

#include "runtime/CString.h"
#include "script/ScriptObject.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace vx {

namespace {

constexpr char kMagic[4] = {'W', 'X', 'S', 'O'};

// Removes what a failed read left in the data object.
void emptyData(ScriptObject* data)
{
    // The names are gathered before anything is deleted, so the iterator never walks slots that
    // are changing.
    std::vector<ScriptValue> names;
    SlotIterator slots(data, false);
    while (PropertySlot* slot = slots.next())
        if (!slot->isDontDelete())
            names.push_back(slot->nameAtom());
    for (ScriptValue name : names)
        data->deleteMember(name);
}

}  // namespace

namespace SolFile {

uint32_t serialize(ZdeStream& out, std::string_view name, uint32_t serverValue, ZdeSharedData& shared,
                   std::string_view tag3Path, bool& empty)
{
    ZdeBuffer& buffer = out.buffer();
    const uint32_t start = buffer.position();
    buffer.beginTag(kDataTag, true);
    buffer.writeBytes(kMagic, 4);
    buffer.writeU16(kVersion);
    buffer.writeU32(serverValue);
    buffer.writeString(name, kZdeString);
    // The tag is closed even when no member was written, so the caller must look at empty before
    // keeping the bytes.
    empty = !out.writeSharedData(shared, true);
    buffer.endTag();
    if (!tag3Path.empty()) {
        buffer.beginTag(kPathTag, true);
        buffer.writeString(tag3Path, kZdeString);
        buffer.endTag();
    }
    return buffer.position() - start;
}

bool read(const uint8_t* bytes, uint32_t size, std::string_view name, ScriptHost* host, NativeServices* services,
          ZdeSharedData& shared, uint32_t& serverValue)
{
    // Ten bytes are the long tag header (2 + 4) and the four signature bytes.
    if (!bytes || size < 10 || !shared.data)
        return false;
    ZdeStream in(bytes, size, host, services);
    ZdeBuffer& buffer = in.buffer();
    uint32_t length = 0;
    if (buffer.readTagHeader(length) != kDataTag || length > buffer.remaining())
        return false;
    const uint32_t end = buffer.position() + length;
    if (buffer.remaining() < 4 || std::memcmp(buffer.bytes() + buffer.position(), kMagic, 4) != 0)
        return false;
    buffer.skip(4);
    const uint16_t version = buffer.readU16();
    if (version < 2 || version > 4)
        return false;
    // Versions 2 and 3 hold no server value, so 0 is reported for them.
    const uint32_t server = version == 4 ? buffer.readU32() : 0;
    const std::string_view stored = buffer.readString(kZdeString);
    if (buffer.error() || !equalsNoCase(stored, name) || buffer.position() > end)
        return false;
    // The copy shares the data object, but its version and changed state reach the caller only
    // after a full read.
    ZdeSharedData read = shared;
    in.readSharedData(read, end, true);
    if (buffer.error() || buffer.position() > end) {
        emptyData(shared.data);
        return false;
    }
    shared.version = read.version;
    shared.changed = read.changed;
    serverValue = server;
    return true;
}

bool readTag3Path(const std::string& path, std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!readWhole(path, bytes))
        return false;
    // The default limit of readWhole, 2^31 bytes, keeps the size within 32 bits.
    ZdeBuffer in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t length = 0;
    if (in.readTagHeader(length) != kDataTag)
        return false;
    in.skip(length);
    if (in.readTagHeader(length) != kPathTag || length > in.remaining())
        return false;
    const std::string_view text = in.readString(kZdeString);
    if (in.error())
        return false;
    out.assign(text);
    return true;
}

bool readWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    // Opening at the end makes tellg give the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > maxBytes)
        return false;
    out.resize(static_cast<size_t>(size));
    file.seekg(0);
    return size == 0 || bool(file.read(reinterpret_cast<char*>(out.data()), size));
}

}  // namespace SolFile

}  // namespace vx
