/*
 * Ties script Camera objects to capture devices and moves their pictures to Video objects and
 * publishing streams. Script calls enter through CameraList::dispatchNative, which answers the
 * list's own calls or finds the Camera behind the object. On each pass serviceAll runs every
 * listed camera's frameStep, which starts or stops capture, takes a frame, encodes it where
 * needed, measures motion and shows the picture. Mode, quality, motion and loopback settings live
 * on the device, so cameras on one device share them, under the device's lock. The list owns the
 * cameras and keeps their script objects referenced; a camera whose object is gone stops capturing
 * at once and is removed by a later pass.
 */
#include "stream/Camera.h"

#include "media/video/VideoDecoder.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/SecurityContext.h"
#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NativeClasses.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace vx {

namespace {

// The two static calls lie above kFirstGetter, so dispatchNative must test 200 and 201 before it
// treats an id of 100 or more as a getter.
enum Member : int32_t {
    kSetMode = 0,
    kSetQuality = 1,
    kSetKeyFrameInterval = 2,
    kSetMotionLevel = 3,
    kSetLoopback = 4,
    kSetCursor = 5,
    kGet = 200,
    kNames = 201,
    kFirstGetter = 100,  // getters 100, 102, ...; the odd ids are their setters (read-only)
};

// The read-only members, in getter order.
constexpr const char kGetterNames[] =
    "nativeModes\0keyFrameInterval\0bandwidth\0motionLevel\0motionTimeOut\0quality\0loopback\0width\0"
    "height\0fps\0activityLevel\0muted\0currentFps\0name\0index\0";

// The order must match kGetterNames, since position i is reached by id 100 + 2 * i: kWidth is 7,
// so width is read with id 114. kIndex must stay last because dispatchNative uses it as the upper
// bound.
enum Getter : int32_t {
    kNativeModes,
    kKeyFrameInterval,
    kBandwidth,
    kMotionLevel,
    kMotionTimeOut,
    kQuality,
    kLoopback,
    kWidth,
    kHeight,
    kFps,
    kActivityLevel,
    kMuted,
    kCurrentFps,
    kName,
    kIndex,
};

// Declared early because Camera::of recognises a camera object by the address of this function.
void releaseCamera(ScriptObject*, intptr_t data);

// A number argument: NaN and the infinities count as 0.
double argToNumber(NativeCall& call, int32_t i)
{
    const double d = call.arg(i).toNumber(call.host);
    return std::isfinite(d) ? d : 0;
}

// An integer argument, rounded half away from zero (kept to 32 bits).
int32_t argToInteger(NativeCall& call, int32_t i)
{
    const double d = std::round(argToNumber(call, i));
    // The limits are tested before the cast, because converting a double outside the range of
    // int32_t is undefined.
    return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
}

// Whether a name marks a capture driver that is no camera of its own: a video-for-windows
// bridge, or a TV card's capture (the word "ati").
bool bridgeDriverName(const std::string& name)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("vfw") != std::string::npos)
        return true;
    for (size_t at = lower.find("ati"); at != std::string::npos; at = lower.find("ati", at + 1)) {
        // The ends of the name count as word boundaries, and letters and digits count as part of a
        // word: "ATI capture" matches, while "Automatic" and "ati2" do not.
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
        const bool endsWord = at + 3 >= lower.size() || !std::isalnum(static_cast<unsigned char>(lower[at + 3]));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

}  // namespace

// ---- Camera -----------------------------------------------------------------------------

Camera* Camera::of(ScriptObject* object)
{
    // The kind alone is not enough: only an object whose release function is releaseCamera holds a
    // Camera pointer in its native data. An object that clearAll has detached has no release
    // function any more and gives null here.
    if (!object || object->kind() != kKindCamera || object->native()->release != releaseCamera)
        return nullptr;
    return reinterpret_cast<Camera*>(object->native()->nativeData);
}

// Stores plain pointers and takes no reference; CameraList::hold keeps the object referenced. The
// device must not be null, as the methods use it unchecked.
Camera::Camera(CameraList& list, ScriptObject* object, video::CameraDevice* device, bool isDefault)
    : m_list(list), m_object(object), m_device(device), m_isDefault(isDefault)
{
}

