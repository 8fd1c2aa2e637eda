/*
 * Runs one product download as a set of answers to the settings dialog. start registers
 * onHelperEvent with the dialog; event 0 returns the parameters, and event 1 carries a null, a
 * number or an object that says what the dialog wants next. An object starts the transfer,
 * requests the installation or polls the progress, while a null or a number ends the job and
 * raises onStatus. PackageRequest fills the shared Progress as bytes arrive, and later events read
 * it from there.
 */
#include "stream/product/ProductDownload.h"

#include "movie/player/CorePlayer.h"
#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "net/Url.h"
#include "net/UrlStream.h"
#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "script/Capabilities.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ObjectReference.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/product/ProductFiles.h"
#include "stream/settings/SettingsManager.h"

#include <climits>
#include <new>

namespace vx {

namespace {

// The transfer of the package: its bytes are kept in memory, counted as they come.
class PackageRequest final : public PlatformStream {
public:
    // The request holds the progress weakly: when the job goes or beginTransfer replaces its
    // Progress, lock() yields null and later data is ignored.
    PackageRequest(RequestRegistry& registry, CorePlayer* player, std::weak_ptr<ProductDownload::Progress> progress)
        : PlatformStream(registry, player), m_progress(std::move(progress))
    {
    }

    // The bytes go to the download alone, never to a movie.
    bool onOpened() override { return true; }
    void onTotalBytes(int32_t) override {}
    void onData(const uint8_t* bytes, size_t count) override
    {
        auto progress = m_progress.lock();
        if (!progress || released())
            return;
        // A package of exactly kMaxPackage bytes still passes. The limit also keeps the size
        // within int32_t for the progress fields.
        if (m_buffer.size() + count > ProductDownload::kMaxPackage) {
            fail(*progress);
            return;
        }
        try {
            m_buffer.insert(m_buffer.end(), bytes, bytes + count);
        } catch (const std::bad_alloc&) {
            fail(*progress);
            return;
        }
        progress->received = int32_t(m_buffer.size());
    }
    void onComplete() override
    {
        auto progress = m_progress.lock();
        if (progress && !released()) {
            // The size must be read before the move empties m_buffer. hasData is set here alone,
            // so a partial package never counts as present.
            progress->received = progress->total = int32_t(m_buffer.size());
            progress->data = std::move(m_buffer);
            progress->hasData = true;
        }
        setReleased();
    }
    void onFailed() override
    {
        if (auto progress = m_progress.lock(); progress && !released())
            fail(*progress);
        setReleased();
    }
    // The package comes over HTTPS only, redirected or not.
    bool onRedirect(const char* reported) override
    {
        std::string final;
        if (released() || !acceptFinalUrl(reported, final) || !startsWithNoCase(final.c_str(), "https://"))
            return false;
        return true;
    }

private:
    // Leaves -1 in both counters, which the dialog then reads as position and length.
    // shrink_to_fit asks for the memory back, which clear alone would keep, and setReleased makes
    // the data callbacks ignore what still arrives.
    void fail(ProductDownload::Progress& progress)
    {
        progress.data.clear();
        progress.hasData = false;
        progress.received = progress.total = -1;
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        setReleased();
    }

