#pragma once

// System.Product (class 2201): a desktop program of the player's maker installed for the
// user beside the player's own data, under
//   <data>/Kestravoni/Vexil Player/<maker's web host>/bin/<name>/<name>.exe
// A movie asks whether it runs (the program holds the lock file
// "KestravoniMutexGamma<name>" of the user's runtime folder locked while it runs), whether
// it is installed and which version is installed (the file version of its version resource
// when the file is a Windows executable image; undefined otherwise), starts it, and
// downloads and installs it (a signed package, see ProductPackage).
//
// Product names are 1 to 31 ASCII letters or digits and are taken in lower case, so that a
// name names one program whatever its case; any other name is refused by every member.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

class CorePlayer;
class ProductDownload;
class SettingsManager;
class StageScriptHost;
struct AdminConfig;
struct NativeCall;

namespace Product {

constexpr const char* kMakerWebHost = "www.kestravo.example";
constexpr const char* kMakerWebDomain = "kestravo.example";
constexpr const char* kLockPrefix = "KestravoniMutexGamma";

bool isValidProductName(std::string_view name);
// The lower-case name's executable path; empty when the data folder is unknown.
std::string executablePath(const std::string& name);
// The members that need no download.
bool isRunning(const std::string& name);
bool isInstalled(const std::string& name);
bool launch(const std::string& name);
// Empty when the file or its version is missing.
std::string installedVersion(const std::string& name);

}  // namespace Product

// The downloads of one player: at most one at a time.
class Products {
public:
    // Installs itself in the player. Downloads are shown in the settings dialog (none
    // without one); config: the administrator's settings (null: none).
    Products(CorePlayer& core, StageScriptHost& engine, SettingsManager* settings, const AdminConfig* config);
    ~Products();
    Products(const Products&) = delete;
    Products& operator=(const Products&) = delete;

    // Class 2201 (process-wide; installing it again changes nothing).
    static void install();
    static void dispatchNative(NativeCall& call);

private:
    // Member 3: download(listener, name, parameter).
    bool download(NativeCall& call);
    bool downloadRunning() const;

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    SettingsManager* m_settings;
    const AdminConfig* m_config;
    std::unique_ptr<ProductDownload> m_download;
};

}  // namespace vx
