/*
 * Answers script calls on Stage and on System.capabilities from the state of the running player.
 * Both dispatchers find the player through coreOf and do nothing without one. Stage members read
 * and write the player's StageLayout directly, so no copy of a setting is kept here. The
 * capabilities query works the other way round: it takes one record of the player and writes it as
 * members onto the object it was called on.
 */
#include "script/StageObjectNatives.h"

#include "script/Capabilities.h"
#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/StageScriptHost.h"

#include <string>

namespace vx {

namespace {

CorePlayer* coreOf(NativeCall& call)
{
    StageScriptHost* engine = call.services ? call.services->stage() : nullptr;
    return engine ? engine->core() : nullptr;
}

// Copies the converted text into out and frees the original at once, so callers own nothing. On
// false, out is untouched and the setters leave their setting alone.
bool argumentText(NativeCall& call, int32_t i, std::string& out)
{
    if (i >= call.argc)
        return false;
    char* text = call.toText(call.arg(i));
    if (!text)
        return false;
    out = text;
    textFree(text);
    return true;
}

// The position in this array is the mode number used by both the getter and the setter, so the
// order has to match StageLayout's modes.
constexpr const char* kScaleModeNames[] = {"showAll", "noBorder", "exactFit", "noScale"};

}  // namespace

namespace StageObjectNatives {

// Members come in pairs, the getter at the odd number and its setter at the next. Members 6 and 8,
// where setters for width and height would be, fall through to the default: writing the size has
// no effect.
void dispatchNative(NativeCall& call)
{
    CorePlayer* core = coreOf(call);
    if (!core)
        return;
    StageLayout& stage = core->stageLayout();
    switch (call.memberIndex) {
    case 1: {
        const int32_t mode = stage.scaleMode();
        // A mode outside 0 to 3 reads as "showAll" instead of indexing past the names.
        call.setResultText(kScaleModeNames[mode >= 0 && mode <= 3 ? mode : 0]);
        break;
    }
    case 2: {
        std::string text;
        if (!argumentText(call, 0, text))
            break;
        // An unknown word selects showAll; it does not keep the current mode. "NOSCALE" matches
        // the last name without regard to case and gives 3.
        int32_t mode = StageLayout::kShowAll;
        for (int32_t m = 1; m <= 3; ++m)
            if (equalsNoCase(text.c_str(), kScaleModeNames[m]))
                mode = m;
        stage.setScaleMode(mode);
        break;
    }
    case 3: {
        // Always in the order L, T, R, B.
        const uint32_t bits = stage.alignment();
        std::string letters;
        if (bits & StageLayout::kAlignLeft)
            letters += 'L';
        if (bits & StageLayout::kAlignTop)
            letters += 'T';
        if (bits & StageLayout::kAlignRight)
            letters += 'R';
        if (bits & StageLayout::kAlignBottom)
            letters += 'B';
        call.setResultText(letters.c_str());
        break;
    }
    case 4: {
        std::string text;
        if (!argumentText(call, 0, text))
            break;
        // Starting from zero makes the new text replace the old alignment, so text with none of
        // the four letters clears it.
        uint32_t bits = 0;
        for (char c : text) {
            // Setting bit 0x20 folds capitals to small letters ('T' 0x54 becomes 't' 0x74). Order
            // and repeats do not matter, as each letter sets one bit: "TL" is stored as top and
            // left and reads back as "LT".
            switch (c | 0x20) {
            case 'l': bits |= StageLayout::kAlignLeft; break;
            case 't': bits |= StageLayout::kAlignTop; break;
            case 'r': bits |= StageLayout::kAlignRight; break;
            case 'b': bits |= StageLayout::kAlignBottom; break;
            default: break;
            }
        }
        stage.setAlignment(bits);
        break;
    }
    case 5:
        call.result.setInt(call.host, stage.stageWidth());
        break;
    case 7:
        call.result.setInt(call.host, stage.stageHeight());
        break;
    case 9:
        call.result.setBoolean(stage.showMenu());
        break;
    case 10: {
        StageScriptHost* engine = call.services ? call.services->stage() : nullptr;
        if (!engine || call.argc < 1)
            break;
        const bool on = engine->interpreter().toBoolean(call.arg(0));
        // Only a real change reaches the host, so a script that sets the same value in a loop
        // sends no commands.
        if (on == stage.showMenu())
            break;
        // Stored before the host is told, so anything that reads the setting during the command
        // sees the new value.
        stage.setShowMenu(on);
        core->handleHostCommand("QXCommand:showmenu", on ? "true" : "false");
        break;
    }
    default:
        break;
    }
}

}  // namespace StageObjectNatives

namespace CapabilityNatives {

// Only member 0 on a real object is served. Querying again writes the same member names over,
// refreshing the object in place.
void dispatchNative(NativeCall& call)
{
    CorePlayer* core = coreOf(call);
    ScriptObject* object = call.thisValue.isObject() ? nativeThisObject(call) : nullptr;
    if (!core || !object || call.memberIndex != 0)
        return;
    // Member names and texts both follow the calling code's version, unlike the fixed version the
    // stage helpers use for their atoms.
    const int32_t version = call.version();
    auto set = [&](const char* name, ScriptValue value) {
        object->setSlot(call.host->nameTable()->internName(name, version), value, 0);
    };
    auto setText = [&](const char* name, const std::string& text) {
        ScriptValue v;
        v.setStringVersioned(call.host, text.c_str(), version);
        set(name, v);
        v.clear();
    };
    // Taken once, so the server string and the single members below describe the same state.
    const CapabilityRecord record = CapabilityRecord::forPlayer(*core);
    setText("serverString", record.queryString());
    setText("version", record.version);
    // Each flag brings its own member name, so a flag added to the record appears in scripts
    // without a change here.
    for (const CapabilityRecord::Flag& flag : record.flags())
        set(flag.name, ScriptValue::boolean(flag.value));
    setText("playerType", record.playerType);
    set("avHardwareDisable", ScriptValue::boolean(record.avHardwareDisable));
    set("localFileReadDisable", ScriptValue::boolean(record.localFileReadDisable));
    set("windowlessDisable", ScriptValue::boolean(record.windowlessDisable));
    // The machine's part.
    const PlatformCapabilities& p = record.platform;
    setText("manufacturer", p.manufacturer);
    set("screenResolutionX", ScriptValue::fromInt(p.screenWidth, call.host));
    set("screenResolutionY", ScriptValue::fromInt(p.screenHeight, call.host));
    set("screenDPI", ScriptValue::fromInt(p.screenDpi, call.host));
    setText("screenColor", p.screenColor);
    set("pixelAspectRatio", ScriptValue::fromInt(1, call.host));
    setText("os", p.os);
    // With no known language the member is still created, but holds a default value and not an
    // empty text.
    if (!p.language.empty())
        setText("language", p.language);
    else
        set("language", ScriptValue());
    set("hasIME", ScriptValue::boolean(p.hasIme));
}

}  // namespace CapabilityNatives

// StageNatives::install does not cover these two classes, so this call is needed as well before
// scripts can use them.
void installStageObjectNatives()
{
    NativeRegistry::installDispatcher(666, StageObjectNatives::dispatchNative);
    NativeRegistry::installDispatcher(11, CapabilityNatives::dispatchNative);
}

}  // namespace vx
