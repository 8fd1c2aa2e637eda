/*
 * Keeps the list of requests and ends their lives in two steps: a release marks a request as no
 * longer wanted, and purgeFinished deletes it once its worker is idle as well. Walks over the list
 * hold the lock, while deletions and the cancelling of a movie's loads run outside it.
 * cancelAndWait combines the steps for one player: cancel, fail, wait, purge.
 */
#include "net/RequestRegistry.h"

#include "net/LoadRequest.h"
#include "runtime/Clock.h"

namespace vx {

AsyncRequest::AsyncRequest(RequestRegistry& registry, CorePlayer* player)
    : m_registry(registry), m_player(player)
{
    // The registry owns the request from here on and purgeFinished deletes it, so a request must
    // be created with new.
    registry.add(this);
}

void RequestRegistry::add(AsyncRequest* request)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Numbering starts at 1. The request goes in at the front, so a walk already under way on this
    // thread does not meet it.
    request->m_id = ++m_lastId;
    request->m_next = m_head;
    m_head = request;
}

RequestRegistry::~RequestRegistry()
{
    // Nobody can find a request once the registry is gone.
    releaseAll();
    purgeFinished();
}

AsyncRequest* RequestRegistry::findById(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (AsyncRequest* r = m_head; r; r = r->m_next)
        if (r->m_id == id) return r->released() ? nullptr : r;
    return nullptr;
}

AsyncRequest* RequestRegistry::findReleasedById(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (AsyncRequest* r = m_head; r; r = r->m_next)
        if (r->m_id == id && r->released()) return r;
    return nullptr;
}

void RequestRegistry::purgeFinished()
{
    AsyncRequest* doomed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        AsyncRequest** link = &m_head;
        while (AsyncRequest* r = *link) {
            if (r->idle() && r->released()) {
                *link = r->m_next;
                // m_next now chains the doomed requests. link stays where it is, because it
                // already refers to the request that followed r; this also covers removing the
                // head.
                r->m_next = doomed;
                doomed = r;
            } else {
                link = &r->m_next;
            }
        }
    }
    // Deleted outside the lock: a destructor may create or look up other requests.
    while (doomed) {
        AsyncRequest* next = doomed->m_next;
        delete doomed;
        doomed = next;
    }
}

void RequestRegistry::releaseAll()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // This only sets the flag. The requests stay linked, and count() includes them, until a purge
    // finds them idle.
    for (AsyncRequest* r = m_head; r; r = r->m_next) r->setReleased();
}

void RequestRegistry::releaseForPlayer(const CorePlayer* player)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (AsyncRequest* r = m_head; r; r = r->m_next)
        if (r->m_player == player) r->setReleased();
}

void RequestRegistry::releaseLoadsForPlayer(const CorePlayer* player)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (AsyncRequest* r = m_head; r; r = r->m_next)
        if (r->m_player == player && r->stream()) r->setReleased();
}

size_t RequestRegistry::count()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    size_t n = 0;
    for (AsyncRequest* r = m_head; r; r = r->m_next) ++n;
    return n;
}

size_t RequestRegistry::countInFlight()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    size_t n = 0;
    for (AsyncRequest* r = m_head; r; r = r->m_next)
        if (!r->staysOpen()) ++n;
    return n;
}

bool RequestRegistry::failPlayerRequests(CorePlayer* player)
{
    // Held across the failure callbacks: the lock is re-entrant, so a callback may use the
    // registry again on this thread.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool busy = false;
    for (AsyncRequest* r = m_head; r; r = r->m_next) {
        if (r->m_player != player) continue;
        if (!r->released()) {
            // The load hears of its failure before it is marked, so findById still finds it during
            // the callback. Later polling passes skip a released request and therefore do not fail
            // it again.
            if (LoadRequest* load = r->stream()) load->onFailed();
            r->setReleased();
        }
        // Released requests count as busy too, since their worker may still be running.
        if (!r->idle()) busy = true;
    }
    return busy;
}

void RequestRegistry::cancelAndWait(CorePlayer* player, uint32_t waitMs)
{
    bool busy = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (AsyncRequest* r = m_head; r; r = r->m_next) {
            if (r->m_player == player && !r->idle()) {
                r->cancel();
                busy = true;
            }
        }
    }
    if (!busy) {
        failPlayerRequests(player);
    } else {
        // Elapsed time, not a deadline on the masked clock: a deadline taken just before
        // the 31-bit clock wraps would never be reached.
        uint32_t start = millisecondClock();
        while (true) {
            // The lock is taken anew for each pass and is free during the sleep, so workers can
            // use the registry while they wind down. One pass runs even when waitMs is 0.
            bool stillBusy = failPlayerRequests(player);
            if (!stillBusy) break;
            // The mask keeps the difference right across the wrap: from 0x7ffffff0 to 0x10 gives
            // 0x80000020, masked to 0x20, or 32 ms. Requests still busy at the limit are released
            // but stay listed for a later purge.
            if (((millisecondClock() - start) & 0x7fffffffu) >= waitMs) break;
            sleepMs(kCancelPollMs);
        }
    }
    purgeFinished();
}

void RequestRegistry::cancelForClip(MoviePlayer* movie)
{
    struct Node {
        Node* next;
        LoadRequest* load;
    };
    Node* collected = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (AsyncRequest* r = m_head; r; r = r->m_next) {
            LoadRequest* load = r->stream();
            // The loads are collected first so that cancelling, which may change the list, does
            // not disturb this walk. Adding at the front reverses the newest-first list, so the
            // oldest load is cancelled first.
            if (load && load->targetMovie() == movie) collected = new Node{collected, load};
        }
    }
    while (collected) {
        Node* node = collected;
        collected = node->next;
        // The movie hears nothing more of the load: it is being emptied or destroyed.
        node->load->cancelForGoneMovie();
        delete node;
    }
}

}  // namespace vx