Camera::~Camera()
{
    // Set first so that callbacks below which reach consumersChanged or raiseActivity return at
    // once, instead of restarting capture or calling script on a camera being destroyed.
    m_going = true;
    std::vector<Output> videos;
    // The list is emptied before the videos are told, so a call back into detach finds nothing and
    // cannot disturb the loop. The publishers are handled the same way.
    videos.swap(m_videos);
    for (const Output& o : videos) {
        // The slot may already name another source, which must be left in place.
        if (*o.slot == this)
            *o.slot = nullptr;
        o.video->endSourcePictures();
    }
    std::vector<CameraPublisher*> publishers;
    publishers.swap(m_publishers);
    for (CameraPublisher* p : publishers)
        p->cameraGone();
    // Gives back the capture user this camera added to the device; with m_going set, no onActivity
    // follows.
    stopEncoding();
    if (m_loopbackDecoder)
        m_loopbackDecoder->release();
}

// Switches devices without losing the videos or publishers; the next frameStep starts capture on
// the new device if it is still wanted.
void Camera::moveTo(video::CameraDevice* device)
{
    if (device == m_device || !device)
        return;
    // Must come before m_device changes, so that the old device's user count goes down and not the
    // new one's.
    stopEncoding();
    m_device = device;
    // The generation and the frame position belong to the old device and mean nothing on the new
    // one.
    m_seenGeneration = -1;
    m_lastFrame = 0;
}

// Only records the video; capture starts at the next frameStep. A video attached twice keeps its
// first entry and slot.
void Camera::attach(StageVideo& video, VideoSource** slot, bool)
{
    for (const Output& o : m_videos)
        if (o.video == &video)
            return;
    m_videos.push_back(Output{&video, slot});
}

void Camera::detach(StageVideo& video)
{
    for (auto it = m_videos.begin(); it != m_videos.end(); ++it) {
        if (it->video != &video)
            continue;
        if (*it->slot == this)
            *it->slot = nullptr;
        // The iterator is invalid from here on, hence the return inside the loop. The entry is
        // gone before consumersChanged looks, so losing the last consumer stops the capture.
        m_videos.erase(it);
        video.endSourcePictures();
        consumersChanged();
        return;
    }
}

// Null and repeated publishers are ignored. Like attach, this leaves starting the capture to the
// next frameStep.
void Camera::addPublisher(CameraPublisher* publisher)
{
    if (publisher && std::find(m_publishers.begin(), m_publishers.end(), publisher) == m_publishers.end())
        m_publishers.push_back(publisher);
}

// The publisher is not told through cameraGone, since the request comes from outside; compare the
// destructor and the snapshot case in frameStep.
void Camera::removePublisher(CameraPublisher* publisher)
{
    auto it = std::find(m_publishers.begin(), m_publishers.end(), publisher);
    if (it == m_publishers.end())
        return;
    m_publishers.erase(it);
    consumersChanged();
}

void Camera::consumersChanged()
{
    // Consumers go while their objects go (a Video's display object, a stream): the camera
    // stops or goes on at once, and tells its movie at the next tick.
    if (m_going)
        return;
    // With this flag frameStep only starts or stops capture and returns before it takes a picture,
    // and checkActivity stores its event instead of calling script.
    m_deferEvents = true;
    frameStep();
    m_deferEvents = false;
}

// Undoes the start made in frameStep. m_encoding guards the pair, so each added capture user is
// removed exactly once however often this is called.
void Camera::stopEncoding()
{
    if (!m_encoding)
        return;
    m_encoding = false;
    m_device->addCaptureUser(-1);
    m_encoderParams.reset();
    m_activityLevel = -1;
    // A start time of 0 makes the quiet period count as over once the clock has passed
    // motionTimeOut, so an active camera reports false now rather than after a further wait.
    m_activityStart = 0;
    checkActivity(false);
}

