/*
 * Prints frames of a movie clip onto the pages of a print document, either straight from a print
 * target or as the closing step of a script's print job. For a print target, a request goes to the
 * host's dialog, the pages it gives back are turned into frame numbers, and the clip is moved to
 * each frame and drawn. Drawing tries vectors first and falls back to a rendered picture. Since
 * printing moves live clips, their frames are put back afterwards and the actions queued meanwhile
 * are blanked. Clips are held through acquired timeline handles, whose alive() is asked before the
 * clip is touched again.
 */
#include "shell/PrintJob.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "movie/display/ActionQueue.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/display/ObjectBounds.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/PrintRequest.h"
#include "movie/timeline/Timeline.h"
#include "movie/timeline/TimelineHandle.h"
#include "platform/PrintDocument.h"
#include "render/StageRenderer.h"
#include "render/surface/Surface.h"
#include "shell/PrintVectors.h"

namespace vx {

namespace PrintPages {

namespace {

// The stage's background as 0xRRGGBB (white when the movie set none).
uint32_t backgroundOf(CorePlayer& core)
{
    // The movie keeps red in the low byte, so red and blue trade places below: 0x0000FF comes out
    // as 0xFF0000.
    const int32_t c = core.display().backgroundColor();
    if (c == -1)
        return 0xFFFFFF;
    const uint32_t u = uint32_t(c);
    return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}

// The scale from the bounds' twips to the area's units that fits the bounds in the area
// (at least 16 units either way, as the stage's own mapping keeps).
double fitScale(const Rect& bounds, double width, double height)
{
    // The subtraction is done in 64 bits because the two edges of a 32-bit rectangle can lie
    // further apart than 32 bits can hold. The smaller of the two ratios wins: bounds of 8000 by
    // 4000 in an area of 400 by 400 give min(0.05, 0.1) = 0.05.
    const double bw = std::max(double(int64_t(bounds.xmax) - bounds.xmin), 16.0);
    const double bh = std::max(double(int64_t(bounds.ymax) - bounds.ymin), 16.0);
    return std::min(std::max(width, 16.0) / bw, std::max(height, 16.0) / bh);
}

// Renders the object into an opaque picture of a limited size, then stretches that over the page
// area. When no size is left after halving, or the surface can't be made, it returns without
// drawing.
void printAsBitmap(CorePlayer& core, platform::PrintDocument& document, const DisplayObject& object,
                   const Rect& bounds, int32_t width, int32_t height)
{
    int32_t w = width, h = height;
    bitmapPageSize(w, h);
    if (w < 1 || h < 1)
        return;
    Surface picture;
    if (!picture.create(w, h, kFormat32))
        return;  // the page stays empty
    const uint32_t background = backgroundOf(core) | 0xFF000000u;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture.pixelAddress(0, y));
        std::fill(row, row + w, background);
    }
    MoviePlayer* movie = core.level0();
    const bool useFloat = core.usesFloatMatrices();
    StageRenderer view;
    view.movieVersion = movie ? movie->movieVersion() : 8;
    Rect area;
    area.set(0, 0, w, h);
    // Four raster units a pixel: the picture is rendered at its best.
    view.setView(bounds, area, 2, 0, useFloat);
    const int32_t factor = std::max(1, view.raster().factor);
    // The scale counts raster units, not pixels, so the raster factor multiplies the picture's
    // size. With bounds 8000 wide, a picture 400 wide and a factor of 4 it is 1600 / 8000 = 0.2.
    const double s = fitScale(bounds, double(w) * factor, double(h) * factor);
    Matrix own = object.matrix;
    Matrix toPicture;
    toPicture.setIdentity(true);
    // The offset brings the corner of the bounds to the picture's origin: with xmin 100 and a
    // scale of 0.2 it is -20, and 100 * 0.2 - 20 = 0.
    toPicture.set(s, 0, 0, s, int32_t(std::lround(-double(bounds.xmin) * s)),
                  int32_t(std::lround(-double(bounds.ymin) * s)));
    // The object's own matrix comes first, since the bounds are given in its parent's space.
    Matrix m = Matrix::concatFloat(own, toPicture);
    ColorTransform cx = object.extras().colorTransform;
    DisplayRender render(core.display());
    render.drawInto(view, picture, &object, m, cx, 0, picture.bounds());
    // The picture is opaque.
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture.pixelAddress(0, y));
        for (int32_t x = 0; x < w; ++x)
            row[x] |= 0xFF000000u;
    }
    // The picture may have been halved, so it is drawn from w by h up to the full width by height.
    document.drawPixels(reinterpret_cast<const uint32_t*>(picture.pixelAddress(0, 0)), w, h, picture.stride, 0, 0,
                        width, height);
}

}  // namespace

