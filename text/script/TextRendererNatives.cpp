// vexil.text.TextRenderer (classes 2150 and 2151): the advanced anti-aliasing tables and
// switches of the running movie.

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "runtime/CString.h"
#include "script/StageNatives.h"
#include "text/advanced/TextEngine.h"
#include "text/script/TextNatives.h"

#include <cmath>
#include <mutex>
#include <string>

namespace vx {

namespace {

// The values are the member indexes that dispatchTextRenderer switches on, so renumbering one
// would send calls to another branch.
enum Member : int32_t {
    kConstruct = 0,
    kSetTable = 1,
    kGetMode = 2,
    kSetMode = 3,
    kGetMaxLevel = 4,
    kSetMaxLevel = 5,
};

// Copies the converted text and frees the buffer at once, so callers have no textFree to pair up.
// A null conversion reads as the empty string, which the callers treat like any unknown word.
std::string textOf(NativeCall& call, ScriptValue value)
{
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

// The movie whose script is running: the caller's, else the first level's.
MoviePlayer* runningMovie(NativeCall& call)
{
    if (call.callerTimeline && call.callerTimeline->movie())
        return call.callerTimeline->movie();
    CorePlayer* core = StageNatives::core(call);
    return core ? core->levels() : nullptr;
}

// Bold counts 1 and italic 2, so "bolditalic" is their sum, 3. The match is exact: "Bold" or an
// unknown name gives 0, the plain style.
int32_t styleOfName(const std::string& name)
{
    if (name == "bold")
        return 1;
    if (name == "italic")
        return 2;
    if (name == "bolditalic")
        return 3;
    return 0;
}

// Reads every object element of the array into a row; members that are not finite
// numbers keep the row's defaults.
void setTable(NativeCall& call)
{
    // The first three arguments must already be strings; a number here ends the call instead of
    // being converted.
    if (call.argc < 4 || !call.args[0].content().isString() || !call.args[1].content().isString()
        || !call.args[2].content().isString())
        return;
    const ScriptValue table = call.args[3].content();
    if (!table.isObject())
        return;
    MoviePlayer* movie = runningMovie(call);
    const std::string name = textOf(call, call.args[0]);
    const int32_t style = styleOfName(textOf(call, call.args[1]));
    const int32_t colorType = textOf(call, call.args[2]) == "light" ? 1 : 0;
    ScriptObject* array = table.object();
    const double length = StageNatives::member(call, array, "length").toNumber(call.host);
    // A NaN, infinite or negative length counts as no rows, and the cap keeps the cast to an
    // integer in range. A length of 2.7 reads two elements.
    const int64_t count = std::isfinite(length) && length > 0 ? int64_t(std::min(length, 2147483647.0)) : 0;
    std::vector<CutoffRow> rows;
    // Running out of time ends the loop but not the call: the rows read so far are still handed to
    // the engine.
    for (int64_t i = 0; i < count && call.withinTimeLimitAt(i); ++i) {
        const ScriptValue element = StageNatives::member(call, array, std::to_string(i).c_str()).content();
        // Elements that are not objects leave no gap, so an array of object, 5, object gives two
        // adjacent rows.
        if (!element.isObject())
            continue;
        CutoffRow row;
        auto take = [&](const char* member, float& out) {
            const ScriptValue v = StageNatives::member(call, element.object(), member).content();
            if (!v.isNumber())
                return;
            // NaN or an infinity would spread through the interpolation between rows and
            // leave no coverage anywhere: such a member keeps the default too.
            const double number = v.toNumber(call.host);
            // The limit lies just below the largest float, so the cast cannot go out of range;
            // 1e39 is finite as a double but would not fit.
            if (std::isfinite(number) && std::fabs(number) <= 3.4e38)
                out = float(number);
        };
        take("fontSize", row.fontSize);
        take("insideCutoff", row.insideCutoff);
        take("outsideCutoff", row.outsideCutoff);
        rows.push_back(row);
    }
    if (!movie)
        return;
    // The script values have been read by now, so no member lookup on the array runs while the
    // engine's mutex is held.
    std::lock_guard lock(TextEngine::mutex());
    TextEngine::get();
    TextEngine::setTable(*movie, name, style, colorType, rows);
}

void dispatchTextRenderer(NativeCall& call)
{
    switch (call.memberIndex) {
    // Constructing takes the same four arguments as setTable and sets a table the same way.
    case kConstruct:
        call.thisValue = ScriptValue::undefined();
        setTable(call);
        return;
    case kSetTable:
        setTable(call);
        return;
    case kGetMode:
        if (MoviePlayer* movie = runningMovie(call)) {
            // A stored mode other than 1 or the default reads as "off"; without a movie the result
            // is left untouched.
            const int32_t mode = movie->textRender.textMode;
            call.setResultText(mode == 1 ? "on" : mode == TextRenderState::kModeDefault ? "default" : "off");
        }
        return;
    case kSetMode: {
        if (call.argc < 1)
            return;
        const std::string text = textOf(call, call.args[0]);
        Timeline* owner = StageNatives::thisClip(call);
        // The movie of the clip the call is made on comes first; the running movie is the
        // fallback.
        MoviePlayer* movie = owner && owner->movie() ? owner->movie() : runningMovie(call);
        if (movie) {
            std::lock_guard lock(TextEngine::mutex());
            // Text other than "on" and "default" stores 0, which getMode reports as "off".
            movie->textRender.textMode = text == "on" ? 1 : text == "default" ? TextRenderState::kModeDefault : 0;
        }
        return;
    }
    case kGetMaxLevel:
        if (MoviePlayer* movie = runningMovie(call))
            call.result.setDouble(call.host, movie->textRender.maxLevel);
        return;
    case kSetMaxLevel: {
        if (call.argc < 1)
            return;
        const double level = call.args[0].toNumber(call.host);
        MoviePlayer* movie = runningMovie(call);
        // The bound of 1e9 keeps the int32 cast below defined. Fractions are cut toward zero, so
        // 7.9 becomes 7.
        if (!movie || !std::isfinite(level) || std::fabs(level) > 1e9)
            return;
        std::lock_guard lock(TextEngine::mutex());
        TextEngine::get().setMaxLevel(*movie, int32_t(std::trunc(level)));
        return;
    }
    default:
        return;
    }
}

}  // namespace

void TextRendererNatives::install()
{
    // Both classes share one dispatcher, which looks at the member index alone and cannot tell
    // which class was called.
    NativeRegistry::installDispatcher(2150, dispatchTextRenderer);
    NativeRegistry::installDispatcher(2151, dispatchTextRenderer);
}

}  // namespace vx
