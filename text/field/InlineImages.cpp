// Inline images of a field's HTML: the clips that show them under the field's object (a
// library symbol, or an empty clip a file loads into), the room they take beside the
// lines they float by, their places as the text scrolls, and the images under the
// pointer.

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/ObjectBounds.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/ExportLookup.h"
#include "movie/player/LevelNumbers.h"
#include "movie/player/MouseInput.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/UrlQueue.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/timeline/Timeline.h"
#include "runtime/Numeric.h"
#include "text/field/EditText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace vx {

namespace {

// The clips a field makes for its images take depths from 0 up to the player's own levels.
constexpr int32_t kLastImageDepth = kReservedLevel;
// The empty clip a file image loads into (the one script-made empty clips use).
constexpr uint16_t kEmptyClipId = 0xFFFA;

// Made on first use and kept in the movie's own dictionary, so all file images and masks of that
// movie share one character. Null when the dictionary cannot create it.
Character* emptyClip(MoviePlayer& movie)
{
    Character* empty = movie.dictionary().findOwn(kEmptyClipId);
    if (!empty) {
        empty = movie.dictionary().createCharacter(kEmptyClipId);
        if (!empty)
            return nullptr;
        empty->type = CharacterType::Sprite;
        empty->frameCount = 1;
        empty->tagCode = kPlayerMadeTagCode;
    }
    return empty;
}

// After each hit the children are scanned again from the first, so their order does not matter:
// with 0, 1 and 3 taken the result is 2. When every depth is taken it returns kLastImageDepth,
// which callers must test for.
int32_t firstFreeDepth(const DisplayObject& parent)
{
    int32_t depth = 0;
    for (bool taken = true; taken && depth < kLastImageDepth;) {
        taken = false;
        for (const DisplayObject* c = parent.firstChild; c; c = c->nextSibling)
            if (c->depth == depth) {
                taken = true;
                ++depth;
                break;
            }
    }
    return depth;
}

// Each image clip's mask stands this far above it.
constexpr int32_t kImageMaskOffset = 10000;

// The mask of the image clip at `depth` (null when none stands there).
DisplayObject* imageMaskAt(DisplayObject* field, int32_t depth)
{
    // Above this limit the mask's depth would pass kLastImageDepth; createImageMask makes no mask
    // there either.
    if (depth > kLastImageDepth - kImageMaskOffset)
        return nullptr;
    DisplayObject* mask = Display::findChild(field, depth + kImageMaskOffset);
    return mask && (mask->flags & DisplayObject::kIsMask) ? mask : nullptr;
}

// The fields whose file images are still loading (UI thread only).
std::vector<EditText*>& loadingFields()
{
    static std::vector<EditText*> fields;
    return fields;
}

// The fields with image masks (UI thread only).
std::vector<EditText*>& maskedFields()
{
    static std::vector<EditText*> fields;
    return fields;
}

}  // namespace

// The lists hold plain pointers that own nothing, so a field has to be taken out of both before it
// is destroyed.
void EditText::forgetLoadingImages()
{
    auto& fields = loadingFields();
    fields.erase(std::remove(fields.begin(), fields.end(), this), fields.end());
    auto& masked = maskedFields();
    masked.erase(std::remove(masked.begin(), masked.end(), this), masked.end());
}

// One polling pass over the fields of this player; those of other players stay untouched. A field
// leaves the loading list once finishLoadedImages has nothing to wait for, and the mask list once
// refreshImageMasks finds no mask left.
void checkLoadingImages(CorePlayer& core)
{
    // Copies: finishing an image lays its field out, which may touch the lists.
    const std::vector<EditText*> fields = loadingFields();
    for (EditText* field : fields)
        if (field->player() == &core && field->finishLoadedImages()) {
            // Searched afresh, since finishing the images may have changed the list since it was
            // copied.
            auto& loading = loadingFields();
            loading.erase(std::remove(loading.begin(), loading.end(), field), loading.end());
        }
    // Copied only now, so that a field whose first mask was made in the loop above is already
    // included.
    const std::vector<EditText*> masked = maskedFields();
    for (EditText* field : masked)
        if (field->player() == &core && !field->refreshImageMasks()) {
            auto& list = maskedFields();
            list.erase(std::remove(list.begin(), list.end(), field), list.end());
        }
}