// Takes a stage rectangle into the space the clip's matrix maps to, by inverting the parent's
// matrix to the stage. Directly below the root, or without a parent, the rectangle is returned as
// it is.
Rect stageToParent(CorePlayer& core, const Timeline& clip, const Rect& stage)
{
    const DisplayObject* o = clip.object();
    if (!o || !o->parent || o->parent == core.display().root() || stage.isEmpty())
        return stage;
    const Matrix parentToStage = o->parent->matrixToStage(true, true);
    return Matrix::transformRect(Matrix::invert(parentToStage, true), stage);
}

// The result is in the parent's space, the same space stageToParent() gives, so the two can
// replace each other as page bounds. A clip without an object, or showing nothing, gives an empty
// rectangle.
Rect clipBounds(const Timeline& clip)
{
    const DisplayObject* o = clip.object();
    if (!o)
        return Rect();
    const Rect local = ObjectBounds::localBounds(*o, true);
    return local.isEmpty() ? local : Matrix::transformRect(o->matrix, local);
}

Rect defaultBounds(const Timeline& clip)
{
    if (clip.isMainTimeline() && clip.movie())
        return clip.movie()->intake().frameRect();
    return clipBounds(clip);
}

// Halves both sides together, which keeps the proportions up to rounding, until the picture takes
// at most 0x7FFFFF bytes at three a pixel and neither side exceeds 2880. A page of 4960 by 7016
// becomes 2480 by 3508, still too tall, then 1240 by 1754, which needs 6,524,880 bytes and stays.
// A very thin page can halve to nothing, as 10000 by 1 does, and then both sides are 0.
void bitmapPageSize(int32_t& width, int32_t& height)
{
    // In 64 bits: the page of a fine printer has more pixels than 32 bits can count.
    while (width >= 1 && height >= 1 &&
           (uint64_t(width) * uint64_t(height) * 3 > 0x7FFFFF || width > 2880 || height > 2880)) {
        width /= 2;
        height /= 2;
    }
    if (width < 1 || height < 1)
        width = height = 0;
}

void printFrame(CorePlayer& core, platform::PrintDocument& document, Timeline& clip, const Rect& bounds,
                bool asBitmap, int32_t width, int32_t height)
{
    DisplayObject* object = clip.object();
    if (!object || bounds.isEmpty() || width < 1 || height < 1)
        return;
    // Shown for the time of the page, whatever the movie made of its visibility.
    const uint32_t visible = object->flags & DisplayObject::kVisible;
    object->flags |= DisplayObject::kVisible;
    // The background covers the whole printable area, so it is filled before the clip narrows
    // drawing to width by height.
    document.fillRect(0, 0, document.printableWidth(), document.printableHeight(), backgroundOf(core));
    document.save();
    document.clipRect(0, 0, width, height);
    // Vectors where the printer can draw everything the frame shows; otherwise the picture.
    const double s = fitScale(bounds, width, height);
    if (asBitmap || !PrintVectors::printFrame(core, document, *object, bounds, s))
        printAsBitmap(core, document, *object, bounds, width, height);
    document.restore();
    // Just the visibility bit is put back; other flags keep what drawing made of them.
    object->flags = (object->flags & ~DisplayObject::kVisible) | visible;
}

}  // namespace PrintPages

// ---- The print operation of print targets -------------------------------------------------

PrintService::PrintService(CorePlayer& core) : m_core(core) {}

PrintService::~PrintService()
{
    // The player is going: a job left open is sent with the pages it has.
    endJob(true);
}

// Notes where each of the four action queues ends. Seeking a clip to a page's frame can queue that
// frame's actions, and the destructor blanks what came after these marks, so printing doesn't run
// them.
PrintService::Printing::Printing(PrintService& service) : m_service(service)
{
    ++m_service.m_printing;
    Display& display = m_service.m_core.display();
    ActionList* lists[] = {&display.initQueue(), &display.constructQueue(), &display.mainQueue(),
                           &display.pendingQueue()};
    for (size_t i = 0; i < 4; ++i)
        m_marks[i] = Mark{lists[i], lists[i]->tail(), lists[i]->clearCount()};
}

PrintService::Printing::~Printing()
{
    for (const Mark& mark : m_marks)
        mark.list->blankAfter(mark.tail, mark.clears);
    // The count drops after the queues are blanked. While it is above zero, printing() keeps
    // printMovie() from starting inside another print.
    --m_service.m_printing;
}

