#include "text/script/TextNatives.h"

#include "platform/Clipboard.h"
#include "runtime/CString.h"
#include "runtime/ScriptString.h"
#include "text/field/EditText.h"

namespace vx {

namespace {

// System.setClipboard (text): the text goes on the system clipboard.
void setClipboard(NativeCall& call)
{
    if (call.memberIndex != 0 || call.argc != 1)
        return;
    ScriptString* text = call.toScriptString(call.args[0]);
    char* utf8 = text ? text->toUtf8() : nullptr;
    if (!utf8)
        return;
    platform::clipboardHost().writeText(utf8);
    textFree(utf8);
}

// Typing or pasting changed a field's text: its onChanged listeners hear of it once the
// key's work has run.
void fieldChanged(EditText& field) { field.queueFieldEvent(19); }

}  // namespace

void installTextNatives()
{
    EditText::setChangeHook(fieldChanged);
    NativeRegistry::installDispatcher(104, TextFieldNatives::dispatchNative);
    NativeRegistry::installDispatcher(110, TextFormatNatives::dispatchNative);
    NativeRegistry::installDispatcher(113, StyleSheetNatives::dispatchNative);
    NativeRegistry::installDispatcher(1066, setClipboard);
    NativeRegistry::installDispatcher(1067, TextSnapshotNatives::dispatchNative);
    TextRendererNatives::install();
}

}  // namespace vx