// Tells whether the field still has a mask; on false the caller drops it from the list. Masks are
// redrawn only when the field's box differs from the one stored at the last drawing.
bool EditText::refreshImageMasks()
{
    if (!m_object || !m_player)
        return false;
    bool any = false;
    // Worked out before the loop and stored after it, so that every mask of the field is redrawn
    // for the same change.
    const bool changed = !(m_bounds == m_imageMaskBox);
    for (const FieldImage& f : m_images) {
        DisplayObject* mask = f.clipDepth >= 0 ? imageMaskAt(m_object, f.clipDepth) : nullptr;
        if (!mask)
            continue;
        any = true;
        if (changed)
            drawImageMask(*mask);
    }
    m_imageMaskBox = m_bounds;
    return any;
}

void EditText::drawImageMask(DisplayObject& mask) const
{
    DrawingState* drawing = mask.drawing();
    if (!drawing)
        return;
    // The field's box less its bottom gutter.
    const int32_t w = m_bounds.xmax - m_bounds.xmin, h = m_bounds.ymax - m_bounds.ymin;
    // A redraw replaces the old outline instead of adding to it.
    drawing->clear();
    drawing->beginFill(0xFFFFFF, 100, false);
    // The outline starts at the mask's own origin, so only the size of the box counts, in
    // twentieths of a pixel. A field of 100 by 50 pixels is 2000 by 1000 and gives a mask 2000
    // wide and 940 high.
    drawing->moveTo(0, 0);
    drawing->lineTo(w, 0);
    drawing->lineTo(w, h - 60);
    drawing->lineTo(0, h - 60);
    drawing->lineTo(0, 0);
    drawing->endFill();
}

// Sizes the file images whose first frame has arrived, then lays the text out at most once for all
// of them. True means that no clip is waiting any more, which is also the answer when the field
// has no object or player.
bool EditText::finishLoadedImages()
{
    if (!m_object || !m_player)
        return true;
    MoviePlayer* own = m_object->character ? MoviePlayer::of(m_object->character->movie) : nullptr;
    bool waiting = false, relayout = false;
    for (FieldImage& f : m_images) {
        InlineImage& image = f.image;
        if (!image.fromFile || f.loaded || f.clipDepth < 0)
            continue;
        DisplayObject* clip = Display::findChild(m_object, f.clipDepth);
        MoviePlayer* loaded = clip && clip->timeline ? clip->timeline->movie() : nullptr;
        // While the clip's timeline still belongs to the field's own movie, the file has not taken
        // the clip over. The frame size is read only after the header and the first frame are
        // there.
        if (!loaded || loaded == own || !loaded->intake().headerParsed() || !loaded->intake().firstFrameReady()) {
            // Only an existing clip is worth waiting for; a file image whose clip is gone does not
            // keep the field in the loading list.
            waiting = waiting || clip;
            continue;
        }
        // The loaded picture's own size; the tag's size, when it gave both, scales it.
        f.loaded = true;
        // File images get their mask here, when the picture is there; library symbols get theirs
        // in placeImageClips.
        createImageMask(f);
        const Rect& frame = loaded->intake().frameRect();
        const int32_t w = std::max(0, (frame.xmax - frame.xmin) / 20), h = std::max(0, (frame.ymax - frame.ymin) / 20);
        // With both sides given, the text already flows around the right room, so only the clip is
        // scaled: a picture 200 pixels wide with a tag width of 100 gets a factor of 0.5.
        if (image.width > 0 && image.height > 0) {
            if (w > 0 && h > 0) {
                clip->matrix.setA(double(image.width) / w);
                clip->matrix.setD(double(image.height) / h);
                clip->markDirty();
            }
        } else {
            // Also reached when the tag gave just one side: that value is overwritten, and the
            // picture shows unscaled at its own size.
            image.width = w;
            image.height = h;
            relayout = true;
        }
    }
    if (relayout) {
        // The picture takes its room now: the text flows around it again.
        invalidateMetrics();
        relayoutFrom(0);
        m_object->markDirty();
        queueFieldEvent(19);
    }
    // Has to follow the layout, because it reads the tops that reserveImage sets. It also runs
    // when nothing was laid out again.
    positionImageClips();
    return !waiting;
}

