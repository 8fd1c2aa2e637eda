#include "text/script/TextNatives.h"

#include "runtime/ClipboardText.h"
#include "runtime/CString.h"
#include "runtime/ScriptString.h"
#include "text/field/EditText.h"

namespace vx {

namespace {

// System.setClipboard (text): the text goes on the system clipboard, read as the calling
// movie's version writes text (code-page bytes below version 6).
void setClipboard(NativeCall& call)
{
    if (call.memberIndex != 0 || call.argc != 1)
        return;
    char* text = call.toText(call.args[0]);
    if (!text)
        return;
    setClipboardText(text, call.version());
    textFree(text);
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
