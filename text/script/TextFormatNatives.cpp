// TextFormat objects: a record of set and unset text attributes, read and written through
// accessors on the class's prototype, and getTextExtent.

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "text/field/TextFormat.h"
#include "text/script/TextNatives.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace vx {

namespace TextFormatNatives {

namespace {

// Sits above the accessor range, which ends at 2 * 19 = 38, so dispatchNative can tell this method
// from a getter or setter by number alone.
constexpr int32_t kGetTextExtent = 43;

// The accessor names in member order: name k has getter 1 + 2k and setter 2 + 2k.
enum Attribute : int32_t {
    // The order is fixed by three users: the name lists, kFlagOf, and the range test
    // kLeftMargin..kLeading in construct. A new attribute has to be inserted at the same position
    // in each.
    kFont, kSize, kColor, kUrl, kTarget, kBold, kItalic, kUnderline, kAlign, kLeftMargin, kRightMargin,
    kIndent, kLeading, kBlockIndent, kTabStops, kBullet, kDisplay, kKerning, kLetterSpacing, kAttributeCount
};
// Names are separated by zero bytes, and the explicit last \0 plus the literal's own terminator
// leaves an empty name at the end. The 17 names are the first 17 of kNames8, so an attribute has
// the same index in both lists.
constexpr char kNames[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
    "blockIndent\0tabStops\0bullet\0display\0";
constexpr char kNames8[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
    "blockIndent\0tabStops\0bullet\0display\0kerning\0letterSpacing\0";
// Indexed by Attribute. The 0 belongs to kDisplay, which has no set/unset state, so both accessor
// functions handle it apart from the flags.
constexpr uint32_t kFlagOf[kAttributeCount] = {
    TextFormat::kFont, TextFormat::kSize, TextFormat::kColor, TextFormat::kUrl, TextFormat::kTarget,
    TextFormat::kBold, TextFormat::kItalic, TextFormat::kUnderline, TextFormat::kAlign, TextFormat::kLeftMargin,
    TextFormat::kRightMargin, TextFormat::kIndent, TextFormat::kLeading, TextFormat::kBlockIndent,
    TextFormat::kTabStops, TextFormat::kBullet, 0, TextFormat::kKerning, TextFormat::kLetterSpacing};

// Frees the record an object owns. Its address also serves as the mark by which recordOf
// recognises objects that carry a TextFormat.
void releaseRecord(ScriptObject*, intptr_t data) { delete reinterpret_cast<TextFormat*>(data); }

std::string textOf(NativeCall& call, ScriptValue value)
{
    // The converted text belongs to this function: it is copied into the string and then freed. A
    // null conversion gives an empty string.
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

// Script numbers as record integers: rounded to the nearest from version 8, truncated
// before.
int32_t integerOf(NativeCall& call, ScriptValue value)
{
    if (call.version() >= 8)
        return roundToInt32(value.toNumber(call.host));
    return value.toInteger(call.host);
}

// Marks the object and puts the accessors on its prototype (once per prototype).
void installAccessors(NativeCall& call, ScriptObject* object)
{
    object->setKind(kKindTextFormat);
    // The final 1 is the member index of the first getter; index 0 stays with the constructor.
    object->addNativeAccessors(call.version() >= 8 ? kNames8 : kNames, dispatchNative, 1);
}

// Takes ownership of the record in either outcome: on success the object frees it through
// releaseRecord, on failure it is deleted here. A caller must not use the pointer after false.
bool attach(ScriptObject* object, TextFormat* record)
{
    object->setNativeData(reinterpret_cast<intptr_t>(record));
    // The data is read back to learn whether the object accepted it. The release callback is set
    // only after that, so it is not paired with data that is not this record.
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(record)) {
        delete record;
        return false;
    }
    object->setNativeRelease(releaseRecord);
    return true;
}

// Cases that end in break reach the last line and mark the attribute as set; cases that return
// leave the flags alone.
void setAttribute(NativeCall& call, TextFormat& f, int32_t attribute, ScriptValue value)
{
    value = value.content();
    if (value.isNullOrUndefined()) {
        // Null or undefined unsets the attribute by dropping its flag; the stored value stays but
        // the getter then reports null. Align and display ignore such a value and keep what they
        // had.
        if (attribute != kAlign && attribute != kDisplay)
            f.flags &= ~kFlagOf[attribute];
        return;
    }
    const int32_t version = call.version();
    switch (attribute) {
    case kFont: f.font = textOf(call, value); break;
    case kSize: f.size = integerOf(call, value); break;
    // The signed integer is reinterpreted as unsigned, so -1 is stored as 0xFFFFFFFF and reads
    // back as 4294967295.
    case kColor: f.color = uint32_t(value.toInteger(call.host)); break;
    case kUrl: f.url = textOf(call, value); break;
    case kTarget: f.target = textOf(call, value); break;
    case kBold: f.bold = nativeToBoolean(call, value); break;
    case kItalic: f.italic = nativeToBoolean(call, value); break;
    case kUnderline: f.underline = nativeToBoolean(call, value); break;
    case kBullet: f.bullet = nativeToBoolean(call, value); break;
    case kKerning: f.kerning = nativeToBoolean(call, value); break;
    // Returning skips the shared flag update, so the align flag is left to setAlignByName.
    case kAlign: f.setAlignByName(textOf(call, value).c_str()); return;
    case kLeftMargin:
    case kRightMargin: {
        int32_t n;
        // Margins do not go below 0 in any version: -3 gives 0. For 2.6 the result is 3 from
        // version 8 and 2 before.
        if (version >= 8) {
            const double x = value.toNumber(call.host);
            n = roundToInt32(x < 0 ? 0.0 : x);
        } else {
            n = std::max(0, value.toInteger(call.host));
        }
        (attribute == kLeftMargin ? f.leftMargin : f.rightMargin) = n;
        break;
    }
    case kIndent:
    case kLeading:
    case kBlockIndent: {
        // Negative values are kept from version 8 and raised to 0 before it: -5 stays -5 in
        // version 8 and becomes 0 in version 7.
        const int32_t n = version >= 8 ? integerOf(call, value) : std::max(0, value.toInteger(call.host));
        (attribute == kIndent ? f.indent : attribute == kLeading ? f.leading : f.blockIndent) = n;
        break;
    }
    case kTabStops: {
        ScriptObject* list = call.host->toObject(value);
        if (!list)
            return;
        const int32_t count = list->length();
        // An empty list removes the stops without touching the flag, so an attribute that was
        // unset still reads as null.
        if (count <= 0) {
            f.tabStops.clear();
            return;
        }
        // Stops are gathered in a local list and moved into the record in one step, so the record
        // never holds a half-read list.
        std::vector<int32_t> stops;
        for (int32_t i = 0; i < count; ++i) {
            // An object may claim billions of elements: they are read while scripts may
            // still run, and a list given up on leaves the stops as they were.
            if (!call.withinTimeLimitAt(i))
                return;
            ScriptValue element;
            list->getElement(i, element);
            stops.push_back(integerOf(call, element));
        }
        f.tabStops = std::move(stops);
        break;
    }
    case kDisplay: {
        const std::string text = textOf(call, value);
        // Any text other than the two tested names selects block.
        f.display = text == "inline" ? TextFormat::kInline : text == "none" ? TextFormat::kNone : TextFormat::kBlock;
        return;
    }
    case kLetterSpacing: f.letterSpacing = value.toNumber(call.host); break;
    default: return;
    }
    f.flags |= kFlagOf[attribute];
}

void getAttribute(NativeCall& call, const TextFormat& f, int32_t attribute)
{
    // Must come before the flag test, because display's entry in kFlagOf is 0 and says nothing
    // about being set. The order of names follows the numeric values of TextFormat's display
    // constants, and the clamp keeps the index within the three entries.
    if (attribute == kDisplay) {
        static const char* const names[3] = {"block", "inline", "none"};
        call.setResultText(names[std::clamp(f.display, 0, 2)]);
        return;
    }
    // Null lets a script tell an unset attribute from one set to 0, false or an empty string.
    if (!f.has(kFlagOf[attribute])) {
        call.result.setNull();
        return;
    }
    switch (attribute) {
    case kFont: call.setResultText(f.font.c_str()); break;
    case kSize: call.result.setInt(call.host, f.size); break;
    // Passed as a double because a color with its top bit set does not fit a signed 32-bit
    // integer.
    case kColor: call.result.setDouble(call.host, double(f.color)); break;
    case kUrl: call.setResultText(f.url.c_str()); break;
    case kTarget: call.setResultText(f.target.c_str()); break;
    case kBold: call.result.setBoolean(f.bold); break;
    case kItalic: call.result.setBoolean(f.italic); break;
    case kUnderline: call.result.setBoolean(f.underline); break;
    case kBullet: call.result.setBoolean(f.bullet); break;
    case kKerning: call.result.setBoolean(f.kerning); break;
    case kAlign: call.setResultText(TextFormat::alignName(f.align)); break;
    case kLeftMargin: call.result.setInt(call.host, f.leftMargin); break;
    case kRightMargin: call.result.setInt(call.host, f.rightMargin); break;
    case kIndent: call.result.setInt(call.host, f.indent); break;
    case kLeading: call.result.setInt(call.host, f.leading); break;
    case kBlockIndent: call.result.setInt(call.host, f.blockIndent); break;
    case kLetterSpacing: call.result.setDouble(call.host, f.letterSpacing); break;
    case kTabStops: {
        // A new array is built on each read, so a script that changes it does not change the
        // record; it has to assign the array back.
        ScriptObject* list = call.host->newArray();
        if (!list)
            return;
        for (int32_t t : f.tabStops)
            list->push(ScriptValue::fromInt(t, call.host), 0);
        call.result = ScriptValue::fromPointer(list, kTypeObject);
        break;
    }
    default: break;
    }
}

void setNumber(NativeCall& call, ScriptObject* object, const char* name, double value)
{
    object->setSlot(call.host->nameTable()->internName(name, call.version()), ScriptValue::fromDouble(value, call.host),
                    0);
}

// The movie whose fonts a measured text may name: the calling movie, the root movie for
// code before version 7 (and when native code calls).
MoviePlayer* measuringMovie(NativeCall& call, CorePlayer* player)
{
    // Version 7 code also falls through to the root movie when the caller has no timeline or
    // movie. The result is null when there is no player either.
    if (call.version() >= 7 && call.callerTimeline && call.callerTimeline->movie())
        return call.callerTimeline->movie();
    return player ? player->levels() : nullptr;
}

// The size a text takes in this format: a measuring field receives it as plain text, in
// the movie's own font when the format names one of its embedded fonts, else in device
// fonts. From version 7 a width wraps the text (0: no wrap); older code measures it in one
// line whatever the width. Results in pixels.
void getTextExtent(NativeCall& call, const TextFormat& format)
{
    if (call.argc < 1 || call.arg(0).content().isNullOrUndefined())
        return;
    const int32_t version = call.version();
    const std::string text = textOf(call, call.arg(0));
    const int32_t width = std::max(0, call.hasArg(1) ? call.arg(1).toInteger(call.host) : 0);
    // The wrapping width is separate from the requested one, which is still needed below for
    // textFieldWidth.
    const int32_t wrapWidth = version >= 7 ? width : 0;
    double w = 0, h = 0, ascent = 0, descent = 0;
    if (!text.empty()) {
        // Bounds are in twips, 20 to a pixel: a width of 100 gives 2000. The product is formed in
        // 64 bits and capped, since a width of 200000000 would give 4000000000 and overflow.
        // Without wrapping a nominal 20 is enough.
        const Rect bounds{0, wrapWidth ? int32_t(std::min<int64_t>(int64_t(wrapWidth) * 20, INT32_MAX)) : 20, 0,
                          2000};
        EditText field(nullptr, 0, bounds, version);
        format.applyToNewText(field);
        CorePlayer* player = StageNatives::core(call);
        MoviePlayer* movie = measuringMovie(call, player);
        // The embed flag is on while serves() examines the field, whose format has already been
        // applied. The device branch clears only that flag, so word wrap survives.
        field.setFlags(EditTextRecord::kEmbedFonts | (wrapWidth ? uint32_t(EditTextRecord::kWordWrap) : 0u));
        const bool embedded = EmbeddedFieldRenderer::serves(field, player, movie);
        // Embedded fonts lay out in the field's twips, device fonts in pixels.
        double toPixels = 1;
        if (embedded) {
            field.setRenderer(std::make_unique<EmbeddedFieldRenderer>(field, player, movie));
            toPixels = 0.05;
        } else {
            field.setFlags(field.flags() & ~EditTextRecord::kEmbedFonts);
            field.setRenderer(std::make_unique<DeviceFieldRenderer>(field));
            Matrix pixels;
            // Both forms scale twips to pixels by one twentieth. In 16.16 fixed point that is
            // 65536 / 20 = 3276.8, cut to 3276, so older versions get a slightly smaller factor
            // than 0.05.
            pixels.setIdentity(version >= 8);
            if (version >= 8)
                pixels.setScaleFloat(0.05f, 0.05f);
            else
                pixels.setScale(3276, 3276);
            field.setLayoutMatrix(pixels);
        }
        // Flags, renderer and layout matrix are in place before the text goes in, and the sizes
        // are read only afterwards.
        field.setHtmlText(text, false);
        w = field.textWidth() * toPixels;
        h = field.textHeight() * toPixels;
        const FieldTextRenderer::Metrics m = field.renderer()->metrics(field.currentFormat());
        ascent = m.ascent * toPixels;
        descent = m.descent * toPixels;
    }
    // Truncation comes before the field sizes are derived: a width of 37.85 becomes 37 in version
    // 7, and textFieldWidth is then 41, not 41.85.
    if (version < 8) {
        w = std::trunc(w);
        h = std::trunc(h);
        ascent = std::trunc(ascent);
        descent = std::trunc(descent);
    }
    ScriptObject* out = call.host->newObject(4);
    if (!out)
        return;
    // This reference is held while the slots are filled and given up only once the object is in
    // call.result.
    out->addRef();
    setNumber(call, out, "width", w);
    setNumber(call, out, "height", h);
    if (version >= 7) {
        // Text without width reports 0 even if a width was requested. Otherwise a requested width
        // is returned as given, 100 for 100, and without one the measured width plus 4.
        setNumber(call, out, "textFieldWidth", w == 0 ? 0 : width != 0 ? width : w + 4);
        setNumber(call, out, "textFieldHeight", h == 0 ? 0 : h + 4);
        setNumber(call, out, "ascent", ascent);
        setNumber(call, out, "descent", descent);
    }
    call.result = ScriptValue::fromPointer(out, kTypeObject);
    out->release();
}

// Gives a new object its accessors, its record and its own getTextExtent, then applies the
// arguments. If the record cannot be attached, the arguments are not read.
void construct(NativeCall& call, ScriptObject* self)
{
    installAccessors(call, self);
    auto* record = new (std::nothrow) TextFormat();
    if (!record || !attach(self, record))
        return;
    // getTextExtent is the object's own (enumerable) member.
    ScriptValue extent;
    NativeRegistry::makeNativeFunction(call.host, call.services, 110, kGetTextExtent, false, extent);
    if (extent.isObject())
        self->setSlot(call.host->nameTable()->internName("getTextExtent", call.version()), extent, 0);
    // Argument position to attribute, which differs from member order: the fourth argument is
    // bold, while url comes seventh. Block indent, tab stops, bullet and display can only be set
    // through their accessors.
    static constexpr int32_t kOrder[15] = {kFont,  kSize,       kColor,       kBold,   kItalic,
                                           kUnderline, kUrl,    kTarget,      kAlign,  kLeftMargin,
                                           kRightMargin, kIndent, kLeading,   kLetterSpacing, kKerning};
    for (int32_t i = 0; i < call.argc && i < 15; ++i) {
        const ScriptValue v = call.args[i].content();
        // A null or undefined argument leaves its attribute unset and lets a script skip a
        // position.
        if (v.isNullOrUndefined())
            continue;
        const int32_t a = kOrder[i];
        // These attributes bypass setAttribute, whose rules differ: a left margin of -5 is kept
        // here but becomes 0 through the setter. The range test relies on the four attributes from
        // kLeftMargin to kLeading being adjacent in the enum.
        if (a == kSize || a == kColor || (a >= kLeftMargin && a <= kLeading)) {
            // Integers, not clamped.
            const int32_t n = v.toInteger(call.host);
            switch (a) {
            case kSize: record->size = n; break;
            case kColor: record->color = uint32_t(n); break;
            case kLeftMargin: record->leftMargin = n; break;
            case kRightMargin: record->rightMargin = n; break;
            case kIndent: record->indent = n; break;
            default: record->leading = n; break;
            }
            record->flags |= kFlagOf[a];
        } else {
            setAttribute(call, *record, a, v);
        }
    }
}

}  // namespace

// Returns a borrowed pointer that lives as long as the object's record, or null. The kind alone is
// not proof, since installAccessors sets it before a record is attached; the release callback
// confirms that the data is a TextFormat.
TextFormat* recordOf(ScriptObject* object)
{
    if (!object || object->kind() != kKindTextFormat || object->native()->release != releaseRecord)
        return nullptr;
    return reinterpret_cast<TextFormat*>(object->native()->nativeData);
}

// Wraps a copy of the record, so later changes to the script object do not reach the caller's
// record. Gives undefined if the object or the copy cannot be made or attached.
ScriptValue makeObject(NativeCall& call, const TextFormat& record)
{
    ScriptObject* object = call.host->newObject(4);
    if (!object)
        return ScriptValue::undefined();
    object->addRef();
    // Comes before installAccessors, which works on the object's prototype and so needs the
    // TextFormat one to be in place.
    NativeRegistry::makeInstanceOf(call.host, call.services, object, "TextFormat", false);
    installAccessors(call, object);
    ScriptValue out = ScriptValue::undefined();
    if (auto* copy = new (std::nothrow) TextFormat(record); copy && attach(object, copy))
        out = ScriptValue::fromPointer(object, kTypeObject);
    object->release();
    return out;
}

// Single entry point for the constructor, the accessors and getTextExtent, chosen by member index.
// Calls on an object without a record return without setting a result.
void dispatchNative(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (!self)
        return;
    if (call.memberIndex == 0) {
        // Calling TextFormat as a plain function, without new, does nothing.
        if (call.constructing)
            construct(call, self);
        return;
    }
    TextFormat* record = recordOf(self);
    if (!record)
        return;
    if (call.memberIndex == kGetTextExtent) {
        getTextExtent(call, *record);
        return;
    }
    if (call.memberIndex < 1 || call.memberIndex > 2 * kAttributeCount)
        return;
    // Undoes the numbering of the accessors: 17 and 18 both give 8, align, and the odd one is the
    // getter. A setter called without an argument changes nothing.
    const int32_t attribute = (call.memberIndex - 1) / 2;
    if (call.memberIndex % 2 == 1)
        getAttribute(call, *record, attribute);
    else if (call.argc > 0)
        setAttribute(call, *record, attribute, call.args[0]);
}

}  // namespace TextFormatNatives

}  // namespace vx