// Needs the image's clip to be in place, since the mask's depth and name both derive from the
// clip's depth. Every failure returns quietly and leaves the image shown without a mask.
void EditText::createImageMask(const FieldImage& f)
{
    DisplayObject* clip = f.clipDepth >= 0 ? Display::findChild(m_object, f.clipDepth) : nullptr;
    if (!clip || f.clipDepth > kLastImageDepth - kImageMaskOffset)
        return;
    const int32_t depth = f.clipDepth + kImageMaskOffset;
    // Another image's clip standing there keeps its place: this image goes unmasked.
    for (const FieldImage& other : m_images)
        if (other.clipDepth == depth)
            return;
    MoviePlayer* movie = m_object->character ? MoviePlayer::of(m_object->character->movie) : nullptr;
    Character* empty = movie ? emptyClip(*movie) : nullptr;
    if (!empty)
        return;
    Display& display = m_player->display();
    // Whatever stands at the mask's depth, such as an earlier mask of this image, makes way first.
    display.removeObject(m_object, depth);
    PlaceRecord record;
    record.initTransforms(m_player->usesFloatMatrices());
    record.character = empty;
    record.depth = depth;
    record.hasName = true;
    record.name = "clipper-o-Depth" + std::to_string(f.clipDepth);
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                   PlaceRecord::kHasName | PlaceRecord::kCreatedByScript;
    record.version = m_version;
    DisplayObject* mask = display.placeObject(m_object, record);
    if (!mask)
        return;
    auto* drawing = new (std::nothrow) DrawingState(mask);
    if (!drawing) {
        // Without a drawing the mask has no outline to show the image through, so the object just
        // placed is taken away again.
        display.removeObject(m_object, depth);
        return;
    }
    mask->setDrawing(drawing);
    drawImageMask(*mask);
    m_imageMaskBox = m_bounds;
    // The field is listed once, however many masks it has.
    if (std::find(maskedFields().begin(), maskedFields().end(), this) == maskedFields().end())
        maskedFields().push_back(this);
    // Linked as a script links a mask: the mask serves the image clip and is not drawn.
    clip->linkMask(mask);
}

// Gives a clip to each image that has none yet, so it can be called again after images were added;
// one that could not be placed stays at depth -1 and is tried again next time. Symbols are sized
// and masked at once, while files are only queued and finished later by finishLoadedImages.
void EditText::placeImageClips()
{
    if (!m_object || !m_player || !m_object->character)
        return;
    MoviePlayer* movie = MoviePlayer::of(m_object->character->movie);
    // Library symbols are looked up from the field's own timeline or, when it has none, from its
    // parent's.
    Timeline* home = m_object->timeline ? m_object->timeline : m_object->parent ? m_object->parent->timeline : nullptr;
    if (!movie || !home)
        return;
    Display& display = m_player->display();
    for (FieldImage& f : m_images) {
        InlineImage& image = f.image;
        if (f.clipDepth >= 0)
            continue;
        const int32_t depth = firstFreeDepth(*m_object);
        // No later image could find a depth either, so the whole pass ends.
        if (depth >= kLastImageDepth)
            return;
        Character* c = image.fromFile ? emptyClip(*movie) : findLinkedCharacter(*home, image.src.c_str());
        if (!c)
            continue;
        PlaceRecord record;
        record.initTransforms(m_player->usesFloatMatrices());
        record.character = c;
        record.depth = depth;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                       PlaceRecord::kCreatedByScript;
        if (!image.id.empty()) {
            record.hasName = true;
            record.name = image.id;
            record.flags |= PlaceRecord::kHasName;
        }
        record.version = m_version;
        DisplayObject* clip = display.placeObject(m_object, record);
        if (!clip)
            continue;
        // The depth is the only tie between image and clip: the other methods look the clip up by
        // it each time and so cope with a clip that has gone.
        f.clipDepth = depth;
        // An image without an id takes the name its clip was given when placed.
        if (image.id.empty())
            image.id = clip->name;
        if (image.fromFile) {
            // The file loads into the clip; until it has, the tag's size holds its place.
            auto request = std::make_unique<RequestParams>();
            request->url = image.src;
            // The target is given as a path and not as a pointer, because the request waits in a
            // queue and is carried out later.
            request->target = MouseInput::slashPath(clip);
            request->flags = RequestParams::kTargetIsClipPath;
            request->securityContext = movie->securityContext();
            m_player->urlQueue().queueRequest(std::move(request));
            if (std::find(loadingFields().begin(), loadingFields().end(), this) == loadingFields().end())
                loadingFields().push_back(this);
            continue;
        }
        // A symbol shows at the tag's size, or gives its own: what it shows (an exported
        // clip's character records no bounds of its own).
        const Rect b = ObjectBounds::localBounds(*clip, true);
        const int32_t w = b.isEmpty() ? 0 : (b.xmax - b.xmin) / 20, h = b.isEmpty() ? 0 : (b.ymax - b.ymin) / 20;
        // Each side is settled on its own, unlike for file images. A symbol of 100 by 80 pixels
        // with only a width of 50 in the tag is scaled by 0.5 across and keeps its height of 80.
        if (image.width <= 0)
            image.width = std::max(0, w);
        else if (w > 0)
            clip->matrix.setA(double(image.width) / w);
        if (image.height <= 0)
            image.height = std::max(0, h);
        else if (h > 0)
            clip->matrix.setD(double(image.height) / h);
        clip->markDirty();
        createImageMask(f);
    }
}

