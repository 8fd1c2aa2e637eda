// The player's settings file as it may be found on disk: damaged, truncated or edited by
// hand. Reading it must never fail hard, and whatever was read must survive being written
// and read again unchanged.

#include "platform/SettingsStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::SettingsStore::Document first = vx::SettingsStore::parse(text);
    std::string written = vx::SettingsStore::serialize(first);
    vx::SettingsStore::Document second = vx::SettingsStore::parse(written);
    if (second.keys.size() != first.keys.size())
        std::abort();
    for (size_t k = 0; k < first.keys.size(); ++k)
        if (first.keys[k].name != second.keys[k].name || first.keys[k].values != second.keys[k].values)
            std::abort();
    return 0;
}
