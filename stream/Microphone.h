#pragma once

// Microphone (class 2104): a movie's view of one of the machine's recording devices.
// Microphone.get gives the object of a device (the default one without an index), shared
// by every Microphone of every player that asks for the same device; Microphone.names
// lists the devices. The object's setters change the device's capture (rate, gain,
// silence level and time-out, echo suppression), its getters read them with the activity
// level and whether the user keeps the movie from the device, and onActivity tells when
// sound starts and when silence begins.
//
// The device captures only while some object of some player has a consumer that the
// user lets it have: a clip the microphone is attached to (MovieClip.attachAudio) or a
// NetStream that publishes it. The device's thread hands each audio message to the
// objects; a player's list passes them on to the consumers in its tick, on the player's
// own thread, with onActivity.

#include "media/sound/MicrophoneDevice.h"
#include "stream/settings/DevicePrivacy.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vx {

class AudioStreamPlayer;
class CorePlayer;
class ScanRoot;
class MediaRegistry;
class MicrophoneList;
class PlayerGlobals;
class ScriptObject;
class StageScriptHost;
class WeakHandle;
struct NativeCall;

// A NetStream that publishes a microphone's sound.
class AudioMessageConsumer {
public:
    virtual ~AudioMessageConsumer() = default;
    virtual void takeAudioMessage(const MicrophoneMessage& message) = 0;
    // The microphone went: it feeds the stream no more.
    virtual void microphoneGone() = 0;
};

class Microphone final : public MicrophoneSubscriber {
public:
    // Messages waiting for the player's tick; older ones go when a stalled player lets
    // more pile up.
    static constexpr size_t kMaxWaiting = 64;

    Microphone(MicrophoneList& list, ScriptObject* object, MicrophoneDevice* device, bool isDefault);
    // Leaves the device (whose thread is then told again what runs it), drops the
    // consumers and lets the object go.
    ~Microphone() override;
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    ScriptObject* object() const { return m_object; }
    MicrophoneDevice* device() const { return m_device; }
    bool isDefault() const { return m_isDefault; }
    // The default device changed: the object follows it.
    void moveTo(MicrophoneDevice* device);

    // ---- The device's side (its thread)
    void activityChanged() override { m_activityChanged = true; }
    bool takesMessages() const override { return m_active || m_consumers > 0; }
    void deliver(const MicrophoneMessage& message) override;
    int32_t consumerCount() const override { return m_consumers; }

    // ---- Consumers (the player's thread)
    void addStreamSink(AudioMessageConsumer* consumer);
    void removeStreamSink(AudioMessageConsumer* consumer);
    void addClipSink(ScriptObject* clip);
    void removeClipSink(ScriptObject* clip);
    size_t clipSinkCount() const { return m_clipSinks.size(); }
    bool hasClipSink(ScriptObject* clip) const;
    void setActive(bool active) { m_active = active; }
    // Counts the consumers the user lets the movie have and has the device's thread follow.
    void recount(bool removingOne = false);

    // The tick: consumers get the waiting messages, clips that went are dropped, and
    // onActivity is raised when the device went from sound to silence or back.
    void service();

private:
    struct ClipSink {
        std::unique_ptr<WeakHandle> clip;
    };

    MicrophoneList& m_list;
    ScriptObject* m_object;
    // The object is handed to every Microphone.get of its device: the collector keeps it
    // while the player does, whether or not a script still holds it.
    std::unique_ptr<ScanRoot> m_objectRoot;
    MicrophoneDevice* m_device;
    bool m_isDefault;
    std::atomic<bool> m_activityChanged{false};
    std::atomic<bool> m_active{false};
    std::atomic<int32_t> m_consumers{0};
    std::mutex m_lock;  // the waiting messages
    std::deque<MicrophoneMessage> m_waiting;
    std::vector<AudioMessageConsumer*> m_streamSinks;
    std::vector<ClipSink> m_clipSinks;
};

// The Microphone objects of one player, made by Microphone.get.
class MicrophoneList final : public PrivacyListener {
public:
    // What is told of each message a clip plays (for tests).
    using ClipPlayer = std::function<void(ScriptObject* clip, const MicrophoneMessage& message)>;

    MicrophoneList(CorePlayer& core, StageScriptHost& engine, DevicePrivacy& settings, PlayerGlobals* globals);
    ~MicrophoneList() override;
    MicrophoneList(const MicrophoneList&) = delete;
    MicrophoneList& operator=(const MicrophoneList&) = delete;

    // The members of class 2104 and the getters of its prototype.
    static void dispatchNative(NativeCall& call, MicrophoneList* list);
    // MovieClip.attachAudio: the clip plays the microphone (a Microphone object of this
    // player), or stops playing the one it had (any other value).
    void attachToClip(ScriptObject* clip, ScriptValue source);

    Microphone* findByScriptObject(ScriptObject* object) const;
    // Every tick.
    void service();
    // At unload and teardown: every object goes.
    void clear();

    // The settings changed: the devices take the gain and echo setting, every object
    // hears whether it is muted, and objects of the default device follow a new default.
    void announceMuted() override;
    void setAnnouncing(bool on) override;

    void setClipPlayer(ClipPlayer player) { m_clipPlayer = std::move(player); }
    // A clip plays a message through its audio stream player (made on its first message).
    void playForClip(ScriptObject* clip, const MicrophoneMessage& message);
    // The clips' stream players that play now (not those playing out their end).
    size_t clipStreamCount() const { return m_clipStreams.size(); }
    bool denied(ScriptObject* object) { return m_settings.checkPrivacy(object, false); }
    StageScriptHost& engine() { return m_engine; }
    CorePlayer& core() { return m_core; }
    MediaRegistry* registry() const { return m_registry; }
    size_t size() const { return m_peers.size(); }

private:
    void get(NativeCall& call);
    void names(NativeCall& call);
    void method(NativeCall& call, Microphone& peer);
    void property(NativeCall& call, Microphone& peer);
    struct ClipStream;
    // The clip's stream hears its end and plays out what it holds, then goes (the form
    // with the place answers the place after it).
    void endClipStream(ScriptObject* clip);
    std::vector<std::unique_ptr<ClipStream>>::iterator endClipStream(std::vector<std::unique_ptr<ClipStream>>::iterator it);
    void dropGoneClipStreams();
    int32_t deviceCount();
    int32_t defaultIndex(bool again);
    MicrophoneDevice* deviceAt(int32_t index);

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    DevicePrivacy& m_settings;
    MediaRegistry* m_registry;
    PlayerGlobals* m_globals;
    std::vector<std::unique_ptr<ClipStream>> m_clipStreams;
    std::vector<std::unique_ptr<ClipStream>> m_endingStreams;
    std::vector<std::unique_ptr<Microphone>> m_peers;  // newest first
    int32_t m_deviceCount = -1;
    int32_t m_defaultIndex = -1;
    ClipPlayer m_clipPlayer;
};

}  // namespace vx
