#pragma once

// The native peer of a script NetStream, and the player's list of them.
//
// A stream of a connection to null plays a KVD file progressively: a worker thread reads
// the file's tags into a ring, the tick moves them into the stream's playback buffer, which
// holds them until enough is buffered and releases each when the stream clock reaches it;
// video frames are decoded into the Video objects the stream is attached to, data messages
// call the stream object's handlers, and the worker's findings become onStatus events.
//
// Everything here runs on the UI thread except the worker. The stream lets its script
// object go when that is collected (the stream then stops: its worker is joined and its
// Video objects let go of it), and every stream stops when the player unloads.

#include "movie/display/StageVideo.h"
#include "script/ScriptValue.h"
#include "stream/HeldMedia.h"
#include "stream/LiveQueue.h"
#include "stream/PublishClock.h"
#include "stream/PublishingStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class NetConnection;
class NetConnectionManager;
class StreamChannels;
class ScriptObject;
class StageScriptHost;
struct NativeCall;
struct SecurityContext;

namespace progressive {
class StreamWorker;
}
namespace video {
class VideoDecoder;
}

class Camera;
class Microphone;
class NetStreamManager;
class ProcessMixer;
class StreamAudio;
class StreamPublisher;
class StreamSoundOutputs;

// Media messages held until the stream clock reaches them: video and data here, audio in
// the stream's sound (when the player has a mixer), whose channel keeps the clock while
// it plays.
class PlaybackBuffer {
public:
    // With discardIncoming, what arrives is dropped until the next reset without it (a
    // server restarts the stream after it).
    void reset(bool discardIncoming = false);
    // False when the message was dropped.
    void push(kvsp::MessagePtr message, uint32_t now);
    // kind 1 video, 2 data: the message due at `now`, or null.
    kvsp::MessagePtr pop(int32_t kind, uint32_t now);
    // Media time spanned by what is held, in ms (1 for a single instant, 0 when empty).
    uint32_t bufferLength() const;
    bool empty() const;
    // Everything held, data first, then video (for a buffer time that is switched off).
    std::deque<kvsp::MessagePtr> takeAll();
    void markDraining();
    uint32_t currentTime(uint32_t now) const;
    // Bytes held (heldBytes of each message), the sound's included.
    uint64_t bytes() const;

    uint32_t bufferTime = 0;
    bool buffering = true;
    bool draining = false;
    bool flushPending = false;
    bool dataWhilePaused = true;
    bool firstFrame = true;
    bool waitForKeyFrame = true;
    bool discard = false;
    bool recorded = false;  // the stream is a recording (a file, or a server's recorded stream)
    int64_t emptyTime = -1, fullTime = -1;
    uint32_t lastCheck = 0;
    int64_t clockStart = -1;  // the video clock: when it started, and the media time then
    uint32_t clockBase = 0;
    int64_t lastDequeued = -1;
    uint32_t pausedAt = 0;    // the clock holds still while the stream is paused
    bool clockHeld = false;
    StreamAudio* audio = nullptr;  // the stream's, or none

private:
    void markEmpty(uint32_t now);
    HeldMedia m_held;  // the video and data messages
};

class NetStream final : public VideoSource, public PublishingStream {
public:
    // The getters of the read-only members (their setters are one above and do nothing).
    enum Getter : int32_t {
        kTime = 300,
        kCurrentFps = 302,
        kBufferTime = 304,
        kBufferLength = 306,
        kLiveDelay = 308,
        kBytesLoaded = 310,
        kBytesTotal = 312,
        kDecodedFrames = 314,
        kVideoCodec = 316,
        kAudioCodec = 318,
    };
    // The stream of a NetStream script object (null for other objects).
    static NetStream* of(ScriptObject* object);

