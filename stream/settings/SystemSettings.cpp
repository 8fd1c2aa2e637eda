/*
 * Answers the script's calls about player settings with a switch on the member index, leaving the
 * work to the SettingsManager reached through StorageServices. Without storage services a call
 * returns with its result untouched. Panels and dialog answers go to the manager, while the
 * settings and help pages open in a new browser window. The exactSettings accessors use the
 * lasting security context instead of the manager.
 */
#include "stream/settings/SystemSettings.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "net/PlayerGlobals.h"
#include "platform/SystemInfo.h"
#include "runtime/CString.h"
#include "script/NativeClasses.h"
#include "script/StageScriptHost.h"
#include "stream/StorageServices.h"
#include "script/StageNatives.h"

#include <string>

namespace vx {

namespace {

std::string siteUrl(StorageServices& storage)
{
    const std::string settings = storage.settings().settingsUrl();
    // The search starts after the scheme's two slashes, so the first match ends the host; text
    // without a scheme is searched from its beginning.
    const size_t path = settings.find('/', settings.find("://") == std::string::npos ? 0 : settings.find("://") + 3);
    // The site's base: the settings site's scheme and host, over http.
    std::string base = path == std::string::npos ? settings : settings.substr(0, path);
    if (base.compare(0, 8, "https://") == 0)
        base = "http://" + base.substr(8);
    return base;
}

// The context whose exactSettings choice holds: the lasting one, which the movie's shared
// objects resolve their domain with.
SecurityContext* runningContext(NativeCall& call)
{
    StageScriptHost* engine = StageNatives::stage(call);
    SecurityContext* context = engine ? engine->currentContext() : nullptr;
    return context ? engine->core()->security().lastingContext(context) : nullptr;
}

}  // namespace

void SystemSettings::dispatchNative(NativeCall& call)
{
    StorageServices* storage = StorageServices::of(call);
    if (!storage)
        return;
    CorePlayer& core = storage->objects().core();
    switch (call.memberIndex) {
    case kShowSettings: {
        int32_t panel = call.hasArg(0) ? call.args[0].toInteger(call.host) : -1;
        if (panel == -2) {
            // The camera and microphone question is asked again only after a denial.
            call.result.setBoolean(storage->settings().askPrivacyAgain());
            break;
        }
        // Other numbers outside 0 to 4 become -1, so 7 and -5 both reach showSettings as -1; -2
        // has already left above.
        if (panel < 0 || panel > 4)
            panel = -1;
        if (panel == 4) {
            const std::string page = siteUrl(*storage) + "/go/player_settings_" + userInterfaceLanguage();
            core.host().navigateUrl(page.c_str(), "_blank", 0, {});
            break;
        }
        storage->settings().showSettings(panel);
        break;
    }
    case kExactSettingsGet: {
        SecurityContext* c = runningContext(call);
        // Below version 8 the choice is shared through the domain; from version 8, or without a
        // domain, the context has its own. The setter must pick the same place, or a value set
        // would not be read back.
        if (c)
            call.result.setBoolean(c->version < 8 && c->domain ? c->domain->exactSettings : c->exactSettings);
        break;
    }
    case kExactSettingsSet: {
        SecurityContext* c = runningContext(call);
        if (!c || call.argc < 1)
            break;
        const bool value = nativeToBoolean(call, call.args[0]);
        if (c->version < 8 && c->domain) {
            // A locked choice stays as it is and the script gets no error.
            if (!c->domain->exactSettingsLocked)
                c->domain->exactSettings = value;
        } else if (!c->exactSettingsLocked) {
            c->exactSettings = value;
        }
        break;
    }
    case kHelpPage: {
        char* panel = call.toText(call.arg(0));
        char* language = call.toText(call.arg(1));
        const std::string page = siteUrl(*storage) + "/bin/vexilhelp.cgi?panel=" + (panel ? panel : "") +
                                 "&lang=" + (language ? language : "");
        // The page already holds copies of both texts, so they can be freed before the navigation.
        textFree(panel);
        textFree(language);
        core.host().navigateUrl(page.c_str(), "_blank", 0, {});
        break;
    }
    case kAlertGet:
        break;
    case kAlertSet:
        if (call.argc > 0)
            storage->settings().answer(call.args[0]);
        break;
    default:
        break;
    }
}

}  // namespace vx
