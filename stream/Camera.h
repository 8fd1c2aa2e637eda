#pragma once

// The Camera class (native class 2102): a movie's view of one of the machine's cameras,
// and the player's list of them.
//
// A Camera is the native peer of one script object of one player over a process-wide
// CameraDevice; the object lives as long as its camera, until the player unloads. Once a tick, a camera with consumers (Video objects it is attached to, and
// streams that publish it) takes the device's latest frame, encodes it when something
// needs the encoded picture (a publishing stream, the loopback display, or the motion
// measure behind onActivity), and shows it in its Video objects: the frame itself, or
// with loopback the frame decoded back from its encoded stream. The camera captures only
// while the user allows the movie the devices; the question is asked when it first
// matters, and each answer is told to the Camera objects as "Camera.Muted" or
// "Camera.Unmuted".
//
// Publishing streams reach the camera through CameraPublisher: each one it lists gets the
// frame encoded by its own encoder stream, every tick, in one call.

#include "media/video/CameraDevice.h"
#include "media/video/H263EncoderStream.h"
#include "media/video/RateMeter.h"
#include "movie/display/StageVideo.h"
#include "script/ScriptValue.h"
#include "stream/settings/DevicePrivacy.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class CorePlayer;
class ScanRoot;
class ScriptObject;
class StageScriptHost;
struct NativeCall;

namespace video {
class VideoDecoder;
}

class CameraList;

// A stream that publishes a camera's pictures.
class CameraPublisher {
public:
    virtual ~CameraPublisher() = default;
    // Whether the stream sends now (publishing, its connection ready, a stream id set).
    virtual bool publishing() = 0;
    // The stream's own encoder of the camera's frames.
    virtual video::H263EncoderStream& encoder() = 0;
    // This tick's encoded frame (null when the encoder dropped it).
    virtual void sendVideo(std::unique_ptr<video::VideoStreamMessage> message) = 0;
    // Whether the stream wanted one picture only and has sent it: the camera then lets it go.
    virtual bool detachAfterFrame() { return false; }
    // The camera no longer feeds the stream (it went, or the snapshot was sent).
    virtual void cameraGone() = 0;
};

class Camera final : public VideoSource {
public:
    static constexpr uint8_t kKindCamera = 12;

    Camera(CameraList& list, ScriptObject* object, video::CameraDevice* device, bool isDefault);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The camera of a script object (null for other objects).
    static Camera* of(ScriptObject* object);

    // The step of a tick: true when a Video object shows a new picture.
    bool frameStep();
    void scriptMethod(NativeCall& call);
    ScriptValue member(int32_t getter);

    ScriptObject* object() const { return m_object; }
    video::CameraDevice* device() const { return m_device; }
    bool isDefault() const { return m_isDefault; }
    void forgetObject() { m_object = nullptr; }
    // A consumer went: capture stops or goes on at once; no script runs until the next tick.
    void consumersChanged();
    // Moves a default camera to the device now chosen as the default.
    void moveTo(video::CameraDevice* device);

    // ---- Consumers
    void attach(StageVideo& video, VideoSource** slot, bool version8) override;
    void detach(StageVideo& video) override;
    void addPublisher(CameraPublisher* publisher);
    void removePublisher(CameraPublisher* publisher);

private:
    struct Output {
        StageVideo* video;
        VideoSource** slot;
    };
    bool hasConsumers() const { return !m_videos.empty() || !m_publishers.empty(); }
    void stopEncoding();
    void checkActivity(bool motion);
    void raiseActivity(int32_t value);  // -1: nothing to raise
    bool showFrame(const video::VideoStreamMessage* loopbackMessage, bool loopback);

    CameraList& m_list;
    ScriptObject* m_object;  // held by the list while the camera is in it
    video::CameraDevice* m_device;
    bool m_isDefault;
    bool m_encoding = false;
    bool m_active = false;
    uint32_t m_activityStart = 0;
    uint64_t m_lastFrame = 0;
    int32_t m_activityLevel = -1;
    int32_t m_seenGeneration = -1;
    bool m_going = false;
    bool m_deferEvents = false;
    int32_t m_pendingActivity = -1;  // onActivity's argument for the next tick (-1: none)
    video::RateMeter m_rateStats;
    std::unique_ptr<video::CameraFrame> m_encoderParams;
    std::vector<uint8_t> m_frame;
    video::VideoDecoder* m_loopbackDecoder = nullptr;  // one reference
    std::unique_ptr<video::H263EncoderStream> m_ownEncoder;
    std::vector<Output> m_videos;
    std::vector<CameraPublisher*> m_publishers;
};

// The cameras of one player: served once a tick, cleared at unload.
class CameraList final : public PrivacyListener {
public:
    CameraList(CorePlayer& core, StageScriptHost& engine, DevicePrivacy& settings);
    ~CameraList() override;
    CameraList(const CameraList&) = delete;
    CameraList& operator=(const CameraList&) = delete;

    // The process's devices (null: the player has no cameras).
    void setRegistry(video::CameraRegistry* registry) { m_registry = registry; }
    video::CameraRegistry* registry() const { return m_registry; }

    CorePlayer& core() { return m_core; }
    StageScriptHost& engine() { return m_engine; }
    DevicePrivacy& settings() { return m_settings; }

    // The frame step of every camera; true when a Video object shows a new picture.
    bool serviceAll();
    void clearAll();
    void remove(Camera* camera);
    bool contains(const Camera* camera) const;
    // The user's camera answer changed: every camera object hears it.
    void announceMuted() override;
    // Headless runs: the frames of the present moment have arrived.
    void settle(uint32_t timeoutMs);

    // The natives of class 2102 for the calling player's list (null: it has none).
    static void dispatchNative(NativeCall& call, CameraList* list);
    // The camera of an object in this list, as Video.attachVideo takes it; null for others.
    VideoSource* videoSourceOf(ScriptObject* object);

private:
    void get(NativeCall& call);
    void names(NativeCall& call);
    video::CameraDevice* defaultDevice();
    void hold(ScriptObject* object);
    void letGo(ScriptObject* object);

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    DevicePrivacy& m_settings;
    video::CameraRegistry* m_registry = nullptr;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    // The cameras' objects live while their cameras are listed, whether or not a script
    // still refers to them (a Video a camera plays into holds no script reference).
    std::vector<ScriptObject*> m_held;
    std::unique_ptr<ScanRoot> m_heldRoot;
    int32_t m_servicing = 0;
    std::vector<std::unique_ptr<Camera>> m_going;  // removed while being served
};

}  // namespace vx