    NetStream(NetStreamManager& manager, ScriptObject* object, ScriptObject* connection, SecurityContext* context);
    ~NetStream() override;
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    // ---- A stream of a streaming server
    // Makes the stream's channels on the connection; the server's stream id comes later.
    void attachToServer(NetConnection& connection);
    bool isRemote() const { return m_channels != nullptr; }
    // The server's answer to createStream: the stream id.
    void onStreamCreated(double id);
    // A command by name (play, publish, pause, seek, receiveAudio, ...) with its arguments:
    // applied here, then sent to the server.
    void command(const ScriptValue& name, const ScriptValue& responder, const ScriptValue* args, int32_t count);
    // A data message to the server while publishing: a handler name and its arguments.
    void send(const ScriptValue* args, int32_t count);
    // Stops playing or publishing and tells the server (the script's close).
    void sendCloseStream();
    void setBufferTimeNow(uint32_t ms);
    // What a camera or microphone publishing on this stream sends (video or sound): through
    // the publish queue while a buffer time is set, else straight onto its channel. Only
    // while publishing.
    void publishMedia(kvsp::MessagePtr message) override;
    // attachVideo and attachAudio: the camera and microphone this stream publishes (null
    // detaches); a snapshot sends one picture only.
    void attachCamera(Camera* camera, bool hasSnapshot, int32_t snapshotMs);
    void attachMicrophone(Microphone* microphone);
    // For the camera and microphone: whether the stream publishes with its id (what is sent
    // now reaches the server), the publish clock, and the stream time after a send.
    bool publishing() const override { return m_mode == 2; }
    bool readyToPublish() const override;
    uint32_t publishClockTime() override;
    void anchorPublishClock(int64_t timestamp) override;
    void updatePublishTime(bool countFrame) override;
    uint32_t clockNow() const override { return now(); }

    // ---- Script commands
    // useCache: a downloaded file may be kept in a temporary cache file instead of memory.
    bool play(const std::string& name, bool useCache = true);
    void seek(double ms);
    void pause(const ScriptValue* flag);
    void close();
    void setBufferTimeSeconds(double seconds);
    // The read-only members.
    ScriptValue member(int32_t getter);

    // ---- The tick: the worker's findings, the video and the data messages.
    void service();
    bool hasWorker() const { return m_worker != nullptr; }
    progressive::StreamWorker* worker() const { return m_worker.get(); }
    ScriptObject* object() const { return m_object; }
    NetStreamManager& manager() { return m_manager; }
    // Becomes the object's native peer (the object a NetStream); false when it cannot.
    bool bind(ScriptObject* object);
    // The object was collected: nothing reaches it any more.
    void forgetObject() { m_object = nullptr; }

    // ---- MovieClip.attachAudio: the clip plays the stream's sound (in a movie of version 8
    // or later it alone), or stops playing it.
    void attachClipAudio(ScriptObject* clip, bool alone);
    void detachClipAudio(ScriptObject* clip);
    bool playsToClip(ScriptObject* clip) const;

    // ---- VideoSource
    void attach(StageVideo& video, VideoSource** slot, bool version8) override;
    void detach(StageVideo& video) override;
    // The URL of the picture the stream's Videos show (a picture stays when the stream
    // goes on to another file), else of what it plays.
    std::string contentUrl() const override { return m_pictureUrl.empty() ? m_url : m_pictureUrl; }

private:
    // Data messages handed to the movie per tick, from a file or a server.
    static constexpr int32_t kDataPerTick = 17;

    class Download;
    struct Output {
        StageVideo* video;
        VideoSource** slot;
    };
    void raiseStatus(const char* code, const char* level, const std::string& details = std::string());
    void onPlayStatus();
    void showVideo();
    bool deliverData();
    void decodeFrame(const kvsp::KvspMessage& message, bool show);
    void checkBuffer();
    // Buffer.Empty and Buffer.Full in the order their times say (-1: not due).
    void raiseBufferEvents(int64_t empty, int64_t full);
    void checkPublishBuffer();
    void countFrame(bool shown);
    void anchorTime(uint32_t timestamp);
    void resetBuffer(bool discard = false);
    // A stream of a server.
    void serviceRemote();
    void takeIncoming();
    void onUserControl(uint16_t event);
    void processCommand(const kvsp::KvspMessage& message);
    void raiseStatusInfo(const ScriptValue& info);
    void showLiveVideo();
    void takeAudio(kvsp::MessagePtr message);
    void applyBufferTime(uint32_t ms, bool force);
    void sendBufferLength();
    void sendValues(int32_t channel, uint8_t type, const ScriptValue* values, int32_t count, uint32_t timestamp);
    void stopWorker();
    void letOutputsGo();
    uint32_t now() const;
    void serviceAudio();
    // The stream's sound through the process's mixer, when the player's sound is heard.
    void makeStreamAudio();
    // Bytes of the media messages the stream holds (heldBytes of each).
    uint64_t heldBytes() const;