// Null when the core's shell services are of another kind.
PrintService* PrintService::of(CorePlayer& core)
{
    return dynamic_cast<PrintService*>(&core.shellServices());
}

namespace {

// The frames labelled "#p", in order.
std::vector<int32_t> labelledFrames(Timeline& clip)
{
    std::vector<int32_t> frames;
    // Each search starts one past the last hit. The loop stops at a frame that doesn't advance and
    // at 65536 entries, so it ends whatever the lookup returns.
    for (int32_t f = clip.findFrameLabel("#p", 0); f >= 0 && frames.size() < 0x10000;
         f = clip.findFrameLabel("#p", f + 1)) {
        if (!frames.empty() && f <= frames.back())
            break;
        frames.push_back(f);
    }
    return frames;
}

}  // namespace

// Prints the given clip, or level 0 when there is none. It does nothing before the movie's header
// is parsed or while another print is under way.
void PrintService::printMovie(Timeline* given, int32_t flags)
{
    MoviePlayer* root = m_core.level0();
    if (!root || !root->intake().headerParsed() || printing())
        return;
    Timeline* clip = given ? given : root;
    TimelineHandle* handle = clip->handle();
    if (!handle)
        return;
    // Held until the end of the method: the clip may be removed while the dialog is up or while
    // frames are shown, and the handle can still be asked whether it is alive.
    handle->acquire();
    Printing scope(*this);

    const int32_t currentFrame = std::max(clip->frame(), 0);
    const std::vector<int32_t> labelled = labelledFrames(*clip);
    PrintRequest request;
    request.clip = clip;
    request.flags = flags;
    request.minPage = request.fromPage = 1;
    // Pages count from 1 and frames from 0. Labelled frames make one page each; without labels
    // each frame is a page.
    request.maxPage = request.toPage = labelled.empty() ? std::max(clip->frameCount(), 1) : int32_t(labelled.size());
    request.noPageNumbers = false;
    bool currentOnly = false;
    // With neither labels nor kPrintAllFrames the current frame is printed alone, so frame 4
    // becomes page 5. kPrintCurrentOnly leaves the minimum and maximum at the clip's full range,
    // otherwise they shrink to that page too.
    if (labelled.empty() && !(flags & kPrintAllFrames)) {
        currentOnly = true;
        request.noPageNumbers = true;
        if (flags & kPrintCurrentOnly) {
            request.fromPage = request.toPage = currentFrame + 1;
        } else {
            request.minPage = request.maxPage = request.fromPage = request.toPage = currentFrame + 1;
        }
    }
    if (m_core.host().showPrintDialog(request) && request.document && handle->alive()) {
        platform::PrintDocument& document = *request.document;
        const bool wasPlaying = clip->playing();
        if (currentOnly) {
            // The page of the current frame.
            int32_t page = currentFrame + 1;
            if (!labelled.empty())
                page = 1 + int32_t(std::count_if(labelled.begin(), labelled.end(),
                                                 [&](int32_t f) { return f < currentFrame; }));
            request.fromPage = request.toPage = page;
        }
        // With labels on frames 3, 7 and 12, page 2 is frame 7, and page 4 gives -1, which ends
        // the page loop.
        auto frameOfPage = [&](int32_t page) -> int32_t {
            if (labelled.empty())
                return page - 1;
            return page >= 1 && page <= int32_t(labelled.size()) ? labelled[size_t(page - 1)] : -1;
        };
        // The handle is asked first, because the clip pointer may be used only while it is alive.
        auto show = [&](int32_t frame) { return handle->alive() && clip->object() && clip->seekFrame(frame, true) >= 0; };
        // The bounds: the movie's frame, or what the clip shows at its printed frames
        // ("#bmax") or at the frame labelled "#b". Pages are drawn in the clip's parent's
        // space, so a clip within moved clips prints where it stands on the movie.
        Rect bounds = PrintPages::stageToParent(m_core, *clip, root->intake().frameRect());
        if (flags & kPrintBoundsMax) {
            Rect all;
            const int32_t count = labelled.empty() ? clip->frameCount() : int32_t(labelled.size());
            // The union runs over the full set of printable frames, not just the pages picked in
            // the dialog, so the scale doesn't depend on the chosen range.
            for (int32_t i = 0; i < count && handle->alive(); ++i) {
                if (!show(labelled.empty() ? i : labelled[size_t(i)]))
                    break;
                all = Rect::unite(all, PrintPages::clipBounds(*clip));
            }
            if (!all.isEmpty())
                bounds = all;
            if (handle->alive())
                clip->seekFrame(currentFrame, true);
        } else if (!(flags & kPrintBoundsFrame)) {
            const int32_t boundsFrame = clip->findFrameLabel("#b", 0);
            if (boundsFrame >= 0 && show(boundsFrame)) {
                const Rect b = PrintPages::clipBounds(*clip);
                if (!b.isEmpty())
                    bounds = b;
                if (handle->alive())
                    clip->seekFrame(currentFrame, true);
            }
        }
        for (int32_t page = request.fromPage; page <= request.toPage && handle->alive(); ++page) {
            const int32_t frame = frameOfPage(page);
            if (frame < 0 || !document.startPage())
                break;
            // A page that was started is ended even if its frame can't be shown; it then comes out
            // empty.
            if (show(frame)) {
                const Rect pageBounds = (flags & kPrintBoundsFrame) ? PrintPages::clipBounds(*clip) : bounds;
                PrintPages::printFrame(m_core, document, *clip, pageBounds, (flags & kPrintAsBitmap) != 0,
                                       document.printableWidth(), document.printableHeight());
            }
            if (!document.endPage())
                break;
        }
        // The clip goes back to where it was, playing on when it played.
        if (handle->alive() && clip->object()) {
            clip->seekFrame(currentFrame, true);
            if (wasPlaying)
                clip->play(false);
        }
        // Reached also when the clip vanished or a page failed, so the document is ended and the
        // host told in those cases too.
        endDocument(document);
        m_core.host().printJobDone(request);
    }
    handle->release();
}

