#include "script/VideoNatives.h"

#include "movie/display/DisplayObject.h"
#include "movie/display/StageVideo.h"
#include "movie/timeline/Timeline.h"
#include "movie/records/VideoStreamCharacter.h"
#include "script/NativeClasses.h"
#include "script/ScriptObject.h"

#include <cmath>

namespace vx::VideoNatives {

namespace {

enum Member : int32_t {
    kConstructor = 0,
    kAttachVideo = 1,
    kClear = 2,
    kWidth = 32,
    kHeight = 34,
    kSmoothing = 36,
    kDeblocking = 38,
};

VideoSource* (*g_streamSource)(ScriptObject*) = nullptr;
VideoSource* (*g_cameraSource)(NativeCall&, ScriptObject*) = nullptr;

StageVideo* videoOfTimeline(const Timeline* timeline)
{
    const DisplayObject* o = timeline ? timeline->object() : nullptr;
    return o && o->timeline == timeline ? StageVideo::of(*o) : nullptr;
}

// The video of the call's this object, when that object is a Video's.
StageVideo* thisVideo(NativeCall& call)
{
    ScriptObject* object = nativeThisObject(call);
    if (!object || object->kind() != kKindVideo)
        return nullptr;
    return videoOfTimeline(object->clip());
}

}  // namespace

bool isVideoTimeline(const Timeline* timeline)
{
    return videoOfTimeline(timeline) != nullptr;
}

void setStreamSourceLookup(VideoSource* (*lookup)(ScriptObject* object)) { g_streamSource = lookup; }
void setCameraSourceLookup(VideoSource* (*lookup)(NativeCall&, ScriptObject*)) { g_cameraSource = lookup; }

void construct(ScriptObject* object)
{
    if (!object || !isVideoTimeline(object->clip()))
        return;
    object->setKind(kKindVideo);
    object->addNativeAccessors("width\0height\0smoothing\0deblocking\0", dispatchNative, kWidth);
}

void dispatchNative(NativeCall& call)
{
    if (call.memberIndex == kConstructor) {
        // `new Video` on a plain object does nothing: only the engine's objects of placed
        // videos become Videos.
        if (call.constructing)
            construct(nativeThisObject(call));
        return;
    }
    StageVideo* video = thisVideo(call);
    if (!video)
        return;
    VideoStreamPayload* stream = video->stream();
    switch (call.memberIndex) {
    case kAttachVideo:
        if (call.argc < 1)
            break;
        // A NetStream's or a Camera's pictures replace the object's own; anything that is
        // not an object lets the current source go.
        if (!call.args[0].isObject()) {
            video->detachSource();
        } else if (VideoSource* source = g_streamSource ? g_streamSource(call.args[0].object()) : nullptr) {
            // (Streams show every version's pictures the same way.)
            video->attachSource(source, true);
        } else if (VideoSource* camera = g_cameraSource ? g_cameraSource(call, call.args[0].object()) : nullptr) {
            video->attachSource(camera, call.version() >= 8);
        }
        break;
    case kClear:
        video->clearPicture();
        break;
    case kWidth:
    case kHeight:
        // The size in pixels of the picture the object's frame shows (0 until a frame was
        // decoded). The picture is brought to the frame first, as a draw would: pictures are
        // otherwise decoded only when drawn.
        video->picture(nativeThisObject(call)->clip()->services());
        call.result.setDouble(call.host, call.memberIndex == kWidth ? video->frameBitmap().width
                                                                    : video->frameBitmap().height);
        break;
    case kSmoothing:
        if (stream)
            call.result.setBoolean(stream->smoothing());
        break;
    case kSmoothing + 1:
        if (stream && call.argc >= 1)
            video->setSmoothing(nativeToBoolean(call, call.args[0]));
        break;
    case kDeblocking:
        if (stream)
            call.result.setDouble(call.host, stream->deblocking());
        break;
    case kDeblocking + 1:
        if (stream && call.argc >= 1) {
            // Truncated toward zero and kept to 0..7 (NaN gives 0).
            const double level = std::trunc(call.args[0].toNumber(call.host));
            video->setDeblocking(level > 7 ? 7 : level > 0 ? int32_t(level) : 0);
        }
        break;
    default:
        // The width and height setters: read-only.
        break;
    }
}

}  // namespace vx::VideoNatives
