#pragma once

// The per-user settings of one player and the questions they answer: the storage limit of
// each domain, the camera and microphone answer, the remembered answer to the legacy
// cross-domain question (also the user's answer for older local movies), the folders the
// user trusts, and the device choices.
//
// The settings live in two kinds of local shared objects of the settings site (its
// trusted context, local path "/support/vexilplayer/sys"): "settings" for the global
// values and "<domain>/settings" for each domain, so they follow the ordinary
// shared-object rules and survive restarts. The store is served natively here
// (GetSetting, SetSetting and Commit of the store), over the same objects the settings
// movie can open.
//
// What cannot be answered at once becomes a request in a queue; each tick the first one
// is shown in the settings dialog, an embedded movie of 215 x 138 pixels loaded into a
// hidden level, which answers through its root's "AlertResponse" property.

#include "movie/records/SecurityContext.h"
#include "runtime/Geometry.h"
#include "script/ScriptValue.h"
#include "stream/settings/DevicePrivacy.h"
#include "stream/sharedobject/SharedObject.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class MoviePlayer;
class PlayerGlobals;
class StageScriptHost;

class SettingsManager : public StoragePolicy, public DevicePrivacy {
public:
    static constexpr int32_t kDialogWidth = 215;
    static constexpr int32_t kDialogHeight = 138;
    static constexpr const char* kStorePath = "/support/vexilplayer/sys";

    enum RequestKind : int32_t { kPanel = 0, kStorage = 1, kPrivacy = 2, kProduct = 3, kCrossDomain = 5 };
    enum RequestState : int32_t { kWaiting = 0, kShown = 1, kAnswered = 2, kPushedBack = 3 };

    struct Request {
        int32_t kind = kPanel;
        int32_t state = kWaiting;
        const SecurityContext* context = nullptr;
        int32_t value = -1;          // the panel (kind 0)
        int32_t objectId = -1;       // the shared object (kind 1)
        int64_t neededBytes = 0;     // kind 1
        std::string accessorDomain;  // kind 5
        std::string providerDomain;
        std::function<void(bool)> resolve;  // kind 5: settles the waiting requests
        // Kind 3: the product download's dialog handler. Event 0 fills the dialog's input
        // object (its out value); event 1 hands it each answer (null: none). A result of 1
        // ends the download's dialog.
        std::function<int32_t(int32_t event, ScriptValue* value)> productHelper;
    };

    SettingsManager(CorePlayer& core, StageScriptHost& engine, SharedObjectManager& objects, PlayerGlobals* globals);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // ---- The store
    ScriptValue getSetting(const SecurityContext* context, const char* name);
    void setSetting(const SecurityContext* context, const char* name, ScriptValue value, bool override);
    void commit(const SecurityContext* context);
    void setGlobalSetting(const char* name, ScriptValue value) override;
    ScriptValue getGlobalSetting(const char* name) override;
    int32_t getGlobalInt(const char* name) override;
    bool getGlobalBool(const char* name) override;
    void initGlobalDefaults();
    void ensureDomainDefaults(const SecurityContext* context);
    ScriptValue getDomainSetting(const SecurityContext* context, const char* name);
    // The storage domain of a context ("local" for local files); empty for none.
    static std::string domainOf(const SecurityContext* context);

    // ---- Answers
    int64_t storageLimit(const SecurityContext* context) override;
    void requestStorage(const SecurityContext* context, int64_t neededBytes, int32_t objectId) override;
    // LocalStorageLimit of the administrator as bytes; -2 for no cap.
    int64_t adminStorageCap() const;
    // 3 when the path lies in (or is) a folder the user trusts, else 0.
    int32_t isTrustedPath(const std::string& path);
    // The remembered cross-domain answer: 0 none, 2 always deny, 3 always allow.
    int32_t localAccessAnswer();
    void loadTrustSettings();
    // The legacy cross-domain question: answered at once when the answer is remembered,
    // else asked in the dialog; resolve gets the decision.
    void askCrossDomain(const SecurityContext* context, const std::string& accessorDomain,
                        const std::string& providerDomain, std::function<void(bool)> resolve);

