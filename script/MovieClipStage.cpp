// The MovieClip members (class 900) that work on the display list of a player with a
// stage: depths, points between a clip's space and the stage, hit tests, bounds, bytes,
// masks and the accessors; the timeline members go on to MovieClipNatives. Depths seen by
// scripts are stored depths minus 0x4000 (timeline objects sit below it).

#include "movie/display/BitmapCache.h"
#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/LevelNumbers.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/ObjectBounds.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "render/Blend.h"
#include "render/StageRenderer.h"
#include "runtime/Numeric.h"
#include "script/BitmapEffectNatives.h"
#include "script/BitmapStageNatives.h"
#include "script/ClipLibrary.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"

#include "movie/display/EditTextHooks.h"
#include "script/StageScriptHost.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Numbers that arrive as call.memberIndex and select a case in dispatchNative, so they must agree
// with the numbers the members are registered under. Each accessor's setter is numbered one above
// its getter.
enum Member : int32_t {
    kAttachMovie = 0,
    kSwapDepths = 1,
    kLocalToGlobal = 2,
    kGlobalToLocal = 3,
    kHitTest = 4,
    kGetBounds = 5,
    kGetBytesTotal = 6,
    kGetBytesLoaded = 7,
    kAttachAudio = 8,
    kAttachVideo = 9,
    kGetDepth = 10,
    kSetMask = 11,
    kGetNextHighestDepth = 22,
    kGetInstanceAtDepth = 23,
    kGetQVMVersion = 24,
    kAttachBitmap = 25,
    kGetRect = 26,
    kTabIndexGet = 200,
    kTabIndexSet = 201,
    kLockRootGet = 300,
    kLockRootSet = 301,
    kCacheAsBitmapGet = 401,
    kCacheAsBitmapSet = 402,
    kOpaqueBackgroundGet = 403,
    kOpaqueBackgroundSet = 404,
    kScrollRectGet = 405,
    kScrollRectSet = 406,
    kFiltersGet = 417,
    kFiltersSet = 418,
    kTransformGet = 419,
    kTransformSet = 420,
    kBlendModeGet = 500,
    kBlendModeSet = 501,
};

using namespace StageNatives;

// Passes null through, so a caller can wrap any clip lookup and test one pointer for both a
// missing clip and a missing object.
DisplayObject* objectOf(Timeline* t) { return t ? t->object() : nullptr; }

// The script object comes from the stage host. Without a stage or a timeline the value is set from
// a null object, so callers need no check of their own before passing it on.
ScriptValue clipValue(NativeCall& call, Timeline* t)
{
    StageScriptHost* s = stage(call);
    ScriptObject* object = s && t ? s->clipObjectFor(t) : nullptr;
    // A clip value, so the clip converts to its target path.
    ScriptValue value;
    value.setObject(object);
    return value;
}

// localToGlobal and globalToLocal: the point's own numeric x and y rewritten in place.
void convertPoint(NativeCall& call, bool toStage)
{
    // The clip is looked up again after the point is read; this first lookup just avoids reading
    // the point when there is no clip to convert for.
    DisplayObject* o = objectOf(thisClipByPath(call));
    if (!o || call.argc != 1)
        return;
    ScriptObject* point = call.host->toObject(call.args[0].content());
    ScriptValue xv, yv;
    // Both coordinates are read and checked before either is written, so a point that lacks one of
    // them is never left half converted.
    if (!point || !ownMember(call, point, "x", xv) || !ownMember(call, point, "y", yv))
        return;
    xv = xv.content();
    yv = yv.content();
    // No conversion is tried here: a coordinate held as text, such as "10", leaves the whole point
    // as it was.
    if (!xv.isNumber() || !yv.isNumber())
        return;
    // The point's getters may have removed the clip.
    if (!(o = objectOf(thisClipByPath(call))))
        return;
    // Points are in the clip's content, moved by the scroll rectangle it shows.
    Matrix m = o->matrixToStage(true);
    // The same matrix serves both directions; globalToLocal just runs it backwards.
    if (!toStage)
        m = Matrix::invert(m, m.isFloat());
    // Scripts count in pixels and matrices in twentieths of a pixel. For a clip moved right by 100
    // pixels, x = 1.5 becomes 30, the matrix makes it 2030, and 0.05 times that gives 101.5.
    // Anything finer than a twentieth is lost on the way.
    const Point p = Matrix::transformPoint(
        m, Point{doubleToInt32Wrap(xv.numberValue() * 20), doubleToInt32Wrap(yv.numberValue() * 20)});
    point->setSlot(atom(call, "x"), ScriptValue::fromDouble(p.x * 0.05, call.host), 0);
    point->setSlot(atom(call, "y"), ScriptValue::fromDouble(p.y * 0.05, call.host), 0);
}