// Reports changes only. Motion turns the state on at once and restarts the quiet period; the state
// turns off when no motion came for motionTimeOut. With 2000 and the last motion at 5000, a call
// at 6900 changes nothing and one at 7000 reports false. The unsigned subtraction stays right when
// the clock wraps.
void Camera::checkActivity(bool motion)
{
    const uint32_t now = m_list.core().clockMs();
    bool raise = false, value = false;
    if (motion) {
        m_activityStart = now;
        if (!m_active) {
            m_active = true;
            raise = value = true;
        }
    } else if (m_active && now - m_activityStart >= uint32_t(std::max(0, m_device->motionTimeOut))) {
        m_active = false;
        raise = true;
    }
    if (raise && m_deferEvents) {
        // One value is kept, so a later change replaces an earlier one that was not yet delivered;
        // a negative value means nothing is waiting.
        m_pendingActivity = value ? 1 : 0;
        return;
    }
    raiseActivity(raise ? int32_t(value) : -1);
}

// A negative value means no change. A camera that is muted, being destroyed or without its object
// stays silent; otherwise the handler runs in the security context of the object, not of whoever
// caused the event.
void Camera::raiseActivity(int32_t value)
{
    if (value < 0 || m_going || !m_object || m_list.settings().checkPrivacy(m_object, false))
        return;
    StageScriptHost& e = m_list.engine();
    ScriptObject* object = m_object;
    withSecurityScope(e, object->securityContext(), [&] {
        ScriptValue argument = ScriptValue::boolean(value != 0);
        e.interpreter().callMethod(object, "onActivity", &argument, 1, nullptr);
    });
}

// One service step: deliver a waiting event, decide whether capture is wanted, start or stop it,
// then take, encode and show a frame. The result is that of showFrame, or false when the step ends
// earlier.
bool Camera::frameStep()
{
    // The exchange clears the waiting value before the handler runs, so a nested call cannot
    // deliver it again.
    if (!m_deferEvents && m_pendingActivity >= 0)
        raiseActivity(std::exchange(m_pendingActivity, -1));
    // Held through the script handlers called below. It has to be recursive, because a handler may
    // call setMode or read a property, and both lock the same device again.
    std::lock_guard<std::recursive_mutex> guard(m_device->lock());
    const bool wanted = hasConsumers() && m_object && !m_list.settings().checkPrivacy(m_object, true);
    // The encoder parameters were built for the old width, height and rate. Stopping here drops
    // them, and the start below builds new ones if the camera is still wanted.
    if (m_device->modeGeneration != m_seenGeneration) {
        stopEncoding();
        m_seenGeneration = m_device->modeGeneration;
    }
    if (!wanted) {
        stopEncoding();
        return false;
    }
    if (!m_encoding) {
        m_encoding = true;
        m_device->addCaptureUser(1);
        m_rateStats.clear();
        m_encoderParams = std::make_unique<video::CameraFrame>(&m_device->encoder, m_device->width, m_device->height,
                                                                float(m_device->fps));
    } else {
        // A capture that a new mode stopped starts again.
        m_device->addCaptureUser(0);
    }
    // A call from consumersChanged ends here, with the capture started or stopped but no picture
    // taken.
    if (m_deferEvents)
        return false;
    if (!m_device->takeFrame(m_lastFrame, m_frame))
        return false;
    const int32_t width = m_encoderParams->width, height = m_encoderParams->height;
    // A frame has three bytes a pixel, so 160 by 120 needs 57600. Any other size is dropped, as
    // the code below reads the buffer by these dimensions.
    if (width <= 0 || height <= 0 || m_frame.size() != size_t(width) * size_t(height) * 3)
        return false;

    bool publishing = false;
    for (CameraPublisher* p : m_publishers)
        publishing |= p->publishing();
    const bool loopback = m_device->loopback;
    // Encoding is needed for loopback pictures and for publishing streams. Without either, a frame
    // is still encoded if an onActivity handler exists, because the encoder is what measures
    // motion.
    const bool encode = (loopback && !m_videos.empty()) || publishing;
    bool activityNeeded = false;
    // A motion level of 100 turns activity detection off. The handler is looked up for each frame,
    // so one assigned later is noticed.
    if (m_device->motionLevel != 100 && m_object) {
        Interpreter& in = m_list.engine().interpreter();
        activityNeeded = !in.getMember(m_object, in.intern("onActivity")).isUndefined();
    }
    std::unique_ptr<video::VideoStreamMessage> loopbackMessage;
    if (encode || activityNeeded) {
        if (loopback && !m_loopbackDecoder)
            m_loopbackDecoder = video::VideoDecoder::create(2);
        else if (!loopback && m_loopbackDecoder) {
            m_loopbackDecoder->release();
            m_loopbackDecoder = nullptr;
        }
        m_encoderParams->setPixels(m_frame.data());
        // Stays -1 until an encoder has measured this frame.
        int32_t motion = -1;
        // The publishing streams each encode with their own encoder.
        const std::vector<CameraPublisher*> publishers = m_publishers;
        // Walks a copy, because the snapshot branch erases from m_publishers during the loop.
        for (CameraPublisher* p : publishers) {
            if (!p->publishing())
                continue;
            int32_t measured = 0;
            std::unique_ptr<video::VideoStreamMessage> message = p->encoder().encodeFrame(*m_encoderParams, measured);
            // With several publishers the last measurement counts.
            motion = measured;
            p->sendVideo(std::move(message));
            if (p->detachAfterFrame()) {
                // A snapshot: the stream had its picture.
                auto listed = std::find(m_publishers.begin(), m_publishers.end(), p);
                // Searched anew, since sending may already have changed the list. The entry is
                // erased directly, without consumersChanged; the consumer test further down sees
                // the loss, and the next step stops the capture.
                if (listed != m_publishers.end())
                    m_publishers.erase(listed);
                p->cameraGone();
            }
        }
        // The camera's own encoder runs for loopback, or when no publisher measured motion. In the
        // second case its message is thrown away and only the measurement is used.
        if (loopback || motion == -1) {
            if (!m_ownEncoder) {
                CorePlayer* core = &m_list.core();
                m_ownEncoder = std::make_unique<video::H263EncoderStream>([core] { return core->clockMs(); });
            }
            int32_t measured = 0;
            std::unique_ptr<video::VideoStreamMessage> message = m_ownEncoder->encodeFrame(*m_encoderParams, measured);
            motion = measured;
            if (loopback)
                loopbackMessage = std::move(message);
        }
        // A lower measurement means more activity: 100 gives 0, 70 gives (10000 - 7000) / 60 = 50,
        // and 40 or less gives 100.
        m_activityLevel = std::clamp((10000 - motion * 100) / 60, 0, 100);
        if (m_device->motionLevel != 100)
            checkActivity(m_activityLevel >= m_device->motionLevel);
        // checkActivity may have run script. If that stopped the encoding, m_encoderParams is gone
        // and showFrame must not read it.
        if (!m_encoding || !hasConsumers())
            return false;  // the handler let the camera go
    }
    // Without a loopback message a size of 1 is recorded, so the frame still counts towards
    // currentFps.
    const uint32_t size = loopbackMessage ? uint32_t(loopbackMessage->payload.size()) : 1;
    // Setting the lowest bit keeps the time from ever being 0, at a cost of at most one
    // millisecond.
    m_rateStats.addSample(size, float(m_device->fps), m_list.core().clockMs() | 1);
    return showFrame(loopbackMessage.get(), loopback);
}