// The depth is reset last, as both the mask and the clip are found through it. At -1 the image
// counts as unplaced, and placeImageClips may place it again.
void EditText::removeImageClip(FieldImage& f)
{
    if (f.clipDepth >= 0 && m_object && m_player) {
        // The mask goes with its clip.
        if (DisplayObject* mask = imageMaskAt(m_object, f.clipDepth))
            m_player->display().removeObject(m_object, mask->depth);
        m_player->display().removeObject(m_object, f.clipDepth);
    }
    f.clipDepth = -1;
}

// Begins a layout pass and must run before the first advanceImageFloats: it clears the reserving
// marks that keep an image from being given room twice.
void EditText::startImageFloats(ImageFloats& floats)
{
    floats = ImageFloats();
    for (FieldImage& f : m_images) {
        f.reserving = false;
        f.top = 0;
    }
    // An image met before any text floats from the top.
    if (!m_images.empty() && m_images[0].image.atTextStart)
        reserveImage(floats, m_images[0]);
}

// Opens a float at the current height and notes it as the image's top, which positionImageClips
// and inlineImageAtPoint read later.
void EditText::reserveImage(ImageFloats& floats, FieldImage& f)
{
    const InlineImage& image = f.image;
    f.reserving = true;
    f.top = int32_t(std::min<int64_t>(floats.y, INT32_MAX));
    if (image.height <= 0)
        return;  // without a height its float ends at once
    const int64_t margin = image.alignRight ? m_defaultParagraph.rightMargin : m_defaultParagraph.leftMargin;
    // Twentieths of a pixel, with the space counted on both sides: a height of 100 and a vspace of
    // 8 give 100 * 20 + 8 * 40 = 2320. A width of 50 with an hspace of 8 and no margin gives (16 +
    // 50) * 20 = 1320.
    const int64_t tall = int64_t(image.height) * 20 + int64_t(image.vspace) * 40;
    const int64_t wide = margin + (int64_t(image.hspace) * 2 + image.width) * 20;
    ImageFloats::Active a;
    a.right = image.alignRight;
    // The sums are made in 64 bits and clamped before the cast, so huge sizes in a tag cannot
    // overflow.
    a.bottom = floats.y + scaleLength(int32_t(std::clamp<int64_t>(tall, 0, INT32_MAX / 2)), true);
    a.indent = scaleLength(int32_t(std::clamp<int64_t>(wide, 0, INT32_MAX / 2)), false);
    floats.active.push_back(a);
}

// To be called once for each finished line, in order, with its characters from..to (to not
// included). The metrics come first, because the line's height moves the floats down.
void EditText::advanceImageFloats(ImageFloats& floats, size_t from, size_t to, TextLine& line)
{
    computeLineMetrics(line);
    floats.y += line.height;
    // A float ending exactly at the bottom of this line no longer indents the next one.
    floats.active.erase(std::remove_if(floats.active.begin(), floats.active.end(),
                                       [&](const ImageFloats::Active& a) { return a.bottom <= floats.y; }),
                        floats.active.end());
    // The images of the line's characters float from below it.
    for (FieldImage& f : m_images)
        if (!f.reserving && f.image.position >= from && f.image.position < to)
            reserveImage(floats, f);
}

// Floats on one side do not add up; the widest counts. Two on the left with indents of 1320 and
// 1000 give 1320.
void EditText::lineImageIndents(const ImageFloats& floats, int32_t& left, int32_t& right) const
{
    left = right = 0;
    for (const ImageFloats::Active& a : floats.active)
        (a.right ? right : left) = std::max(a.right ? right : left, a.indent);
}