void PrintService::endDocument(platform::PrintDocument& document)
{
    std::string error;
    if (!document.endDocument(error))
        m_core.host().printFailed(error);
}

// A job that has not started stays open as long as its owner is there.
void PrintService::finishPrintJob()
{
    if (job && (job->ownerGone || job->state == PrintJobState::kStarted))
        endJob(false);
}

void PrintService::endJob(bool cancel)
{
    if (!job)
        return;
    // The job leaves the service before anything else happens, so a nested call finds none and
    // returns. It is destroyed when this method ends.
    std::unique_ptr<PrintJobState> ending = std::move(job);
    ending->link->service = nullptr;
    if (ending->request.document && ending->state == PrintJobState::kStarted) {
        ending->state = PrintJobState::kEnded;
        // Putting frames back seeks clips, so the actions this queues are blanked as well.
        Printing printing(*this);
        // On cancel or while the player unloads, clips are left where they stand.
        if (!cancel && !m_core.unloading())
            ending->restoreFrames();
        endDocument(*ending->request.document);
        m_core.host().printJobDone(ending->request);
    } else if (ending->request.document) {
        // A document that was obtained but never started is still ended, without telling the host
        // that a job is done.
        endDocument(*ending->request.document);
    }
}

// Acquires the new handle before releasing the old one. Null lets go of the present clip, and
// setting the same clip again leaves the count alone.
void PrintJobState::setClip(Timeline* clip)
{
    TimelineHandle* handle = clip ? clip->handle() : nullptr;
    if (handle == m_clip)
        return;
    if (handle)
        handle->acquire();
    if (m_clip)
        m_clip->release();
    m_clip = handle;
}

PrintJobState::~PrintJobState()
{
    setClip(nullptr);
    for (SavedFrame& saved : m_saved)
        saved.handle->release();
}

// The first call for a clip counts: a later one returns early, so the frame from before printing
// isn't overwritten by a printed one.
void PrintJobState::rememberFrame(Timeline& clip)
{
    TimelineHandle* handle = clip.handle();
    if (!handle)
        return;
    for (const SavedFrame& saved : m_saved)
        if (saved.handle == handle)
            return;
    handle->acquire();
    m_saved.push_back(SavedFrame{handle, std::max(clip.frame(), 0), clip.playing()});
}

void PrintJobState::restoreFrames()
{
    for (const SavedFrame& saved : m_saved) {
        // Clips removed since they were remembered are passed over. Their handles stay acquired
        // until the destructor releases them.
        Timeline* clip = saved.handle->alive() ? saved.handle->timeline : nullptr;
        if (!clip || !clip->object())
            continue;
        clip->seekFrame(saved.frame, true);
        if (saved.playing)
            clip->play(false);
    }
}

Timeline* PrintJobState::clip() const
{
    return m_clip && m_clip->alive() ? m_clip->timeline : nullptr;
}

}  // namespace vx
