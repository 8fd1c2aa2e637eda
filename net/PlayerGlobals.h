#pragma once
// The process-wide state every player of the process shares, acquired and released by a
// use count. The first acquire sets the defaults and reads the administrator
// configuration "kqs.cfg" once per process; the author file and the trust folders that let
// an administrator or a user trust local movies are read at their first use.
//
// Folders: the system configuration folder is $VEXIL_SYSTEM_CONFIG_DIR, else /etc/vexil/
// (its administrator files sit directly in it); the user's folder is under the
// application-data folder ($XDG_DATA_HOME, else ~/.local/share).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/sound/MediaRegistry.h"
#include "media/sound/ProcessMixer.h"
#include "movie/player/CoreServices.h"

namespace vx {

struct AdminConfig {
    // The maker's settings site (SettingsSubdomain changes its first label).
    std::string settingsUrl = "https://www.kestravo.example/support/vexilplayer/sys/";
    std::string siteUrl = "http://www.kestravo.example";
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool fileUploadDisable = false;
    bool fileDownloadDisable = false;
    bool autoUpdateDisable = false;
    int32_t autoUpdateInterval = -1;
    std::string autoUpdateVersionUrl;
    std::string codeSignRootCert;
    bool disableProductDownload = false;
    std::string codeSignLogFile;
    std::string productDownloadBaseUrl;   // pieces of '[' section ']' URL
    int32_t localStorageLimit = 0;
    int32_t legacyDomainMatching = 0;     // 2 refuse, 3 allow, 0 not configured
    bool windowlessDisable = false;
    int32_t localFileLegacyAction = 0;    // 3 allow, 2 deny, 0 not configured
    bool allowUserLocalTrust = true;
    bool convert8kAnd16kAudio = false;
    bool dumpGcStats = false;
    bool incrementalGc = true;
    int32_t thirdPartyStorage = 0;        // 1 true, 2 false
    int32_t scriptStuckTimeoutMs = 0;

    // Applies one configuration line (the key tested as a case-blind prefix).
    void parseLine(const char* line, size_t length);
    // Applies every configuration line of a file's text.
    void parseText(const char* text, size_t length);
    // The base URL configured for a product (falling back to "default"); empty when none.
    std::string productDownloadUrl(const std::string& product) const;
};

class PlayerGlobals : public SharedPlayerState {
public:
    static constexpr const char* kMakerDomainSuffix = ".kestravo.example";

    PlayerGlobals() = default;
    ~PlayerGlobals() override = default;
    PlayerGlobals(const PlayerGlobals&) = delete;
    PlayerGlobals& operator=(const PlayerGlobals&) = delete;

    void acquire() override;
    void release() override;
    int32_t useCount() const { return m_useCount; }
    bool incrementalCollection() const override { return m_config.incrementalGc; }
    bool dumpCollectorStats() const override { return m_config.dumpGcStats; }
    int32_t scriptStuckTimeoutMs() const override { return m_config.scriptStuckTimeoutMs; }
    void capabilitySwitches(bool& avHardware, bool& localFileRead, bool& windowless) const override
    {
        avHardware = m_config.avHardwareDisable;
        localFileRead = m_config.localFileReadDisable;
        windowless = m_config.windowlessDisable;
    }

    // The process's mixer and its sound lock: made by the first acquire through the
    // sound-system factory (the null system when none is set), torn down under the sound
    // lock by the last release; null while no player holds the state.
    ProcessMixer* mixer() { return m_mixer.get(); }
    using SoundSystemFactory = std::function<std::unique_ptr<WaveSystem>()>;
    void setSoundSystemFactory(SoundSystemFactory factory) { m_soundSystemFactory = std::move(factory); }
    // The process's recording devices and live streams, shared with every other player's
    // state (its inputs come from the first player's sound-system factory); null while no
    // player holds the state.
    MediaRegistry* media() { return m_media.get(); }

    const AdminConfig& config() const { return m_config; }
    const std::string& systemTrustFolder() const { return m_systemTrustFolder; }

    // Player mode: 1 keeps local content in the sandbox, 0 trusts all local content.
    // Stores change it only while it is not locked.
    void storePlayerMode(uint8_t value);
    void lockPlayerMode() { m_playerModeLocked = true; }
    uint8_t playerMode() const { return m_playerMode; }
    // The mode a start of the desktop player sets before any movie has a sandbox: a
    // projector plays its own movie as trusted local content, which may use the network
    // (0, left unlocked); any other start keeps local movies in the sandbox (1, locked).
    void setStartPlayerMode(bool projector);

    // 3 when the path (or file URL) lies in a trusted folder, else 0.
    int32_t isTrustedLocalPath(const std::string& pathOrUrl);
    bool authorPromptEnabled();

    // ---- The user's local-security answers, kept in the player's per-user settings file
    // under the key "LocalSecurity" (values "LocalAccessAnswer", "TrustedPaths" one path a
    // line, "localSecPath", "localSecPathTime"); the settings pages write the first two.
    // The stored answer to the legacy local-access question: 3 allow, 2 deny, 0 none.
    int32_t localAccessAnswer();
    // Whether the path (or file URL) lies in a folder the user trusted.
    bool isUserTrustedPath(const std::string& pathOrUrl);
    // The refused movie whose local-security settings page is being opened, and when
    // (milliseconds since 1970). False when the file could not be written.
    bool storeLocalSecurityPath(const std::string& path, int64_t timeMs);
    // The settings file (tests; by default the player's own).
    void setUserSettingsPath(std::string path) { m_userSettingsPath = std::move(path); }
    std::string userSettingsPath() const;

    // The normalised form of a local path or file URL: no "file://", %XX decoded, forward
    // slashes, no trailing '/'. Case is kept (file names are case-sensitive here).
    static std::string normaliseLocalPath(const std::string& pathOrUrl);

    // The folders (overridable by environment for tests).
    static std::string systemConfigFolder();
    static std::string userTrustBaseFolder();

private:
    void loadAdminConfig();
    void loadTrustLists();
    void readTrustFolder(const std::string& folder, std::vector<std::string>& list);

    int32_t m_useCount = 0;
    AdminConfig m_config;
    std::string m_systemTrustFolder;
    uint8_t m_playerMode = 1;
    bool m_playerModeSet = false;
    bool m_playerModeLocked = false;
    std::mutex m_lock;
    bool m_trustLoaded = false;
    bool m_authorPrompt = false;
    std::vector<std::string> m_systemTrust;
    std::vector<std::string> m_userTrust;
    SoundSystemFactory m_soundSystemFactory;
    std::string m_userSettingsPath;
    std::unique_ptr<ProcessMixer> m_mixer;
    std::shared_ptr<MediaRegistry> m_media;
};

} // namespace vx
