// The desktop files the player reads back when it writes its file associations: the
// user's mimeapps.list and its own desktop entries, as the user or other programs may
// have left them. Adding the defaults keeps every line that was there, and adding them a
// second time changes nothing.

#include "platform/Associations.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"application/x-qvm", "brontellavexil.desktop"}, {"video/x-kvd", "vexilvideo.desktop"}};
    std::string once = vx::withDefaultApplications(text, wanted);
    if (vx::withDefaultApplications(once, wanted) != once)
        std::abort();
    // Every line of the input is still there, in order.
    size_t from = 0, pos = once == text ? text.size() : 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos) + "\n";
        size_t at = once.find(line, from);
        if (at == std::string::npos)
            std::abort();
        from = at + line.size();
        pos = end + 1;
    }
    (void)vx::desktopEntryValue(text, "Icon");
    return 0;
}
