#include "script/FunctionUrls.h"

#include "movie/player/CorePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "script/StageScriptHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

namespace {

constexpr uint8_t kPush = 0x96;
constexpr uint8_t kFuncCall = 0x3D;
constexpr uint8_t kPop = 0x17;

void pushString(std::vector<uint8_t>& code, const std::string& text)
{
    const size_t length = text.size() + 2;
    code.push_back(kPush);
    code.push_back(uint8_t(length & 0xFF));
    code.push_back(uint8_t(length >> 8));
    code.push_back(0);  // a string
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
}

void pushInteger(std::vector<uint8_t>& code, int32_t value)
{
    code.insert(code.end(), {kPush, 5, 0, 7});
    for (int i = 0; i < 4; ++i)
        code.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

}  // namespace

namespace FunctionUrls {

bool isFunctionUrl(const char* url)
{
    return url && startsWithNoCase(url, "asfunction:");
}

bool run(StageScriptHost& host, Timeline* clip, const char* url, SecurityContext* context)
{
    const char* rest = url ? startsWithNoCase(url, "asfunction:") : nullptr;
    if (!rest || !clip)
        return false;
    // The call as the action block a script would hold: the argument (when given), the
    // count, the name, a function call and the dropped result. Texts end at the first
    // zero byte, so the parts cannot spill into other actions; a name or argument too
    // long for one push is no call.
    const std::string text = rest;
    const size_t comma = text.find(',');
    const std::string name = text.substr(0, comma);
    const bool hasArgument = comma != std::string::npos;
    const std::string argument = hasArgument ? text.substr(comma + 1) : std::string();
    if (name.size() > 0xFF00 || argument.size() > 0xFF00)
        return false;
    std::vector<uint8_t> code;
    if (hasArgument)
        pushString(code, argument);
    pushInteger(code, hasArgument ? 1 : 0);
    pushString(code, name);
    code.push_back(kFuncCall);
    code.push_back(kPop);
    code.push_back(0);
    Interpreter& in = host.interpreter();
    CorePlayer* core = host.core();
    const bool outermost = !in.running();
    if (outermost && core) {
        in.setRecursionLimit(core->recursionLimit());
        in.setTimeLimit(static_cast<uint32_t>(core->timeLimitMs()));
        in.beginRun();
    }
    const bool ran = host.runBlock(code.data(), code.size(), clip->version(), clip, context);
    if (outermost && core)
        in.endRun();
    return ran;
}

}  // namespace FunctionUrls

}  // namespace vx
