// Script pictures on the display: MovieClip.attachBitmap places a BitmapData on a clip's
// display list, and beginBitmapFill fills what the clip draws with one. Both show the
// picture through a character of its own (type 12, id 0xFFFF) that holds a reference.

#include "script/BitmapStageNatives.h"

#include "movie/display/BitmapView.h"
#include "movie/display/Display.h"
#include "movie/display/StageVideo.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/ExportLookup.h"
#include "render/Blend.h"
#include "render/StageRenderer.h"
#include "render/bitmapdata/BitmapDraw.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/Character.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/BitmapEffectNatives.h"
#include "script/StageNatives.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <string>

namespace vx {

namespace {

uint8_t snappingOf(NativeCall& call, ScriptValue value)
{
    char* text = call.toText(value);
    std::string word = text ? text : "";
    textFree(text);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (word == "always")
        return BitmapView::kAlways;
    if (word == "never")
        return BitmapView::kNever;
    return BitmapView::kAuto;
}

} // namespace

namespace BitmapStageNatives {

void attachBitmap(NativeCall& call)
{
    using namespace StageNatives;
    Timeline* t = thisClip(call);
    DisplayObject* o = t ? t->object() : nullptr;
    CorePlayer* player = core(call);
    if (!o || !player || call.argc < 2)
        return;
    BitmapData* data = BitmapEffectNatives::bitmapDataOf(call.args[0].content());
    if (!data || !data->isValid())
        return;
    const int64_t depth = int64_t(call.args[1].toInteger(call.host)) + Display::kScriptDepthBase;
    if (depth < 0 || depth > INT32_MAX)
        return;
    const uint8_t snapping = call.argc > 2 ? snappingOf(call, call.args[2]) : uint8_t(BitmapView::kAuto);
    const bool smoothing = call.argc > 3 && BitmapEffectNatives::toBoolean(call, call.args[3]);
    // The arguments' valueOf or toString may have removed the clip or disposed the picture.
    t = thisClip(call);
    o = t ? t->object() : nullptr;
    data = BitmapEffectNatives::bitmapDataOf(call.args[0].content());
    if (!o || !data || !data->isValid())
        return;
    Timeline* caller = call.callerTimeline ? call.callerTimeline : t;
    Character* c = BitmapView::makeCharacter(caller->movie(), *data, snapping, smoothing);
    if (!c)
        return;
    c->freePending = true;  // no dictionary lists it: it goes with the object that shows it
    PlaceRecord record;
    record.initTransforms(player->usesFloatMatrices());
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                   PlaceRecord::kCreatedByScript;
    record.character = c;
    record.depth = int32_t(depth);
    record.version = t->version();
    Display& display = player->display();
    if (Display::findChild(o, int32_t(depth)))
        display.removeObject(o, int32_t(depth));
    DisplayObject* placed = display.placeObject(o, record);
    if (!placed) {
        Character::destroy(c);
        return;
    }
    // The object goes with its character, and the view with the character.
    static_cast<BitmapView*>(c->payload)->setOnChange([placed] { placed->markDirty(); });
    placed->markDirty();
}

std::shared_ptr<Character> fillPicture(NativeCall& call, ScriptValue value, bool smoothing)
{
    BitmapData* data = BitmapEffectNatives::bitmapDataOf(value.content());
    if (!data || !data->isValid())
        return {};
    Character* c = BitmapView::makeCharacter(nullptr, *data, BitmapView::kAuto, smoothing);
    if (!c)
        return {};
    try {
        return std::shared_ptr<Character>(c, [](Character* x) { Character::destroy(x); });
    } catch (const std::bad_alloc&) {
        Character::destroy(c);
        return {};
    }
    (void)call;
}

namespace {

// Whether the caller may read every object of the subtree: their movies' contexts, and for
// a Video that shows a stream the context of the stream's URL (its pictures come from
// there, not from the movie that placed the Video).
bool mayRead(NativeCall& call, CorePlayer& player, const DisplayObject* o, int depth = 0)
{
    const SecurityContext* caller = call.services ? call.services->runningSecurityContext() : nullptr;
    const MoviePlayer* movie = o->timeline ? o->timeline->movie() : nullptr;
    if (caller && movie && !player.security().canAccess(caller, const_cast<MoviePlayer*>(movie)->securityContext(), false))
        return false;
    if (const StageVideo* video = caller ? StageVideo::of(*o) : nullptr) {
        const VideoSource* source = video->attachedSource();
        const std::string url = source ? source->contentUrl() : std::string();
        if (!url.empty() && !player.security().canAccess(caller, player.security().contextForUrl(url.c_str()), false))
            return false;
    }
    if (depth >= 4096)
        return true;
    for (const DisplayObject* c = o->firstChild; c; c = c->nextSibling)
        if (!mayRead(call, player, c, depth + 1))
            return false;
    return true;
}

// The changed pixels of a drawing: raster-unit bounds down to pixels, within the clip.
Rect changedPixels(const Rect& raster, int32_t factor, const Rect& clip)
{
    if (raster.isEmpty())
        return Rect();
    // In 64 bits: a drawing thrown far off (a huge or NaN matrix) reaches the int32 ends.
    const int64_t f = factor;
    auto down = [f](int32_t v) { return int32_t(v >= 0 ? v / f : -((-int64_t(v) + f - 1) / f)); };
    auto up = [f](int32_t v) { return int32_t(std::min<int64_t>(int64_t(v) / f + 1, INT32_MAX)); };
    Rect r;
    r.set(down(raster.xmin), down(raster.ymin), up(raster.xmax), up(raster.ymax));
    return clipRect(r, clip);
}

// BitmapData.draw(source, matrix, colorTransform, blendMode, clipRect, smoothing).
void draw(NativeCall& call)
{
    using namespace StageNatives;
    ScriptHost* h = call.host;
    BitmapData* b = BitmapEffectNatives::bitmapDataOf(call.thisValue);
    call.result.setInt(h, -1);
    CorePlayer* player = core(call);
    if (!b || !b->isValid() || call.argc < 1 || !player)
        return;
    call.result.setInt(h, 0);
    StageRenderer view;
    if (!player->mouseInput().setUpStageView(view))
        return;
    const int32_t factor = std::max(1, view.raster().factor);
    const bool useFloat = player->usesFloatMatrices();
    // Twips to raster units: one source pixel to one picture pixel unless a matrix says
    // otherwise (its translation in pixels).
    Matrix m;
    m.setIdentity(useFloat);
    if (call.argc > 1) {
        Matrix given;
        if (!readMatrix(call, call.args[1], given, useFloat)) {
            call.result.setInt(h, -4);
            return;
        }
        const double k = factor * 0.05;
        m.set(given.getA() * k, given.getB() * k, given.getC() * k, given.getD() * k,
              doubleToInt32Wrap(given.tx * k), doubleToInt32Wrap(given.ty * k));
    } else {
        m.set(factor * 0.05, 0, 0, factor * 0.05, 0, 0);
    }
    ColorTransform cx;
    cx.setIdentity();
    if (call.argc > 2)
        BitmapEffectNatives::colorTransformOf(call, call.args[2].content(), cx);
    int32_t mode = kBlendNormal;
    if (call.argc > 3 && !call.args[3].content().isNullOrUndefined() &&
        (!parseEnumArgument(call, call.args[3], mode) || mode < 0 || mode >= kBlendModeCount))
        mode = kBlendNormal;
    Rect clip = b->surface.bounds();
    if (call.argc > 4) {
        Rect given;
        if (BitmapEffectNatives::readRect(call, call.args[4].content(), given))
            clip = clipRect(given, clip);
    }
    const bool smoothing = call.argc > 5 && BitmapEffectNatives::toBoolean(call, call.args[5]);
    const ScriptValue source = call.args[0].content();
    if (BitmapData* picture = BitmapEffectNatives::bitmapDataOf(source)) {
        if (!picture->isValid()) {
            call.result.setInt(h, -3);
            return;
        }
        Bitmap bitmap;
        const RasterSurface pixels = picture->surface.rasterView();
        bitmap.initFromSurface(&pixels, picture->width(), picture->height());
        // Drawing a picture into itself reads a copy.
        BitmapData* copy = picture == b ? BitmapData::clone(*picture) : nullptr;
        if (picture == b) {
            if (!copy)
                return;
            const RasterSurface copied = copy->surface.rasterView();
            bitmap.initFromSurface(&copied, copy->width(), copy->height());
        }
        BitmapDrawing how;
        how.matrix = m;
        how.colorTransform = cx;
        how.clip = clip;
        how.factor = factor;
        how.quality = view.raster().bitmapQuality;
        how.blendMode = uint8_t(mode);
        how.smoothing = smoothing;
        how.movieVersion = view.movieVersion;
        Rect area;
        area.set(0, 0, picture->width() * 20, picture->height() * 20);
        drawBitmap(b->surface, bitmap, how);
        if (copy)
            copy->release(nullptr);
        b->notifyChanged(changedPixels(Matrix::transformRect(m, area), factor, clip));
        return;
    }
    Timeline* t = clipOfValue(call, source);
    const DisplayObject* o = t ? t->object() : nullptr;
    if (!o) {
        call.result.setInt(h, -2);
        return;
    }
    if (!mayRead(call, *player, o)) {
        call.result.setInt(h, -5);
        return;
    }
    DisplayRender render(player->display());
    const Rect bounds = render.boundsUnder(view, o, m);
    // The picture may be shown by what is drawn (a bitmap fill, an attached picture, a
    // displacement map): those read it as it was while the drawing goes to a copy.
    Surface copy;
    Surface* target = &b->surface;
    if (b->references > 1) {
        if (!copy.create(b->width(), b->height(), b->surface.format) ||
            !copyPixels(b->surface, copy, b->surface.bounds(), {0, 0}, nullptr, {}, true))
            return;
        target = &copy;
    }
    render.drawInto(view, *target, o, m, cx, uint8_t(mode), clip);
    if (target == &copy)
        copyPixels(copy, b->surface, clip, {clip.xmin, clip.ymin}, nullptr, {}, true);
    b->notifyChanged(changedPixels(bounds, factor, clip));
}

// BitmapData.loadBitmap(linkage name): a new picture of a bitmap the movie exports.
void loadBitmap(NativeCall& call)
{
    Timeline* caller = call.callerTimeline;
    if (!caller || call.argc < 1)
        return;
    char* text = call.toText(call.args[0]);
    const std::string name = text ? text : "";
    textFree(text);
    Character* c = name.empty() ? nullptr : findLinkedCharacter(*caller, name.c_str());
    MoviePlayer* movie = c && c->type == CharacterType::Bitmap ? MoviePlayer::of(c->movie) : nullptr;
    if (!movie)
        return;
    Bitmap* bitmap = movie->decodeBitmap(*c);
    if (!bitmap || !bitmap->hasPixels())
        return;
    BitmapData* data = BitmapData::create(bitmap->width, bitmap->height, bitmap->hasAlpha != 0, 0);
    if (!data)
        return;
    BitmapDrawing how;
    how.matrix = Matrix::identity(false);
    how.matrix.set(0.05, 0, 0, 0.05, 0, 0);
    how.colorTransform.setIdentity();
    how.clip = data->surface.bounds();
    bitmap->lock();
    drawBitmap(data->surface, *bitmap, how);
    bitmap->unlock();
    // An opaque picture is opaque everywhere, also where the bitmap left nothing (a
    // colour index past its palette).
    if (!data->transparent())
        for (int32_t y = 0; y < data->height(); ++y)
            for (uint32_t* p = data->surface.row32(y), *end = p + data->width(); p != end; ++p)
                *p |= 0xFF000000u;
    call.result = BitmapEffectNatives::bitmapDataValue(call, data);
}

void dispatchBitmapData(NativeCall& call)
{
    constexpr int32_t kDraw = 8;
    constexpr int32_t kLoadBitmap = 40;
    if (call.memberIndex == kDraw)
        draw(call);
    else if (call.memberIndex == kLoadBitmap)
        loadBitmap(call);
    else
        BitmapEffectNatives::dispatchBitmapData(call);
}

} // namespace

void install()
{
    NativeRegistry::installDispatcher(1100, dispatchBitmapData);
}

} // namespace BitmapStageNatives
} // namespace vx
