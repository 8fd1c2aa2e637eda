#pragma once
// The core's queue of URL requests. Scripts (the get-URL actions), text-field links and the
// loading classes never start a transfer themselves: they fill a RequestParams record and
// queue it. Once per frame the core takes the whole queue and, for each request in order,
// refuses it under the sandbox rules or starts it: host commands ("QXCommand:") go to the
// host (those that start a program, take the full screen or trap the player's keys only
// from a movie of this machine), print targets to the host's printing, browser navigation
// to the host's navigate operation, and everything else becomes a load through the loading
// subsystem (UrlLoader).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class PlayerServices;
class LoadListener;  // movie/player/LoadListener.h
class MoviePlayer;
class Timeline;
struct SecurityContext;

// One queued request.
struct RequestParams {
    // Flags this queue interprets (the rest travel to the loader).
    static constexpr uint32_t kLoadWithoutTarget = 0x20;  // no target value is still a load
    static constexpr uint32_t kTargetIsClipPath = 0x40;   // a non-level target text is a clip path
    static constexpr uint32_t kNeedsPermission = 0x80;    // cross-domain decision first; no unload
    static constexpr uint32_t kImport = 0x100;
    static constexpr uint32_t kRemoting = 0x200;
    static constexpr uint32_t kStreamingSound = 0x800;  // an MP3 for a Sound object, streamed
    static constexpr uint32_t kEventSound = 0x1000;     // an MP3 for a Sound object

    std::string url;
    std::string target;       // "_levelN", a clip path or a browser window name
    std::string data;         // variables to send (query for GET, body for POST)
    bool hasData = false;
    int32_t dataWord = 0;     // travels with the data to the loader (the method)
    std::string headers;
    uint32_t flags = 0;
    // The object that receives the result; a later request for the same object replaces a
    // queued one (in version-8 movies, or for the three replacing kinds).
    const void* targetObject = nullptr;
    SecurityContext* securityContext = nullptr;  // of the requesting code
    int32_t extra = 0;
    // The script object's side of a load into it (told of refusal, progress and the end).
    std::shared_ptr<LoadListener> listener;
    // "asfunction:" URLs: finds the clip whose function is called (a text field's clip,
    // the requesting code's clip) when the queue reaches the request; null when it is
    // gone, and level 0's root is used.
    std::function<Timeline*()> functionTarget;
    // A sound load: the key of the movie the core keeps for it (CorePlayer::openImportMovie).
    int32_t soundMovieKey = -1;
    // Refused at queueing (a local file while the administrator disables local reads): kept
    // only so that its listener hears of the refusal on the next processing.
    bool refusedLocalRead = false;
};

// A load as the loading subsystem is asked for it.
struct LoadParams {
    std::string url;                // resolved
    int32_t level = -1;             // the level to load into, or -1 with clipPath
    std::string clipPath;           // absolute clip path from level 0's root
    bool variables = false;         // loads variables into the target instead of a movie
    std::string postData;           // sent as the body when hasPostData
    bool hasPostData = false;
    std::string headers;
    uint32_t flags = 0;             // 16-bit request flags
    SecurityContext* requester = nullptr;
    int32_t targetKind = 2;         // 1 passed a permission check, 2 otherwise
    MoviePlayer* movie = nullptr;   // a movie load into a clip: the clip's new, empty movie
    std::shared_ptr<LoadListener> listener;  // see RequestParams
};

// The loading subsystem's side of the queue.
class UrlLoader {
public:
    virtual ~UrlLoader() = default;
    // URL text resolved against a base URL (the requesting movie's).
    virtual std::string resolveUrl(const std::string& text, const std::string& base) { (void)base; return text; }
    // The URL a root movie opened by location (a path or a URL) is known by.
    virtual std::string rootMovieUrl(const std::string& location) { return location; }
    // Starts a load; false when none started.
    virtual bool startLoad(CorePlayer& core, const LoadParams& params) { (void)core; (void)params; return false; }
    // The administrator forbids reading local files.
    virtual bool localFileReadDisabled() { return false; }
    // Whether the movie of the target context may receive data from the URL (the
    // cross-domain decision); done is called once, at once or later. Refused by default.
    virtual void requestPermission(CorePlayer& core, SecurityContext* target, const std::string& url,
                                   std::function<void(bool)> done)
    {
        (void)core; (void)target; (void)url;
        done(false);
    }
    // Once per tick after the queue: the policy-file requests start.
    virtual void afterRequests(CorePlayer& core) { (void)core; }
    // A further place for policy files (System.security.loadPolicyFile); false when none.
    virtual bool addPolicyFile(const std::string& url) { (void)url; return false; }
    // The movie is being emptied or destroyed: loads writing into it stop without another
    // word to it.
    virtual void movieGoing(MoviePlayer* movie) { (void)movie; }
};

