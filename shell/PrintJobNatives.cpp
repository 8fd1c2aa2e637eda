// The natives of PrintJob (class 111). The object that made the player's job names it
// through a link in its native data; the job does not keep the object alive. When the
// object is collected with its job still open, the job is sent at the end of the tick
// (collection is no place to print). Members of any other object do nothing.

#include "shell/PrintJobNatives.h"

#include <cmath>
#include <memory>
#include <string>

#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/timeline/Timeline.h"
#include "platform/PrintDocument.h"
#include "runtime/CString.h"
#include "script/ScriptObject.h"
#include "script/StageNatives.h"
#include "shell/PrintJob.h"

namespace vx {

namespace {

enum Member : int32_t {
    kConstructor = 0,
    kPaperHeight = 1,
    kPaperWidth = 3,
    kPageHeight = 5,
    kPageWidth = 7,
    kOrientation = 9,
    kStart = 100,
    kAddPage = 101,
    kSend = 102,
};

constexpr uint8_t kKindPrintJob = 21;

using LinkHolder = std::shared_ptr<PrintJobLink>;

void releaseOwner(ScriptObject*, intptr_t data)
{
    auto* holder = reinterpret_cast<LinkHolder*>(data);
    if (!holder)
        return;
    if (PrintService* service = (*holder)->service; service && service->job && service->job->link == *holder) {
        service->job->owner = nullptr;
        service->job->ownerGone = true;
    }
    delete holder;
}

// The job when `self` owns the player's job; null otherwise.
PrintJobState* ownedJob(PrintService& service, ScriptObject* self)
{
    PrintJobState* job = service.job.get();
    return job && job->owner == self && !job->ownerGone ? job : nullptr;
}

void construct(PrintService& service, ScriptObject* self)
{
    self->addNativeAccessors("paperHeight\0paperWidth\0pageHeight\0pageWidth\0orientation\0",
                             PrintJobNatives::dispatchNative, kPaperHeight);
    if (service.job || self->kind() != kKindPlain || self->native()->release || self->native()->nativeData)
        return;
    auto job = std::make_unique<PrintJobState>();
    job->link->service = &service;
    auto* holder = new LinkHolder(job->link);
    self->setNativeData(reinterpret_cast<intptr_t>(holder));
    if (self->native()->nativeData != reinterpret_cast<intptr_t>(holder)) {
        delete holder;
        return;
    }
    self->setNativeRelease(releaseOwner);
    self->setKind(kKindPrintJob);
    job->owner = self;
    service.job = std::move(job);
}

bool start(PrintService& service, PrintJobState& job)
{
    if (job.state != PrintJobState::kNew || job.request.document) {
        service.endJob(false);
        return false;
    }
    CorePlayer& core = service.core();
    {
        PrintService::Printing printing(service);
        job.request.noPageNumbers = true;
        if (!core.host().showPrintDialog(job.request))
            job.request.document.reset();
    }
    // The dialog may have let the movie go on (the job with it).
    if (service.job.get() != &job)
        return false;
    if (!job.request.document) {
        service.endJob(false);
        return false;
    }
    job.state = PrintJobState::kStarted;
    return true;
}

// An own number member of an object; false when absent or not a number.
bool ownNumber(NativeCall& call, ScriptObject* object, const char* name, double& out)
{
    ScriptValue v;
    if (!StageNatives::ownMember(call, object, name, v) || !v.content().isNumber())
        return false;
    out = v.content().toNumber(call.host);
    return std::isfinite(out);
}

// The printArea argument: a rectangle in twips of the clip's own space; false when none.
bool printArea(NativeCall& call, ScriptValue value, Rect& out)
{
    ScriptObject* area = value.content().isObject() ? call.host->toObject(value.content()) : nullptr;
    double xMin, xMax, yMin, yMax;
    if (!area || !ownNumber(call, area, "xMin", xMin) || !ownNumber(call, area, "xMax", xMax) ||
        !ownNumber(call, area, "yMin", yMin) || !ownNumber(call, area, "yMax", yMax) || xMin > xMax || yMin > yMax)
        return false;
    // Whole pixels to twips, kept within what a rectangle holds.
    auto twips = [](double pixels) {
        const double t = std::trunc(pixels) * 20.0;
        return int32_t(std::clamp(t, -double(kRectEmptyCoord - 1), double(kRectEmptyCoord - 1)));
    };
    out.set(twips(xMin), twips(yMin), twips(xMax), twips(yMax));
    return true;
}

bool addPage(NativeCall& call, PrintService& service, PrintJobState& job)
{
    platform::PrintDocument* document = job.request.document.get();
    if (job.state != PrintJobState::kStarted || !document) {
        service.endJob(false);
        return false;
    }
    // The target: a level number, a path from the calling clip, or a clip.
    Timeline* clip = nullptr;
    const ScriptValue target = call.arg(0).content();
    if (target.isNumber()) {
        const double n = target.toNumber(call.host);
        if (std::isfinite(n) && std::fabs(n) < 2147483648.0) {
            const std::string path = "_level" + std::to_string(int64_t(std::trunc(n)));
            ScriptValue text;
            text.setStringVersioned(call.host, path.c_str(), call.version());
            clip = StageNatives::clipOfValue(call, text);
            text.clear();
        }
    } else if (call.argc > 0) {
        clip = StageNatives::clipOfValue(call, target);
    }
    DisplayObject* object = clip ? clip->object() : nullptr;
    if (!object) {
        service.endJob(false);
        return false;
    }
    job.setClip(clip);
    Rect area;
    const bool hasArea = call.argc > 1 && printArea(call, call.args[1], area);
    bool asBitmap = false;
    if (call.argc > 2 && call.args[2].content().isObject()) {
        ScriptValue flag;
        if (ScriptObject* options = call.host->toObject(call.args[2].content());
            options && StageNatives::ownMember(call, options, "printAsBitmap", flag))
            asBitmap = flag.content().isBoolean() && flag.content().booleanValue();
    }
    // frameNum counts from 1 (0 is the first frame too); without it the current frame.
    int32_t frame = std::max(clip->frame(), 0);
    if (call.hasArg(3)) {
        const double n = call.args[3].content().toNumber(call.host);
        if (std::isfinite(n)) {
            const double clamped = std::clamp(std::trunc(n), -2147483647.0, 2147483647.0);
            frame = clamped > 0 ? int32_t(clamped) - 1 : int32_t(clamped);
        }
        frame = std::max(frame, 0);
    }
    job.rememberFrame(*clip);
    PrintService::Printing printing(service);
    if (clip->seekFrame(frame, true) < 0 || !clip->object()) {
        service.endJob(false);
        return false;
    }
    const Rect bounds = hasArea ? Matrix::transformRect(clip->object()->matrix, area) : PrintPages::defaultBounds(*clip);
    if (!document->startPage()) {
        service.endJob(false);
        return false;
    }
    // The area at the page's resolution, in device pixels.
    const double width = std::floor((int64_t(bounds.xmax) - bounds.xmin) / 20.0 * document->dpiX() / 72.0 + 0.5);
    const double height = std::floor((int64_t(bounds.ymax) - bounds.ymin) / 20.0 * document->dpiY() / 72.0 + 0.5);
    if (!bounds.isEmpty() && width >= 1 && height >= 1)
        PrintPages::printFrame(service.core(), *document, *clip, bounds, asBitmap,
                               int32_t(std::min(width, 1e6)), int32_t(std::min(height, 1e6)));
    if (!document->endPage()) {
        service.endJob(false);
        return false;
    }
    ++job.pageCount;
    return true;
}

void accessor(NativeCall& call, PrintJobState& job)
{
    const platform::PrintDocument* d = job.request.document.get();
    if (!d || job.state != PrintJobState::kStarted)
        return;
    auto points = [](int32_t pixels, double dpi) { return int32_t(std::trunc(pixels * 72.0 / dpi + 0.5)); };
    switch (call.memberIndex) {
    case kPaperHeight:
        call.result.setInt(call.host, points(d->paperHeight(), d->dpiY()));
        break;
    case kPaperWidth:
        call.result.setInt(call.host, points(d->paperWidth(), d->dpiX()));
        break;
    case kPageHeight:
        call.result.setInt(call.host, points(d->printableHeight(), d->dpiY()));
        break;
    case kPageWidth:
        call.result.setInt(call.host, points(d->printableWidth(), d->dpiX()));
        break;
    case kOrientation:
        call.setResultText(d->printableHeight() >= d->printableWidth() ? "portrait" : "landscape");
        break;
    default:
        break;  // the setters: read-only
    }
}

}  // namespace

namespace PrintJobNatives {

void install()
{
    NativeRegistry::installDispatcher(111, dispatchNative);
}

void dispatchNative(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    PrintService* service = core ? PrintService::of(*core) : nullptr;
    ScriptObject* self = nativeThisObject(call);
    if (!service || !self)
        return;
    if (call.memberIndex == kConstructor) {
        if (call.constructing)
            construct(*service, self);
        return;
    }
    PrintJobState* job = ownedJob(*service, self);
    if (!job)
        return;
    switch (call.memberIndex) {
    case kStart:
        call.result.setBoolean(start(*service, *job));
        break;
    case kAddPage:
        call.result.setBoolean(addPage(call, *service, *job));
        break;
    case kSend:
        service->endJob(false);
        break;
    default:
        accessor(call, *job);
        break;
    }
}

}  // namespace PrintJobNatives

}  // namespace vx