    NetStreamManager& m_manager;
    ScriptObject* m_object;      // not counted: the stream goes with it
    ScriptObject* m_connection;  // counted by the connections' manager
    SecurityContext* m_context;
    // What the stream plays from: the file's URL, or for a stream of a server the
    // connection's (empty until then).
    std::string m_url;
    std::string m_pictureUrl;  // where the last picture decoded for the Videos came from
    int32_t m_mode = 0;          // 0 idle, 1 playing, 2 publishing
    bool m_paused = false;
    bool m_seekRequested = false;
    bool m_timeResync = true;
    bool m_endFlushed = false;  // the end of the file was told with its Buffer.Flush
    bool m_audioEnds = false;   // the file has played: the sound stops once heard out
    double m_time = 0;           // seconds
    PlaybackBuffer m_buffer;
    std::unique_ptr<progressive::StreamWorker> m_worker;
    std::unique_ptr<StreamAudio> m_audio;
    std::unique_ptr<StreamSoundOutputs> m_sound;
    bool m_receiveAudio = true;  // receiveAudio(false) drops the sound
    std::shared_ptr<NetStream*> m_download;  // the link of the current download (null: none)
    video::VideoDecoder* m_decoder = nullptr;  // one reference
    std::vector<Output> m_outputs;
    int32_t m_videoCodec = 0;
    int32_t m_audioCodec = 0;
    // Frame rate: the clock of the last 16 frames shown.
    uint32_t m_frameCount = 0;
    uint32_t m_frameTimes[16] = {};
    double m_fps = 0;
    // A stream of a server: its channels, the live queue used without a buffer time, the
    // clock of what it publishes, and a buffer time waiting for the next tick (0 none).
    std::unique_ptr<StreamChannels> m_channels;
    LiveQueue m_live;
    PublishClock m_publishClock;
    double m_publishStart = 0;
    uint32_t m_waitingBufferTime = 0;
    std::unique_ptr<StreamPublisher> m_publisher;  // made by the first attachVideo or attachAudio
};

// The player's streams, serviced once a tick and stopped at unload.
class NetStreamManager {
public:
    NetStreamManager(CorePlayer& core, StageScriptHost& engine, NetConnectionManager& connections);
    ~NetStreamManager();
    NetStreamManager(const NetStreamManager&) = delete;
    NetStreamManager& operator=(const NetStreamManager&) = delete;

    CorePlayer& core() { return m_core; }
    // The process's mixer when the player's sound is heard or stepped (null: none, and
    // streams play without sound).
    void setMixer(ProcessMixer* mixer) { m_mixer = mixer; }
    ProcessMixer* mixer() const { return m_mixer; }
    // 8 and 16 kHz speech of streams played live plays at its own rate (else it is
    // converted to PCM first).
    void setPlayNativeSpeech(bool native) { m_playNativeSpeech = native; }
    bool playNativeSpeech() const { return m_playNativeSpeech; }
    // The clip stops playing the sound of every stream.
    void detachClipAudio(ScriptObject* clip);
    StageScriptHost& engine() { return m_engine; }
    NetConnectionManager& connections() { return m_connections; }

    NetStream* add(std::unique_ptr<NetStream> stream);
    void remove(NetStream* stream);
    bool contains(const NetStream* stream) const;
    void service();
    void closeAll();
    // Waits up to timeoutMs while a stream's worker can still read what has arrived
    // (vexil-headless waits before each step of its clock, so pictures do not depend on the
    // machine's speed).
    void settle(uint32_t timeoutMs);

    static void dispatchNative(NativeCall& call);

private:
    CorePlayer& m_core;
    StageScriptHost& m_engine;
    NetConnectionManager& m_connections;
    ProcessMixer* m_mixer = nullptr;
    bool m_playNativeSpeech = true;
    std::vector<std::unique_ptr<NetStream>> m_streams;
    int32_t m_servicing = 0;
    std::vector<std::unique_ptr<NetStream>> m_going;  // removed while being serviced
};

}  // namespace vx
