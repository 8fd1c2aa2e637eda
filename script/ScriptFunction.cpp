/*
 * Allocates function objects, copies their code bytes on request, and scans a definition to decide
 * whether calls need an activation object. The scan moves one offset through the header, the
 * parameter list and then the body's action codes. A read that fails answers true, the answer that
 * keeps the activation object.
 */
#include "script/ScriptFunction.h"

#include "script/ActionCodes.h"

#include <cstring>
#include <new>

namespace vx {

ScriptFunction* ScriptFunction::create(GC* gc)
{
    void* memory = gcAllocWithExtra(sizeof(ScriptFunction), gc, 0);
    if (!memory)
        return nullptr;
    auto* function = ::new (memory) ScriptFunction();
    if (!function->initSlots(4)) {
        delete function;
        return nullptr;
    }
    return function;
}

bool ScriptFunction::keepPrivateCopy()
{
    if (!m_definition)
        return false;
    uint8_t* copy = new (std::nothrow) uint8_t[size_t(m_definitionLength) + 1];
    if (!copy)
        return false;
    std::memcpy(copy, m_definition, m_definitionLength);
    copy[m_definitionLength] = 0;
    // This may free the previous buffer, which m_definition may still point into, so the bytes
    // must be copied before this line.
    m_bytesOwner = std::shared_ptr<const uint8_t>(copy, std::default_delete<const uint8_t[]>());
    m_definition = copy;
    return true;
}

bool ScriptFunction::needsActivation(const uint8_t* definition, size_t length, bool newStyle)
{
    if (!newStyle || !definition)
        return true;
    size_t p = 0;
    auto readU8 = [&](uint32_t& out) {
        if (p + 1 > length)
            return false;
        out = definition[p++];
        return true;
    };
    auto readU16 = [&](uint32_t& out) {
        if (p + 2 > length)
            return false;
        out = uint32_t(definition[p]) | (uint32_t(definition[p + 1]) << 8);
        p += 2;
        return true;
    };
    uint32_t parameters, registers, flags;
    if (!readU16(parameters) || !readU8(registers) || !readU16(flags))
        return true;
    uint32_t f = flags & 0xFF;
    // Each pair of bits needs at least one set: 0x2A passes all three tests, while 0x0A fails the
    // middle one.
    if ((f & 0x03) == 0 || (f & 0x30) == 0 || (f & 0x0C) == 0)
        return true;
    for (uint32_t i = 0; i < parameters; ++i) {
        uint32_t reg;
        if (!readU8(reg) || reg == 0)
            return true;
        while (p < length && definition[p] != 0)
            ++p;
        // Steps over the name's terminating 0; a name that runs to the end without one counts as
        // cut short.
        if (p++ >= length)
            return true;
    }
    uint32_t bodyLength;
    if (!readU16(bodyLength))
        return true;
    size_t end = p + bodyLength;
    while (p < end) {
        if (p >= length)
            return true;  // the body runs past the definition
        uint8_t code = definition[p++];
        switch (static_cast<ActionCode>(code)) {
        case ActionCode::BlockEnd:
            return false;
        case ActionCode::LocalWrite:
        case ActionCode::LocalDeclare:
        case ActionCode::FuncDefineExt:
        case ActionCode::FuncDefine:
            return true;
        default:
            break;
        }
        // Codes from 0x80 up carry a 16-bit operand length, low byte first. Skipping the operands
        // keeps their bytes from being read as codes: after 05 00 the scan jumps 5 bytes.
        if (code >= 0x80) {
            uint32_t skip;
            if (!readU16(skip))
                return true;
            p += skip;
        }
    }
    return false;
}

}  // namespace vx