// Shows either the encoded and decoded picture, so that the user sees the loss of quality, or the
// raw frame in m_frame. It relies on m_encoderParams, so the camera must be encoding.
bool Camera::showFrame(const video::VideoStreamMessage* loopbackMessage, bool loopback)
{
    if (m_videos.empty())
        return false;
    if (loopback) {
        // The first Video decodes the picture sent back; the others show the same.
        if (!loopbackMessage || !m_loopbackDecoder || loopbackMessage->payload.empty())
            return false;
        StageVideo* first = m_videos.front().video;
        // If the first video cannot decode the message, no video changes. On success its size is
        // the one the others are prepared for.
        if (!m_loopbackDecoder->decodeMessage(first, loopbackMessage->payload.data(), loopbackMessage->payload.size(),
                                              false))
            return false;
        for (const Output& o : m_videos) {
            if (o.video != first) {
                video::VideoDecoder::prepareBitmap(o.video, first->width(), first->height(), false, false);
                m_loopbackDecoder->renderToBitmap(*o.video);
            }
            o.video->sourcePictureShown(m_loopbackDecoder);
        }
        return true;
    }
    const int32_t width = m_encoderParams->width, height = m_encoderParams->height;
    for (const Output& o : m_videos) {
        StageVideo& video = *o.video;
        video::VideoDecoder::prepareBitmap(&video, width, height, false, false);
        ptrdiff_t rowBytes = 0;
        // A video without 32-bit pixels, or whose pixels cannot be locked, is skipped; the others
        // still get the frame.
        uint8_t* bits = video.format() == kBitmap32 ? video.lock(rowBytes) : nullptr;
        if (!bits)
            continue;
        // Checked again after prepareBitmap, so that the copy cannot write past a bitmap with
        // another size or shorter rows. The unlock below happens either way.
        if (video.width() == width && video.height() == height && rowBytes >= ptrdiff_t(width) * 4) {
            // Frames are stored bottom row first.
            for (int32_t y = 0; y < height; ++y) {
                // Output row 0 reads the last stored row: with a height of 120 that is row 119.
                const uint8_t* in = m_frame.data() + size_t(height - 1 - y) * size_t(width) * 3;
                uint8_t* out = bits + ptrdiff_t(y) * rowBytes;
                for (int32_t x = 0; x < width; ++x) {
                    // The three colour bytes keep their order; the fourth is set to 255 for an
                    // opaque pixel.
                    out[4 * x] = in[3 * x];
                    out[4 * x + 1] = in[3 * x + 1];
                    out[4 * x + 2] = in[3 * x + 2];
                    out[4 * x + 3] = 255;
                }
            }
        }
        video.unlock();
        video.sourceFrameShown();
    }
    return true;
}