// Moves the clips to where layout and scrolling put their images. Tops and line heights are in
// layout units, while the clip's matrix wants twentieths of a pixel.
void EditText::positionImageClips()
{
    if (!m_object || m_images.empty())
        return;
    // Measures what 100 pixels (2000 twentieths) come to in layout units. If that is 2000, s is
    // 0.05 and a top of 2400 lies at 120 pixels; a result of 0 would divide by zero, hence the
    // fallback.
    const int32_t unit = scaleLength(2000, true);
    const double s = unit > 0 ? 100.0 / unit : 1.0;
    int64_t offset = 0;
    for (int32_t i = 0; i < std::min(m_scroll, lineCount()); ++i) {
        // The height is read only after the line's metrics have been computed. The sum covers the
        // lines scrolled off above.
        lineMetrics(i);
        offset += line(i).height;
    }
    const int32_t fieldWidth = (m_bounds.xmax - m_bounds.xmin) / 20;
    for (const FieldImage& f : m_images) {
        DisplayObject* clip = f.clipDepth >= 0 ? Display::findChild(m_object, f.clipDepth) : nullptr;
        const InlineImage& image = f.image;
        // A file image of unknown size stays where it is until finishLoadedImages has measured it.
        if (!clip || (image.fromFile && image.width <= 0 && image.height <= 0))
            continue;
        // In a field 200 pixels wide without margins, a right image of width 50 and hspace 8
        // stands at 200 - 8 - 50 - 4 = 138, a left one at 8.
        const double x = image.alignRight ? double(fieldWidth) - m_defaultParagraph.rightMargin / 20 -
                                                double(image.hspace) - double(image.width) - 4
                                          : double(m_defaultParagraph.leftMargin / 20) + double(image.hspace);
        const double y = f.top * s + double(image.vspace) - std::trunc(double(offset) * s);
        const int32_t tx = doubleToInt32(x * 20), ty = doubleToInt32(y * 20);
        // Clips that did not move are not marked, so they cause no redraw.
        if (clip->matrix.tx != tx || clip->matrix.ty != ty) {
            clip->matrix.tx = tx;
            clip->matrix.ty = ty;
            clip->markDirty();
        }
    }
}

// Tests the room the layout gives each image, spacing included, and not the clip itself, so an
// image still loading can be hit too. Points on the border do not count, and the first match in
// the list wins. The pointer leads into m_images and holds only until that list changes.
const FieldImage* EditText::inlineImageAtPoint(int32_t x, int32_t y)
{
    int64_t offset = 0;
    for (int32_t i = 0; i < std::min(m_scroll, lineCount()); ++i) {
        lineMetrics(i);
        offset += line(i).height;
    }
    for (const FieldImage& f : m_images) {
        const InlineImage& image = f.image;
        auto twips = [](int64_t pixels, int64_t space) {
            return int32_t(std::clamp<int64_t>(pixels * 20 + space * 40, 0, INT32_MAX / 2));
        };
        const int32_t h = scaleLength(twips(image.height, image.vspace), true);
        const int32_t w = scaleLength(twips(image.width, image.hspace), false);
        const int64_t left = image.alignRight ? int64_t(m_textRect.xmax) - w : m_textRect.xmin;
        const int64_t top = int64_t(m_textRect.ymin) + f.top - offset;
        if (left < x && x < left + w && top < y && y < top + h)
            return &f;
    }
    return nullptr;
}

// Keeps the images on their characters when text changes: a positive count means characters
// inserted at `at`, a negative one characters removed from there. Inserting 2 at 5 moves an image
// from 5 to 7 and leaves one at 4.
void EditText::shiftImages(int32_t at, int32_t count)
{
    if (m_images.empty() || count == 0 || at < 0)
        return;
    if (count < 0) {
        // With `at` 5 and a count of -3, images on 5 to 7 go and one on 10 moves to 7. Negating in
        // 64 bits also holds for the smallest int32_t.
        const size_t from = size_t(at), to = size_t(at) + size_t(-int64_t(count));
        for (auto it = m_images.begin(); it != m_images.end();) {
            if (it->image.position >= from && it->image.position < to) {
                // The clip goes before the entry, which holds the only record of its depth.
                removeImageClip(*it);
                it = m_images.erase(it);
                continue;
            }
            if (it->image.position >= to)
                it->image.position -= to - from;
            ++it;
        }
        return;
    }
    for (FieldImage& f : m_images)
        if (f.image.position >= size_t(at))
            f.image.position += size_t(count);
}

}  // namespace vx