// The object's box on the stage, strokes included, in twentieths of a pixel. An empty box is
// returned untransformed so that callers can still recognise it with isEmpty; both forms of
// hitTest depend on that.
Rect stageBounds(const DisplayObject* o)
{
    const Rect local = ObjectBounds::localBounds(*o, true);
    return local.isEmpty() ? local : Matrix::transformRect(o->matrixToStage(false), local);
}

// Two forms: with two or more arguments a stage point is tested against the clip's box or, on
// request, its drawn shape; with one argument the boxes of two clips are compared.
void hitTest(NativeCall& call)
{
    // Set first, so that each early return below answers false and not an unset result.
    call.result.setBoolean(false);
    if (!objectOf(thisClipByPath(call)) || !core(call))
        return;
    // The arguments are read before the clips are found: their valueOf or toString may
    // remove a clip.
    if (call.argc >= 2) {
        const int32_t x = doubleToInt32Wrap(call.args[0].toNumber(call.host) * 20);
        Point p{x, doubleToInt32Wrap(call.args[1].toNumber(call.host) * 20)};
        // The flag is read here, with the coordinates, so that no argument is evaluated once the
        // object pointer has been taken.
        const bool shape = call.argc > 2 && nativeToBoolean(call, call.args[2]);
        DisplayObject* o = objectOf(thisClipByPath(call));
        CorePlayer* player = core(call);
        if (!o || !player)
            return;
        // The point is in the space of level 0's root (where _root._xmouse is measured),
        // which a movie may move or scale on the stage.
        if (const DisplayObject* root = objectOf(player->level0()))
            p = Matrix::transformPoint(root->matrixToStage(true), p);
        // Without the shape flag the upright box decides, so a point in an empty corner of a round
        // drawing still counts as a hit.
        if (!shape) {
            const Rect r = stageBounds(o);
            call.result.setBoolean(!r.isEmpty() && Rect::containsPoint(r, p));
            return;
        }
        // The stage point through the view into raster units, then the drawn geometry.
        StageRenderer view;
        // With no usable view there is no raster space to test in, and the answer stays false.
        if (!player->mouseInput().setUpStageView(view))
            return;
        const Point raster = Matrix::transformPoint(view.stageMatrix(), p);
        DisplayRender tree(player->display());
        call.result.setBoolean(tree.hitTestWithin(view, o, raster));
        return;
    }
    if (call.argc == 1) {
        // The other clip is resolved before this one, because turning the argument into a clip may
        // run script that removes this clip.
        DisplayObject* other = objectOf(clipOfValue(call, call.args[0]));
        DisplayObject* o = objectOf(thisClipByPath(call));
        if (!other || !o)
            return;
        // Both boxes are taken to the stage first, since clips under different parents share no
        // other space. They are upright there, so two rotated clips can hit where just the corners
        // of their boxes overlap.
        const Rect a = stageBounds(o), b = stageBounds(other);
        call.result.setBoolean(!a.isEmpty() && !b.isEmpty() && Rect::intersects(a, b));
    }
}

