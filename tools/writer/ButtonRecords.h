#pragma once

// The button tags of the writer: ButtonDef (7) and ButtonDef2 (34) with their records,
// condition-action records and action block, ButtonSoundsDef (17) and ButtonColorDef (23).

#include "tools/writer/MovieRecords.h"
#include "tools/writer/MovieWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vx {

struct ButtonRecordSpec {
    uint8_t states = 0x0F;              // 0x01 up, 0x02 over, 0x04 down, 0x08 hit area
    uint16_t id = 0;
    uint16_t depth = 1;
    MatrixRecord matrix;
    CxformRecord cxform;                // written by the second form (alpha form)
    std::optional<std::vector<uint8_t>> filters; // version 8: flag 0x10 and the filter list bytes
    std::optional<uint8_t> blendMode;   // version 8: flag 0x20 and the byte
};

struct ButtonConditionSpec {
    uint16_t condition = 0;             // transition bits 0-8, key code << 9
    std::vector<uint8_t> actions;       // finished bytecode
};

struct ButtonSpec {
    uint16_t id = 1;
    bool secondForm = true;
    bool trackAsMenu = false;                    // second form only
    std::vector<ButtonRecordSpec> records;
    std::vector<ButtonConditionSpec> conditions; // second form
    std::vector<uint8_t> actions;                // first form: the block run on release
};

void writeButton(TimelineWriter& t, const ButtonSpec& b);

// ButtonSoundsDef: one entry per transition sound (roll out, roll over, press, release);
// an entry without a value writes sound id 0.
using ButtonSoundEntry = std::optional<std::pair<uint16_t, SoundInfoRecord>>;
void writeButtonSounds(TimelineWriter& t, uint16_t buttonId, const std::array<ButtonSoundEntry, 4>& sounds);

// ButtonColorDef: one colour transform (without alpha) per record, in record order.
void writeButtonColors(TimelineWriter& t, uint16_t buttonId, const std::vector<CxformRecord>& colors);

}  // namespace vx
