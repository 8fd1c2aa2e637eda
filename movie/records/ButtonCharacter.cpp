/*
 * Walks the raw bytes of a button definition and hands out its display records, condition actions,
 * action block and sounds one item at a time. ButtonRecordReader runs two streams in step, one
 * over the button body and one over its separate colour data. The first form stores no offset to
 * its actions, so firstFormActions must run that reader to the end and take the position it
 * stopped at. ButtonConditionReader instead follows offsets and sizes stored in the second form.
 * Results that point at filters or actions point into the button's data, so they last only as long
 * as those bytes.
 */
#include "movie/records/ButtonCharacter.h"

#include <algorithm>

#include "movie/records/Character.h"
#include "movie/records/FilterRecords.h"
#include "movie/records/MovieContext.h"

namespace vx {

namespace {

// A character without a movie is read as version 8, which is enough for next() to look for filters
// and blend modes.
int32_t buttonVersion(const Character& c)
{
    return c.movie ? c.movie->movieVersion() : 8;
}

// Low byte first, so the bytes 34 12 give 0x1234. It does no bounds check: callers make sure two
// bytes are there.
uint16_t u16At(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

bool isSecondFormButton(const Character& button)
{
    return button.tagCode == 34;
}

// ---- Records --------------------------------------------------------------------------

ButtonRecordReader::ButtonRecordReader(const Character& button)
    : m_button(button), m_secondForm(isSecondFormButton(button))
{
    // A null body or a negative length becomes a stream of zero bytes, and the reader then starts
    // out done.
    const int32_t length = button.data ? std::max(button.dataLength, 0) : 0;
    m_reader.attach(button.data, 0, buttonVersion(button), length);
    m_reader.setTagEnd(length);
    // The second form starts with the offset of its condition records.
    if (m_secondForm)
        m_reader.takeU16();
    if (button.buttonColors) {
        m_colors.attach(button.buttonColors, 0, buttonVersion(button), std::max(button.buttonColorsLength, 0));
        m_colors.setTagEnd(std::max(button.buttonColorsLength, 0));
    }
    if (!button.data || m_reader.overran())
        m_done = true;
}

bool ButtonRecordReader::next(ButtonRecord& out)
{
    if (m_done)
        return false;
    // Callers reuse one record for the whole walk, so each call resets it; otherwise filters or a
    // blend mode would carry over from the record before.
    out = ButtonRecord();
    out.matrix = Matrix::identity(false);
    out.colorTransform.setIdentity();
    const uint8_t flags = m_reader.takeU8();
    // A zero flags byte ends the list. Only that clean end sets a position; running out of bytes
    // leaves -1, which tells firstFormActions that no action block can be located.
    if (m_reader.overran() || flags == 0) {
        m_done = true;
        m_end = m_reader.overran() ? -1 : m_reader.position;
        return false;
    }
    out.flags = flags;
    out.characterId = m_reader.takeU16();
    out.depth = m_reader.takeU16();
    m_reader.readMatrix(out.matrix);
    // The second form keeps the transform inside the record. In the first form, records beyond the
    // end of the colour data keep the identity set above.
    if (m_secondForm)
        m_reader.readColorTransform(out.colorTransform, true);
    else if (m_button.buttonColors && m_colors.position < m_colors.limit())
        m_colors.readColorTransform(out.colorTransform, false);
    if (m_reader.version() >= 8) {
        if (flags & ButtonRecord::kHasFilters) {
            // Clamping keeps the length passed to measure() from going negative if the matrix or
            // transform read ran past the tag. The stream must then step over the filters, because
            // the blend mode byte follows them.
            const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
            out.filterData = m_button.data + pos;
            out.filterLength = FilterRecords::measure(out.filterData, m_reader.tagEnd() - pos);
            m_reader.position = pos + out.filterLength;
        }
        if (flags & ButtonRecord::kHasBlendMode)
            out.blendMode = m_reader.takeU8();
    }
    if (m_reader.overran()) {
        m_done = true;
        return false;
    }
    return true;
}

// ---- Conditions -----------------------------------------------------------------------

ButtonConditionReader::ButtonConditionReader(const Character& button)
{
    if (!isSecondFormButton(button) || !button.data || button.dataLength < 2)
        return;
    m_data = button.data;
    m_length = button.dataLength;
    // The offset counts from the start of the data, and zero means there are no condition records.
    const int32_t first = u16At(m_data);
    m_position = first == 0 ? -1 : first;
}

bool ButtonConditionReader::next(ButtonCondition& out)
{
    // A record needs its four header bytes, size then condition. With 20 bytes of data and a
    // record of size 8 at 10, the actions start at 14 and are 4 long; the next position, 18,
    // leaves no room for a header and ends the walk.
    if (m_position < 0 || m_position + 4 > m_length)
        return false;
    const int32_t size = u16At(m_data + m_position);
    out.condition = u16At(m_data + m_position + 2);
    out.offset = m_position + 4;
    out.actions = m_data + out.offset;
    // A record that claims less than its own header, or runs past the data, is the last.
    if (size == 0 || size < 4 || m_position + size > m_length) {
        out.length = m_length - out.offset;
        m_position = -1;
    } else {
        // Size is at least 4 here, so the position always moves forward and the walk must end.
        out.length = size - 4;
        m_position += size;
    }
    return true;
}

// ---- First-form actions ---------------------------------------------------------------

const uint8_t* firstFormActions(const Character& button, int32_t& offset, int32_t& length)
{
    if (isSecondFormButton(button) || !button.data)
        return nullptr;
    ButtonRecordReader records(button);
    ButtonRecord r;
    while (records.next(r)) {
    }
    const int32_t at = records.endPosition();
    // A list that ends exactly at the end of the data has no action block. The two outputs are
    // left untouched whenever null is returned.
    if (at < 0 || at >= button.dataLength)
        return nullptr;
    offset = at;
    length = button.dataLength - at;
    return button.data + at;
}

// ---- Sounds ---------------------------------------------------------------------------

bool buttonSoundEntry(const Character& button, int index, uint16_t& soundId, SoundInfo& info)
{
    if (!button.buttonSounds || index < 0 || index > 3)
        return false;
    StreamReader reader;
    const int32_t length = std::max(button.buttonSoundsLength, 0);
    reader.attach(button.buttonSounds, 0, buttonVersion(button), length);
    reader.setTagEnd(length);
    // Entries vary in length, so entry 2 can only be reached by reading past 0 and 1. An entry
    // with id 0 is just its two bytes, with no sound info behind it, and leaves info unchanged.
    for (int i = 0; i <= index; ++i) {
        const uint16_t id = reader.takeU16();
        if (i == index) {
            soundId = id;
            if (id != 0)
                reader.readSoundInfo(&info);
            return !reader.overran();
        }
        if (id != 0)
            reader.readSoundInfo(nullptr);
    }
    return false;
}

} // namespace vx
