#include "script/ButtonNatives.h"

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/timeline/Timeline.h"
#include "script/NameTable.h"
#include "script/PropertySlot.h"

namespace vx {

// The display accessors buttons share with clips (script/MovieClipStage.cpp and
// DrawingNatives.cpp; declared here, as their header would close an include loop).
namespace MovieClipStage { void dispatchNative(NativeCall& call); }
namespace MovieClipDrawing { void dispatchNative(NativeCall& call); }

namespace ButtonNatives {

namespace {

DisplayObject* buttonOf(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (!self || self->kind() != kKindButton)
        return nullptr;
    Timeline* t = self->clip();
    return t ? t->object() : nullptr;
}

}  // namespace

void prepare(ScriptHost* host, NativeServices* services, ScriptObject* object, int32_t version)
{
    if (!object)
        return;
    object->setKind(kKindButton);
    ScriptObject* proto = object->proto();
    if (!proto)
        return;
    const ScriptValue name = host->nameTable()->internName("tabIndex", version);
    if (proto->findSlotExact(name))
        return;
    ScriptValue getter, setter;
    NativeRegistry::makeNativeFunction(host, services, 105, 1, false, getter);
    NativeRegistry::makeNativeFunction(host, services, 105, 2, false, setter);
    proto->addProperty(name, getter, setter, kDontEnum);
}

void dispatchNative(NativeCall& call)
{
    if (call.memberIndex == 0) {
        // Made by the player for a placed button; `new Button` from a script is a plain object.
        return;
    }
    DisplayObject* button = buttonOf(call);
    if (!button)
        return;
    switch (call.memberIndex) {
    case 1:
        if (button->extras().tabIndex != -1)
            call.result.setInt(call.host, button->extras().tabIndex);
        return;
    case 2:
        if (call.argc < 1)
            return;
        if (call.arg(0).isNull() || call.arg(0).isUndefined()) {
            button->setTabIndex(-1);
        } else {
            // The number's valueOf may take the button off the stage.
            const int32_t index = call.arg(0).toInteger(call.host);
            if ((button = buttonOf(call)))
                button->setTabIndex(index);
        }
        return;
    case 3:
        call.result.setInt(call.host, button->depth - Display::kScriptDepthBase);
        return;
    case 4:
    case 5: {  // scale9Grid, from version 8 on: as a clip's
        Timeline* t = nativeThisObject(call)->clip();
        if (!t || t->version() < 8)
            return;
        call.memberIndex = call.memberIndex == 4 ? 12 : 13;
        MovieClipDrawing::dispatchNative(call);
        return;
    }
    case 6:
    case 7:  // filters, as a clip's
        call.memberIndex = call.memberIndex == 6 ? 417 : 418;
        MovieClipStage::dispatchNative(call);
        return;
    case 8:
    case 9:  // cacheAsBitmap, as a clip's
        call.memberIndex = call.memberIndex == 8 ? 401 : 402;
        MovieClipStage::dispatchNative(call);
        return;
    case 10:
    case 11:  // blendMode, as a clip's
        call.memberIndex = call.memberIndex == 10 ? 500 : 501;
        MovieClipStage::dispatchNative(call);
        return;
    default:
        return;
    }
}

}  // namespace ButtonNatives

}  // namespace vx
