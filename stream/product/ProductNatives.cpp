/*
 * Serves script class 2201. dispatchNative finds the player's Products object through the call,
 * then either asks the Product functions about a checked name or hands the call to download. Once
 * that object is found, the answer is false unless a case sets another one. A download is a
 * ProductDownload owned by m_download, and a new one is refused while the current one has not
 * ended and the settings dialog's queue still holds a product request. The constructor registers
 * the object with the player, which is how dispatchNative reaches it, and the destructor takes
 * that registration back.
 */
#include "stream/product/ProductNatives.h"

#include "movie/player/CorePlayer.h"
#include "net/PlayerGlobals.h"
#include "runtime/CString.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageNatives.h"
#include "stream/product/ProductDownload.h"
#include "stream/product/ProductFiles.h"
#include "stream/settings/SettingsManager.h"

#include <cctype>
#include <memory>

namespace vx {

namespace {

// These values are compared with the memberIndex of a script call, so renumbering one would send
// scripts to another member.
enum Member : int32_t { kIsRunning = 0, kIsInstalled = 1, kLaunch = 2, kDownload = 3, kInstalledVersion = 4 };


// The product name of a member's first argument; false when it is not a valid one.
bool nameArgument(NativeCall& call, std::string& name)
{
    if (!call.hasArg(0))
        return false;
    char* text = call.toText(call.arg(0));
    if (!text)
        return false;
    // The text is copied before textFree releases it; the name must not point into it.
    name = text;
    textFree(text);
    return Product::isValidProductName(name);
}

}  // namespace


Products::Products(CorePlayer& core, StageScriptHost& engine, SettingsManager* settings, const AdminConfig* config)
    : m_core(core), m_engine(engine), m_settings(settings), m_config(config)
{
    m_core.setProducts(this);
}

Products::~Products()
{
    // Another Products may have registered since, and its registration must stay.
    if (m_core.products() == this)
        m_core.setProducts(nullptr);
}

bool Products::downloadRunning() const
{
    // The dialog's queue still holds its download (it may have dropped it unanswered).
    if (!m_download || m_download->ended() || !m_settings)
        return false;
    for (const SettingsManager::Request& request : m_settings->requests())
        if (request.kind == SettingsManager::kProduct)
            return true;
    return false;
}

bool Products::download(NativeCall& call)
{
    if ((m_config && m_config->disableProductDownload) || !m_settings || downloadRunning())
        return false;
    ScriptObject* listener = call.arg(0).content().isObject() ? call.arg(0).content().object() : nullptr;
    if (!listener || !call.arg(1).content().isString())
        return false;
    std::string name;
    if (char* text = call.toText(call.arg(1))) {
        // Lowered before the check and before the job is made, so "Tool" and "tool" ask for the
        // same program.
        name = Product::lowerCase(text);
        textFree(text);
    }
    if (!Product::isValidProductName(name))
        return false;
    std::string parameter;
    // The parameter is optional: anything but a string leaves it empty and the download goes on.
    if (call.arg(2).content().isString()) {
        if (char* text = call.toText(call.arg(2))) {
            parameter = text;
            textFree(text);
        }
    }
    // The job that ended stays until a new one has started: its listener may be asking
    // for this download while it hears how that job ended.
    auto job = std::make_unique<ProductDownload>(m_core, m_engine, *m_settings, m_config, name, parameter);
    // A job that does not start is destroyed on return, and m_download keeps the earlier one.
    if (!job->start(listener))
        return false;
    m_download = std::move(job);
    return true;
}

void Products::install() { NativeRegistry::installDispatcher(2201, dispatchNative); }

void Products::dispatchNative(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    if (!core || !core->products())
        return;
    // Set first, so that a refused name and an unknown member both answer false.
    call.result.setBoolean(false);
    std::string name;
    switch (call.memberIndex) {
    case kIsRunning:
        if (nameArgument(call, name))
            call.result.setBoolean(Product::isRunning(name));
        break;
    case kIsInstalled:
        if (nameArgument(call, name))
            call.result.setBoolean(Product::isInstalled(name));
        break;
    case kLaunch:
        if (nameArgument(call, name))
            call.result.setBoolean(Product::launch(name));
        break;
    case kDownload:
        call.result.setBoolean(core->products()->download(call));
        break;
    case kInstalledVersion:
        if (nameArgument(call, name)) {
            const std::string version = Product::installedVersion(name);
            // A valid name without a version answers undefined, while a refused name keeps the
            // false set above.
            if (version.empty())
                call.result = ScriptValue::undefined();
            else
                call.setResultText(version.c_str());
        }
        break;
    default:
        break;
    }
}

}  // namespace vx
