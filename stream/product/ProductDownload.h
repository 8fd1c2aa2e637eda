#pragma once

// One download of a product, from System.Product's download to its final status. The
// settings dialog shows the download to the user and drives its steps through the job's
// handler: it asks for the parameters (the name, the URL, the maker's domain, the
// parameter, the mode), starts the transfer, asks for its progress, asks for the
// installation once the package is here, and ends the download with its outcome, which
// the listener (the System.Product object) hears as onStatus. The package comes over
// HTTPS from the maker's download service, and is verified and installed by
// ProductPackage.

#include "net/ProductPackage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class ObjectReference;
class ScanRoot;
class ScriptObject;
class SettingsManager;
class StageScriptHost;
struct AdminConfig;
struct ScriptValue;

class ProductDownload {
public:
    // A package larger than this is no product package: the transfer fails.
    static constexpr size_t kMaxPackage = 256u << 20;

    // What the transfer reports (it may outlive the job).
    struct Progress {
        int32_t received = 0;
        int32_t total = 0;
        std::vector<uint8_t> data;
        bool hasData = false;
    };

    ProductDownload(CorePlayer& core, StageScriptHost& engine, SettingsManager& settings, const AdminConfig* config,
                    std::string name, std::string parameter);
    ~ProductDownload();
    ProductDownload(const ProductDownload&) = delete;
    ProductDownload& operator=(const ProductDownload&) = delete;

    // Asks the settings dialog to show the download, heard by listener; false when the
    // dialog already shows a download.
    bool start(ScriptObject* listener);
    // The dialog's handler (see SettingsManager::Request): 1 ends the download.
    int32_t onHelperEvent(int32_t event, ScriptValue* value);
    bool ended() const { return m_ended; }

    // The package's URL: the configured base when it is an HTTPS URL on the maker's domain,
    // else the maker's own download service; the product, "signed=true" and the player's
    // capabilities.
    std::string buildUrl() const;
    static std::string buildUrl(const std::string& name, const std::string& configuredBase,
                                const std::string& capabilities);

private:
    void beginTransfer();
    void raiseOnStatus(const char* code, ScriptValue level);
    ScriptValue text(const std::string& value);
    void set(ScriptObject* object, const char* name, ScriptValue value);

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    SettingsManager& m_settings;
    const AdminConfig* m_config;
    std::string m_name;
    std::string m_parameter;
    ObjectReference* m_listener = nullptr;  // a root while the job lives
    std::unique_ptr<ScanRoot> m_root;
    std::shared_ptr<Progress> m_progress;
    bool m_ended = false;
};

}  // namespace vx
