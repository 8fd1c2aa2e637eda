#pragma once

// Storage and connections of one player: its shared objects, its settings manager, its
// NetConnections and their per-tick and unload steps, its cameras, its LocalConnection hub
// (made on the first LocalConnection call), installed as the player's streaming services,
// with the natives of NetConnection (class 2100), NetStream (class 2101), Camera (class
// 2102), SharedObject (class 2106), the settings (class 2107) and LocalConnection (class
// 2200).
//
// Make it after the player and its script runner and before the player's first movie; it
// removes itself from the player when it goes (after writing every shared object).

#include "movie/player/CoreServices.h"
#include "stream/LocalConnection.h"
#include "stream/Microphone.h"
#include "stream/NetConnection.h"
#include "stream/NetStream.h"
#include "stream/settings/SettingsManager.h"
#include "stream/sharedobject/SharedObject.h"

namespace vx {

class CameraList;
class CorePlayer;
class PlayerGlobals;
class StageScriptHost;
struct NativeCall;

class StorageServices : public StreamingServices {
public:
    StorageServices(CorePlayer& core, StageScriptHost& engine, PlayerGlobals* globals);
    ~StorageServices() override;
    StorageServices(const StorageServices&) = delete;
    StorageServices& operator=(const StorageServices&) = delete;

    SharedObjectManager& objects() { return m_objects; }
    SettingsManager& settings() { return m_settings; }
    NetConnectionManager& connections() { return m_connections; }
    NetStreamManager& streams() { return m_streams; }
    CameraList& cameras() { return *m_cameras; }
    LocalConnectionHub& localConnections();
    // Null until a movie used LocalConnection.
    LocalConnectionHub* localConnectionsIfMade() { return m_localConnections.get(); }

    // Tick: the cameras, the settings requests, the connections and the LocalConnection messages
    // (before the frames), shared objects
    // and remoting batches (after them).
    void serviceConnections() override;
    void serviceSharedObjects(int32_t mode) override;
    // Unload: the dialog and requests go, every shared object is written and released.
    void closeAll() override;
    // The menu's settings command: the settings panel on its last page.
    bool canShowSettings() override { return m_settings.canShowSettings(); }
    void showSettings() override { m_settings.showSettings(-1); }
    bool settingsShown() override { return m_settings.dialogShown(); }
    void stageMapped() override { m_settings.repositionPanel(); }
    void attachClipAudio(ScriptObject* clip, const ScriptValue& source) override;
    MicrophoneList& microphones() { return m_microphones; }

    // The storage of the player a native runs in; null when it has none.
    static StorageServices* of(NativeCall& call);

private:
    CorePlayer& m_core;
    StageScriptHost& m_engine;
    SharedObjectManager m_objects;
    SettingsManager m_settings;
    NetConnectionManager m_connections;
    NetStreamManager m_streams;
    MicrophoneList m_microphones;
    std::unique_ptr<CameraList> m_cameras;
    std::unique_ptr<LocalConnectionHub> m_localConnections;
};

// The SharedObject natives (class 2106).
namespace SharedObjectNatives {
void dispatchNative(NativeCall& call);
}

}  // namespace vx
