/*
 * Wires one player's storage, connection, stream and device managers together and routes the
 * script natives to them. The constructor installs the dispatchers, registers the object with the
 * core, then hooks the settings into the sandbox and the policy loader. Natives come back through
 * of(), which finds the storage from the player a call runs in. From then on the player drives it
 * by ticks, clip audio attachments and closeAll(), which the destructor runs once more.
 */
#include "stream/StorageServices.h"

#include "movie/player/CorePlayer.h"
#include "net/PendingRequest.h"
#include "net/PlayerGlobals.h"
#include "net/PolicyFile.h"
#include "net/Sandbox.h"
#include "net/SandboxLoads.h"
#include "net/Url.h"
#include "script/StageScriptHost.h"
#include "script/VideoNatives.h"
#include "stream/Camera.h"
#include "stream/settings/SystemSettings.h"
#include "script/StageNatives.h"

namespace vx {

// Members are built in the header's declaration order, and later ones take references to earlier
// ones: settings needs the shared objects, streams need the connections, microphones and cameras
// need the settings. Reordering the declarations would hand out references to members not yet
// built.
StorageServices::StorageServices(CorePlayer& core, StageScriptHost& engine, PlayerGlobals* globals)
    : m_core(core), m_engine(engine), m_objects(core, engine), m_settings(core, engine, m_objects, globals),
      m_connections(core, engine), m_streams(core, engine, m_connections),
      m_microphones(core, engine, m_settings, globals),
      m_cameras(std::make_unique<CameraList>(core, engine, m_settings))
{
    // The objects and the settings refer to each other. The settings take the objects at
    // construction, so the way back can be set only now that both exist.
    m_objects.setStoragePolicy(&m_settings);
    if (globals) {
        m_streams.setMixer(globals->mixer());
        m_streams.setPlayNativeSpeech(!globals->config().convert8kAnd16kAudio);
    }
    m_connections.setSharedObjects(&m_objects);
    NativeRegistry::installDispatcher(2100, NetConnectionNatives::dispatchNative);
    NativeRegistry::installDispatcher(2101, NetStreamManager::dispatchNative);
    // The lambda captures no storage: it looks it up from each call, so a call reaches the storage
    // of its own player. Without one, the dispatcher gets a null list.
    NativeRegistry::installDispatcher(2102, [](NativeCall& call) {
        StorageServices* storage = StorageServices::of(call);
        CameraList::dispatchNative(call, storage ? &storage->cameras() : nullptr);
    });
    VideoNatives::setCameraSourceLookup([](NativeCall& call, ScriptObject* object) -> VideoSource* {
        StorageServices* storage = StorageServices::of(call);
        return storage ? storage->cameras().videoSourceOf(object) : nullptr;
    });
    NativeRegistry::installDispatcher(2106, SharedObjectNatives::dispatchNative);
    NativeRegistry::installDispatcher(2107, SystemSettings::dispatchNative);
    NativeRegistry::installDispatcher(2104, [](NativeCall& call) {
        StorageServices* storage = StorageServices::of(call);
        MicrophoneList::dispatchNative(call, storage ? &storage->microphones() : nullptr);
    });
    NativeRegistry::installDispatcher(2200, [](NativeCall& call) {
        LocalConnectionNatives::dispatchNative(call, [&call]() -> LocalConnectionHub* {
            StorageServices* storage = StorageServices::of(call);
            return storage ? &storage->localConnections() : nullptr;
        });
    });
    // StorageServices::of() finds this object through the core, so the natives above get null
    // until this line has run.
    core.setStreamingServices(this);
    // The sandbox takes the user's local-access answer and trusted folders from the
    // settings, and puts the legacy cross-domain question to them.
    if (auto* sandbox = dynamic_cast<SecurityManager*>(&core.security())) {
        SecurityManager::UserSettings user;
        user.localAccessAnswer = [this] { return m_settings.localAccessAnswer(); };
        // Of the values isTrustedPath() returns, 3 alone counts as trusted; any other is a no.
        user.isTrustedPath = [this](const std::string& path) { return m_settings.isTrustedPath(path) == 3; };
        sandbox->setUserSettings(std::move(user));
    }
    if (auto* loader = dynamic_cast<SandboxLoader*>(core.urlQueue().loader())) {
        loader->policies().askLegacyDomain = [this](std::unique_ptr<PendingRequest> request) {
            // The domains are cut from copies, which leaves the request's own URLs whole. These
            // and the context must be read before the request is moved below.
            std::string accessor = request->requesterUrl;
            std::string provider = request->targetUrl;
            urlDomain(UrlSchemeList(), accessor, true);
            urlDomain(UrlSchemeList(), provider, true);
            const auto* context = static_cast<const SecurityContext*>(request->context);
            // The callbacks are kept as std::function, which must be copyable, so the request
            // changes from unique to shared ownership.
            std::shared_ptr<PendingRequest> waiting(std::move(request));
            // The answer holds for the requester's domain: once given it decides later
            // requests, and requests made while it is asked wait for it.
            SecurityDomain* record = context ? context->domain : nullptr;
            // Without a domain record there is nowhere to keep the answer, so each such request
            // puts its own question.
            if (!record) {
                m_settings.askCrossDomain(context, accessor, provider,
                                          [waiting](bool allowed) { waiting->resolve(allowed); });
                return;
            }
            // The decision is 1 while asked, 2 when refused and 3 when allowed. After a yes it is
            // 3, and the next request resolves to true here without a question.
            if (record->decision == 2 || record->decision == 3) {
                waiting->resolve(record->decision == 3);
                return;
            }
            record->waiting.push_back([waiting](bool allowed) { waiting->resolve(allowed); });
            // The question's callback owns the token and the record merely watches it. If the
            // callback is dropped unanswered, the token expires and the next request asks again;
            // those already waiting stay listed and get that answer.
            if (record->decision == 1 && !record->question.expired())
                return;
            record->decision = 1;
            auto question = std::make_shared<bool>(true);
            record->question = question;
            m_settings.askCrossDomain(context, accessor, provider, [record, question](bool allowed) {
                record->decision = allowed ? 3 : 2;
                std::vector<std::function<void(bool)>> settled;
                // The decision is set and the list emptied before any callback runs. A request
                // made from inside one is then settled at once and cannot change the list being
                // walked.
                settled.swap(record->waiting);
                for (auto& resolve : settled)
                    resolve(allowed);
            });
        };
    }
}

// The LocalConnection hub outlives closeAll() and goes only here. The core is cleared only if it
// still points to this object, so services installed since then stay in place.
StorageServices::~StorageServices()
{
    closeAll();
    m_localConnections.reset();
    if (&m_core.streamingServices() == this)
        m_core.setStreamingServices(nullptr);
}

void StorageServices::serviceConnections()
{
    m_cameras->serviceAll();
    m_settings.serviceRequests();
    m_microphones.service();
    m_connections.service();
    m_streams.service();
    // Tests the pointer and not localConnections(), which would make a hub for a movie that uses
    // none.
    if (m_localConnections)
        m_localConnections->pump();
}

LocalConnectionHub& StorageServices::localConnections()
{
    if (!m_localConnections)
        m_localConnections = std::make_unique<LocalConnectionHub>(m_core, m_engine);
    return *m_localConnections;
}

void StorageServices::serviceSharedObjects(int32_t mode)
{
    // Every mode services the objects, but the remoting batches leave in mode 2 alone.
    m_objects.serviceAll(mode, false);
    if (mode == 2)
        m_connections.sendRemotingBatches();
}

// Runs at unload and again from the destructor, so each step must bear a second run. Streams close
// before connections, because a StreamChannels record already detached from its connection can no
// longer send deleteStream.
void StorageServices::closeAll()
{
    m_microphones.clear();
    m_objects.deleteAllObjects();
    m_cameras->clearAll();
    m_streams.closeAll();
    m_connections.closeAll();
    m_settings.reset();
}

void StorageServices::attachClipAudio(ScriptObject* clip, const ScriptValue& source)
{
    if (!clip)
        return;
    // A clip plays one source: a stream or a microphone. Attaching one lets the other go.
    const ScriptValue s = source.content();
    NetStream* stream = s.isObject() ? NetStream::of(s.object()) : nullptr;
    // A microphone, or a value that is no object, takes the clip off its stream; an unrelated
    // object leaves the stream playing. In all three cases the microphones get the source and
    // decide for themselves.
    if (!stream) {
        // An object that is no source of this player changes nothing of the streams.
        if (!s.isObject() || m_microphones.findByScriptObject(s.object()))
            m_streams.detachClipAudio(clip);
        m_microphones.attachToClip(clip, source);
        return;
    }
    // Attaching the same stream again must not interrupt it, so this comes before the detach
    // calls.
    if (stream->playsToClip(clip))
        return;
    // An undefined source makes the microphones let go of the clip.
    m_microphones.attachToClip(clip, ScriptValue::undefined());
    m_streams.detachClipAudio(clip);
    // The flag is true from script version 8 on: 7 gives false, 8 gives true.
    stream->attachClipAudio(clip, m_core.scriptVersion() > 7);
}

StorageServices* StorageServices::of(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    // The cast gives null when the player's streaming services are of another class.
    return core ? dynamic_cast<StorageServices*>(&core->streamingServices()) : nullptr;
}

}  // namespace vx
