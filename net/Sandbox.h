#pragma once

// The security sandbox of one player: it makes and shares the domain records behind the
// security contexts, gives each local movie its sandbox type, decides whether code of one
// context may touch objects of another, keeps the allowDomain lists, applies the sandbox
// rule to URL requests and asks the user, through the host, when a local movie was refused
// (at most once per player).
//
// Sandbox types of local movies: localTrusted while the player-mode value is 0 or the movie
// lies in a trusted folder; localWithNetwork when the movie asked for network access;
// localWithFile otherwise (localTrusted for movies up to version 7 when the administrator
// or the user chose to allow legacy local access). Network movies are remote.

#include "movie/player/HostInterface.h"
#include "movie/records/SecurityContext.h"
#include "net/Url.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class PlayerGlobals;

class SecurityManager : public SecurityServices {
public:
    // Sandbox requests of a movie: 1 local with file access, 2 local with network access.
    static constexpr int32_t kRequestFile = 1;
    static constexpr int32_t kRequestNetwork = 2;

    // host: the player's host operations (the security prompt, the settings page);
    // globals: player mode, trusted folders and the administrator configuration (may be
    // null: no settings-site URL, every local movie localWithFile unless mode 0 was set).
    SecurityManager(HostInterface* host, PlayerGlobals* globals);
    ~SecurityManager() override;
    SecurityManager(const SecurityManager&) = delete;
    SecurityManager& operator=(const SecurityManager&) = delete;

    // ---- Contexts (owned by the manager; null when none may be made)
    SecurityContext* builtinContext() override;
    SecurityContext* contextForUrl(const char* url) override;
    SecurityContext* contextForHostUrl(const char* url);
    SecurityContext* contextForMovie(const char* url, int32_t version, int32_t request);
    SecurityContext* contextForContent(const char* url, int32_t version);
    SecurityContext* cloneContext(const SecurityContext& context);
    SecurityDomain* findOrCreateDomain(const Url& url, int32_t sandboxType, bool exact);
    // The sandbox type a movie of this URL, version and request gets.
    int32_t sandboxTypeFor(const Url& url, int32_t version, int32_t request);
    size_t domainCount() const { return m_domains.size(); }

    // ---- SecurityServices
    void assignMovieContext(SecurityContext& context) override;
    bool resolveMovieSecurity(SecurityContext& context, uint32_t attributes) override;
    SecurityContext* lastingContext(SecurityContext* context) override;
    bool canAccess(const SecurityContext* accessor, const SecurityContext* target, bool contentFlag) override;
    bool mayRequestUrl(const char* url, const SecurityContext* requester, int32_t requestFlags) override;
    bool checkUrlAccess(const SecurityContext* requester) override;
    SecurityContext* pageSecurityDomain(int32_t& status) override;
    bool isLocalFileUrl(const char* url) override;
    SecurityContext* contentContext(const char* url, int32_t version) override
    {
        return contextForContent(url, version);
    }

    // ---- System.security
    // allowDomain / allowInsecureDomain of code running in context (null: none); answers
    // whether at least one text was given.
    bool allowDomain(SecurityContext* context, const std::vector<std::string>& texts, bool insecureCall) override;
    static const char* sandboxTypeName(int32_t type) { return vx::sandboxTypeName(type); }
    // "http:" or "https:" stays, the rest percent-encoded; other texts encoded whole.
    std::string escapeDomain(const char* url) override { return escapeDomainText(url); }
    static std::string escapeDomainText(const char* url);
    // Trusted code only: the host's open-file dialog (slot 24: that kind, several files,
    // no requester or types, the initial path) or its folder dialog (slot 25).
    bool chooseLocalPath(const SecurityContext* context, int32_t kind, const char* initialPath,
                         std::vector<std::string>& out) override;
    // Policy-file places go to the player's policy list (set by the loader); the list keeps
    // one only when the requester may request the address it checks (the URL, or "http://"
    // and the host of a socket place).
    bool addPolicyFile(const std::string& url, const SecurityContext* requester) override;
    using RequestCheck = std::function<bool(const std::string&)>;
    using PolicyFileSink = std::function<bool(const std::string&, const RequestCheck&)>;
    void setPolicyFileSink(PolicyFileSink sink) { m_addPolicyFile = std::move(sink); }

    // ---- The local-access prompt
    // Tells the user that refusedUrl was refused access to other (a local path when
    // otherIsLocal, else a host). Shown at most once per player.
    void askLocalAccess(const char* refusedUrl, const char* other, bool otherIsLocal, int32_t versionA,
                        int32_t versionB);
    // 0 none shown, 1 showing, 2 answered.
    int32_t promptState() const { return m_promptState; }
    void setPromptsAllowed(bool on) { m_promptsAllowed = on; }
    // The administrator's legacy local-access choice, else the user's (3 allow, 2 deny).
    int32_t localAccessSetting() const;
    // Where the user's answers live: the player's settings when it has them, else the
    // per-user settings file.
    struct UserSettings {
        std::function<int32_t()> localAccessAnswer;                // 3 allow, 2 deny, 0 none
        std::function<bool(const std::string&)> isTrustedPath;     // a folder the user trusts
    };
    void setUserSettings(UserSettings settings) { m_userSettings = std::move(settings); }

private:
    bool matchesUrl(const SecurityDomain& record, const Url& url, bool exact) const;
    bool isAllowedBy(const SecurityDomain* accessor, const SecurityDomain* target,
                     const std::vector<const std::vector<AllowEntry>*>& lists) const;
    void reportDenied(const SecurityContext& refused, const SecurityContext& other);
    void fillContext(SecurityContext& context, const Url& url, int32_t version, int32_t request);
    SecurityContext* findOrCreateContext(const char* url, int32_t version, bool hostFlag, int32_t request);
    bool isSettingsUrl(const char* url) const;
    SecurityContext* newContext();

    HostInterface* m_host;
    PlayerGlobals* m_globals;
    UserSettings m_userSettings;
    std::vector<std::unique_ptr<SecurityDomain>> m_domains;
    std::vector<std::unique_ptr<SecurityContext>> m_contexts;
    SecurityContext* m_builtin = nullptr;
    int32_t m_promptState = 0;
    bool m_promptsAllowed = true;
    PolicyFileSink m_addPolicyFile;
};

// A well-formed local-file URL: "file://", a "\\" path, or a drive letter and ':' or '|'.
bool isFileUrlText(const char* text);
// A URL naming a host after its scheme ("scheme://host...").
bool isUrlWithHost(const char* text);

}  // namespace vx