    std::weak_ptr<ProductDownload::Progress> m_progress;
    std::vector<uint8_t> m_buffer;
};

bool hasMember(ScriptObject* object, const char* name) { return object->findSlotByName(name) != nullptr; }

}  // namespace

// The root covers the address of m_listener itself, so the collector sees the reference once start
// fills it in, and the job has to stay at one address while it lives.
ProductDownload::ProductDownload(CorePlayer& core, StageScriptHost& engine, SettingsManager& settings,
                                 const AdminConfig* config, std::string name, std::string parameter)
    : m_core(core),
      m_engine(engine),
      m_settings(settings),
      m_config(config),
      m_name(std::move(name)),
      m_parameter(std::move(parameter)),
      m_root(std::make_unique<ScanRoot>(engine.gc(), &m_listener, sizeof m_listener)),
      m_progress(std::make_shared<Progress>())
{
}

ProductDownload::~ProductDownload() = default;

bool ProductDownload::start(ScriptObject* listener)
{
    m_listener = ObjectReference::create(listener);
    if (!m_listener)
        return false;
    const SecurityContext* context = listener->securityContext();
    // The handler captures a bare `this`, so the job must stay alive for as long as the dialog may
    // call it.
    return m_settings.showProductDownload(context, [this](int32_t event, ScriptValue* value) {
        return onHelperEvent(event, value);
    });
}

std::string ProductDownload::buildUrl(const std::string& name, const std::string& configuredBase,
                                      const std::string& capabilities)
{
    std::string base = std::string("https://") + Product::kMakerWebHost + "/bin/vexildownload.cgi";
    if (startsWithNoCase(configuredBase.c_str(), "https://")) {
        // urlDomain rewrites its argument, so it works on a copy and configuredBase stays whole
        // for use as the base.
        std::string domain = configuredBase;
        urlDomain(UrlSchemeList(), domain, false);
        if (equalsNoCase(domain.c_str(), Product::kMakerWebDomain))
            base = configuredBase;
    }
    // A base that already has a query is continued with &, so one ending in ?a=1 goes on with
    // &product=. The result holds a '?' either way, which lets beginTransfer append &what=appl
    // directly.
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "product=" + name + "&signed=true&" +
           capabilities;
}

std::string ProductDownload::buildUrl() const
{
    return buildUrl(m_name, m_config ? m_config->productDownloadUrl(m_name) : std::string(),
                    CapabilityRecord::forPlayer(m_core).queryString());
}

ScriptValue ProductDownload::text(const std::string& value)
{
    ScriptValue v;
    v.setStringVersioned(&m_engine, value.c_str(), 8);
    return v;
}

void ProductDownload::set(ScriptObject* object, const char* name, ScriptValue value)
{
    object->setSlot(m_engine.nameTable()->internName(name, 8), value, 0);
}

int32_t ProductDownload::onHelperEvent(int32_t event, ScriptValue* value)
{
    // An ended job answers 1 to everything, so onStatus is raised once at most.
    if (m_ended)
        return 1;
    if (event == 0) {
        // The dialog's parameters.
        ScriptObject* input = m_engine.newObject(8);
        if (!value || !input)
            return 1;
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, input, "Object", false);
        set(input, "name", text(m_name));
        set(input, "url", text(buildUrl()));
        set(input, "domain", text(Product::kMakerWebHost));
        set(input, "param", text(m_parameter));
        set(input, "mode", ScriptValue::smallInteger(3));
        *value = ScriptValue::fromPointer(input, kTypeObject);
        return 0;
    }
    if (event != 1)
        return 1;
    if (!value) {
        m_ended = true;
        raiseOnStatus("Download.Failed", ScriptValue::smallInteger(4));
        return 1;
    }
    const ScriptValue given = value->content();
    if (given.isNumber()) {
        // The panel's number is the status's level as well.
        const double number = m_engine.toNumber(given);
        // Set before the status is raised, so that an event arriving while the listener's script
        // runs finds the job ended.
        m_ended = true;
        // 0 is completion, 1 cancellation and every other number a failure: a 5 becomes
        // Download.Failed with level 5.
        raiseOnStatus(number == 0 ? "Download.Complete" : number == 1 ? "Download.Cancelled" : "Download.Failed", given);
        return 1;
    }
    if (!given.isObject())
        return 1;
    ScriptObject* object = given.object();
    // The member's presence selects the step and its value is not looked at; start wins over
    // finish, and an object with neither is a progress poll.
    if (hasMember(object, "start")) {
        beginTransfer();
        return 0;
    }
    if (hasMember(object, "finish")) {
        const Progress& p = *m_progress;
        // The error stays 5 unless a complete package is here; then it is what install returns, or
        // kWriteFailed when executablePath has no path for the name.
        int32_t error = 5;
        if (p.hasData && p.received == p.total) {
            const std::string target = Product::executablePath(m_name);
            error = target.empty() ? ProductPackage::kWriteFailed
                                   : ProductPackage::install(target, p.data.data(), p.data.size(),
                                                             m_config ? ProductPackage::settingsOf(*m_config)
                                                                      : ProductPackage::Settings());
        }
        set(object, "error", ScriptValue::smallInteger(error));
        return 0;
    }
    set(object, "position", ScriptValue::fromDouble(m_progress->received, &m_engine));
    set(object, "length", ScriptValue::fromDouble(m_progress->total, &m_engine));
    return 0;
}

void ProductDownload::beginTransfer()
{
    // A new transfer: what an earlier one reports is no longer heard.
    m_progress = std::make_shared<Progress>();
    auto* loader = dynamic_cast<SandboxLoader*>(m_core.urlQueue().loader());
    if (!loader) {
        // Nothing is returned from here, so a transfer that cannot begin leaves -1 in both
        // counters for the next progress poll.
        m_progress->received = m_progress->total = -1;
        return;
    }
    auto* request = new PackageRequest(loader->registry(), &m_core, m_progress);  // the registry owns it
    request->init(Url::fromText((buildUrl() + "&what=appl").c_str()), nullptr, 0, nullptr, 0, 0);
    if (!startsWithNoCase(request->url().text().text(), "https://") || !request->open()) {
        request->setReleased();
        m_progress->received = m_progress->total = -1;
    }
}

void ProductDownload::raiseOnStatus(const char* code, ScriptValue level)
{
    ScriptObject* listener = m_listener ? m_listener->resolve(true) : nullptr;
    if (!listener || m_core.unloading())
        return;
    // The extra reference keeps the listener alive through its own onStatus, whose script may drop
    // the others.
    listener->addRef();
    // The status is made in the listener's context (the dialog's script may be running),
    // so that the listener's code may read it.
    m_engine.withContext(listener->securityContext(), [&](ScriptObject*) {
        ScriptObject* status = m_engine.newObject(8);
        if (!status)
            return;
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, status, "Object", false);
        set(status, "code", text(code));
        set(status, "level", level);
        ScriptValue argument = ScriptValue::fromPointer(status, kTypeObject);
        m_engine.interpreter().callMethod(listener, "onStatus", &argument, 1);
    });
    listener->release();
    m_core.runQueues();
}

}  // namespace vx
