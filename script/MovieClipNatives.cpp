// MovieClip natives (class 900) that steer a clip's timeline, its place on the display list
// and the pointer's drag: play, stop, nextFrame, prevFrame, gotoAndPlay, gotoAndStop,
// duplicateMovieClip, removeMovieClip, startDrag and stopDrag. They act through the
// player's clip operations and do nothing on values that are no live clips or in engines
// without a stage.

#include "movie/display/Display.h"
#include "movie/player/LevelNumbers.h"
#include "script/Interpreter.h"
#include "script/NativeClasses.h"
#include "script/NumberText.h"
#include "script/PathText.h"

#include "runtime/CString.h"
#include "runtime/Numeric.h"

#include <cstdlib>
#include <string>

namespace vx {

namespace {

enum Member : int32_t {
    kPlay = 12,
    kStop = 13,
    kNextFrame = 14,
    kPrevFrame = 15,
    kGotoAndPlay = 16,
    kGotoAndStop = 17,
    kDuplicateMovieClip = 18,
    kRemoveMovieClip = 19,
    kStartDrag = 20,
    kStopDrag = 21,
};

// A frame argument: a number or a numeric text is a frame number from 1, any other text a
// label. A text may name another clip before its last separator ("/menu:open", "_parent.b:3"),
// a path taken from this clip.
void gotoFrame(NativeCall& call, InterpreterHost* player, ScriptObject* clip, bool play)
{
    using Op = InterpreterHost::ClipOp;
    ScriptValue frame = call.arg(0).content();
    double number = 0;
    bool numeric = frame.isNumber();
    std::string text;
    if (numeric) {
        number = frame.numberValue();
    } else {
        text = nativeArgumentText(call, 0);
        // The script's own number form: "Nan", "Inf" or "0x10" are labels.
        numeric = parseNumber(text.c_str(), number, true);
        const char* at = numeric ? nullptr : splitVariablePath(text.c_str(), call.version() < 5, call.version() >= 7);
        if (at) {
            const std::string path = text.substr(0, static_cast<size_t>(at - text.c_str()));
            clip = player->clipAtPath(clip, path.c_str());
            if (!clip)
                return;
            text.erase(0, path.size() + 1);
            numeric = parseNumber(text.c_str(), number, true);
        }
    }
    if (numeric) {
        if (!(number >= 1 && number < 2147483648.0))
            return;
        player->clipAction(clip, Op::GotoFrame, doubleToInt32(number) - 1, nullptr, play);
    } else {
        player->clipAction(clip, Op::GotoLabel, 0, text.c_str(), play);
    }
    if (!play)
        player->clipAction(clip, Op::Stop, 0, nullptr, false);
}

}  // namespace

namespace MovieClipNatives {

void dispatchNative(NativeCall& call)
{
    InterpreterHost* player = call.services ? call.services->clipServices() : nullptr;
    // Ending a drag needs no clip: whatever drag is under way ends.
    if (call.memberIndex == kStopDrag) {
        if (player)
            player->stopDrag();
        return;
    }
    ScriptObject* clip = nativeThisObject(call);
    if (!player || !clip || !clip->clip())
        return;
    using Op = InterpreterHost::ClipOp;
    switch (call.memberIndex) {
    case kPlay:
        player->clipAction(clip, Op::Play, 0, nullptr, false);
        break;
    case kStop:
        player->clipAction(clip, Op::Stop, 0, nullptr, false);
        break;
    case kNextFrame:
        player->clipAction(clip, Op::Forward, 0, nullptr, false);
        break;
    case kPrevFrame:
        player->clipAction(clip, Op::Backward, 0, nullptr, false);
        break;
    case kGotoAndPlay:
    case kGotoAndStop:
        if (call.argc >= 1)
            gotoFrame(call, player, clip, call.memberIndex == kGotoAndPlay);
        break;
    case kDuplicateMovieClip: {
        if (call.argc < 1)
            break;
        std::string name = nativeArgumentText(call, 0);
        const int32_t depth = call.hasArg(1) ? call.arg(1).toInteger(call.host) : 0;
        // Stored depths from 0 (script depths from -16384) up to the reserved ones.
        if (depth < -Display::kScriptDepthBase || depth >= kReservedLevel - Display::kScriptDepthBase || name.empty())
            break;
        ScriptObject* init = call.argc > 2 ? call.host->toObject(call.args[2].content()) : nullptr;
        ScriptObject* made = player->duplicateClip(clip, name.c_str(), depth + Display::kScriptDepthBase, init);
        // From version 6 the new clip is the result.
        if (made && call.version() >= 6)
            call.result.setObject(made);
        break;
    }
    case kRemoveMovieClip:
        player->removeClip(clip);
        break;
    case kStartDrag: {
        // startDrag(lockCenter, left, top, right, bottom): a given left constrains the drag
        // to the rectangle of whole pixels (missing sides 0).
        const bool lockCenter = call.argc > 0 && nativeToBoolean(call, call.args[0]);
        const bool constrained = call.hasArg(1);
        int32_t side[4] = {0, 0, 0, 0};
        for (int32_t i = 0; constrained && i < 4; ++i)
            side[i] = i + 1 < call.argc ? call.args[i + 1].toInteger(call.host) : 0;
        player->startDrag(clip, lockCenter, constrained, side[0], side[1], side[2], side[3]);
        break;
    }
    default:
        break;  // members of the display and loading subsystems not present in this player
    }
}

}  // namespace MovieClipNatives

}  // namespace vx