class UrlQueue {
public:
    explicit UrlQueue(PlayerServices& core) : m_core(core) {}
    ~UrlQueue();
    UrlQueue(const UrlQueue&) = delete;
    UrlQueue& operator=(const UrlQueue&) = delete;

    void setLoader(std::unique_ptr<UrlLoader> loader) { m_loader = std::move(loader); }
    UrlLoader* loader() const { return m_loader.get(); }
    // Finds the clip a target path names from level 0's root (the script engine sets it;
    // without one, movies load into levels only).
    using ClipFinder = std::function<Timeline*(const std::string& path)>;
    void setClipFinder(ClipFinder finder) { m_findClip = std::move(finder); }
    Timeline* findClip(const std::string& path) const { return m_findClip ? m_findClip(path) : nullptr; }
    // See UrlLoader::movieGoing. Requests the movie's code made, queued or in the batch
    // being run, go on with the lasting equal of its context.
    void movieGoing(MoviePlayer* movie);

    // Queues a request (false: refused at once and dropped).
    bool queueRequest(std::unique_ptr<RequestParams> request);
    // Runs the queue (every tick) or, with flush, drops it unrun (teardown).
    void process(bool flush);
    size_t size() const { return m_requests.size(); }
    const RequestParams* inProgress() const { return m_inProgress; }

    // Starts one request now (a processed request, or one whose permission arrived).
    void startRequest(const RequestParams& request, SecurityContext* context, bool passedPermission);
    // Host commands, print targets, navigation or a load; false when nothing was loaded.
    bool getUrl(const RequestParams& request, SecurityContext* context, bool passedPermission);
    // Print URLs ("Print:", "PrintAsBitmap:"): true when the URL was one (the host prints
    // the clip, a Timeline* in the first word, or the whole stage with none).
    bool handlePrintUrl(const std::string& url, const std::string& target, const SecurityContext* requester = nullptr);
    // A request's URL text as its load will carry it out: resolved against the base URL of
    // the requesting movie (the context's).
    std::string resolve(const std::string& text, const SecurityContext* context) const;

private:
    bool loadUrl(const RequestParams& request, int32_t level, const std::string* clipPath,
                 SecurityContext* context, bool passedPermission);
    void failSoundLoad(const RequestParams& request);
    // The context of the movie that receives a request's result (a level's movie, or the
    // movie of a clip the requester may touch); null when none.
    SecurityContext* targetContext(const RequestParams& request) const;
    std::string baseUrl(const SecurityContext* context) const;
    bool localFileReadDisabled(const std::string& resolved) const;

    PlayerServices& m_core;
    std::unique_ptr<UrlLoader> m_loader;
    ClipFinder m_findClip;
    std::vector<std::unique_ptr<RequestParams>> m_requests;
    // The batches process() is running (a request's events may run the queue again).
    std::vector<std::vector<std::unique_ptr<RequestParams>>*> m_running;
    const RequestParams* m_inProgress = nullptr;
};

// Empties a clip for a movie load (or for an unload): a new display object at the clip's
// depth, with its name, transforms and flags, shows a new empty movie in place of the clip's
// content. The movie (owned by that object) is answered; null when the clip is no placed
// clip or the new object could not be made.
MoviePlayer* emptyClipForMovie(PlayerServices& core, Timeline* clip);


// The script-URL schemes of browsers: the six characters before the first ':' are
// "script" (any case).
bool isScriptUrl(const char* text);
// One of the null-terminated list's texts is a prefix of the text (any case).
bool startsWithAnyPrefix(const char* const* list, const char* text);
// "_levelN" / "_vexilN" strictly: an optional '-', digits, at most one '.', at most a
// trailing '/'. The level is the integer part.
bool parseLevelName(const char* text, int32_t& level);
// The URL with its query and fragment cut off; keep is false when it begins with '?' or '#'.
std::string splitLocalUrl(const char* url, bool& keep);
// The scheme before the first ':' (after leading characters up to 32) is "mailto".
bool isMailtoUrl(const char* text);
// The text holds "://" and no '/' after it.
bool hasNoPathAfterScheme(const char* text);

} // namespace vx