// Changes the settings of the device, so other cameras on it are affected too. Calls with too few
// arguments are ignored.
void Camera::scriptMethod(NativeCall& call)
{
    video::CameraDevice& d = *m_device;
    std::lock_guard<std::recursive_mutex> guard(d.lock());
    switch (call.memberIndex) {
    case kSetMode:
        // The fourth argument is the favour-area choice and counts as true when left out.
        if (call.argc >= 3)
            d.setMode(argToInteger(call, 0), argToInteger(call, 1), argToNumber(call, 2),
                      call.argc >= 4 ? nativeToBoolean(call, call.args[3]) : true);
        break;
    case kSetQuality:
        if (call.argc >= 2) {
            const int32_t bandwidth = std::max(0, argToInteger(call, 0));
            const int32_t quality = std::clamp(argToInteger(call, 1), 0, 100);
            // Zero for both leaves the old values alone; zero for one is stored. A negative
            // bandwidth counts as 0 first, so (-5, 0) changes nothing.
            if (bandwidth != 0 || quality != 0) {
                d.encoder.bandwidth = bandwidth;
                d.encoder.quality = quality;
            }
        }
        break;
    case kSetKeyFrameInterval:
        if (call.argc >= 1) {
            const int32_t n = argToInteger(call, 0);
            // Kept within 1 to 48: 0 and negative numbers give 1, and 100 gives 48.
            d.encoder.keyFrameInterval = n > 0 ? std::min(n, 48) : 1;
        }
        break;
    case kSetMotionLevel:
        if (call.argc >= 1) {
            int32_t timeOut = call.argc >= 2 ? argToInteger(call, 1) : -1;
            // A missing time or -1 means 2000. Other negative numbers mean 0, and so does
            // INT32_MAX, which is also what argToInteger makes of numbers too large for 32 bits.
            if (timeOut == -1)
                timeOut = 2000;
            else if (timeOut < 0 || timeOut == INT32_MAX)
                timeOut = 0;
            d.motionLevel = std::clamp(argToInteger(call, 0), 0, 100);
            d.motionTimeOut = timeOut;
        }
        break;
    case kSetLoopback:
        if (call.argc >= 1)
            d.loopback = nativeToBoolean(call, call.args[0]);
        break;
    default:  // setCursor does nothing
        break;
    }
}

