/*
 * Builds a block of action bytecode by appending to one buffer, m_out. Sizes and branch offsets
 * that are not known yet go out as zero and are patched later: opening a body pushes its positions
 * on the m_open stack and end() fills in the innermost one, while branches and labels wait in
 * m_fixups and m_labels until finish() matches them. Since these records are plain byte positions,
 * nothing may be inserted into or removed from the buffer before finish() takes it. Misnested
 * bodies and duplicate or unknown labels throw WriterError.
 */
#include "tools/writer/ActionWriter.h"

#include <cstring>

namespace vx {

PushItem PushItem::string(std::string s)
{
    PushItem p;
    p.type = PushValueType::String;
    p.text = std::move(s);
    return p;
}
PushItem PushItem::floating(float f)
{
    PushItem p;
    p.type = PushValueType::Float;
    p.number = f;
    return p;
}
PushItem PushItem::doubleValue(double d)
{
    PushItem p;
    p.type = PushValueType::Double;
    p.number = d;
    return p;
}
PushItem PushItem::null()
{
    PushItem p;
    p.type = PushValueType::Null;
    return p;
}
PushItem PushItem::undefined()
{
    return PushItem();
}
PushItem PushItem::reg(uint8_t n)
{
    PushItem p;
    p.type = PushValueType::Register;
    p.integer = n;
    return p;
}
PushItem PushItem::boolean(bool b)
{
    PushItem p;
    p.type = PushValueType::Boolean;
    p.integer = b ? 1 : 0;
    return p;
}
PushItem PushItem::integerValue(int32_t i)
{
    PushItem p;
    p.type = PushValueType::Integer;
    p.integer = i;
    return p;
}
PushItem PushItem::pool(uint16_t index)
{
    // push() writes whatever type the item carries, so the width is settled here: index 255
    // becomes Pool8, 256 becomes Pool16.
    PushItem p;
    p.type = index < 256 ? PushValueType::Pool8 : PushValueType::Pool16;
    p.integer = index;
    return p;
}
PushItem PushItem::pool16(uint16_t index)
{
    PushItem p;
    p.type = PushValueType::Pool16;
    p.integer = index;
    return p;
}
PushItem PushItem::typeByte(uint8_t type)
{
    // The type field keeps its default; push() tests raw first and never looks at it.
    PushItem p;
    p.raw = true;
    p.rawType = type;
    return p;
}

// The length is checked before the first byte goes out, so a refused action leaves the buffer
// unchanged. Codes from 0x80 up carry a 16-bit payload length after the code byte; lower codes
// stand alone.
void ActionWriter::header(uint8_t code, size_t payloadLength)
{
    if (payloadLength > 0xFFFF)
        throw WriterError("action payload longer than 65535 bytes");
    m_out.u8(code);
    if (code >= 0x80)
        m_out.u16(static_cast<uint32_t>(payloadLength));
}

void ActionWriter::op(ActionCode code)
{
    header(static_cast<uint8_t>(code), 0);
}

void ActionWriter::raw(uint8_t code, const std::vector<uint8_t>& payload)
{
    header(code, payload.size());
    m_out.bytes(payload);
}

void ActionWriter::rawBytes(const std::vector<uint8_t>& bytes)
{
    m_out.bytes(bytes);
}

void ActionWriter::frameGoto(uint16_t frame)
{
    header(0x81, 2);
    m_out.u16(frame);
}

void ActionWriter::regStore(uint8_t reg)
{
    header(0x87, 1);
    m_out.u8(reg);
}

void ActionWriter::flagByte(uint8_t value)
{
    header(0x89, 1);
    m_out.u8(value);
}

void ActionWriter::frameWait(uint16_t frame, uint8_t skip)
{
    header(0x8A, 3);
    m_out.u16(frame);
    m_out.u8(skip);
}

void ActionWriter::frameWaitValue(uint8_t skip)
{
    header(0x8D, 1);
    m_out.u8(skip);
}

void ActionWriter::targetFromText(const std::string& path)
{
    ByteWriter p;
    p.cstring(path);
    raw(0x8B, p.take());
}

void ActionWriter::labelGoto(const std::string& label)
{
    ByteWriter p;
    p.cstring(label);
    raw(0x8C, p.take());
}

void ActionWriter::urlRequest(const std::string& url, const std::string& target)
{
    ByteWriter p;
    p.cstring(url);
    p.cstring(target);
    raw(0x83, p.take());
}

void ActionWriter::urlRequestValue(uint8_t flags)
{
    header(0x9A, 1);
    m_out.u8(flags);
}

void ActionWriter::frameGotoValue(uint8_t flags, std::optional<uint16_t> bias)
{
    // Bit 2 announces the bias field, so it is set together with the longer payload length of 3.
    if (bias)
        flags |= 2;
    header(0x9F, bias ? 3 : 1);
    m_out.u8(flags);
    if (bias)
        m_out.u16(*bias);
}

void ActionWriter::poolDefine(const std::vector<std::string>& strings)
{
    // The count field is 16 bits wide. The strings together must also fit the payload limit that
    // header() enforces.
    if (strings.size() > 0xFFFF)
        throw WriterError("a constant pool holds at most 65535 strings");
    ByteWriter p;
    p.u16(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings)
        p.cstring(s);
    raw(0x88, p.take());
}

// All items share one action. The payload is collected in a writer of its own because the length
// has to precede it, and an item that throws leaves m_out untouched.
void ActionWriter::push(const std::vector<PushItem>& items)
{
    ByteWriter p;
    for (const PushItem& item : items) {
        if (item.raw) {
            p.u8(item.rawType);
            continue;
        }
        p.u8(static_cast<uint8_t>(item.type));
        switch (item.type) {
        case PushValueType::String:
            p.cstring(item.text);
            break;
        case PushValueType::Float:
            p.f32(static_cast<float>(item.number));
            break;
        case PushValueType::Null:
        case PushValueType::Undefined:
            break;
        case PushValueType::Register:
        case PushValueType::Boolean:
        case PushValueType::Pool8:
            if (item.integer < 0 || item.integer > 255)
                throw WriterError("push item value does not fit one byte");
            p.u8(static_cast<uint32_t>(item.integer));
            break;
        case PushValueType::Double: {
            // Two little-endian 32-bit halves, the high half first.
            uint64_t bits;
            // For 1.0 the bits are 0x3FF0000000000000, so the bytes are 00 00 F0 3F followed by
            // four zeros.
            std::memcpy(&bits, &item.number, 8);
            p.u32(static_cast<uint32_t>(bits >> 32));
            p.u32(static_cast<uint32_t>(bits));
            break;
        }
        case PushValueType::Integer:
            p.i32(item.integer);
            break;
        case PushValueType::Pool16:
            if (item.integer < 0 || item.integer > 0xFFFF)
                throw WriterError("pool index does not fit 16 bits");
            p.u16(static_cast<uint32_t>(item.integer));
            break;
        }
    }
    raw(0x96, p.take());
}

void ActionWriter::label(const std::string& name)
{
    // emplace() keeps the first position when the name is already there, and the duplicate is then
    // reported. Names are shared by the whole block, nested bodies included.
    if (!m_labels.emplace(name, m_out.size()).second)
        throw WriterError("label '" + name + "' defined twice");
}

// Writes a zero offset and records where it sits. The target may not be defined yet, so even
// backward branches wait for finish(). The current source line is stored with the fixup because
// m_sourceLine will have moved on by then.
void ActionWriter::branchTo(ActionCode code, const std::string& label)
{
    header(static_cast<uint8_t>(code), 2);
    size_t at = m_out.size();
    m_out.u16(0);
    m_fixups.push_back({at, m_out.size(), label, m_sourceLine});
}

void ActionWriter::branchOffset(ActionCode code, int16_t offset)
{
    header(static_cast<uint8_t>(code), 2);
    m_out.i16(offset);
}

void ActionWriter::beginWith()
{
    header(0x94, 2);
    size_t at = m_out.size();
    m_out.u16(0);
    // The size field is the whole payload of this action; the body follows it and is not part of
    // the payload length.
    m_open.push_back({Body::With, at, m_out.size()});
}

void ActionWriter::beginFunction(const std::string& name, const std::vector<std::string>& params)
{
    ByteWriter p;
    p.cstring(name);
    p.u16(static_cast<uint32_t>(params.size()));
    for (const std::string& s : params)
        p.cstring(s);
    // The body size must stay the last field of the payload: its position is found as the two
    // bytes just before the end of the buffer once the action is written.
    p.u16(0);
    std::vector<uint8_t> payload = p.take();
    raw(0x9B, payload);
    m_open.push_back({Body::Function, m_out.size() - 2, m_out.size()});
}

void ActionWriter::beginFunctionExt(const std::string& name, uint8_t registers, uint16_t flags,
                                    const std::vector<std::pair<uint8_t, std::string>>& params)
{
    ByteWriter p;
    p.cstring(name);
    p.u16(static_cast<uint32_t>(params.size()));
    p.u8(registers);
    p.u16(flags);
    for (const auto& [reg, paramName] : params) {
        p.u8(reg);
        p.cstring(paramName);
    }
    // As in beginFunction(), the size field comes last so that it can be located from the end of
    // the buffer.
    p.u16(0);
    raw(0x8E, p.take());
    m_open.push_back({Body::Function, m_out.size() - 2, m_out.size()});
}

void ActionWriter::beginTry(std::optional<uint8_t> catchRegister, const std::string& catchName)
{
    // Payload layout: flags byte, then three 16-bit sizes for try, catch and finally, then the
    // catch register or name. With the flags at position 10 the sizes sit at 11, 13 and 15.
    // Sections that never get opened keep size 0.
    ByteWriter p;
    p.u8(catchRegister ? kTryCatchInRegister : 0);
    p.u16(0);
    p.u16(0);
    p.u16(0);
    if (catchRegister)
        p.u8(*catchRegister);
    else
        p.cstring(catchName);
    std::vector<uint8_t> payload = p.take();
    header(0x8F, payload.size());
    size_t flagsAt = m_out.size();
    m_out.bytes(payload);
    Open open{Body::Try, flagsAt + 1, m_out.size()};
    open.flagsAt = flagsAt;
    m_open.push_back(open);
}

void ActionWriter::beginCatch()
{
    // Only a try still in its first section qualifies, which rules out a second catch and a catch
    // after finally. An unclosed body nested inside the try is on top of the stack and is refused
    // too.
    if (m_open.empty() || m_open.back().kind != Body::Try || m_open.back().section != 0)
        throw WriterError("catch outside a try body");
    Open& t = m_open.back();
    size_t n = m_out.size() - t.start;
    if (n > 0xFFFF)
        throw WriterError("try body longer than 65535 bytes");
    m_out.patchU16(t.sizeAt, static_cast<uint32_t>(n));
    // The flag is added to the byte already written, keeping the register bit set by beginTry().
    m_out.patchU8(t.flagsAt, m_out.data()[t.flagsAt] | kTryHasCatch);
    t.section = 1;
    t.start = m_out.size();
}

void ActionWriter::beginFinally()
{
    if (m_open.empty() || m_open.back().kind != Body::Try || m_open.back().section == 2)
        throw WriterError("finally outside a try body");
    Open& t = m_open.back();
    size_t n = m_out.size() - t.start;
    if (n > 0xFFFF)
        throw WriterError("try or catch body longer than 65535 bytes");
    // Closes whichever section is running: the try size if there was no catch, otherwise the catch
    // size two bytes further on.
    m_out.patchU16(t.sizeAt + (t.section == 0 ? 0 : 2), static_cast<uint32_t>(n));
    m_out.patchU8(t.flagsAt, m_out.data()[t.flagsAt] | kTryHasFinally);
    t.section = 2;
    t.start = m_out.size();
}

void ActionWriter::end()
{
    if (m_open.empty())
        throw WriterError("'end' without an open body");
    // Copied, because pop_back() destroys the entry. Inner bodies close first, so their bytes
    // count towards the size of the outer one.
    Open o = m_open.back();
    m_open.pop_back();
    size_t n = m_out.size() - o.start;
    if (n > 0xFFFF)
        throw WriterError("body longer than 65535 bytes");
    size_t at = o.sizeAt;
    // Picks the size field of the last open section: 0, 2 or 4 bytes past the try size.
    if (o.kind == Body::Try)
        at += 2 * static_cast<size_t>(o.section);
    m_out.patchU16(at, static_cast<uint32_t>(n));
}

std::vector<uint8_t> ActionWriter::finish(bool appendBlockEnd)
{
    if (!m_open.empty())
        throw WriterError("a function, with or try body is not closed with 'end'");
    for (const Fixup& f : m_fixups) {
        auto it = m_labels.find(f.label);
        std::string where = f.line > 0 ? " (branch on line " + std::to_string(f.line) + ")" : "";
        if (it == m_labels.end())
            throw WriterError("unknown label '" + f.label + "'" + where);
        // Offsets count from the end of the branch action. If the branch ends at 15, a label at 20
        // gives 5 and a label at 10 gives -5, stored as 0xFFFB.
        int64_t offset = static_cast<int64_t>(it->second) - static_cast<int64_t>(f.end);
        if (offset < -32768 || offset > 32767)
            throw WriterError("branch to '" + f.label + "' is out of reach" + where);
        m_out.patchU16(f.at, static_cast<uint16_t>(static_cast<int16_t>(offset)));
    }
    if (appendBlockEnd)
        m_out.u8(0);
    // The old positions mean nothing once the bytes are taken; clearing them lets the writer start
    // another block.
    m_fixups.clear();
    m_labels.clear();
    return m_out.take();
}

} // namespace vx