    // ---- Camera and microphone
    enum PrivacyState : int32_t { kNotDecided = 0, kAsked = 1, kDenied = 2, kAllowed = 3 };
    // Whether the movie of the object is denied the camera and microphone; with ask, an
    // undecided answer is asked in the dialog (denied meanwhile).
    bool checkPrivacy(ScriptObject* object, bool ask) override;
    int32_t privacyState() const { return m_privacyState; }
    // Stores the answer and has every camera and microphone object told.
    void setPrivacyState(int32_t state);
    // onStatus on a Camera or Microphone object: prefix ".Muted" or ".Unmuted".
    void sendMutedStatus(ScriptObject* object, const char* prefix) override;
    void addPrivacyListener(PrivacyListener* listener) override;
    void removePrivacyListener(PrivacyListener* listener) override;
    // System.showSettings(-2): after a denial, the question is asked again for the
    // movie; false when the answer was not a denial.
    bool askPrivacyAgain();

    // ---- Requests and the dialog
    bool queueRequest(Request request);
    void serviceRequests();
    bool canShowSettings();
    // The dialog's answer for the shown request ("layout" places the dialog).
    void answer(ScriptValue value);
    // After the stage was mapped anew: the dialog shown is placed again (unscaled, in the
    // middle of the view).
    void repositionPanel();
    // System.showSettings.
    bool showSettings(int32_t panel);
    // The product download's panel for a context, in front of the queue; false when a
    // product download's panel is already first.
    bool showProductDownload(const SecurityContext* context,
                             std::function<int32_t(int32_t event, ScriptValue* value)> helper);
    void reset();
    const std::deque<Request>& requests() const { return m_requests; }
    bool dialogShown() const { return m_dialog != nullptr; }

    // The player's user when no one can click (the headless runner): questions shown are
    // answered at once, yes or no.
    void setAutomaticAnswer(std::optional<bool> yes) { m_automaticAnswer = yes; }

    // The settings-site URL and its trusted context.
    std::string settingsUrl() const;
    const SecurityContext* builtinContext();

private:
    SharedObject* storeObject(const std::string& domain);
    bool fits(int32_t& offsetX, int32_t& offsetY);
    void placeDialog();
    // The dialog clip's matrix: one dialog pixel to one view pixel, its corner at the
    // offsets inside the visible stage, whatever the stage's scale.
    Matrix dialogMatrix(int32_t offsetX, int32_t offsetY);
    void showRequest(Request& request);
    // The dialog's input member "kcurrent": what the context's domain stores, in KB.
    void setStoredKilobytes(ScriptObject* input, const SecurityContext* context);
    void loadDialog(ScriptObject* input);
    void closeDialog();
    bool privacyAnswered(const SecurityContext* context);
    bool answerRequest(Request& request, ScriptValue value, bool hasValue);
    void answerAutomatically();
    int32_t toInt(ScriptValue value);

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    SharedObjectManager& m_objects;
    PlayerGlobals* m_globals;
    std::map<std::string, SharedObject*> m_store;  // by domain ("" the global object)
    bool m_defaultsMade = false;
    bool m_trustLoaded = false;
    std::vector<std::string> m_trustedPaths;
    int32_t m_crossDomainAnswer = 0;
    std::deque<Request> m_requests;
    MoviePlayer* m_dialog = nullptr;
    std::optional<bool> m_automaticAnswer;
    int32_t m_privacyState = kNotDecided;
    std::vector<PrivacyListener*> m_privacyListeners;
    std::unique_ptr<SecurityContext> m_fallbackContext;
    std::unique_ptr<SecurityDomain> m_fallbackDomain;
};

}  // namespace vx