// Serves getBounds with strokes and getRect without them. The result is a new object in pixels;
// when a clip cannot be found the result is left untouched.
void getBounds(NativeCall& call, bool withStrokes)
{
    // The space first: its toString may remove this clip.
    DisplayObject* space = call.hasArg(0) ? objectOf(clipOfValue(call, call.args[0])) : nullptr;
    DisplayObject* o = objectOf(thisClipByPath(call));
    // No argument means the clip's own space. An argument that names no clip leaves space null
    // instead, and the call then ends without a result.
    if (!call.hasArg(0))
        space = o;
    if (!o || !space)
        return;
    // An empty box skips the transform below and its stored edges are reported as they stand.
    Rect r = ObjectBounds::localBounds(*o, withStrokes);
    if (!r.isEmpty() && space != o) {
        // The corners from the clip to the stage, then into the space clip.
        Matrix toStage = o->matrixToStage(false);
        // The target uses the matrix of its content, scroll rectangle included, as convertPoint
        // does, so the bounds agree with points that globalToLocal gives for the same clip.
        Matrix fromStage = space->matrixToStage(true);
        fromStage = Matrix::invert(fromStage, fromStage.isFloat());
        // The order matters: clip to stage first, then stage to target. Swapped, the offsets and
        // scales would be applied in the wrong spaces.
        Matrix m = Matrix::concat(toStage, fromStage);
        r = Matrix::transformRect(m, r);
    }
    ScriptObject* result = call.host->newObject(4);
    if (!result)
        return;
    NativeRegistry::makeInstanceOf(call.host, call.services, result, "Object", false);
    // Values and names are paired by index, so the two arrays must keep the same order.
    const double values[4] = {r.xmin * 0.05, r.xmax * 0.05, r.ymin * 0.05, r.ymax * 0.05};
    const char* names[4] = {"xMin", "xMax", "yMin", "yMax"};
    for (int32_t i = 0; i < 4; ++i)
        result->setSlot(atom(call, names[i]), ScriptValue::fromDouble(values[i], call.host), 0);
    call.result = ScriptValue::fromPointer(result, kTypeObject);
}

// Takes a depth number or another clip. Failure is silent: the display list stays as it was and no
// result is set.
void swapDepths(NativeCall& call)
{
    DisplayObject* o = objectOf(thisClipByPath(call));
    CorePlayer* player = core(call);
    // An object without a parent is in no child list, so there is nothing to swap it within.
    if (!o || !o->parent || !player || call.argc < 1)
        return;
    ScriptValue target = call.args[0].content();
    int32_t depth;
    if (target.isNumber()) {
        // Script depth 5 is stored as 16389. The sum wraps, so a huge number such as 2147483647
        // turns negative and is refused by the range check below.
        depth = wrapAdd(target.toInteger(call.host), Display::kScriptDepthBase);
    } else {
        DisplayObject* other = objectOf(clipOfValue(call, target));
        // Resolving the target may have run script, so the object found above is looked up again
        // before its parent is compared.
        o = objectOf(thisClipByPath(call));
        // A clip given as target must be a sibling: a depth has meaning just within one parent's
        // list.
        if (!other || !o || other->parent != o->parent)
            return;
        depth = other->depth;
    }
    // Both ends must lie in the range from 0 up to, but not including, kReservedLevel. Script
    // depth -16384 is stored as 0 and is the lowest that passes.
    if (o->depth < 0 || o->depth >= kReservedLevel || depth < 0 || depth >= kReservedLevel)
        return;
    player->display().swapDepths(o->parent, o->depth, o->parent, depth);
}

// Answers true when the mask was set or removed, and false when either clip is missing or a clip
// is named as its own mask.
void setMask(NativeCall& call)
{
    call.result.setBoolean(false);
    DisplayObject* o = objectOf(thisClip(call));
    if (!o || call.argc < 1)
        return;
    ScriptValue value = call.args[0].content();
    // Null or undefined takes the mask off and counts as success, unlike a value that names no
    // clip, which changes nothing.
    if (value.isNullOrUndefined()) {
        o->unlinkMask();
        call.result.setBoolean(true);
        return;
    }
    DisplayObject* mask = objectOf(clipOfValue(call, value));
    o = objectOf(thisClip(call));
    if (!mask || !o || mask == o)
        return;
    o->linkMask(mask);
    call.result.setBoolean(true);
}

