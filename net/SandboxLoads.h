#pragma once

// The loads the core's URL queue starts, through the load road of the loading subsystem:
// movies into levels (PlatformStream), and URL-encoded variables into a level or a clip
// (VariablesLoad), set through the script engine's variable access. Requests are resolved
// against the requesting movie's URL, checked by the sandbox before they get here, and
// refused when the administrator forbids local file reads.

#include "movie/player/UrlQueue.h"
#include "movie/player/LoadListener.h"
#include "net/PolicyFile.h"
#include "net/UrlStream.h"

#include <functional>
#include <memory>
#include <string>

namespace vx {

class PlayerGlobals;
class SocketPollLoop;

// Decodes URL-encoded variables: pairs of a name, '=' and a value separated by '&', '+' a
// space and %XY a byte (an invalid escape consumes itself and gives nothing). From version
// 6 UTF-8 sequences pass unchanged unless the code page is used; a text containing
// "useCodepage" followed by one character and "true" switches to the code page. With join,
// a run of escapes is one code-page text converted to UTF-8. Empty names are skipped.
void decodeUrlVariables(const char* text, size_t length, int32_t version, bool useCodepage, bool join,
                        const std::function<void(const std::string& name, const std::string& value)>& store);

// Loaded text that starts with a byte-order mark (UTF-8 or UTF-16 of either order) as UTF-8
// without the mark; false, out untouched, for text without one.
bool textAfterByteOrderMark(const uint8_t* bytes, size_t count, std::string& out);

// A load of variables or text: the bytes are gathered and, once complete, decoded into the
// target clip or handed to the listener of the script object that asked for them. A
// transfer that ends short of the length its server announced has failed.
class VariablesLoad : public PlatformStream {
public:
    // level >= 0: the level's root; else clipPath names the clip from level 0's root.
    // recheckFor: the requester of a load that passed the cross-domain decision; its final
    // URL after redirects must pass that decision again before the variables are stored.
    VariablesLoad(RequestRegistry& registry, CorePlayer* player, int32_t level, std::string clipPath,
                  SecurityContext* recheckFor = nullptr);
    // A load for a script object: the listener gets the progress and the bytes.
    VariablesLoad(RequestRegistry& registry, CorePlayer* player, std::shared_ptr<LoadListener> listener,
                  SecurityContext* recheckFor);

    bool onOpened() override;
    void onTotalBytes(int32_t length) override;
    void onData(const uint8_t* bytes, size_t count) override;
    void onComplete() override;
    void onFailed() override;
    bool onRedirect(const char* finalUrl) override;

    static constexpr size_t kMaxBytes = 16u << 20;  // variables beyond this fail the load

protected:
    // The decision on the final URL: a refusal fails the load, an allowance lets a
    // completion that came meanwhile finish.
    void finalUrlAnswered(bool allowed, bool completionWasHeld) override;

private:
    void end(bool ok);
    // A block listener gets what was held back while the final URL waited for its decision.
    void passHeldBlocks();

    std::vector<uint8_t> m_bytes;
    uint64_t m_passed = 0;  // bytes handed to a block listener
    std::shared_ptr<LoadListener> m_listener;
    int64_t m_announced = -1;
    int32_t m_level;
    std::string m_clipPath;
    bool m_tooLong = false;
};

// The queue's loads, and the cross-domain decisions of the player's policy files.
class SandboxLoader : public UrlLoader {
public:
    SandboxLoader(CorePlayer& core, RequestRegistry& registry, PlayerGlobals* globals);
    ~SandboxLoader() override;

    std::string resolveUrl(const std::string& text, const std::string& base) override;
    // The absolute URL of the location (net/Url.h rootMovieUrl).
    std::string rootMovieUrl(const std::string& location) override { return vx::rootMovieUrl(location); }
    bool startLoad(CorePlayer& core, const LoadParams& params) override;
    bool localFileReadDisabled() override;
    void requestPermission(CorePlayer& core, SecurityContext* target, const std::string& url,
                           std::function<void(bool)> done) override;
    void afterRequests(CorePlayer& core) override;
    bool addPolicyFile(const std::string& url) override { return addPolicyFile(url, nullptr); }
    // The same, kept only when allowed passes the address the place is checked by.
    bool addPolicyFile(const std::string& url, const std::function<bool(const std::string&)>& allowed);
    void movieGoing(MoviePlayer* movie) override;

    PolicyList& policies() { return m_policies; }
    // Work for the end of the next frame tick (after the frame's scripts and requests); a
    // task answering false runs again at the tick after.
    void afterNextTick(std::function<bool()> task) { m_tickTasks.push_back(std::move(task)); }
    // The registry the loads of this player are listed in (loads made outside the queue, such
    // as remoting calls, join it so that they are waited for and cancelled alike).
    RequestRegistry& registry() { return m_registry; }

    // How long a socket connection of a movie (XMLSocket) may take to resolve its host and
    // connect: a host that never answers fails then as a refused connection does.
    int32_t socketConnectTimeoutMs = 20000;

private:
    std::vector<std::function<bool()>> m_tickTasks;
    CorePlayer& m_core;
    RequestRegistry& m_registry;
    PlayerGlobals* m_globals;
    PolicyList m_policies;
};

// Installs the sandbox and this loader in a player.
void installSandbox(CorePlayer& core, RequestRegistry& registry, PlayerGlobals* globals);

// Windowless players: runs the loop, handing loader messages to their requests, until no
// request is in flight (connections that stay open are not waited for, but get what they
// received) or limitMs passed. Answers whether every request in flight ended.
bool settleLoads(RequestRegistry& registry, SocketPollLoop& loop, uint32_t limitMs);

}  // namespace vx