// Takes the position in Getter, not the member id. Most values come from the device; the activity
// level and current rate are this camera's own.
ScriptValue Camera::member(int32_t getter)
{
    video::CameraDevice& d = *m_device;
    std::lock_guard<std::recursive_mutex> guard(d.lock());
    StageScriptHost& e = m_list.engine();
    auto number = [&](double v) { return ScriptValue::fromDouble(v, &e); };
    auto text = [&](const std::string& s) {
        ScriptValue v;
        v.setStringVersioned(&e, s.c_str(), e.scriptVersion());
        return v;
    };
    switch (getter) {
    case kKeyFrameInterval:
        return number(d.encoder.keyFrameInterval);
    case kBandwidth:
        return number(d.encoder.bandwidth);
    case kMotionLevel:
        return number(d.motionLevel);
    case kMotionTimeOut:
        return number(d.motionTimeOut);
    case kQuality:
        return number(d.encoder.quality);
    case kLoopback:
        return ScriptValue::boolean(d.loopback);
    case kWidth:
        return number(d.width);
    case kHeight:
        return number(d.height);
    case kFps:
        return number(d.fps);
    case kActivityLevel:
        // Reads -1 after encoding has stopped, until a new frame is measured.
        return number(m_activityLevel);
    case kMuted:
        return ScriptValue::boolean(m_object && m_list.settings().checkPrivacy(m_object, false));
    case kCurrentFps:
        // Cut, not rounded, to one decimal: 14.97 reads as 14.9.
        return number(std::trunc(m_rateStats.rates().framesPerSecond * 10) / 10);
    case kName:
        return text(d.name());
    case kIndex:
        // The device key is text, so index is a string even when it looks like a number.
        return text(d.key());
    default:  // nativeModes
        return ScriptValue::undefined();
    }
}

namespace {

// The object was collected: its camera goes (a list cleared at unload has cleared the
// object's native data first).
void releaseCamera(ScriptObject*, intptr_t data)
{
    auto* camera = reinterpret_cast<Camera*>(data);
    if (!camera)
        return;
    // Forgetting the object first makes frameStep find the camera unwanted, so consumersChanged
    // stops the capture. The Camera itself is not deleted here, as it may be in the middle of a
    // step; serviceAll removes it.
    camera->forgetObject();
    camera->consumersChanged();
}

}  // namespace

// ---- CameraList -----------------------------------------------------------------------

CameraList::CameraList(CorePlayer& core, StageScriptHost& engine, DevicePrivacy& settings)
    : m_core(core), m_engine(engine), m_settings(settings),
      m_heldRoot(std::make_unique<ScanRoot>(engine.gc(), nullptr, 0))
{
    m_settings.addPrivacyListener(this);
}

CameraList::~CameraList()
{
    // Unregistered before the cameras go, so no privacy notice can arrive while they are being
    // destroyed.
    m_settings.removePrivacyListener(this);
    clearAll();
}

void CameraList::hold(ScriptObject* object)
{
    object->addRef();
    m_held.push_back(object);
    // Adding may move the vector's storage, so the root must be given the new address and size
    // after every change.
    m_heldRoot->set(m_held.data(), m_held.size() * sizeof(ScriptObject*));
}

void CameraList::letGo(ScriptObject* object)
{
    auto it = std::find(m_held.begin(), m_held.end(), object);
    if (it == m_held.end())
        return;
    // The entry leaves the vector and the scanned range before the release, which may free the
    // object. An object that is not held is ignored, so references stay balanced.
    m_held.erase(it);
    m_heldRoot->set(m_held.data(), m_held.size() * sizeof(ScriptObject*));
    object->release();
}

// Compares addresses without reading the camera, so it can be asked about one that has been
// deleted.
bool CameraList::contains(const Camera* camera) const
{
    return std::any_of(m_cameras.begin(), m_cameras.end(), [&](const auto& c) { return c.get() == camera; });
}

void CameraList::remove(Camera* camera)
{
    for (auto it = m_cameras.begin(); it != m_cameras.end(); ++it) {
        if (it->get() != camera)
            continue;
        // Taken out before the erase, so the destructor runs only when the list is consistent
        // again. During a service pass the camera is parked in m_going instead, because its own
        // frameStep may still be running.
        std::unique_ptr<Camera> going = std::move(*it);
        m_cameras.erase(it);
        if (m_servicing > 0)
            m_going.push_back(std::move(going));
        return;
    }
}

