/*
 * Turns the clip-action bytes of a placement into blocks and decodes their event records on
 * demand. Adding a block checks only the leading header run and takes the union mask; a damaged
 * record shows up later, when a walk stops at it. Blocks and records point into the caller's bytes
 * without copying them, so those bytes must outlive both. The version last stored sets the mask
 * width for every read.
 */
#include "movie/display/ClipActions.h"

#include "movie/display/StageTimeline.h"

namespace vx {

namespace {

// Goes from the highest byte down, so bytes 34 12 (hex) give 0x1234 whatever the host's byte order
// or the alignment of p.
uint32_t readLE(const uint8_t* p, int32_t bytes)
{
    uint32_t v = 0;
    for (int32_t i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------

void ClipActionsDeleter::operator()(ClipActions* actions) const
{
    delete actions;
}

void ClipActions::clear()
{
    m_blocks.clear();
    m_version = 0;
    m_context = nullptr;
}

uint32_t ClipActions::readMask(const uint8_t* p) const
{
    return readLE(p, maskBytes());
}

bool ClipActions::addBlock(const uint8_t* data, int32_t length, int32_t position, int32_t version,
                           SecurityContext* context)
{
    if (!data || length <= 0)
        return true;
    // Must be set before the mask is read below, since maskBytes() depends on it.
    m_version = version;
    m_context = context;
    // The reserved word is read as a run of tag headers ending at an End header: in every
    // movie written it is a single zero.
    int32_t at = 0;
    for (;;) {
        if (at + 2 > length)
            return false;
        const uint32_t header = readLE(data + at, 2);
        at += 2;
        if (header == 0)
            break;
        int64_t size = header & 0x3f;
        // A low six-bit size of 0x3f means that the real size follows in 32 bits.
        if (size == 0x3f) {
            if (at + 4 > length)
                return false;
            size = readLE(data + at, 4);
            at += 4;
            if (size & 0x80000000u)
                return false;
        }
        if (size > length - at)
            return false;
        at += static_cast<int32_t>(size);
    }
    Block block;
    block.data = data;
    if (at + maskBytes() > length)
        return true;  // no mask and no records: nothing to attach
    block.allEvents = readMask(data + at);
    at += maskBytes();
    block.records = data + at;
    block.length = length - at;
    block.position = position;
    // Goes in front to keep the newest block first.
    m_blocks.insert(m_blocks.begin(), block);
    return true;
}

uint32_t ClipActions::unionMask() const
{
    uint32_t mask = 0;
    for (const Block& b : m_blocks)
        mask |= b.allEvents;
    return mask;
}

bool ClipActions::nextRecord(const Block& block, int32_t& at, Record& out) const
{
    const int32_t maskSize = maskBytes();
    if (at < 0 || at + maskSize > block.length)
        return false;
    const uint32_t events = readMask(block.records + at);
    if (events == 0 || at + maskSize + 4 > block.length)
        return false;
    const uint32_t size = readLE(block.records + at + maskSize, 4);
    const int32_t body = at + maskSize + 4;
    // Compared by subtraction, so a huge size cannot overflow the sum.
    if ((size & 0x80000000u) || static_cast<int64_t>(size) > block.length - body)
        return false;
    out.events = events;
    out.actions = block.records + body;
    out.length = static_cast<int32_t>(size);
    out.keyCode = -1;
    if (events & ClipEvent::kKeyPress) {
        if (size < 1)
            return false;
        out.keyCode = block.records[body];
        out.actions += 1;
        out.length -= 1;
    }
    // With version 6, block.position 100 and a single zero header, the first record's actions
    // start at 100 + 2 + 4 + 4 + 4 = 114, or 115 after a key code.
    out.position = block.position + static_cast<int32_t>(out.actions - block.data);
    // Uses the full size, key code included, because out.length may already be one less.
    at = body + static_cast<int32_t>(size);
    return true;
}

bool ClipActions::isLoadOrUnloadWork(const uint8_t* actions) const
{
    if (!actions)
        return false;
    bool found = false;
    for (const Block& b : m_blocks) {
        walk(b, [&](const Record& r) {
            // Matches by address, so only the exact start of a record's actions counts.
            if (r.actions == actions && (r.events & (ClipEvent::kLoad | ClipEvent::kUnload)))
                found = true;
        });
    }
    return found;
}

}  // namespace vx