// Without a clip or its movie the result is left unset, although clipBytes alone would give 0.
void bytes(NativeCall& call, bool total)
{
    Timeline* t = thisClip(call);
    if (!t || !t->movie())
        return;
    call.result.setDouble(call.host, clipBytes(t, total));
}

}  // namespace

// Picks the source of the size by what the timeline is: a wrapped picture or sound, a movie's main
// timeline, or a clip inside a movie.
double StageNatives::clipBytes(const Timeline* t, bool total)
{
    const MoviePlayer* movie = t ? t->movie() : nullptr;
    if (!movie)
        return 0;
    const MovieIntake& intake = movie->intake();
    const ContentKind kind = intake.kind();
    // A loaded picture or MP3 file is held wrapped in a movie of its own: its sizes are the
    // transfer's (the announced total, -1 when unknown), not the wrapper's.
    if (t->isMainTimeline() && (kind == ContentKind::Jpeg || kind == ContentKind::Png || kind == ContentKind::Gif ||
                                kind == ContentKind::StreamMp3 || kind == ContentKind::EventMp3))
        return total ? intake.totalBytes() : double(uint32_t(intake.bytesReceived()));
    // For an ordinary movie the loaded figure is what is present so far and the total is its full
    // length, so their ratio shows progress.
    if (t->isMainTimeline())
        return total ? intake.length() : intake.present();
    // An inner clip reports the data length of its definition for both total and loaded, so it
    // reads as complete. One without a character, such as an empty clip made by script, gives 0.
    const DisplayObject* o = t->object();
    return o && o->character ? double(uint32_t(o->character->dataLength)) : 0;
}

// Returns false when the object is no text field or no text services are installed; the caller
// must then not rely on bounds.
bool StageNatives::textFieldBounds(const DisplayObject* o, Rect& bounds)
{
    // Only text fields have a text engine.
    if (!o || !o->extras().editText || o->characterType() != int32_t(CharacterType::EditText))
        return false;
    const TextFieldServices* services = textFieldServices();
    return services && services->bounds && services->bounds(*o, bounds);
}

