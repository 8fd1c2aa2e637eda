#pragma once

// System.Product (class 2201): a movie asks whether a product of the player's maker runs
// (see ProductFiles), whether it is installed and which version is installed (the file
// version of its version resource when the file is a Windows executable image; undefined
// otherwise), starts it, and downloads and installs it (ProductDownload, ProductPackage).
// A name that is no product name is refused by every member.

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class CorePlayer;
class ProductDownload;
class SettingsManager;
class StageScriptHost;
struct AdminConfig;
struct NativeCall;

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
