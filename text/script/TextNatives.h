#pragma once

// The script classes of text: TextField (class 104), TextFormat (110), TextField.StyleSheet
// (113), TextSnapshot (1067), System.setClipboard (1066) and TextRenderer (2150, 2151).

#include "script/NativeRegistry.h"

#include <memory>

namespace vx {

class EditText;
struct HtmlStyleLookup;
struct TextFormat;

// Installs the dispatchers of the text classes (process-wide; installing again changes
// nothing).
void installTextNatives();

namespace TextFieldNatives {
void dispatchNative(NativeCall& call);
// The field behind a TextField object (null for other values and fields gone).
EditText* fieldOf(ScriptHost* host, ScriptValue value);
}  // namespace TextFieldNatives

namespace TextFormatNatives {
constexpr uint8_t kKindTextFormat = 18;
void dispatchNative(NativeCall& call);
// The record of a TextFormat object; null for anything else.
TextFormat* recordOf(ScriptObject* object);
// A new TextFormat object holding the record (undefined when it cannot be made).
ScriptValue makeObject(NativeCall& call, const TextFormat& record);
}  // namespace TextFormatNatives

namespace StyleSheetNatives {
constexpr uint8_t kKindStyleSheet = 23;
void dispatchNative(NativeCall& call);
// What a field reads its HTML with when a style sheet object is its styleSheet; null when
// the object is no style sheet.
std::shared_ptr<HtmlStyleLookup> lookupFor(ScriptObject* sheet);
// The style sheet object behind a field's lookup (null when none).
ScriptObject* sheetOf(const HtmlStyleLookup* lookup);
}  // namespace StyleSheetNatives

namespace TextSnapshotNatives {
void dispatchNative(NativeCall& call);
}

// vexil.text.TextRenderer: the advanced anti-aliasing tables and switches of a movie.
namespace TextRendererNatives {
void install();
}

}  // namespace vx
