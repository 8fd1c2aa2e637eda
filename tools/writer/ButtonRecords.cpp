/*
 * Serialises button definitions, their sounds and their colours into tags. Both button forms share
 * writeRecords(), but differ in where the actions go: the first form appends one block after the
 * records, the second writes a chain of condition entries found through an offset. Settings that
 * the chosen form or the movie version cannot express throw WriterError before the tag is emitted.
 */
#include "tools/writer/ButtonRecords.h"

#include "tools/writer/ByteWriter.h"

namespace vx {

namespace {

void writeRecords(ByteWriter& w, const ButtonSpec& b, uint8_t version)
{
    for (const ButtonRecordSpec& r : b.records) {
        // A zero byte ends the record list, so a record with no states is refused.
        if (r.states == 0)
            throw WriterError("a button record needs at least one state");
        uint8_t flags = r.states & 0x0F;
        if (r.blendMode) {
            if (version < 8)
                throw WriterError("a button record's blend mode needs version 8");
            flags |= 0x20;
        }
        if (r.filters) {
            if (version < 8)
                throw WriterError("a button record's filter list needs version 8");
            flags |= 0x10;
        }
        w.u8(flags);
        w.u16(r.id);
        w.u16(r.depth);
        writeMatrix(w, r.matrix);
        if (b.secondForm)
            writeColorTransform(w, r.cxform, true);
        // The filter bytes come before the blend mode, whichever order the flags were set in.
        if (r.filters)
            w.bytes(*r.filters);
        if (r.blendMode)
            w.u8(*r.blendMode);
    }
    w.u8(0);
}

} // namespace

void writeButton(TimelineWriter& t, const ButtonSpec& b)
{
    ByteWriter w;
    w.u16(b.id);
    if (!b.secondForm) {
        if (b.trackAsMenu || !b.conditions.empty())
            throw WriterError("track-as-menu and conditions need the second button form");
        writeRecords(w, b, t.version());
        w.bytes(b.actions);
        t.tag(7, w.take());
        return;
    }
    if (!b.actions.empty())
        throw WriterError("the second button form carries its actions in conditions");
    w.u8(b.trackAsMenu ? 1 : 0);
    // The offset stays 0 when there are no conditions.
    const size_t offsetAt = w.size();
    w.u16(0);
    writeRecords(w, b, t.version());
    if (!b.conditions.empty()) {
        // The offset counts from its own field.
        w.patchU16(offsetAt, static_cast<uint32_t>(w.size() - offsetAt));
        for (size_t i = 0; i < b.conditions.size(); ++i) {
            const ButtonConditionSpec& c = b.conditions[i];
            // The size covers itself and the condition, two bytes each, so 10 bytes of actions
            // give 14. The last entry writes 0 instead, which is why the length limit does not
            // apply to it.
            const size_t size = 4 + c.actions.size();
            const bool last = i + 1 == b.conditions.size();
            if (!last && size > 0xFFFF)
                throw WriterError("a button condition's actions are too long");
            w.u16(last ? 0 : static_cast<uint32_t>(size));
            w.u16(c.condition);
            w.bytes(c.actions);
        }
    }
    t.tag(34, w.take());
}

void writeButtonSounds(TimelineWriter& t, uint16_t buttonId, const std::array<ButtonSoundEntry, 4>& sounds)
{
    ByteWriter w;
    w.u16(buttonId);
    for (const ButtonSoundEntry& e : sounds) {
        // Sound id 0 means no sound and has no sound info after it, even if the entry carries
        // some.
        if (!e || e->first == 0) {
            w.u16(0);
            continue;
        }
        w.u16(e->first);
        writeSoundInfo(w, e->second);
    }
    t.tag(17, w.take());
}

void writeButtonColors(TimelineWriter& t, uint16_t buttonId, const std::vector<CxformRecord>& colors)
{
    ByteWriter w;
    w.u16(buttonId);
    // No count is written, so the caller must pass as many transforms as the button has records.
    for (const CxformRecord& c : colors)
        writeColorTransform(w, c, false);
    t.tag(23, w.take());
}

}  // namespace vx
