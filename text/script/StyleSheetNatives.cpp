// TextField.StyleSheet: the CSS reader, font-family lists and colours for the class's
// script members, the styles text fields read their HTML with, and updating the fields
// that use a sheet.

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "runtime/CString.h"
#include "runtime/GC.h"
#include "runtime/WeakHandle.h"
#include "script/NameTable.h"
#include "script/StageScriptHost.h"
#include "text/field/EditText.h"
#include "text/field/HtmlText.h"
#include "text/field/StyleSheet.h"
#include "text/field/TextFieldServices.h"
#include "text/field/TextFormat.h"
#include "text/script/TextNatives.h"

#include <string>
#include <vector>

namespace vx {

namespace StyleSheetNatives {

namespace {

constexpr int32_t kUpdate = 100;
constexpr int32_t kParseCssInternal = 101;
constexpr int32_t kParseFontFamily = 102;
constexpr int32_t kParseColor = 103;

// The field's view of a sheet: the TextFormat of a style in the sheet's "_styles" member.
// The sheet object is kept alive by the field's script object, which holds it in a hidden
// member; the view follows it weakly, so a sheet the movie let go of (by overwriting that
// member) styles nothing rather than being read after the collector freed it.
class SheetLookup : public HtmlStyleLookup {
public:
    explicit SheetLookup(ScriptObject* sheet) : m_sheet(GC::ofObject(sheet), sheet) {}

    bool apply(const std::string& key, RunFormat& run, ParagraphFormat& paragraph, int32_t version,
               int32_t& display) const override
    {
        ScriptObject* sheetObject = sheet();
        if (!sheetObject)
            return false;
        PropertySlot* styles = sheetObject->findSlotByName("_styles");
        if (!styles || !styles->value.content().isObject())
            return false;
        ScriptObject* table = styles->value.content().object();
        const ScriptValue name = sheetObject->host()->nameTable()->internName(key.c_str(), version);
        PropertySlot* entry = table->findSlot(name, version >= 7);
        const ScriptValue value = entry ? entry->value.content() : ScriptValue::undefined();
        const TextFormat* format = value.isObject() ? TextFormatNatives::recordOf(value.object()) : nullptr;
        if (!format)
            return false;
        format->applyToRun(run, version);
        format->applyToParagraph(paragraph);
        display = format->display;
        return true;
    }

    ScriptObject* sheet() const { return static_cast<ScriptObject*>(m_sheet.target()); }

private:
    WeakHandle m_sheet;
};

std::string textOf(NativeCall& call, ScriptValue value)
{
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

void parseCssInternal(NativeCall& call)
{
    call.result.setNull();
    if (call.argc < 1)
        return;
    std::vector<StyleSheet::Style> styles;
    if (!StyleSheet::parseCss(textOf(call, call.args[0]), call.version(), styles))
        return;
    ScriptObject* result = call.host->newObject(4);
    if (!result)
        return;
    result->addRef();
    NameTable* names = call.host->nameTable();
    for (const StyleSheet::Style& style : styles) {
        ScriptObject* rule = call.host->newObject(4);
        if (!rule)
            break;
        result->setSlot(names->internName(style.selector.c_str(), call.version()),
                        ScriptValue::fromPointer(rule, kTypeObject), 0);
        for (const auto& [property, value] : style.declarations) {
            ScriptValue text;
            text.setStringVersioned(call.host, value.c_str(), call.version());
            rule->setSlot(names->internName(property.c_str(), call.version()), text, 0);
        }
    }
    call.result = ScriptValue::fromPointer(result, kTypeObject);
    result->release();
}

// Every text field below the stage that reads its HTML with this sheet reads it again,
// children before their parents.
void updateFields(NativeCall& call, ScriptObject* sheet)
{
    StageScriptHost* stage = call.services ? call.services->stage() : nullptr;
    CorePlayer* core = stage ? stage->core() : nullptr;
    if (!core)
        return;
    std::vector<DisplayObject*> fields;
    std::vector<DisplayObject*> work{core->display().root()};
    while (!work.empty()) {
        DisplayObject* o = work.back();
        work.pop_back();
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            work.push_back(c);
        EditText* field = editTextOf(*o);
        if (field && sheetOf(field->styleSheet().get()) == sheet)
            fields.push_back(o);
    }
    for (DisplayObject* o : fields) {
        if (EditText* field = editTextOf(*o)) {
            field->reparseHtml();
            o->markDirty();
        }
    }
}

}  // namespace

std::shared_ptr<HtmlStyleLookup> lookupFor(ScriptObject* sheet)
{
    if (!sheet || sheet->kind() != kKindStyleSheet)
        return nullptr;
    return std::make_shared<SheetLookup>(sheet);
}

ScriptObject* sheetOf(const HtmlStyleLookup* lookup)
{
    const auto* sheet = dynamic_cast<const SheetLookup*>(lookup);
    return sheet ? sheet->sheet() : nullptr;
}

void dispatchNative(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    switch (call.memberIndex) {
    case 0:
        if (self && call.constructing)
            self->setKind(kKindStyleSheet);
        return;
    case kUpdate:
        if (self)
            updateFields(call, self);
        return;
    case kParseCssInternal:
        parseCssInternal(call);
        return;
    case kParseFontFamily:
        call.result.setNull();
        if (call.argc > 0)
            call.setResultText(StyleSheet::parseFontFamily(textOf(call, call.args[0])).c_str());
        return;
    case kParseColor: {
        call.result.setNull();
        const int32_t colour = call.argc > 0 ? StyleSheet::parseColor(textOf(call, call.args[0])) : -1;
        if (colour >= 0)
            call.result.setInt(call.host, colour);
        return;
    }
    default:
        return;
    }
}

}  // namespace StyleSheetNatives

}  // namespace vx
