#include "script/ClipLibrary.h"

#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/ExportLookup.h"
#include "movie/player/LevelNumbers.h"
#include "movie/records/Character.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/ScriptString.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "script/ScriptFunction.h"
#include "script/StageScriptHost.h"
#include "script/VideoNatives.h"

#include <cstdint>
#include <string>

namespace vx {

namespace {

bool placeable(const Character* c)
{
    return c && c->type != CharacterType::Sound && c->type != CharacterType::Font &&
           c->type != CharacterType::ImportPlaceholder;
}

// The class a placed clip is made an instance of: for a sprite the class registered for
// its symbol in the running domain; for a button, a text field or a video the running
// domain's Button, TextField or Video.
ScriptObject* classOf(StageScriptHost& host, Timeline* clip)
{
    const DisplayObject* o = clip ? clip->object() : nullptr;
    const Character* c = o ? o->character : nullptr;
    if (!c)
        return nullptr;
    const char* native = c->type == CharacterType::Button     ? "Button"
                         : c->type == CharacterType::EditText ? "TextField"
                         : VideoNatives::isVideoTimeline(clip) ? "Video"
                                                               : nullptr;
    ScriptObject* cls = nullptr;
    if (native) {
        ScriptObject* global = host.getGlobal(false);
        PropertySlot* slot = global ? global->findSlotExact(host.nameTable()->internName(native, 8)) : nullptr;
        cls = slot && slot->value.isObject() ? slot->value.object() : nullptr;
    } else if (c->type == CharacterType::Sprite && c->exportName) {
        cls = host.registeredClass(c->exportName);
    }
    return cls && cls->isFunction() ? cls : nullptr;
}

// The object of a placed button, text field or video was made an instance of the player's
// own class when it was made; only a class a script put in that class's place still runs.
bool madeNatively(const Timeline* clip, const ScriptObject* cls)
{
    const DisplayObject* o = clip ? clip->object() : nullptr;
    return o && o->character && o->character->type != CharacterType::Sprite && !dynamic_cast<const ScriptFunction*>(cls);
}

}  // namespace

namespace ClipLibrary {

void initClipObject(StageScriptHost& host, Timeline* clip, ScriptObject* init)
{
    ScriptObject* object = init && clip ? host.clipObjectFor(clip) : nullptr;
    if (!object || init == object)
        return;
    const bool exactCase = clip->version() >= 7;
    SlotIterator slots(init, false);
    while (PropertySlot* slot = slots.next()) {
        if (slot->attributes() & kDontEnum)
            continue;
        ScriptString* name = slot->atom();
        const char16_t* units = name ? name->chars() : nullptr;
        int32_t property = -1;
        if (units && units[0] == u'_' && name->length() < 16) {
            char ascii[16] = {};
            for (int32_t i = 0; i < name->length(); ++i)
                ascii[i] = units[i] < 0x80 ? char(units[i]) : '?';
            property = Interpreter::clipPropertyNumber(ascii, exactCase);
        }
        if (property >= 0)
            host.setClipProperty(object, property, slot->value);
        else
            object->setSlot(slot->nameAtom(), slot->value, 0);
    }
}

void constructClip(StageScriptHost& host, Timeline* clip, SecurityContext* context, ScriptObject* init)
{
    if (!clip || !clip->object())
        return;
    host.inClipScope(clip, context, [&](ScriptObject* object) {
        ScriptObject* cls = classOf(host, clip);
        if (cls && madeNatively(clip, cls))
            return;
        const int32_t version = clip->version();
        // The construct event runs at once, on a thread of its own; it may remove the clip
        // (its timeline is then gone), and nothing more is done for it.
        auto runConstructEvent = [&]() {
            if (CorePlayer* core = host.core()) {
                ActionList list;
                if (dispatchClipEvent(*clip, ClipEvent::kConstruct, 0, false, false, &list))
                    core->runListNow(list);
            }
            return host.clipObjectIfAny(clip) == object;
        };
        // Older code takes the init object as the clip is placed, before anything runs,
        // before the clip is of its class too.
        if (version < 7)
            initClipObject(host, clip, init);
        if (!cls) {
            if (runConstructEvent() && version >= 7)
                initClipObject(host, clip, init);
            return;
        }
        NameTable& names = *host.nameTable();
        // As a new of the class would make it, but on the clip's own object.
        PropertySlot* proto = cls->findSlotExact(names.internName("prototype", 8));
        if (proto && proto->value.isObject())
            object->setProto(proto->value, 0);
        const ScriptValue classValue = ScriptValue::fromPointer(cls, kTypeObject);
        if (version < 7)
            object->setSlot(names.internName("constructor", 8), classValue, kDontEnum);
        object->setSlot(names.internName("__constructor__", 8), classValue, kDontEnum);
        // The clip is of its class when its construct event runs, before the init object
        // and the constructor.
        if (!runConstructEvent())
            return;
        // From version 7 taken once the clip is of its class, so the setters of the class
        // hear the values.
        if (version >= 7)
            initClipObject(host, clip, init);
        // The class may bring clip-event handlers (its onLoad is heard from the Load entry
        // every placement queues).
        host.setHandlersChanged();
        host.interpreter().call(cls, object, nullptr, 0);
    });
}

void setUpScriptClip(StageScriptHost& host, Timeline* clip, ScriptObject* init)
{
    CorePlayer* core = host.core();
    DisplayObject* made = clip ? clip->object() : nullptr;
    if (!core || !made)
        return;
    if (made->flags & DisplayObject::kConstructed) {
        core->display().constructQueue().cancelEntriesOf(clip, false);
        constructClip(host, clip, core->currentSecurityContext(), init);
    } else {
        initClipObject(host, clip, init);
    }
}

void attachMovie(NativeCall& call)
{
    if (call.argc < 3)
        return;
    StageScriptHost* host = StageNatives::stage(call);
    CorePlayer* core = host ? host->core() : nullptr;
    Timeline* t = StageNatives::thisClip(call);
    if (!core || !t || !t->object())
        return;
    const std::string id = nativeArgumentText(call, 0);
    const std::string name = nativeArgumentText(call, 1);
    const int64_t depth = int64_t(call.args[2].toInteger(call.host)) + Display::kScriptDepthBase;
    // The arguments' toString or valueOf may have removed the clip.
    t = StageNatives::thisClip(call);
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o)
        return;
    // Negative depths are for code older than version 6 only.
    if ((depth < 0 && call.version() >= 6) || depth < INT32_MIN || depth >= kReservedLevel)
        return;
    Character* c = findLinkedCharacter(*t, id.c_str());
    if (!placeable(c))
        return;
    PlaceRecord record;
    record.initTransforms(core->usesFloatMatrices());
    record.character = c;
    record.depth = int32_t(depth);
    record.hasName = true;
    record.name = name;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                   PlaceRecord::kHasName | PlaceRecord::kCreatedByScript;
    record.version = t->version();
    if (o->extras().clipDepth) {
        record.clipDepth = o->extras().clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    Display& display = core->display();
    if (Display::findChild(o, record.depth))
        display.removeObject(o, record.depth);
    DisplayObject* made = display.placeObject(o, record);
    host->interpreter().heavyWorkDone();
    // An object placed without a timeline of its own (nested too deep) borrows its
    // parent's: it is no clip to set up or answer.
    Timeline* clip = made && made->ownsTimeline ? made->timeline : nullptr;
    ScriptObject* object = clip ? host->clipObjectFor(clip) : nullptr;
    if (!object)
        return;
    // The clip is set up now rather than after the calling block, with the init object.
    ScriptObject* init = call.argc > 3 ? call.host->toObject(call.args[3].content()) : nullptr;
    setUpScriptClip(*host, clip, init);
    if (call.version() >= 6)
        call.result.setObject(object);
}

}  // namespace ClipLibrary

}  // namespace vx
