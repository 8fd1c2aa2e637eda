#pragma once
// Reading a button character's definition: its records (what it shows in each state and
// where it is hit), the condition-action records of the second form, the action block of
// the first form, and the sound entries of its ButtonSoundsDef. Every read stays inside
// the bytes of the tag that defined the part; a damaged definition ends the walk early.

#include <cstdint>

#include "movie/records/StreamReader.h"
#include "render/ColorTransform.h"
#include "runtime/Geometry.h"

namespace vx {

struct Character;

// One button record: the character shown in the states its flag bits name.
struct ButtonRecord {
    static constexpr uint8_t kUp = 0x01;
    static constexpr uint8_t kOver = 0x02;
    static constexpr uint8_t kDown = 0x04;
    static constexpr uint8_t kHitArea = 0x08;
    static constexpr uint8_t kHasFilters = 0x10;
    static constexpr uint8_t kHasBlendMode = 0x20;

    uint8_t flags = 0;
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    // The record's filter list (count byte first) inside the button's data; none without.
    const uint8_t* filterData = nullptr;
    int32_t filterLength = 0;
    uint8_t blendMode = 1;
};

// The records of a button in order. First-form buttons take each record's colour
// transform from the button's ButtonColorDef, read in step with the records.
class ButtonRecordReader {
public:
    explicit ButtonRecordReader(const Character& button);
    // The next record; false at the end of the list or where the data is damaged.
    bool next(ButtonRecord& out);
    // The position after the terminating zero once next() answered false at a clean end
    // (first-form buttons: where the action block starts); -1 after damage.
    int32_t endPosition() const { return m_end; }

private:
    const Character& m_button;
    StreamReader m_reader;
    StreamReader m_colors;
    bool m_secondForm;
    bool m_done = false;
    int32_t m_end = -1;
};

// One condition-action record of a second-form button.
struct ButtonCondition {
    uint16_t condition = 0;          // transition bits 0-8, key code in bits 9-15
    const uint8_t* actions = nullptr;
    int32_t offset = 0;              // of the actions within the button's data
    int32_t length = 0;              // bytes up to the next record (or the data's end)

    int32_t keyCode() const { return condition >> 9; }
};

class ButtonConditionReader {
public:
    explicit ButtonConditionReader(const Character& button);
    bool next(ButtonCondition& out);

private:
    const uint8_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_position = -1;  // of the next record; -1 when there is none
};

// The second form (ButtonDef2) carries condition records; the first form one action block.
bool isSecondFormButton(const Character& button);
// The first form's action block (run on release); null when there is none.
const uint8_t* firstFormActions(const Character& button, int32_t& offset, int32_t& length);
// Sound entry 0..3 of the button's ButtonSoundsDef: the sound id (0 for none) and its
// sound-info record. False when the button has no sounds or the entry is damaged.
bool buttonSoundEntry(const Character& button, int index, uint16_t& soundId, SoundInfo& info);

} // namespace vx
