/*
 * Builds a script domain's global object in steps around a run of the embedded movie.
 * prepareGlobal seeds it with a few built-ins, bootstrapActionBlocks cuts the movie into action
 * blocks for the caller to run, and finishGlobal tidies the result. The order matters: attributes
 * set before the run would miss the members its scripts add.
 */
#include "script/Bootstrap.h"

#include "resources/bootstrap.h"
#include "resources/EmbeddedResource.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"

#include <cstring>

namespace vx {

namespace {

uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t readU32(const uint8_t* p) { return readU16(p) | readU16(p + 2) << 16; }

}  // namespace

void prepareGlobal(ScriptHost* host, NativeServices* services, ScriptObject* global)
{
    auto name = [&](const char* text) { return host->nameTable()->internName(text, kBootstrapVersion); };
    // `_global` names the object itself while the bootstrap runs.
    global->setSlot(name("_global"), ScriptValue::fromPointer(global, kTypeObject), 0);
    // Both functions share one dispatcher; the native data tells them apart, 0 for ZSnative and 1
    // for ZSconstructor.
    for (int32_t which = 0; which < 2; ++which) {
        ScriptObject* builtin = host->newObject(0);
        if (!builtin)
            continue;
        builtin->setNativeDispatcher(NativeRegistry::nativeFunctionBuiltin);
        builtin->setNativeData(which);
        global->setSlot(name(which ? "ZSconstructor" : "ZSnative"), ScriptValue::fromPointer(builtin, kTypeObject), 0);
    }
    // Object first: Function's prototype then gets Object.prototype as its __proto__.
    ScriptValue object;
    NativeRegistry::makeNativeFunction(host, services, 101, 9, true, object);
    global->setSlot(name("Object"), object, 0);
    ScriptValue function;
    NativeRegistry::makeNativeFunction(host, services, 101, 9, true, function);
    global->setSlot(name("Function"), function, kHiddenBelow6);
    // The two functions were made before Function existed: link them now.
    for (ScriptValue made : {object, function})
        if (made.isObject())
            NativeRegistry::makeInstanceOf(host, services, made.object(), "Function", true);
    global->setSlot(name("NaN"), ScriptValue::fromDouble(makeNaN(), host), 0);
    global->setSlot(name("Infinity"), ScriptValue::fromDouble(makeInfinity(), host), 0);
}

std::vector<std::vector<uint8_t>> bootstrapActionBlocks()
{
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> movie = resourceBytes(resources::bootstrap);
    // Byte 8 is read below, so at least 9 bytes must be there.
    if (movie.size() < 9 || std::memcmp(movie.data() + 1, "VQ", 2) != 0)
        return blocks;
    // Header: signature, version, length; then the frame rectangle (5-bit field width,
    // four fields), rate and frame count.
    size_t rectBits = 5 + 4 * size_t(movie[8] >> 3);
    // If byte 8 is 0x78 the field width is 15, so 65 bits round up to 9 bytes and the tags start
    // at 8 + 9 + 4 = 21.
    size_t pos = 8 + (rectBits + 7) / 8 + 4;
    while (pos + 2 <= movie.size()) {
        uint32_t header = readU16(&movie[pos]);
        pos += 2;
        uint32_t code = header >> 6;
        size_t length = header & 0x3F;
        // The low six bits hold the length, the rest the tag code: 0x033F is code 12 with its real
        // length in the next four bytes.
        if (length == 0x3F) {
            if (pos + 4 > movie.size())
                break;
            length = readU32(&movie[pos]);
            pos += 4;
        }
        // pos is at most the size here, so the subtraction cannot wrap. A tag cut short ends the
        // walk, and the blocks found so far are still returned.
        if (length > movie.size() - pos)
            break;
        if (code == 12)
            blocks.emplace_back(movie.begin() + long(pos), movie.begin() + long(pos + length));
        if (code == 1 || code == 0)
            break;  // the first frame ends
        pos += length;
    }
    return blocks;
}

void finishGlobal(ScriptHost* host, ScriptObject* global, bool bootstrapRan)
{
    // Without a run the self-reference stays, and the loop below hides it like the rest.
    if (bootstrapRan)
        global->deleteMember(host->nameTable()->internName("_global", kBootstrapVersion));
    SlotIterator slots(global, false);
    while (PropertySlot* slot = slots.next())
        slot->addAttributes(kDontEnum);
}

}  // namespace vx
