// TextField objects: the properties and methods scripts use on placed and script-made
// text fields, createTextField on clips and the font list.

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/timeline/Timeline.h"
#include "platform/DeviceFonts.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"
#include "text/advanced/TextEngine.h"
#include "text/field/BoundFields.h"
#include "text/field/EditText.h"
#include "text/field/HtmlText.h"
#include "text/field/TextFieldServices.h"
#include "text/field/TextFormat.h"
#include "text/script/TextNatives.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vx {

namespace TextFieldNatives {

namespace {

// The dictionary id under which createTextField looks up its shared template; a movie's dictionary
// gains the entry the first time a field is made from it.
constexpr uint16_t kEmptyFieldId = 65529;

// Property k has getter 1 + 2k and setter 2 + 2k.
constexpr char kPropertyNames[] =
    "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0text\0type\0htmlText\0"
    "variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0html\0border\0background\0wordWrap\0password\0"
    "multiline\0selectable\0length\0bottomScroll\0textWidth\0textHeight\0restrict\0condenseWhite\0"
    "mouseWheelEnabled\0styleSheet\0";
// The order must match kPropertyNames, because dispatchNative finds the property from the member
// index alone. text is 7, so its getter is 15 and its setter 16; the thirty properties take
// indices 1 to 60, below the first method at 100. A new property goes into both lists at the same
// place.
enum Property : int32_t {
    kScroll, kMaxScroll, kBorderColor, kBackgroundColor, kTextColor, kTabIndex, kAutoSize, kText, kType,
    kHtmlText, kVariable, kHScroll, kMaxHScroll, kMaxChars, kEmbedFonts, kHtml, kBorder, kBackground, kWordWrap,
    kPassword, kMultiline, kSelectable, kLength, kBottomScroll, kTextWidth, kTextHeight, kRestrict, kCondenseWhite,
    kMouseWheelEnabled, kStyleSheet, kPropertyCount
};

// Entries without a value count on from 100, so kGetTextFormat is 101 and kReplaceText 107.
// Inserting one in the middle renumbers those after it, and the indices the script side calls with
// must follow.
enum Method : int32_t {
    kReplaceSel = 100, kGetTextFormat, kSetTextFormat, kRemoveTextField, kGetNewTextFormat, kSetNewTextFormat,
    kGetDepth, kReplaceText, kCreateTextField = 200, kGetFontList = 201, kFirstRenderAccessor = 300
};

// The position of a name is the mode the field stores, so reordering the names would change what
// stored modes mean. The boolean true also selects mode 1, "left".
const char* const kAutoSizeNames[4] = {"none", "left", "center", "right"};
// As with the autoSize names, the index is the value kept in the field's render settings.
const char* const kGridFitNames[3] = {"none", "pixel", "subpixel"};
const char* const kAntiAliasNames[2] = {"normal", "advanced"};

// The hidden member holding a field's style sheet object: it keeps the sheet alive for as
// long as the field reads with it.
constexpr const char* kStyleSheetMember = "__styleSheet";

// Three views of one placed text field. targetOf fills all of them or none, so a non-null field
// also vouches for object and display. The pointers own nothing and hold until script runs.
struct Target {
    ScriptObject* object = nullptr;
    DisplayObject* display = nullptr;
    EditText* field = nullptr;
};

// Follows the script object to its timeline, then to the display object, then to the EditText. An
// object of another kind, or a text field object that is no longer on the stage, gives an empty
// Target.
Target targetOf(ScriptObject* object)
{
    Target t;
    if (!object || object->kind() != kKindTextField)
        return t;
    Timeline* clip = object->clip();
    DisplayObject* o = clip ? clip->object() : nullptr;
    EditText* field = o ? editTextOf(*o) : nullptr;
    if (field)
        t = {object, o, field};
    return t;
}

// Converting a value runs script (its toString or valueOf), and so does writing a bound
// field's variable (a watcher): either may remove the field. The field is looked up again
// afterwards; false when it went.
bool retarget(Target& t)
{
    // The whole Target is replaced, so any EditText reference taken before this call must be taken
    // anew. After a failure object is null as well, and further calls keep answering false.
    t = targetOf(t.object);
    return t.field != nullptr;
}

// May run script through the value's toString, so callers holding a Target must call retarget
// before touching the field again. A null conversion becomes an empty string.
std::string textOf(NativeCall& call, ScriptValue value)
{
    // The converted text belongs to this function: it is copied and then released with textFree.
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

ScriptValue atomOf(NativeCall& call, const char* name) { return call.host->nameTable()->internName(name, call.version()); }

// A length in layout units as whole pixels: unless the field lays out in its own twips,
// the length as a vector along the axis goes back through the inverse of the layout
// matrix, whose elements hold the reciprocal scale in the matrix's own precision (a
// quotient by the scale would make 24 pixels at 0.05 come out 23.99999).
int32_t layoutToPixels(const EditText& field, int32_t length, bool vertical)
{
    // With embedded fonts the length is already in twips and the matrix plays no part.
    double twips = length;
    if (!field.hasFlag(EditTextRecord::kEmbedFonts)) {
        const Matrix& m = field.layoutMatrix();
        // A matrix with determinant zero has no inverse; the length is then taken as twips
        // unscaled.
        if (m.getA() * m.getD() - m.getB() * m.getC() != 0) {
            const Matrix inverse = Matrix::invert(m, m.isFloat());
            // A horizontal length is the vector (length, 0), which the inverse maps to length
            // times (a, b); a vertical one uses (c, d). At a scale of 0.05 the inverse holds 20,
            // so 24 layout units give 480 twips, which is 24 pixels.
            twips = length * (vertical ? std::hypot(inverse.getC(), inverse.getD())
                                       : std::hypot(inverse.getA(), inverse.getB()));
        }
    }
    // A turned matrix's elements are rounding errors off: pixels are taken to 1/1024
    // before they are cut to whole ones, so that a length that short of a whole pixel
    // is that pixel.
    return doubleToInt32(std::trunc(std::round(twips / 20 * 1024) / 1024));
}

// Compares first, so that writing a flag its present value does not reach setFlags.
void setFlag(Target& t, uint32_t bit, bool on)
{
    const uint32_t flags = on ? t.field->flags() | bit : t.field->flags() & ~bit;
    if (flags != t.field->flags())
        t.field->setFlags(flags);
}

// The field takes its new flags, size or text rectangle at once.
void relayoutNow(EditText& field)
{
    // The matrix itself does not change: the field is handed its own layout matrix back, after
    // being marked pending, to make it lay out now rather than later.
    field.setRelayoutPending();
    const Matrix matrix = field.layoutMatrix();
    field.setLayoutMatrix(matrix);
}

// Runs for "new" on the class. The accessors are numbered from 1, matching the getter and setter
// formula above, and the kind set here is what targetOf checks before it accepts the object.
void construct(NativeCall& call, ScriptObject* self)
{
    self->addNativeAccessors(kPropertyNames, dispatchNative, 1);
    self->setKind(kKindTextField);
    ScriptObject* listeners = call.host->newArray();
    // Without the array the object is still a working text field; it just has no listener list.
    if (!listeners)
        return;
    ScriptValue field;
    field.setObject(self);  // the field as a clip value where it has one
    // The field is the first entry of its own listener list.
    listeners->push(field, 0);
    self->setSlot(atomOf(call, "_listeners"), ScriptValue::fromPointer(listeners, kTypeObject),
                  kDontEnum | kDontDelete);
}

// Leaves call.result untouched where a property has nothing to report, as for an unset tab index
// or a missing style sheet. Others report their empty state as null.
void getProperty(NativeCall& call, Target& t, int32_t property)
{
    EditText& f = *t.field;
    auto flag = [&](uint32_t bit) { call.result.setBoolean(f.hasFlag(bit)); };
    switch (property) {
    // The field counts lines from 0 and scripts from 1, so the top position reads as 1. The setter
    // takes the 1 off again.
    case kScroll: call.result.setInt(call.host, f.scroll() + 1); break;
    case kMaxScroll: call.result.setInt(call.host, f.maxScroll() + 1); break;
    // Colours are stored with an opaque alpha byte, which scripts do not see.
    case kBorderColor: call.result.setInt(call.host, int32_t(f.borderColor() & 0xFFFFFFu)); break;
    case kBackgroundColor: call.result.setInt(call.host, int32_t(f.backgroundColor() & 0xFFFFFFu)); break;
    case kTextColor: call.result.setInt(call.host, int32_t(f.currentFormat().format.color & 0xFFFFFFu)); break;
    // -1 stands for no tab index; the result is then left as it was.
    case kTabIndex:
        if (t.display->extras().tabIndex != -1)
            call.result.setInt(call.host, t.display->extras().tabIndex);
        break;
    // The clamp keeps a mode outside 0 to 3 from reading past the name table.
    case kAutoSize: call.setResultText(kAutoSizeNames[std::clamp(f.autoSize(), 0, 3)]); break;
    case kText: call.setResultText(f.getTextRange(0, f.length(), "\r").c_str()); break;
    // There is no separate type value: "dynamic" and "input" are the two states of the read-only
    // flag.
    case kType: call.setResultText(f.hasFlag(EditTextRecord::kReadOnly) ? "dynamic" : "input"); break;
    case kHtmlText: call.setResultText(f.getText().c_str()); break;
    case kVariable:
        if (f.variableName().empty())
            call.result.setNull();
        else
            call.setResultText(f.variableName().c_str());
        break;
    // Unlike scroll, the horizontal position is passed on without an offset.
    case kHScroll: call.result.setInt(call.host, f.hscroll()); break;
    case kMaxHScroll: call.result.setInt(call.host, f.getMaxHScroll()); break;
    // Zero means no limit and reads as null; the setter turns null back into zero.
    case kMaxChars:
        if (f.maxChars() == 0)
            call.result.setNull();
        else
            call.result.setInt(call.host, f.maxChars());
        break;
    case kEmbedFonts: flag(EditTextRecord::kEmbedFonts); break;
    case kHtml: flag(EditTextRecord::kHtml); break;
    case kBorder: flag(EditTextRecord::kBorder); break;
    case kBackground: flag(EditTextRecord::kBackground); break;
    case kWordWrap: flag(EditTextRecord::kWordWrap); break;
    case kPassword: flag(EditTextRecord::kPassword); break;
    case kMultiline: flag(EditTextRecord::kMultiline); break;
    // The flag is stored the other way round, so it is negated here and in the setter.
    case kSelectable: call.result.setBoolean(!f.hasFlag(EditTextRecord::kNoSelect)); break;
    case kLength: call.result.setInt(call.host, f.length()); break;
    case kBottomScroll: call.result.setInt(call.host, f.scroll() + std::max(1, f.visibleLineCount())); break;
    case kTextWidth:
    case kTextHeight: {
        // Measured under the matrices the field and its parents have now.
        if (!f.hasFlag(EditTextRecord::kEmbedFonts))
            f.updateTransform();
        const bool height = property == kTextHeight;
        call.result.setInt(call.host, layoutToPixels(f, height ? f.textHeight() : f.textWidth(), height));
        break;
    }
    case kRestrict:
        if (f.restrict())
            call.setResultText(f.restrict()->c_str());
        else
            call.result.setNull();
        break;
    case kCondenseWhite: call.result.setBoolean(f.condenseWhite()); break;
    case kMouseWheelEnabled: call.result.setBoolean(f.mouseWheelEnabled()); break;
    // The lookup holds its sheet weakly, so a sheet that has been collected gives no object here.
    case kStyleSheet:
        if (ScriptObject* sheet = StyleSheetNatives::sheetOf(f.styleSheet().get()))
            call.result = ScriptValue::fromPointer(sheet, kTypeObject);
        break;
    default: break;
    }
}

// Any value that is not a style sheet object, null and undefined included, takes the sheet away,
// because lookupFor returns nothing for it.
void setStyleSheet(NativeCall& call, Target& t, ScriptValue value)
{
    ScriptObject* sheet = value.isObject() ? value.object() : nullptr;
    std::shared_ptr<HtmlStyleLookup> lookup = StyleSheetNatives::lookupFor(sheet);
    if (lookup) {
        // The hidden member comes first: the lookup refers to the sheet weakly, so this slot is
        // the reference that keeps it alive while the field uses it.
        t.object->setSlot(atomOf(call, kStyleSheetMember), value, kDontEnum);
        t.field->setStyleSheet(std::move(lookup));
    } else {
        // The field stops using the sheet before the member that kept it alive is deleted.
        t.field->setStyleSheet(nullptr);
        t.object->deleteMember(atomOf(call, kStyleSheetMember));
    }
}

// dispatchNative has already converted the argument into `a` and `colour`. For text and htmlText
// it skips that, so those two cases must use `text` instead.
void setProperty(NativeCall& call, Target& t, int32_t property, int32_t a, uint32_t colour)
{
    const ScriptValue value = call.args[0].content();
    const bool nullish = value.isNullOrUndefined();
    std::string text;
    // Just the properties that need a string convert to one, since the conversion can run script.
    // A null variable or restrict keeps its meaning of "none" instead of becoming text, and
    // autoSize converts only real strings, so booleans reach their own branch.
    if (property == kText || property == kType || property == kHtmlText ||
        ((property == kVariable || property == kRestrict) && !nullish) || (property == kAutoSize && value.isString())) {
        text = textOf(call, value);
        if (!retarget(t))
            return;
    }
    // Bound after the conversion above, which may have replaced the contents of t.
    EditText& f = *t.field;
    CorePlayer* player = StageNatives::core(call);
    // Cleared by properties that do not alter how the field looks, so that they cause no redraw.
    bool marks = true;
    switch (property) {
    // From the script's count from 1 to the field's count from 0. The subtraction wraps, so the
    // smallest integer does not overflow.
    case kScroll: f.setScroll(wrapSub(a, 1)); break;
    case kBorderColor: f.setBorderColor(colour); break;
    case kBackgroundColor: f.setBackgroundColor(colour); break;
    case kTextColor: f.setTextColor(colour); break;
    // undefined stores -1, the value the getter treats as unset.
    case kTabIndex:
        t.display->setTabIndex(value.isUndefined() ? -1 : a);
        marks = false;
        break;
    // true means "left" and false "none". A string that matches no name gives "none" too, while a
    // value of any other type leaves the mode alone.
    case kAutoSize: {
        int32_t mode = 0;
        if (value.isBoolean()) {
            mode = value.booleanValue() ? 1 : 0;
        } else if (value.isString()) {
            // Starts at 1 because "none" is already the default: "CENTER" gives 2, and an unknown
            // word stays 0.
            for (int32_t i = 1; i < 4; ++i)
                if (equalsNoCase(text.c_str(), kAutoSizeNames[i]))
                    mode = i;
        } else {
            return;
        }
        f.setAutoSize(mode);
        break;
    }
    // The text is taken literally, without reading markup. The bound variable is written last
    // because that may run a watcher that removes the field; f must not be used after it.
    case kText: {
        f.setHtmlText(text, false);
        if (player && !f.variableName().empty())
            writeFieldVariable(*player, t.display, f.variableName(), text);
        break;
    }
    // A word other than the two types changes nothing and returns before the field is marked for
    // redrawing.
    case kType: {
        if (equalsNoCase(text.c_str(), "dynamic"))
            setFlag(t, EditTextRecord::kReadOnly, true);
        else if (equalsNoCase(text.c_str(), "input"))
            setFlag(t, EditTextRecord::kReadOnly, false);
        else
            return;
        break;
    }
    // Read as HTML. Unlike text, this case does not write the bound variable.
    case kHtmlText: f.setHtmlText(text, true); break;
    // For null or undefined `text` is still empty, which leaves the field without a variable name;
    // the getter reports that as null.
    case kVariable: f.setVariableName(text); break;
    case kHScroll: f.setHScrollByScript(a); break;
    // Null and undefined lift the limit, and a negative number is raised to 0, which also means no
    // limit.
    case kMaxChars: f.setMaxChars(value.isNullOrUndefined() ? 0 : std::max(0, a)); break;
    case kEmbedFonts: setFlag(t, EditTextRecord::kEmbedFonts, nativeToBoolean(call, value)); break;
    case kHtml: setFlag(t, EditTextRecord::kHtml, nativeToBoolean(call, value)); break;
    case kBorder: setFlag(t, EditTextRecord::kBorder, nativeToBoolean(call, value)); break;
    case kBackground: setFlag(t, EditTextRecord::kBackground, nativeToBoolean(call, value)); break;
    // Wrapping alters the line breaks, so a real change lays the field out at once; setting the
    // present value costs no layout.
    case kWordWrap: {
        const bool on = nativeToBoolean(call, value);
        if (on != f.hasFlag(EditTextRecord::kWordWrap)) {
            setFlag(t, EditTextRecord::kWordWrap, on);
            relayoutNow(f);
        }
        break;
    }
    case kPassword: setFlag(t, EditTextRecord::kPassword, nativeToBoolean(call, value)); break;
    case kMultiline: setFlag(t, EditTextRecord::kMultiline, nativeToBoolean(call, value)); break;
    case kSelectable: setFlag(t, EditTextRecord::kNoSelect, !nativeToBoolean(call, value)); break;
    // No restriction and an empty restriction string are kept apart: null or undefined stores no
    // value, while "" is stored as a string.
    case kRestrict:
        f.setRestrict(nullish ? std::nullopt : std::optional<std::string>(text));
        marks = false;
        break;
    case kCondenseWhite:
        f.setCondenseWhite(nativeToBoolean(call, value));
        marks = false;
        break;
    case kMouseWheelEnabled:
        f.setMouseWheelEnabled(nativeToBoolean(call, value));
        marks = false;
        break;
    case kStyleSheet: setStyleSheet(call, t, value); break;
    default: return;  // read-only properties
    }
    // Writing the variable (text) and binding one (variable) may have removed the field.
    if (retarget(t) && marks)
        t.display->markDirty();
}

// getTextFormat / setTextFormat ranges: none 0..length, one i..i + 1, two begin..end.
void rangeOf(NativeCall& call, const EditText& f, int32_t count, int32_t& from, int32_t& to)
{
    // The length is read before the arguments are converted. Converting can run script, so callers
    // that pass a count above zero must call retarget before using the range.
    from = 0;
    to = f.length();
    if (count == 1) {
        // A single index covers one character: 3 gives 3 to 4. The addition wraps at the largest
        // integer, and nothing here limits the range to the text.
        from = call.args[0].toInteger(call.host);
        to = wrapAdd(from, 1);
    } else if (count >= 2) {
        from = call.args[0].toInteger(call.host);
        to = call.args[1].toInteger(call.host);
    }
}

// Serves setTextFormat and setNewTextFormat. `newText` matters only when the format is the sole
// argument; with range arguments the format goes to that range.
void setTextFormat(NativeCall& call, Target& t, bool newText)
{
    EditText& f = *t.field;
    // A field with a style sheet takes its formatting from the sheet, so formats set by script are
    // ignored.
    if (f.styleSheet() || call.argc < 1)
        return;
    // The format follows the range: one argument is the format alone, two are index and format,
    // three are begin, end and format. Arguments past the third are ignored.
    const int32_t rangeArgs = std::min(call.argc - 1, 2);
    const TextFormat* format = TextFormatNatives::recordOf(call.host->toObject(call.args[rangeArgs].content()));
    // An object that carries no TextFormat record changes nothing.
    if (!format)
        return;
    if (rangeArgs == 0 && newText) {
        format->applyToNewText(f);
        return;
    }
    int32_t from, to;
    rangeOf(call, f, rangeArgs, from, to);
    if (!retarget(t))
        return;
    format->applyToRange(*t.field, from, to);
    t.display->markDirty();
}

// Does nothing with fewer than three arguments or while a style sheet is set. An empty range, with
// begin equal to end, is accepted and inserts the text there.
void replaceText(NativeCall& call, Target& t)
{
    if (call.argc < 3 || t.field->styleSheet())
        return;
    const int32_t begin = call.args[0].toInteger(call.host);
    const int32_t end = call.args[1].toInteger(call.host);
    if (begin < 0 || end < begin)
        return;
    const std::string text = textOf(call, call.args[2]);
    if (!retarget(t))
        return;
    EditText& f = *t.field;
    // The user's selection is kept here, because the replacement borrows the selection to choose
    // its format, and it is put back afterwards.
    int32_t savedBegin = 0, savedEnd = 0;
    f.getOrderedSelection(savedBegin, savedEnd);
    // The range is selected, so that its text takes the format of the character at the
    // range's end, as text typed over that selection would.
    f.setSelection(begin, end, true);
    // Decoded by the field's own version, which may differ from the version of the calling script.
    f.replaceRange(begin, end, decodeProgramText(text, f.version()));
    f.setSelection(savedBegin, savedEnd);
    t.display->markDirty();
}

// Replaces the selected characters, or inserts at the caret when nothing is selected, and leaves
// the caret after the new text.
void replaceSel(NativeCall& call, Target& t)
{
    if (call.argc < 1 || t.field->styleSheet())
        return;
    const std::string given = textOf(call, call.args[0]);
    if (!retarget(t))
        return;
    // The field is bound and the selection read after the conversion, as its script may have
    // changed either.
    EditText& f = *t.field;
    const std::u16string text = decodeProgramText(given, f.version());
    int32_t begin = 0, end = 0;
    f.getOrderedSelection(begin, end);
    f.replaceRange(begin, end, text);
    // Counts UTF-16 units: 4 units put in at 3 leave the caret at 7. The cap keeps the sum within
    // a 32-bit integer.
    const int32_t caret = begin + int32_t(std::min<size_t>(text.size(), INT32_MAX - size_t(begin)));
    f.setSelection(caret, caret);
    t.display->markDirty();
}

// Removes only fields in the script depth range, whose upper end is exclusive; fields at other
// depths, or without a parent, stay. The Target is stale after the removal, so the caller returns
// without using it.
void removeTextField(NativeCall& call, Target& t)
{
    DisplayObject* o = t.display;
    CorePlayer* player = StageNatives::core(call);
    if (!player || !o->parent || o->depth < Display::kScriptDepthBase || o->depth >= Display::kScriptDepthEnd)
        return;
    player->display().removeObject(o->parent, o->depth);
}

// Members come in pairs from 300: grid fitting, anti-aliasing, thickness, sharpness and filters.
// Member 305 has offset 5, which is odd and so a setter, and 5 / 2 = 2 selects thickness.
void renderAccessor(NativeCall& call, Target& t)
{
    EditText::RenderSettings& r = t.field->renderSettings();
    const int32_t member = call.memberIndex - kFirstRenderAccessor;
    // Counted from 0, so getters are even here, whereas the property accessors count from 1 and
    // have odd getters.
    const bool getter = member % 2 == 0;
    if (!getter && call.argc < 1)
        return;
    switch (member / 2) {
    case 0:
    case 1: {
        const bool gridFit = member / 2 == 0;
        const char* const* names = gridFit ? kGridFitNames : kAntiAliasNames;
        const int32_t count = gridFit ? 3 : 2;
        int32_t& setting = gridFit ? r.gridFitType : r.antiAliasType;
        // What the field is drawn with: the engine's choice of fitting is pixel fitting, and
        // the movie's text mode overrides the field's own wish.
        TextRenderSettings settings;
        // A scratch copy of the field's wishes, from which the effective values are worked out
        // without changing the field.
        settings.gridFit = r.gridFitType;
        settings.useAdvanced = r.antiAliasType;
        const MoviePlayer* movie = t.field->characterMovie();
        const int32_t shown = gridFit ? settings.resolvedGridFit()
                                      : settings.isAdvanced(movie ? movie->textRender.textMode
                                                                  : TextRenderState::kModeDefault,
                                                            movie ? movie->movieVersion() : t.field->version());
        if (getter) {
            call.setResultText(names[std::clamp(shown, 0, count - 1)]);
            return;
        }
        const std::string text = textOf(call, call.args[0]);
        if (!retarget(t))
            return;
        for (int32_t i = 0; i < count; ++i) {
            // The name must match exactly, including case, and unknown names are ignored. Naming
            // the mode already in effect stores nothing, even where that mode came from the movie
            // and not from the field.
            if (text == names[i] && i != shown) {
                setting = i;
                // The cached metrics are dropped before the layout, so that the lines are measured
                // again under the new setting.
                t.field->invalidateMetrics();
                t.field->relayoutFrom(0);
                t.display->markDirty();
            }
        }
        return;
    }
    case 2:
    case 3: {
        double& number = member / 2 == 2 ? r.thickness : r.sharpness;
        if (getter) {
            call.result.setDouble(call.host, number);
        } else {
            // Converted into a local first, since valueOf may remove the field whose setting would
            // be written. These two values cause a redraw but no new layout.
            const double given = call.args[0].toNumber(call.host);
            if (!retarget(t))
                return;
            number = given;
            t.display->markDirty();
        }
        return;
    }
    case 4:  // filters, as a clip's: the field's object keeps them in its bitmap cache
        // The call is passed on under the clip's own member numbers for the same property, with
        // its arguments unchanged.
        call.memberIndex = getter ? 417 : 418;
        MovieClipStage::dispatchNative(call);
        return;
    default: return;
    }
}

// Called on a clip, not on a text field, which is why dispatchNative handles it before looking for
// a field.
void createTextField(NativeCall& call)
{
    Timeline* t = StageNatives::thisClip(call);
    DisplayObject* o = t ? t->object() : nullptr;
    CorePlayer* player = StageNatives::core(call);
    StageScriptHost* stage = StageNatives::stage(call);
    if (!o || !player || !stage || call.argc < 6)
        return;
    const std::string name = textOf(call, call.args[0]);
    if (name.empty())
        return;
    // Script depths start at kScriptDepthBase inside the display list; getDepth takes the same
    // base off again.
    const int32_t depth = wrapAdd(call.args[1].toInteger(call.host), Display::kScriptDepthBase);
    const int32_t x = call.args[2].toInteger(call.host);
    const int32_t y = call.args[3].toInteger(call.host);
    const int32_t width = call.args[4].toInteger(call.host);
    const int32_t height = call.args[5].toInteger(call.host);
    // The conversions ran script (a toString or valueOf), which may have removed the clip.
    t = StageNatives::thisClip(call);
    // Both pointers are looked up again, as those from before the conversions may no longer be
    // valid.
    o = t ? t->object() : nullptr;
    if (!o)
        return;
    // Before version 7 the template comes from the movie that levels() gives; from version 7 it
    // comes from the movie the clip belongs to.
    MoviePlayer* movie = call.version() < 7 ? player->levels() : t->movie();
    if (!movie)
        return;
    // The template every script-made field of a movie instantiates: a field without a
    // definition body.
    Character* empty = movie->dictionary().findOwn(kEmptyFieldId);
    // Made once and then found again by its id, so later fields of the same movie share it.
    if (!empty) {
        empty = movie->dictionary().createCharacter(kEmptyFieldId);
        if (!empty)
            return;
        empty->type = CharacterType::EditText;
        empty->tagCode = kPlayerMadeTagCode;
    }
    DisplayObject* placed = StageNatives::placeByScript(*player, t, empty, depth, name);
    EditText* field = placed ? editTextOf(*placed) : nullptr;
    if (!field)
        return;
    // Positions arrive in pixels and are stored in twips, 20 to a pixel: x = 15 is stored as 300.
    placed->matrix.tx = wrapMul(x, 20);
    placed->matrix.ty = wrapMul(y, 20);
    placed->flags |= DisplayObject::kScriptMatrix;
    // Read-only makes a new field report the type "dynamic"; a script has to set "input" for
    // typing.
    field->setFlags(field->flags() | EditTextRecord::kReadOnly);
    // Both x edges come before both y edges. A field 100 by 50 pixels has the bounds 0, 2000, 0,
    // 1000.
    field->setBounds(Rect{0, wrapMul(width, 20), 0, wrapMul(height, 20)});
    field->updateTransform();
    placed->markDirty();
    // Scripts of version 8 and later get the new field back as the result; for older ones the
    // result is left unset.
    if (call.version() >= 8 && placed->timeline && placed->ownsTimeline)
        if (ScriptObject* object = stage->clipObjectFor(placed->timeline))
            call.result.setObject(object);
}

void getFontList(NativeCall& call)
{
    ScriptObject* list = call.host->newArray();
    if (!list)
        return;
    // Holds the list while strings are allocated for it, since nothing else refers to it yet.
    list->addRef();
    for (const std::string& family : deviceFontFamilies()) {
        if (family.empty() || family[0] == '@')
            continue;  // vertical-writing families
        ScriptValue text;
        text.setStringVersioned(call.host, family.c_str(), call.version());
        list->push(text, 0);
    }
    // The result takes the list before the extra reference is given up, so that it is never
    // unreferenced in between.
    call.result = ScriptValue::fromPointer(list, kTypeObject);
    list->release();
}

}  // namespace

// Gives null for a value that is not a text field object, and for a text field that is not on the
// stage.
EditText* fieldOf(ScriptHost* host, ScriptValue value)
{
    return targetOf(host->toObject(value.content())).field;
}

// Runs in a fixed order: calls that need no field, then the constructor, then refreshing a bound
// field, converting the first argument, and the member itself. The field is looked up again after
// the steps that can run script, and t is passed by reference so that a loss inside a helper shows
// here.
void dispatchNative(NativeCall& call)
{
    if (call.memberIndex == kCreateTextField) {
        createTextField(call);
        return;
    }
    if (call.memberIndex == kGetFontList) {
        getFontList(call);
        return;
    }
    ScriptObject* self = nativeThisObject(call);
    if (!self)
        return;
    // Calling the class as a plain function, without "new", does nothing.
    if (call.memberIndex == 0) {
        if (call.constructing)
            construct(call, self);
        return;
    }
    Target t = targetOf(self);
    if (!t.field)
        return;
    // A bound field first shows what its variable holds now, not what it held at the
    // last tick.
    // (Reading the variable runs script, which may remove the field.)
    const bool refreshed = !t.field->variablePath().empty() && t.field->updateFromVariable();
    // Looked up from self, so whatever the variable's script did to the field is seen before the
    // field is used.
    t = targetOf(self);
    if (!t.field)
        return;
    if (refreshed)
        t.display->markDirty();
    const int32_t member = call.memberIndex;
    int32_t a = 0;
    uint32_t colour = 0xFF000000u;
    // Converted once here for the numeric and colour setters. The text and htmlText setters are
    // left out, so their value is converted only to a string. As a colour, 0x123456 becomes
    // 0xFF123456.
    if (call.argc > 0 && member != 2 + 2 * kText && member != 2 + 2 * kHtmlText) {
        a = call.args[0].toInteger(call.host);
        colour = 0xFF000000u | (uint32_t(a) & 0xFFFFFFu);
        if (!retarget(t))
            return;
    }
    // Member 15 gives (15 - 1) / 2 = 7 and is odd, so it reads text; 16 also gives 7 and is even,
    // so it writes it.
    if (member >= 1 && member <= 2 * kPropertyCount) {
        const int32_t property = (member - 1) / 2;
        if (member % 2 == 1)
            getProperty(call, t, property);
        else if (call.argc > 0)
            setProperty(call, t, property, a, colour);
        // Null when the setter's script removed the field.
        if (t.field)
            t.field->checkScrollChanged();
        return;
    }
    switch (member) {
    case kReplaceSel: replaceSel(call, t); break;
    case kGetTextFormat:
    case kGetNewTextFormat: {
        TextFormat format;
        if (member == kGetNewTextFormat) {
            format.readNewText(*t.field);
        } else {
            // The arguments are converted by rangeOf before the field is read, so a field removed
            // on the way ends the call with no result.
            int32_t from, to;
            rangeOf(call, *t.field, std::min(call.argc, 2), from, to);
            if (!retarget(t))
                return;
            format.readRange(*t.field, from, to);
        }
        call.result = TextFormatNatives::makeObject(call, format);
        return;
    }
    case kSetTextFormat: setTextFormat(call, t, false); break;
    case kSetNewTextFormat: setTextFormat(call, t, true); break;
    // Returns instead of breaking, because the scroll check below would use the removed field.
    case kRemoveTextField: removeTextField(call, t); return;
    case kGetDepth: call.result.setInt(call.host, wrapSub(t.display->depth, Display::kScriptDepthBase)); return;
    case kReplaceText: replaceText(call, t); break;
    default:
        // Five accessor pairs, members 300 to 309.
        if (member >= kFirstRenderAccessor && member < kFirstRenderAccessor + 10)
            renderAccessor(call, t);
        return;
    }
    // Edits by script may move the scroll limits: the field's onScroller hears of it.
    if (t.field)
        t.field->checkScrollChanged();
}

}  // namespace TextFieldNatives

}  // namespace vx
