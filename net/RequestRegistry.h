#pragma once

// Work that finishes later than the call that started it (a URL load, a local file read,
// a socket connection) is an AsyncRequest listed in the process-wide RequestRegistry. The
// registry numbers each request so that worker threads and queued messages name a request
// by a plain integer: a message that arrives after its request is gone finds nothing. It
// also lets a player cancel and wait for its own requests when it is destroyed, and stops
// the loads that write into a movie that is being unloaded.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vx {

class CorePlayer;
class LoadRequest;
class MoviePlayer;
class RequestRegistry;
class SocketConnection;

class AsyncRequest {
public:
    // Numbers the request and links it at the front of the registry's list.
    AsyncRequest(RequestRegistry& registry, CorePlayer* player);
    virtual ~AsyncRequest() = default;
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    // The load this entry belongs to, or null.
    virtual LoadRequest* stream() { return nullptr; }
    // The socket connection this entry is, or null.
    virtual SocketConnection* socketConnection() { return nullptr; }
    // Asks a running worker to stop (workers poll `released` instead, so nothing here).
    virtual void cancel() {}
    // True for a connection that is open and stays so until one side closes it: nothing
    // that waits for the loads in flight waits for it.
    virtual bool staysOpen() const { return false; }

    uint32_t id() const { return m_id; }
    CorePlayer* player() const { return m_player; }
    RequestRegistry& registry() const { return m_registry; }

    // True while no worker thread works for the request. A worker clears it when it
    // starts and sets it as its very last act.
    bool idle() const { return m_idle.load(std::memory_order_acquire); }
    void setIdle(bool idle) { m_idle.store(idle, std::memory_order_release); }
    // Set once nobody on the UI thread will use the request again; a worker's stop signal.
    bool released() const { return m_released.load(std::memory_order_acquire); }
    void setReleased() { m_released.store(true, std::memory_order_release); }

private:
    friend class RequestRegistry;
    RequestRegistry& m_registry;
    CorePlayer* m_player;
    uint32_t m_id = 0;
    AsyncRequest* m_next = nullptr;
    std::atomic<bool> m_idle{true};
    std::atomic<bool> m_released{false};
};

class RequestRegistry {
public:
    static constexpr uint32_t kCancelWaitMs = 2000;
    static constexpr uint32_t kCancelPollMs = 20;

    RequestRegistry() = default;
    // Releases every request and deletes them; requests whose worker still runs stay
    // unfreed (their worker may still touch them).
    ~RequestRegistry();
    RequestRegistry(const RequestRegistry&) = delete;
    RequestRegistry& operator=(const RequestRegistry&) = delete;

    // The live request with this id; null when there is none or it is released.
    AsyncRequest* findById(uint32_t id);
    // The request with this id only when it is released (a decision arriving for a load
    // that has already been handed over).
    AsyncRequest* findReleasedById(uint32_t id);
    // Unlinks and deletes every request that is both idle and released.
    void purgeFinished();
    // Releases every request (the last player is going).
    void releaseAll();
    // Releases the player's requests without a word to them (the player is being
    // destroyed): their workers stop and their late messages find nothing.
    void releaseForPlayer(const CorePlayer* player);
    // Releases the player's loads (not its connections) without a word to them: the user
    // replaced the movies that asked for them, and what arrives late must not replace
    // the new one.
    void releaseLoadsForPlayer(const CorePlayer* player);
    // Fails and releases the player's requests, waiting at most waitMs for busy workers,
    // then purges.
    void cancelAndWait(CorePlayer* player, uint32_t waitMs = kCancelWaitMs);
    // Fails every load that writes into the movie (it is being unloaded).
    void cancelForClip(MoviePlayer* movie);

    uint32_t lastId() const { return m_lastId; }
    size_t count();
    // The requests that are still under way (open connections left out).
    size_t countInFlight();

private:
    friend class AsyncRequest;
    void add(AsyncRequest* request);
    // Fails and releases the player's unreleased requests; true when one is still busy.
    bool failPlayerRequests(CorePlayer* player);

    std::recursive_mutex m_lock;
    AsyncRequest* m_head = nullptr;
    uint32_t m_lastId = 0;
};

}  // namespace vx