namespace MovieClipStage {

// Works in two stages. The first switch hands over to functions that find the clip themselves; the
// second shares one lookup, made after it. Numbers neither switch knows go on to MovieClipNatives.
// An early return leaves call.result as it came in.
void dispatchNative(NativeCall& call)
{
    switch (call.memberIndex) {
    case kAttachMovie: ClipLibrary::attachMovie(call); return;
    case kSwapDepths: swapDepths(call); return;
    case kLocalToGlobal: convertPoint(call, true); return;
    case kGlobalToLocal: convertPoint(call, false); return;
    case kHitTest: hitTest(call); return;
    case kGetBounds: getBounds(call, true); return;
    case kGetRect: getBounds(call, false); return;
    case kGetBytesTotal: bytes(call, true); return;
    case kGetBytesLoaded: bytes(call, false); return;
    case kAttachAudio: {
        Timeline* clip = thisClip(call);
        // The locals stage and core hide the functions of the same names within this block, which
        // is why the calls are qualified.
        StageScriptHost* stage = StageNatives::stage(call);
        CorePlayer* core = StageNatives::core(call);
        if (clip && stage && core)
            if (ScriptObject* object = stage->clipObjectFor(clip))
                core->streamingServices().attachClipAudio(object, call.arg(0));
        return;
    }
    case kAttachVideo:
        return;  // no video sources reach clips in this player
    case kSetMask: setMask(call); return;
    case kAttachBitmap: BitmapStageNatives::attachBitmap(call); return;
    default:
        break;
    }
    // Either may be null, so each case below tests them. Cases that evaluate an argument which can
    // run script must find the object again afterwards.
    Timeline* t = thisClip(call);
    DisplayObject* o = objectOf(t);
    switch (call.memberIndex) {
    case kGetDepth:
        // The reverse of the shift in swapDepths: stored 16389 reads as 5, and a timeline object
        // stored at 1 reads as -16383.
        if (o)
            call.result.setInt(call.host, wrapSub(o->depth, Display::kScriptDepthBase));
        return;
    case kGetNextHighestDepth: {
        if (!o)
            return;
        // Starting at -1 makes an empty clip answer 0. With children at script depths 5 and -16381
        // the highest is 5 and the answer 6; timeline children below -1 never raise it. Reserved
        // depths are skipped, as swapDepths refuses them too.
        int32_t highest = -1;
        for (const DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            if (c->depth < kReservedLevel)
                highest = std::max(highest, wrapSub(c->depth, Display::kScriptDepthBase));
        call.result.setInt(call.host, std::max(0, wrapAdd(highest, 1)));
        return;
    }
    case kGetInstanceAtDepth: {
        if (!o || !call.hasArg(0))
            return;
        const int32_t depth = wrapAdd(call.args[0].toInteger(call.host), Display::kScriptDepthBase);
        // Converting the depth may have run script, so the clip is fetched anew before its
        // children are searched.
        o = objectOf(thisClip(call));
        if (!o || depth >= kReservedLevel)
            return;
        DisplayObject* found = Display::findChild(o, depth);
        // A child that is not a clip, a plain shape for instance, gives no result even though its
        // depth is taken.
        if (found && found->timeline && found->isClip())
            call.result = clipValue(call, found->timeline);
        return;
    }
    case kGetQVMVersion: {
        MoviePlayer* movie = t ? t->movie() : nullptr;
        if (!movie)
            return;
        const ContentKind kind = movie->intake().kind();
        // A picture or sound wrapped in a movie has no script version of its own and reads as -1;
        // a movie, or content not yet identified, reports the timeline's version.
        call.result.setInt(call.host, kind == ContentKind::Movie || kind == ContentKind::Unknown ? t->version() : -1);
        return;
    }
    case kTabIndexGet:
        // -1 stands for no tab index, which scripts see as an unset result and not as a number.
        if (o && o->extras().tabIndex != -1)
            call.result.setInt(call.host, o->extras().tabIndex);
        return;
    case kTabIndexSet:
        if (o) {
            // A missing, null or undefined argument clears the index by storing -1, the value the
            // getter hides.
            const int32_t index = call.argc < 1 || call.args[0].content().isNullOrUndefined()
                                      ? -1
                                      : call.args[0].toInteger(call.host);
            if ((o = objectOf(thisClip(call))))
                o->setTabIndex(index);
        }
        return;
    case kLockRootGet:
        if (o)
            call.result.setBoolean((o->flags & DisplayObject::kLockRoot) != 0);
        return;
    case kLockRootSet:
        if (o && call.argc > 0) {
            if (nativeToBoolean(call, call.args[0]))
                o->flags |= DisplayObject::kLockRoot;
            else
                o->flags &= ~DisplayObject::kLockRoot;
        }
        return;
    case kCacheAsBitmapGet:
        if (o) {
            const BitmapCache* cache = o->bitmapCache();
            // Filters draw through the cache too: an object with filters reads as cached.
            call.result.setBoolean(cache &&
                                   (cache->requested & (BitmapCache::kCacheAsBitmap | BitmapCache::kFilters)));
        }
        return;
    case kCacheAsBitmapSet:
        if (o && call.argc > 0) {
            BitmapCache* cache = o->ensureBitmapCache();
            if (!cache)
                return;
            const uint32_t before = cache->requested;
            if (nativeToBoolean(call, call.args[0]))
                cache->requested |= BitmapCache::kCacheAsBitmap;
            else
                cache->requested &= ~uint32_t(BitmapCache::kCacheAsBitmap);
            // Assigning the value it already has causes no redraw.
            if (cache->requested != before)
                o->markDirty();
        }
        return;
    case kOpaqueBackgroundGet:
        if (const BitmapCache* cache = o ? o->bitmapCache() : nullptr;
            cache && (cache->requested & BitmapCache::kOpaqueBackground)) {
            const uint32_t c = cache->background;
            // Undoes the swap made by the setter and drops the alpha byte, so scripts read back
            // the plain colour they gave.
            call.result.setInt(call.host, int32_t((c & 0xff) << 16 | (c & 0xff00) | (c >> 16 & 0xff)));
        }
        return;
    case kOpaqueBackgroundSet:
        if (BitmapCache* cache = o ? o->ensureBitmapCache() : nullptr) {
            const ScriptValue v = call.arg(0).content();
            // Anything but a number, undefined included, turns the background off. The old colour
            // stays stored but the getter no longer reports it.
            if (v.isNumber()) {
                const uint32_t c = uint32_t(v.toInteger(call.host));
                cache->requested |= BitmapCache::kOpaqueBackground;
                // Scripts give red in the high byte, the cache keeps it in the low one, with alpha
                // forced to full: 0x112233 is stored as 0xFF332211.
                cache->background = 0xFF000000u | (c >> 16 & 0xff) | (c & 0xff00) | (c & 0xff) << 16;
            } else {
                cache->requested &= ~uint32_t(BitmapCache::kOpaqueBackground);
            }
            o->markDirty();
        }
        return;
    case kScrollRectGet:
        if (const BitmapCache* cache = o ? o->bitmapCache() : nullptr;
            cache && (cache->requested & BitmapCache::kScrollRect)) {
            const Rect& r = cache->scroll;
            // Stored edges become x, y, width and height in pixels: edges 2000, 1000, 6000 and
            // 3000 give 100, 50, 200 and 100.
            const ScriptValue args[4] = {ScriptValue::fromDouble(r.xmin / 20, call.host),
                                         ScriptValue::fromDouble(r.ymin / 20, call.host),
                                         ScriptValue::fromDouble((r.xmax - r.xmin) / 20, call.host),
                                         ScriptValue::fromDouble((r.ymax - r.ymin) / 20, call.host)};
            construct(call, "vexil.geom.Rectangle", args, 4);
        }
        return;
    case kScrollRectSet:
        if (o && o->ensureBitmapCache()) {
            const ScriptValue v = call.arg(0).content();
            // The rectangle first: its members' valueOf may remove the clip.
            Rect r;
            const bool given = v.isObject() && BitmapEffectNatives::readRectFromWholeCorner(call, v, r);
            // The cache belongs to the object, so after script may have run both are fetched
            // again; the pointer tested above must not be reused.
            o = objectOf(thisClip(call));
            BitmapCache* cache = o ? o->ensureBitmapCache() : nullptr;
            if (!cache)
                return;
            // A value that is no object turns scrolling off, while the stored rectangle is kept
            // for the case below that switches it on again.
            if (!v.isObject()) {
                cache->requested &= ~uint32_t(BitmapCache::kScrollRect);
                o->markDirty();
                return;
            }
            cache->requested |= BitmapCache::kScrollRect;
            // An object without the four members turns scrolling on with the rectangle it had.
            if (!given)
                return;
            // Multiplies in 64 bits and then clamps: 200000000 pixels would be 4000000000 and is
            // held at 2147483647, where 32-bit arithmetic would overflow.
            auto twips = [](int64_t pixels) { return int32_t(std::clamp<int64_t>(pixels * 20, INT32_MIN, INT32_MAX)); };
            // The window's width and height are measured in 32 bits: a window reaching
            // further than that ends where they end.
            auto end = [&](int32_t start, int64_t pixels) {
                // From -100000000 to 100000000 pixels the start is -2000000000 and the end would
                // be 2000000000. That width does not fit, so the end becomes 147483647, exactly
                // 2147483647 past the start.
                return int32_t(std::min<int64_t>(twips(pixels), int64_t(start) + INT32_MAX));
            };
            // The starts must be stored before the ends, because each end is limited relative to
            // its clamped start.
            cache->scroll.xmin = twips(r.xmin);
            cache->scroll.ymin = twips(r.ymin);
            cache->scroll.xmax = end(cache->scroll.xmin, int64_t(r.xmin) + (int64_t(r.xmax) - r.xmin));
            cache->scroll.ymax = end(cache->scroll.ymin, int64_t(r.ymin) + (int64_t(r.ymax) - r.ymin));
            o->markDirty();
        }
        return;
    case kFiltersGet:
        if (o) {
            // An object without a cache still yields an array, an empty one, so scripts can read
            // its length or add to it.
            static const FilterList kNone;
            BitmapCache* cache = o->bitmapCache();
            // The list can lag behind the placement's records, so it is synchronised before being
            // copied out.
            if (cache)
                cache->syncFilters();
            call.result = BitmapEffectNatives::filterArray(call, cache ? cache->filterList : kNone);
        }
        return;
    case kFiltersSet:
        if (BitmapCache* cache = o && call.argc > 0 ? o->ensureBitmapCache() : nullptr) {
            BitmapEffectNatives::readFilterArray(call, call.args[0].content(), cache->filterList);
            // The placement's records no longer describe the list.
            cache->filters.clear();
            // Both state bits must change together: a pending record change left set could let the
            // old records replace the list just assigned, and the other bit announces the new
            // list.
            cache->state &= ~uint32_t(BitmapCache::kRecordsChanged);
            cache->state |= BitmapCache::kFilterListChanged;
            // Keeps the request bit in step with the list. Since cacheAsBitmap also reads this
            // bit, an emptied list makes it read false again unless caching was asked for itself.
            if (cache->filterList.empty())
                cache->requested &= ~uint32_t(BitmapCache::kFilters);
            else
                cache->requested |= BitmapCache::kFilters;
            o->markDirty();
        }
        return;
    case kTransformGet:
        if (o) {
            ScriptValue self = clipValue(call, t);
            construct(call, "vexil.geom.Transform", &self, 1);
        }
        return;
    case kTransformSet: {
        ScriptObject* transform = call.argc > 0 ? call.host->toObject(call.args[0].content()) : nullptr;
        // The argument is resolved to the clip it belongs to, and that clip's current values are
        // copied; the two clips are not linked afterwards.
        DisplayObject* source = objectOf(ColorNatives::transformClip(call, transform));
        if (!o || !source)
            return;
        o->matrix = source->matrix;
        o->setColorTransform(source->extras().colorTransform);
        o->flags |= DisplayObject::kScriptMatrix;
        // Must follow the matrix assignment, since the cached scale is derived from the matrix and
        // would otherwise describe the old one.
        o->updateScaleCache(o->matrix.isFloat());
        o->markDirty();
        return;
    }
    case kBlendModeGet:
        if (o) {
            // "opaque" and values past the list are stored but read as nothing.
            const uint8_t mode = o->extras().blendMode;
            // The check also guards the lookup in the name table, as the stored byte can be any
            // value the setter let through.
            if (mode > kBlendOpaque && mode < kBlendModeCount)
                call.setResultText(kBlendModeNames[mode]);
        }
        return;
    case kBlendModeSet: {
        int32_t mode = 1;
        // An argument that cannot be parsed leaves the current mode in place; the initial value of
        // mode is then not used.
        if (o && call.argc > 0 && parseEnumArgument(call, call.args[0], mode)) {
            // A number past the list is kept as its low byte (it draws as normal).
            if (static_cast<uint8_t>(mode) != o->extras().blendMode) {
                // The comparison is made on the byte that would be stored: 258 becomes 2, so it
                // causes no redraw on an object already in mode 2.
                o->setBlendMode(static_cast<uint8_t>(mode));
                o->markDirty();
            }
        }
        return;
    }
    default:
        break;
    }
    MovieClipNatives::dispatchNative(call);
}

}  // namespace MovieClipStage

}  // namespace vx
