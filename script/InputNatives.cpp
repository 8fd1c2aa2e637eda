#include "script/InputNatives.h"

#include "movie/display/ButtonMachine.h"
#include "movie/records/Character.h"
#include "movie/records/SecurityContext.h"
#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/player/CorePlayer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/player/KeyInput.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "script/ButtonNatives.h"
#include "script/SoundObjects.h"
#include "script/StageScriptHost.h"
#include "script/StageNatives.h"

#include <string>
#include <vector>

namespace vx {

namespace InputNatives {

namespace {

int32_t integerArgument(NativeCall& call, int32_t i)
{
    return call.hasArg(i) ? call.arg(i).toInteger(call.host) : 0;
}

// The character code the last key event typed: characters as they are, the special keys
// that type a control character by their code, any other key 0.
int32_t asciiOf(const KeyEvent& e)
{
    if (!e.special)
        return e.code;
    switch (e.code) {
    case KeyEvent::kDelete: return 127;
    case KeyEvent::kBackspace: return 8;
    case KeyEvent::kEnter: return 13;
    case KeyEvent::kTab: return 9;
    case KeyEvent::kEscape: return 27;
    case KeyEvent::kSpace: return 32;
    default: return 0;
    }
}

bool isClipCharacter(const DisplayObject* o)
{
    return o && o->character &&
           (o->character->type == CharacterType::Sprite || o->character->type == CharacterType::PlayerSprite);
}

// The object a Selection.setFocus target may give the focus to, or null.
DisplayObject* focusableObject(CorePlayer& core, Timeline* clip, int32_t version)
{
    DisplayObject* o = clip ? clip->object() : nullptr;
    if (!o || !o->character)
        return nullptr;
    const CharacterType type = o->character->type;
    if (version >= 6) {
        if (type == CharacterType::Button || type == CharacterType::EditText)
            return o;
        if (!isClipCharacter(o))
            return nullptr;
        if (ButtonMachine::isButtonLike(o))
            return o;
        // A getter of focusEnabled may take the clip away.
        DisplayObjectLifeline alive(*o);
        return readBoolProperty(*o, "focusEnabled", false) && alive.alive() ? o : nullptr;
    }
    if (type == CharacterType::EditText)
        return o;
    // Older movies: the first button found depth first below the clip.
    (void)core;
    std::vector<DisplayObject*> stack{o};
    while (!stack.empty()) {
        DisplayObject* d = stack.back();
        stack.pop_back();
        if (d->character && d->character->type == CharacterType::Button)
            return d;
        std::vector<DisplayObject*> children;
        for (DisplayObject* c = d->firstChild; c; c = c->nextSibling)
            children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

}  // namespace

void dispatchMouse(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    if (!core || call.memberIndex > 1)
        return;
    const bool wasShown = core->showCursor(call.memberIndex == 0);
    call.result.setInt(call.host, wasShown ? 1 : 0);
}

void dispatchUpdateAfterEvent(NativeCall& call)
{
    // The code that ran the event draws the stage when the handler is done.
    if (CorePlayer* core = StageNatives::core(call))
        core->requestRepaint();
}

void dispatchKey(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    if (!core)
        return;
    KeyInput& keys = core->keyInput();
    const KeyEvent& last = keys.lastKeyEvent();
    // Keys typed into another domain's text field are not for this code to read.
    StageScriptHost* stage = StageNatives::stage(call);
    SecurityContext* keyContext = keys.keyContext();
    const bool refused = keyContext && stage && !core->security().canAccess(stage->currentContext(), keyContext, false);
    switch (call.memberIndex) {
    case 0: call.result.setInt(call.host, refused ? 0 : asciiOf(last)); break;
    case 1: call.result.setInt(call.host, refused ? 0 : last.scriptKeyCode()); break;
    case 2: call.result.setBoolean(!refused && core->host().isKeyDown(integerArgument(call, 0))); break;
    case 3: call.result.setBoolean(!refused && core->host().isKeyToggled(integerArgument(call, 0))); break;
    case 4: call.result.setBoolean(!refused); break;
    default: break;
    }
}

void dispatchSelection(NativeCall& call)
{
    StageScriptHost* stage = StageNatives::stage(call);
    CorePlayer* core = stage ? stage->core() : nullptr;
    switch (call.memberIndex) {
    case 0:
    case 1:
    case 2: {
        // The focused text field's selection begin, end and caret; -1 without one.
        int32_t index[3] = {-1, -1, -1};
        const TextFieldServices* text = textFieldServices();
        DisplayObject* o = core ? core->keyInput().focusObject() : nullptr;
        if (o && text && text->selection && !text->selection(*o, index[0], index[1], index[2]))
            index[0] = index[1] = index[2] = -1;
        call.result.setInt(call.host, index[call.memberIndex]);
        return;
    }
    case 3: {
        call.result.setNull();
        if (!core)
            return;
        const KeyInput& keys = core->keyInput();
        DisplayObject* o = keys.focusObject();
        if (o && o->characterType() == static_cast<int32_t>(CharacterType::EditText)) {
            // A focused text field of a newer movie is a script object: its own path.
            if (o->timeline && !o->name.empty() && o->timeline->movie() &&
                o->timeline->movie()->movieVersion() >= 6) {
                call.setResultText(stage->targetPath(o->timeline, '.').c_str());
                return;
            }
            // Otherwise its variable, by the path of the clip that holds it.
            const TextFieldServices* text = textFieldServices();
            std::string variable;
            if (!text || !text->variableOf || !text->variableOf(*o, variable))
                return;
            DisplayObject* clip = o->parent;
            while (clip && !clip->timeline)
                clip = clip->parent;
            Timeline* owner = clip ? clip->timeline : nullptr;
            // A variable with a path ("panel.score", "/panel:score") lives in the clip the
            // path names.
            const size_t cut = variable.find_last_of(".:");
            if (cut != std::string::npos && owner) {
                owner = stage->findClip(owner, variable.substr(0, cut).c_str());
                variable = variable.substr(cut + 1);
            }
            if (owner)
                call.setResultText((stage->targetPath(owner, '.') + "." + variable).c_str());
            return;
        }
        if (!o || keys.focusRect().isEmpty())
            return;
        for (; o; o = o->parent) {
            if (o->ownsTimeline && o->timeline) {
                const std::string path = stage->targetPath(o->timeline, '.');
                call.setResultText(path.c_str());
                return;
            }
        }
        return;
    }
    case 4: {
        call.result.setBoolean(false);
        if (!core || call.argc != 1)
            return;
        const ScriptValue target = call.arg(0);
        if (target.isNull() || target.isUndefined()) {
            core->keyInput().setKeyboardFocus(nullptr);
            core->keyInput().setFocusMovedByHandler();
            call.result.setBoolean(true);
            return;
        }
        char* text = call.toText(target);
        if (!text)
            return;
        Timeline* clip = stage->findClip(call.callerTimeline, text);
        DisplayObject* o = focusableObject(*core, clip, call.version());
        // A path that names no clip names the variable of a field.
        const TextFieldServices* fields = textFieldServices();
        if (!clip && fields && fields->fieldForVariable)
            o = fields->fieldForVariable(*core, call.callerTimeline, text);
        textFree(text);
        if (!o)
            return;
        core->keyInput().setKeyboardFocus(o);
        core->keyInput().setFocusMovedByHandler();
        call.result.setBoolean(true);
        return;
    }
    case 5: {
        // setSelection(begin, end) on the focused text field.
        // The numbers first: their valueOf may move the focus or remove the field.
        const TextFieldServices* text = textFieldServices();
        if (!core || !text || !text->setSelection || call.argc != 2 || !core->keyInput().focusObject())
            return;
        const int32_t begin = integerArgument(call, 0);
        const int32_t end = integerArgument(call, 1);
        if (DisplayObject* o = core->keyInput().focusObject())
            text->setSelection(*o, begin, end);
        return;
    }
    default: return;
    }
}

// System.IME: the desktop's input method through the host.
void dispatchIme(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    call.result.setBoolean(false);
    if (!core)
        return;
    switch (call.memberIndex) {
    case 0: call.result.setBoolean(core->host().imeGetEnabled()); return;
    case 1:
        if (call.hasArg(0) && call.arg(0).isBoolean())
            call.result.setBoolean(core->host().imeSetEnabled(call.arg(0).content() == ScriptValue::boolean(true)));
        return;
    case 2: {
        const char* mode = core->host().imeGetConversionMode();
        call.setResultText(mode ? mode : "UNKNOWN");
        return;
    }
    case 3:
    case 4: {
        if (!call.hasArg(0) || !call.arg(0).isString())
            return;
        // The composition only goes to a focused text field.
        if (call.memberIndex == 4 && !(core->keyInput().focusObject() &&
                                       core->keyInput().focusObject()->characterType() ==
                                           static_cast<int32_t>(CharacterType::EditText)))
            return;
        char* text = call.toText(call.arg(0));
        if (!text)
            return;
        const bool done = call.memberIndex == 3 ? core->host().imeSetConversionMode(text) : core->host().imeSetCompositionString(text);
        textFree(text);
        call.result.setBoolean(done);
        return;
    }
    case 5: call.result.setBoolean(core->host().imeDoConversion()); return;
    default: call.result = ScriptValue(); return;
    }
}

void dispatchAccessibility(NativeCall& call)
{
    if (call.memberIndex == 0)
        call.result.setBoolean(false);
}

// RemoteLSOUsage.getURLPageSupport: whether stored objects may be named by the page that
// embeds the player. Trusted code learns true unless a page is reported; other code learns
// nothing.
void dispatchRemoteStorageUsage(NativeCall& call)
{
    if (call.memberIndex != 101 || !call.services)
        return;
    const SecurityContext* context = call.services->runningSecurityContext();
    if (!context || !context->isTrusted())
        return;
    SecurityServices* sandbox = call.services->securityServices();
    int32_t status = 1;
    if (sandbox)
        sandbox->pageSecurityDomain(status);
    call.result.setBoolean(status != 0);
}

void install()
{
    NativeRegistry::installDispatcher(5, dispatchMouse);
    NativeRegistry::installDispatcher(9, dispatchUpdateAfterEvent);
    NativeRegistry::installDispatcher(13, dispatchIme);
    NativeRegistry::installDispatcher(600, dispatchSelection);
    NativeRegistry::installDispatcher(800, dispatchKey);
    NativeRegistry::installDispatcher(1999, dispatchAccessibility);
    NativeRegistry::installDispatcher(2198, dispatchRemoteStorageUsage);
    NativeRegistry::installDispatcher(500, SoundObjects::dispatchNative);
    NativeRegistry::installDispatcher(105, ButtonNatives::dispatchNative);
}

}  // namespace InputNatives

}  // namespace vx