bool CameraList::serviceAll()
{
    bool shown = false;
    // A counter rather than a flag, so that a nested pass does not free parked cameras the outer
    // one may still be using.
    ++m_servicing;
    // A handler may get more cameras or let some go: each is served while it is listed.
    std::vector<Camera*> cameras;
    for (const auto& c : m_cameras)
        cameras.push_back(c.get());
    // Works on a copy of the list and asks contains before each step, since a handler may remove
    // cameras. Cameras added meanwhile wait for the next pass.
    for (Camera* c : cameras)
        if (contains(c))
            shown |= c->frameStep();
    // Cameras whose objects went are let go once nothing holds them.
    for (size_t i = 0; i < m_cameras.size();) {
        // After a removal the next camera slides into position i, so i is not advanced.
        if (!m_cameras[i]->object()) {
            remove(m_cameras[i].get());
            continue;
        }
        ++i;
    }
    --m_servicing;
    if (m_servicing == 0)
        m_going.clear();
    return shown;
}

void CameraList::clearAll()
{
    std::vector<std::unique_ptr<Camera>> cameras;
    cameras.swap(m_cameras);
    std::vector<ScriptObject*> objects;
    for (const auto& c : cameras)
        if (ScriptObject* object = c->object()) {
            // Cuts the tie from object to camera before the camera is deleted; otherwise a later
            // collection would call releaseCamera with a dangling pointer.
            object->setNativeRelease(nullptr);
            object->setNativeData(0);
            c->forgetObject();
            objects.push_back(object);
        }
    cameras.clear();  // each stops its capture before the next goes
    for (ScriptObject* object : objects)
        letGo(object);
    if (m_servicing == 0)
        m_going.clear();
}

void CameraList::announceMuted()
{
    // Cameras made for the default camera follow the user's choice of it; a device nobody
    // captures from yet takes the old one's settings.
    video::CameraDevice* chosen = nullptr;
    for (const auto& c : m_cameras) {
        if (!c->isDefault())
            continue;
        // The default device is looked up at most once, and only if a default camera exists.
        // Without any device the cameras stay where they are.
        if (!chosen && !(chosen = defaultDevice()))
            break;
        video::CameraDevice* old = c->device();
        if (old == chosen)
            continue;
        // Settings are copied only if nobody captures from the new device, so a running capture is
        // not changed under its users.
        if (chosen->captureUsers() == 0 && !old->modes().empty()) {
            // Locks both devices together with deadlock avoidance, so the order of the two does
            // not matter.
            std::scoped_lock locks(old->lock(), chosen->lock());
            chosen->setMode(old->width, old->height, old->fps, old->favorArea);
            chosen->encoder = old->encoder;
            chosen->motionLevel = old->motionLevel;
            chosen->motionTimeOut = old->motionTimeOut;
            chosen->loopback = old->loopback;
        }
        c->moveTo(chosen);
    }
    std::vector<ScriptObject*> objects;
    for (const auto& c : m_cameras)
        if (c->object())
            objects.push_back(c->object());
    // The objects are gathered and kept alive before the first notice, so the loop depends neither
    // on m_cameras nor on a reference that a notice might drop.
    HeldValues keep(m_engine);
    for (ScriptObject* o : objects)
        keep.push(ScriptValue::fromPointer(o, kTypeObject));
    for (ScriptObject* o : objects)
        m_settings.sendMutedStatus(o, "Camera");
}

void CameraList::settle(uint32_t timeoutMs)
{
    if (m_registry && !m_cameras.empty())
        m_registry->settle(timeoutMs);
}

video::CameraDevice* CameraList::defaultDevice()
{
    if (!m_registry)
        return nullptr;
    const std::vector<video::CameraDevice*> devices = m_registry->all();
    ScriptValue chosen = m_settings.getGlobalSetting("defaultcamera");
    std::string name;
    if (chosen.isString()) {
        char* t = chosen.toUtf8Copy();
        name = t ? t : "";
        textFree(t);
    }
    // With no stored choice, the first device that is not a bridge driver is taken and saved. A
    // stored name that matches nothing, or a list of bridges only, falls through to the device
    // with key "0", and the setting stays as it was.
    if (name.empty()) {
        for (video::CameraDevice* d : devices)
            if (!bridgeDriverName(d->name())) {
                ScriptValue v;
                v.setStringVersioned(&m_engine, d->name().c_str(), 8);
                m_settings.setGlobalSetting("defaultcamera", v);
                return d;
            }
    } else {
        for (video::CameraDevice* d : devices)
            if (d->name() == name)
                return d;
    }
    return m_registry->find("0");
}

