// TextSnapshot: the static text of one clip's direct children as one text, with
// selection, search, hit testing and run information over the static-text engine.

#include "movie/display/DisplayObject.h"
#include "movie/display/StaticText.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/Character.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "text/script/TextNatives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vx {

namespace TextSnapshotNatives {

namespace {

constexpr uint8_t kKindTextSnapshot = 26;
// The deepest nesting a snapshot can address: build gives up on a clip more than 32 levels below
// the root.
constexpr size_t kMaxPathLength = 32;

// One static text child: count is the number of UTF-16 units it adds to Snapshot::text, depth
// finds the child again later, and tabIndex is the sort key used by build.
struct Item {
    int32_t count = 0;
    int32_t depth = 0;
    int32_t tabIndex = -1;
};

// The clip is found again by its depth path on every call: the snapshot holds no
// reference to it.
struct Snapshot {
    CorePlayer* player = nullptr;
    std::vector<int32_t> path;
    // The sum of the item counts, and so the length of text; valid positions run from 0 to total -
    // 1.
    int32_t total = 0;
    std::vector<Item> items;
    // Copied once by build. Later changes to the clip's children do not reach it, while selection
    // is read from the live children.
    std::u16string text;
};

// Frees the snapshot an object owns. Its address also serves as a mark: snapshotOf accepts an
// object only if this is its release function.
void releaseSnapshot(ScriptObject*, intptr_t data) { delete reinterpret_cast<Snapshot*>(data); }

// Checks both the kind and the release function before the cast, since nativeData is a bare
// integer that says nothing about its type.
Snapshot* snapshotOf(ScriptObject* object)
{
    if (!object || object->kind() != kKindTextSnapshot || object->native()->release != releaseSnapshot)
        return nullptr;
    return reinterpret_cast<Snapshot*>(object->native()->nativeData);
}

bool isStaticText(const DisplayObject* o)
{
    return o && o->character && o->character->type == CharacterType::StaticText;
}

// The first child at the depth decides: if static text is wanted and something else sits there,
// the answer is null and the search does not go on. The parent must not be null.
DisplayObject* childAt(DisplayObject* parent, int32_t depth, bool staticText)
{
    for (DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
        if (c->depth == depth)
            return !staticText || isStaticText(c) ? c : nullptr;
    return nullptr;
}

// Follows the path down from the display root: {3, 7} means the root's child at depth 3, then that
// child's child at depth 7. Only depths are compared, so a clip that has since taken the same
// place is accepted. An empty path means the root itself.
DisplayObject* findClip(const Snapshot& s)
{
    DisplayObject* o = s.player ? s.player->display().root() : nullptr;
    for (int32_t depth : s.path) {
        o = o ? childAt(o, depth, false) : nullptr;
        if (!o)
            return nullptr;
    }
    return o && o->isClip() ? o : nullptr;
}

// Fills an empty snapshot from the clip. On false it may be half filled, so the caller must
// discard it.
bool build(Snapshot& s, CorePlayer& player, DisplayObject* clip)
{
    s.player = &player;
    if (!clip || !clip->isClip())
        return false;
    DisplayObject* root = player.display().root();
    // The walk goes from the clip upward, so each depth is put in front to leave the path in
    // root-first order, as findClip reads it. The root's own depth is left out.
    for (DisplayObject* o = clip; o && o != root; o = o->parent) {
        if (s.path.size() >= kMaxPathLength)
            return false;
        s.path.insert(s.path.begin(), o->depth);
    }
    std::vector<std::pair<Item, std::u16string>> pieces;
    for (DisplayObject* c = clip->firstChild; c; c = c->nextSibling) {
        if (!isStaticText(c))
            continue;
        std::u16string text;
        const int32_t glyphs = StaticText::glyphCount(*c->character);
        // One child whose text cannot be extracted fails the whole snapshot. A child without
        // glyphs is kept as an item of count 0.
        if (glyphs > 0 && !StaticText::extractText(*c->character, 0, glyphs - 1, nullptr, text))
            return false;
        // Braced initialisers are evaluated left to right, so the size is taken before the text is
        // moved away.
        pieces.push_back({{int32_t(text.size()), c->depth, c->extras().tabIndex}, std::move(text)});
    }
    // Items in tab order; the text follows the same order, so that a position means the
    // same character to every member.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& a, const auto& b) { return a.first.tabIndex < b.first.tabIndex; });
    // The sort is stable, so children with equal tab indexes keep their child-list order. Items
    // and text must be appended in the same pass, because an item's start is just the sum of the
    // counts before it.
    for (auto& [item, text] : pieces) {
        s.items.push_back(item);
        s.text += text;
        s.total += item.count;
    }
    // A new snapshot starts with nothing of the clip selected.
    for (DisplayObject* c = clip->firstChild; c; c = c->nextSibling)
        StaticText::clearSelection(*c);
    return true;
}

// Calls piece(object, from, to) for the part of from..to (inclusive, snapshot positions)
// that lies on each item; false when the clip is gone.
template <typename Piece>
bool walkRange(const Snapshot& s, int32_t from, int32_t to, Piece piece)
{
    DisplayObject* clip = findClip(s);
    if (!clip)
        return false;
    // An empty or reversed range still covers one character: 5..2 becomes 5..5. This must come
    // before the clamping, which then pulls ranges beyond the text onto its first or last
    // character.
    to = std::max(to, from);
    from = std::clamp(from, 0, std::max(0, s.total - 1));
    to = std::clamp(to, 0, std::max(0, s.total - 1));
    // Both ends are rebased to the next item on every turn. With counts 4 and 5 and the range
    // 2..6, the first item gets 2..3; subtracting 4 leaves 0..2 for the second.
    for (const Item& item : s.items) {
        const int32_t n = item.count;
        if (from < n && from <= to) {
            const int32_t end = std::min(to, n - 1);
            // A child that is gone is skipped, yet its count still moves the positions on, so
            // later items stay aligned. A piece that returns false stops the walk, but the result
            // is true because the clip was found.
            if (DisplayObject* o = childAt(clip, item.depth, true))
                if (!piece(*o, from, end))
                    return true;
            from = end + 1;
        }
        if (to < from)
            break;
        from -= n;
        to -= n;
    }
    return true;
}

// Gives the text back in the encoding of the calling movie's version: UTF-8 from version 6 on,
// code-page bytes below.
void setResultUnits(NativeCall& call, const std::u16string& units)
{
    if (call.version() >= 6) {
        // A UTF-16 unit needs at most three UTF-8 bytes, so with this cap the byte count fits an
        // int32. The first conversion has no buffer and just measures; the second writes.
        const int32_t count = int32_t(std::min<size_t>(units.size(), INT32_MAX / 4));
        std::string out(size_t(utf16ToUtf8(units.data(), count, nullptr, 0)), '\0');
        utf16ToUtf8(units.data(), count, out.data(), int32_t(out.size()));
        call.setResultText(out.c_str());
        return;
    }
    char* bytes = wideToMultiByte(units.data(), 0, int32_t(units.size()));
    call.setResultText(bytes ? bytes : "");
    textFree(bytes);
}

// Passes a line break to extractText where build passes null, so the result need not match the
// same stretch of Snapshot::text.
std::u16string textOfObject(const DisplayObject& o, int32_t from, int32_t to)
{
    std::u16string out;
    StaticText::extractText(*o.character, from, to, u"\n", out);
    return out;
}

void getText(NativeCall& call, const Snapshot& s)
{
    const int32_t from = call.args[0].toInteger(call.host);
    // Scripts give the end as one past the last character, while the ranges here are inclusive: 2,
    // 5 means 2..4. The same step is used by the other range members, and wrapSub covers the
    // smallest integer, where a plain subtraction would overflow.
    const int32_t to = wrapSub(call.args[1].toInteger(call.host), 1);
    const bool lineEndings = call.argc > 2 && nativeToBoolean(call, call.args[2]);
    std::u16string out;
    if (!lineEndings) {
        // Without line endings the stored text is cut directly, with the same clamping as
        // walkRange. The live children are not consulted, but the clip must still exist.
        if (findClip(s) && s.total > 0) {
            const int32_t a = std::clamp(from, 0, s.total - 1);
            const int32_t b = std::clamp(std::max(to, from), 0, s.total - 1);
            out = s.text.substr(size_t(a), size_t(b - a + 1));
        }
    } else {
        const DisplayObject* last = nullptr;
        walkRange(s, from, to, [&](DisplayObject& o, int32_t a, int32_t b) {
            // The break goes between two children, not before the first or after the last.
            if (last && last != &o)
                out += u'\n';
            out += textOfObject(o, a, b);
            last = &o;
            return true;
        });
    }
    setResultUnits(call, out);
}

// Collects the characters whose selection bit is set on the live children. Selection indexes count
// from the start of a child, so offset is added to reach the same character in the stored text.
void getSelectedText(NativeCall& call, const Snapshot& s)
{
    const bool lineEndings = call.argc > 0 && nativeToBoolean(call, call.args[0]);
    std::u16string out;
    DisplayObject* clip = findClip(s);
    int32_t offset = 0;
    const DisplayObject* last = nullptr;
    for (const Item& item : s.items) {
        DisplayObject* o = clip ? childAt(clip, item.depth, true) : nullptr;
        const TextSelection* selection = o ? StaticText::selectionOf(*o) : nullptr;
        for (int32_t j = 0; selection && j < item.count; ++j) {
            if (!selection->isSelected(j))
                continue;
            if (!lineEndings) {
                if (offset + j < int32_t(s.text.size()))
                    out += s.text[size_t(offset + j)];
                continue;
            }
            if (last && last != o)
                out += u'\n';
            out += textOfObject(*o, j, j);
            last = o;
        }
        // Advances even when the child is missing or has no selection; otherwise later items would
        // read the wrong part of the text.
        offset += item.count;
    }
    setResultUnits(call, out);
}

// Returns the snapshot position of the character at a point, or -1. A child that reports a direct
// hit ends the search; otherwise the closest candidate within the distance wins.
int32_t hitTest(NativeCall& call, const Snapshot& s)
{
    // Pixels become twips, 20 to the pixel, with the rest cut off: 2.5 becomes 50.
    const int32_t x = doubleToInt32(std::trunc(call.args[0].toNumber(call.host) * 20));
    const int32_t y = doubleToInt32(std::trunc(call.args[1].toNumber(call.host) * 20));
    const double distance = call.argc > 2 ? call.args[2].toNumber(call.host) : 0;
    const int32_t limit = std::fabs(distance) >= 32767 ? 0x7FFF : doubleToInt32(std::trunc(distance * 20));
    DisplayObject* clip = findClip(s);
    if (!clip)
        return -1;
    // best and bestIndex are shared by the calls for all children, so a later child replaces the
    // candidate only by improving on it.
    double best = double(INT32_MAX);
    int32_t bestIndex = -1;
    int32_t offset = 0;
    for (const Item& item : s.items) {
        if (DisplayObject* o = childAt(clip, item.depth, true)) {
            const int32_t hit = limit != 0 ? StaticText::nearestCharIndex(*o, offset, Point{x, y}, &best, &bestIndex)
                                           : StaticText::nearestCharIndex(*o, offset, Point{x, y});
            if (hit >= 0)
                return hit;
        }
        offset += item.count;
    }
    // best is a squared distance, so the limit is squared too. This is done in double because a
    // distance of 2500 pixels is 50000 twips, whose square exceeds an int32.
    const double squared = double(limit) * double(limit);
    return limit != 0 && bestIndex >= 0 && best <= squared ? bestIndex : -1;
}

// Finds the first match at or after start and returns its position, or -1. It searches the stored
// text without looking up the clip, so it still answers once the clip is gone.
int32_t findText(NativeCall& call, const Snapshot& s)
{
    const int32_t start = call.args[0].toInteger(call.host);
    const bool caseSensitive = nativeToBoolean(call, call.args[2]);
    char* text = call.toText(call.args[1]);
    std::u16string wanted;
    if (text) {
        std::string bytes(text);
        textFree(text);
        // UTF-8 text does not give more UTF-16 units than it has bytes, so this buffer is large
        // enough.
        std::u16string units(bytes.size() + 1, u'\0');
        const int32_t n = call.version() >= 6
                              ? utf8ToUtf16(bytes.c_str(), int32_t(bytes.size()), units.data(), int32_t(units.size()))
                              : -1;
        if (n >= 0) {
            units.resize(size_t(n));
            wanted = units;
        } else {
            // Below version 6, or when the UTF-8 conversion fails, each byte becomes one unit.
            // Reading it as unsigned keeps 0xE9 as U+00E9 instead of a sign-extended 0xFFE9.
            for (unsigned char c : bytes)
                wanted.push_back(c);
        }
    }
    // An empty search text finds nothing instead of matching at start. The check on start also
    // makes the conversion to size_t below valid.
    if (wanted.empty() || s.text.empty() || start < 0 || start >= int32_t(s.text.size()))
        return -1;
    auto same = [caseSensitive](char16_t a, char16_t b) {
        return caseSensitive ? a == b : toLowerCaseChar(a) == toLowerCaseChar(b);
    };
    // Adding on the left avoids an unsigned subtraction that would wrap when the wanted text is
    // longer than the stored one.
    for (size_t i = size_t(start); i + wanted.size() <= s.text.size(); ++i)
        if (std::equal(wanted.begin(), wanted.end(), s.text.begin() + ptrdiff_t(i), same))
            return int32_t(i);
    return -1;
}

void setNumber(NativeCall& call, ScriptObject* o, const char* name, double value)
{
    o->setSlot(call.host->nameTable()->internName(name, call.version()), ScriptValue::fromDouble(value, call.host), 0);
}

// Returns an array with one object per glyph run in the range. If the clip is gone the array is
// empty, and if an entry cannot be allocated it holds the entries made so far.
void getTextRunInfo(NativeCall& call, const Snapshot& s)
{
    ScriptObject* list = call.host->newArray();
    if (!list)
        return;
    // Holds the list while entries are allocated; the matching release comes after the result
    // refers to it.
    list->addRef();
    walkRange(s, call.args[0].toInteger(call.host), wrapSub(call.args[1].toInteger(call.host), 1),
              [&](DisplayObject& o, int32_t a, int32_t b) {
                  for (const GlyphRunInfo& info : StaticText::runInfo(o, a, b)) {
                      ScriptObject* entry = call.host->newObject(8);
                      if (!entry)
                          return false;
                      // The entry joins the list before it is filled, so it is already reachable
                      // from there while its strings and slots are created.
                      list->push(ScriptValue::fromPointer(entry, kTypeObject), 0);
                      if (info.hasFont) {
                          ScriptValue font;
                          font.setStringVersioned(call.host, info.font.c_str(), call.version());
                          entry->setSlot(call.host->nameTable()->internName("font", call.version()), font, 0);
                      }
                      setNumber(call, entry, "color", double(info.colour));
                      setNumber(call, entry, "indexInRun", info.indexInRun);
                      setNumber(call, entry, "height", info.height);
                      setNumber(call, entry, "matrix_a", info.a);
                      setNumber(call, entry, "matrix_b", info.b);
                      setNumber(call, entry, "matrix_c", info.c);
                      setNumber(call, entry, "matrix_d", info.d);
                      setNumber(call, entry, "matrix_tx", info.tx);
                      setNumber(call, entry, "matrix_ty", info.ty);
                      entry->setSlot(call.host->nameTable()->internName("selected", call.version()),
                                     ScriptValue::boolean(info.selected), 0);
                      if (info.hasCorners) {
                          static const char* const names[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                                               "corner2x", "corner2y", "corner3x", "corner3y"};
                          for (int32_t i = 0; i < 8; ++i)
                              setNumber(call, entry, names[i], info.corners[i]);
                      }
                  }
                  return true;
              });
    call.result = ScriptValue::fromPointer(list, kTypeObject);
    list->release();
}

// The argument count each member needs exactly (optional arguments give a range).
bool argumentsFit(int32_t member, int32_t argc)
{
    // Both tables are indexed by member, so the caller must have checked that it is within 0..9.
    // Member 4, for example, takes two positions and an optional line-ending flag, hence 2 and 3.
    static constexpr int32_t kMin[10] = {0, 0, 3, 2, 2, 0, 2, 3, 1, 2};
    static constexpr int32_t kMax[10] = {0, 0, 3, 2, 3, 1, 3, 3, 1, 2};
    return argc >= kMin[member] && argc <= kMax[member];
}

}  // namespace

// Member 0 builds a snapshot and attaches it to the object; members 1 to 9 work on an attached
// one. A call that does not fit returns with the result untouched.
void dispatchNative(NativeCall& call)
{
    ScriptObject* self = nativeThisObject(call);
    if (!self)
        return;
    if (call.memberIndex == 0) {
        CorePlayer* player = StageNatives::core(call);
        if (!call.constructing || call.argc != 1 || !player)
            return;
        Timeline* clip = StageNatives::clipOfValue(call, call.args[0]);
        // Besides resolving to a clip, the argument must itself be an object or a movie clip, so a
        // string is refused even if it names one.
        if (!clip || (!call.args[0].content().isObject() && call.args[0].content().type() != kTypeMovieClip))
            return;
        auto* snapshot = new (std::nothrow) Snapshot();
        if (!snapshot)
            return;
        if (!build(*snapshot, *player, clip->object())) {
            delete snapshot;
            return;
        }
        self->setNativeData(reinterpret_cast<intptr_t>(snapshot));
        // Reading the data back shows whether the object took it. If not, the snapshot is still
        // owned here and must be deleted, as no release function has been set for it.
        if (self->native()->nativeData != reinterpret_cast<intptr_t>(snapshot)) {
            delete snapshot;
            return;
        }
        // From here the object owns the snapshot. Until both the release function and the kind are
        // set, snapshotOf does not recognise it.
        self->setNativeRelease(releaseSnapshot);
        self->setKind(kKindTextSnapshot);
        return;
    }
    Snapshot* s = snapshotOf(self);
    const int32_t member = call.memberIndex;
    if (!s || member < 1 || member > 9 || !argumentsFit(member, call.argc))
        return;
    switch (member) {
    case 1: call.result.setInt(call.host, s->total); return;
    case 2: {
        const bool on = nativeToBoolean(call, call.args[2]);
        walkRange(*s, call.args[0].toInteger(call.host), wrapSub(call.args[1].toInteger(call.host), 1),
                  [on](DisplayObject& o, int32_t a, int32_t b) {
                      StaticText::setSelected(o, a, b, on);
                      return true;
                  });
        return;
    }
    case 3: {
        // The walk goes on only while nothing selected was found, so overwriting any for each
        // child cannot lose a hit.
        bool any = false;
        walkRange(*s, call.args[0].toInteger(call.host), wrapSub(call.args[1].toInteger(call.host), 1),
                  [&any](DisplayObject& o, int32_t a, int32_t b) {
                      any = StaticText::rangeSelected(o, a, b);
                      return !any;
                  });
        call.result.setBoolean(any);
        return;
    }
    case 4: getText(call, *s); return;
    case 5: getSelectedText(call, *s); return;
    case 6: call.result.setInt(call.host, hitTest(call, *s)); return;
    case 7: call.result.setInt(call.host, findText(call, *s)); return;
    case 8: {
        // The script gives red in the high byte, so red and blue trade places and the alpha byte
        // is set to full: 0xFF8040 becomes 0xFF4080FF.
        const uint32_t rgb = uint32_t(call.args[0].toInteger(call.host));
        // Selection colours keep red in the low byte, as glyph colours do.
        const uint32_t colour = 0xFF000000u | (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
        DisplayObject* clip = findClip(*s);
        for (const Item& item : s->items) {
            DisplayObject* o = clip ? childAt(clip, item.depth, true) : nullptr;
            if (TextSelection* selection = o ? StaticText::ensureSelection(*o) : nullptr) {
                selection->colour = colour;
                o->markDirty();
            }
        }
        return;
    }
    case 9: getTextRunInfo(call, *s); return;
    default: return;
    }
}

}  // namespace TextSnapshotNatives

}  // namespace vx
