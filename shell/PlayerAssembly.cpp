#include "shell/PlayerAssembly.h"

#include "media/video/CameraDevice.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MovieSound.h"
#include "movie/player/MovieVariables.h"
#include "runtime/CString.h"
#include "net/FileReferenceNatives.h"
#include "net/LocalBridge.h"
#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "net/RequestRegistry.h"
#include "net/SandboxLoads.h"
#include "net/XmlSocketNatives.h"
#include "shell/PrintJob.h"
#include "shell/PrintJobNatives.h"
#include "script/LoadNatives.h"
#include "script/ContextMenuBuilder.h"
#include "script/Interpreter.h"
#include "script/PlayerScriptRunner.h"
#include "script/BitmapEffectNatives.h"
#include "script/BitmapStageNatives.h"
#include "script/StageObjectNatives.h"
#include "script/StageScriptHost.h"
#include "stream/Camera.h"
#include "stream/StorageServices.h"
#include "stream/product/ProductNatives.h"
#include "text/advanced/GlyphRunSource.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"
#include "text/script/TextNatives.h"

#include <cstring>

namespace vx {

namespace {

// A root movie's URL query and host parameters become members of its clip object, each
// name as it stands (never a path to another clip's variable).
void decodeMovieVariables(CorePlayer& core, MoviePlayer& movie, const char* text, bool flag)
{
    auto* runner = dynamic_cast<PlayerScriptRunner*>(core.scriptRunner());
    if (!runner || !text)
        return;
    StageScriptHost& host = runner->sandbox();
    if (!host.core())
        host.setCore(&core);
    ScriptObject* clip = host.clipObjectFor(&movie);
    if (!clip)
        return;
    const int32_t version = movie.movieVersion() > 0 ? movie.movieVersion() : core.scriptVersion();
    host.withContext(movie.securityContext(), [&](ScriptObject*) {
        Interpreter& in = host.interpreter();
        decodeUrlVariables(text, std::strlen(text), version, flag, false,
                           [&](const std::string& name, const std::string& value) {
                               ScriptValue v;
                               v.setStringVersioned(&host, value.c_str(), version);
                               in.setMember(clip, host.nameTable()->internName(name.c_str(), version), v);
                               v.clear();
                           });
    });
}

}  // namespace

// In the order they are made; they go in reverse.
struct PlayerAssembly::Parts {
    PlayerGlobals globals;
    NetworkEvents* previousEvents = nullptr;
    RequestRegistry requests;             // outlives the host whose loads it lists
    PlayerScriptRunner scripts;           // outlives the host that runs it
    std::unique_ptr<MovieSound> sound;    // outlives the host whose sounds it plays
    video::CameraRegistry cameras{nullptr};  // outlives the cameras of the host
    std::unique_ptr<StorageServices> storage;  // made for the host, gone before it
    std::unique_ptr<FileReferences> fileReferences;  // made for the host, gone before it
    std::unique_ptr<LocalBridges> bridges;     // made for the host, gone before it
    std::unique_ptr<Products> products;        // made for the host, gone before it
    std::unique_ptr<PrintService> print;       // made for the host, gone before it
};

PlayerAssembly::PlayerAssembly(WaveSystemFactory waveSystem, SoundOutput output, NetworkEvents& networkEvents,
                               std::string settingsPath)
    : m_parts(std::make_unique<Parts>())
{
    Parts& p = *m_parts;
    // The shared state is held from here to the end, so the mixer is there before the
    // movie's sound that plays on it and after the host that starts sounds.
    p.globals.setSoundSystemFactory(std::move(waveSystem));
    p.globals.setUserSettingsPath(std::move(settingsPath));
    p.globals.acquire();
    // Text fields and static text in device fonts are drawn by the render build through
    // hooks the whole process shares; installing them again changes nothing.
    installTextFields();
    installTextNatives();
    installStageObjectNatives();
    installContextMenuBuilder();
    setUrlVariablesDecoder(decodeMovieVariables);
    StaticTextDevice::install();
    installStaticGlyphRuns();
    p.previousEvents = vx::networkEvents();
    setNetworkEvents(&networkEvents);
    ProcessMixer* mixer = p.globals.mixer();
    if (mixer && (output == SoundOutput::SteppedByHost || mixer->audible()))
        p.sound = std::make_unique<MovieSound>(mixer->mixer(), mixer->lock());
}

PlayerAssembly::~PlayerAssembly()
{
    Parts& p = *m_parts;
    // The host is gone: its sounds were stopped by its teardown.
    p.sound.reset();
    setNetworkEvents(p.previousEvents);
    p.globals.release();
}

void PlayerAssembly::attach(CorePlayer& host)
{
    Parts& p = *m_parts;
    host.startClock();
    host.setScriptRunner(&p.scripts);
    host.setSoundServices(p.sound.get());
    installSandbox(host, p.requests, &p.globals);
    LoadActions::install(host, p.scripts.sandbox());
    BitmapEffectNatives::install();
    BitmapStageNatives::install();
    XmlSocketNatives::install();
    FileReferences::install();
    p.fileReferences = std::make_unique<FileReferences>(host, p.scripts.sandbox(), &p.globals.config());
    LocalBridges::install();
    p.bridges = std::make_unique<LocalBridges>(host);
    Products::install();
    PrintJobNatives::install();
    p.storage = std::make_unique<StorageServices>(host, p.scripts.sandbox(), &p.globals);
    p.products = std::make_unique<Products>(host, p.scripts.sandbox(), &p.storage->settings(), &p.globals.config());
    p.storage->cameras().setRegistry(&p.cameras);
    p.print = std::make_unique<PrintService>(host);
    host.setShellServices(p.print.get());
}

void PlayerAssembly::detach(CorePlayer& host)
{
    // A print job left open is sent, and every shared object is written, while the host
    // still stands.
    host.setShellServices(nullptr);
    m_parts->print.reset();
    // The settings dialog goes, and the download it showed with it.
    m_parts->storage.reset();
    m_parts->products.reset();
    // Uploads stop and downloads are cancelled without a word to the movie.
    m_parts->fileReferences.reset();
    // Bridges still open are closed.
    m_parts->bridges.reset();
    // Loader threads must not call into a host that is going.
    m_parts->requests.cancelAndWait(&host);
}

PlayerGlobals& PlayerAssembly::globals() { return m_parts->globals; }
SharedPlayerState* PlayerAssembly::sharedState() { return &m_parts->globals; }
RequestRegistry& PlayerAssembly::requests() { return m_parts->requests; }
PlayerScriptRunner& PlayerAssembly::scripts() { return m_parts->scripts; }
MovieSound* PlayerAssembly::sound() { return m_parts->sound.get(); }
StorageServices* PlayerAssembly::storage() { return m_parts->storage.get(); }
void PlayerAssembly::setCameraSystem(CameraSystemFactory factory) { m_parts->cameras.setSystemFactory(std::move(factory)); }

bool PlayerAssembly::isNetworkLocation(const std::string& location)
{
    return startsWithNoCase(location.c_str(), "http://") || startsWithNoCase(location.c_str(), "https://") ||
           startsWithNoCase(location.c_str(), "ftp://");
}

bool PlayerAssembly::openRootMovieUrl(CorePlayer& host, const std::string& url)
{
    if (url.empty())
        return false;
    host.unloadAll();
    RequestParams request;
    request.url = url;
    request.target = "_level0";
    return host.urlQueue().getUrl(request, nullptr, false);
}

}  // namespace vx