void CameraList::get(NativeCall& call)
{
    // Null is the answer for every early return below.
    call.result.setNull();
    if (!m_registry)
        return;
    const bool isDefault = !call.hasArg(0);
    video::CameraDevice* device = nullptr;
    if (!isDefault) {
        char* t = call.toText(call.args[0]);
        const std::string key = t ? t : "";
        textFree(t);
        device = m_registry->find(key);
    } else {
        // A live default camera decides the device, so repeated calls without an argument agree
        // even if the setting has changed; announceMuted is what moves such cameras.
        for (const auto& c : m_cameras)
            if (c->isDefault() && c->object()) {
                device = c->device();
                break;
            }
        if (!device)
            device = defaultDevice();
    }
    if (!device)
        return;
    SecurityContext* running = m_engine.currentContext();
    for (const auto& c : m_cameras) {
        // The default flag must match too, so asking without an argument and asking by key give
        // different objects for the same device.
        if (c->device() != device || c->isDefault() != isDefault || !c->object())
            continue;
        // An object that the running context may not access is passed over, and the caller gets a
        // Camera object of its own.
        if (!running || m_core.security().canAccess(running, c->object()->securityContext(), false)) {
            call.result = ScriptValue::fromPointer(c->object(), kTypeObject);
            return;
        }
    }
    ScriptObject* object = m_engine.newObject(0);
    if (!object)
        return;
    NativeRegistry::makeInstanceOf(call.host, call.services, object, "Camera", false);
    auto camera = std::make_unique<Camera>(*this, object, device, isDefault);
    object->setNativeData(reinterpret_cast<intptr_t>(camera.get()));
    // If the object did not keep the pointer, the camera is deleted on return. The release
    // function is set only after this test, so the object never refers to a deleted camera.
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(camera.get()))
        return;
    object->setNativeRelease(releaseCamera);
    object->setKind(Camera::kKindCamera);
    object->addNativeAccessors(kGetterNames, NativeRegistry::findDispatcher(2102), kFirstGetter);
    m_cameras.push_back(std::move(camera));
    hold(object);
    call.result = ScriptValue::fromPointer(object, kTypeObject);
}

void CameraList::names(NativeCall& call)
{
    ScriptObject* array = m_engine.newArray();
    if (!array)
        return;
    call.result = ScriptValue::fromPointer(array, kTypeObject);
    if (!m_registry)
        return;
    Interpreter& in = m_engine.interpreter();
    for (video::CameraDevice* d : m_registry->all()) {
        // Only keys in their plain decimal form name an element.
        const std::string& key = d->key();
        // The key becomes the array index, so "01" and "usb" are left out. At most nine digits
        // keeps the value below the int limit for std::stoi.
        if (key.empty() || (key.size() > 1 && key[0] == '0') ||
            key.find_first_not_of("0123456789") != std::string::npos || key.size() > 9)
            continue;
        ScriptValue name;
        name.setStringVersioned(&m_engine, d->name().c_str(), call.version());
        in.setMember(array, ScriptValue::fromInt(std::stoi(key), &m_engine), name);
    }
}

VideoSource* CameraList::videoSourceOf(ScriptObject* object)
{
    Camera* camera = Camera::of(object);
    // The object must carry a camera of this very list; one from another list gives null.
    return camera && contains(camera) ? camera : nullptr;
}

void CameraList::dispatchNative(NativeCall& call, CameraList* cameras)
{
    if (!cameras)
        return;
    CameraList& list = *cameras;
    if (call.memberIndex == kGet) {
        list.get(call);
        return;
    }
    if (call.memberIndex == kNames) {
        list.names(call);
        return;
    }
    Camera* camera = Camera::of(nativeThisObject(call));
    // Methods and getters on an object that is no listed camera do nothing and leave the result
    // untouched.
    if (!camera || !list.contains(camera))
        return;
    if (call.memberIndex >= kFirstGetter) {
        const int32_t offset = call.memberIndex - kFirstGetter;
        // Id 114 has offset 14 and reads getter 7, the width. Its setter, 115, is odd and falls
        // through, so assignments to these members are ignored.
        if (offset % 2 == 0 && offset / 2 <= kIndex)
            call.result = camera->member(offset / 2);
        return;
    }
    camera->scriptMethod(call);
}

}  // namespace vx
