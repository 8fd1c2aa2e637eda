#include "text/ime/ConversionModes.h"

#include <iterator>

namespace vx {

namespace {

struct Mode {
    int32_t codePage;
    const char* name;
    int32_t status;
};

// The Chinese code pages share one set of modes; 950 reads as 936.
constexpr Mode kModes[] = {
    {932, "ALPHANUMERIC_HALF", 16},  {932, "JAPANESE_KATAKANA_HALF", 19}, {932, "ALPHANUMERIC_FULL", 24},
    {932, "JAPANESE_HIRAGANA", 25},  {932, "JAPANESE_KATAKANA_FULL", 27}, {936, "ALPHANUMERIC_HALF", 0},
    {936, "CHINESE", 1},             {936, "ALPHANUMERIC_FULL", 8},       {949, "ALPHANUMERIC_HALF", 0},
    {949, "KOREAN", 1},              {949, "ALPHANUMERIC_FULL", 8},
};

int32_t family(int32_t codePage)
{
    return codePage == 950 ? 936 : codePage;
}

}  // namespace

std::string conversionModeName(int32_t codePage, int32_t status)
{
    const int32_t page = family(codePage);
    if (status > 1024)
        status -= 1024;
    // Reading also takes the native-mode bit with the full-shape bit as the script's mode.
    if ((page == 936 || page == 949) && status == 9)
        status = 1;
    for (const Mode& m : kModes)
        if (m.codePage == page && m.status == status)
            return m.name;
    return "UNKNOWN";
}

bool conversionModeStatus(int32_t codePage, const std::string& name, int32_t& status)
{
    const int32_t page = family(codePage);
    for (const Mode& m : kModes)
        if (m.codePage == page && name == m.name) {
            status = m.status;
            return true;
        }
    return false;
}

}  // namespace vx
