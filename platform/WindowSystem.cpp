/*
 * Carries work onto the UI thread through the message queue and supplies default geometry for
 * dialogs. A posted function travels as the payload of a wm::RunCall message, which deliverQueued
 * unpacks and runs, while other messages go to the handler. The blocking variant adds a shared
 * waiter, signalled when the queued function is destroyed.
 */
#include "platform/WindowSystem.h"

#include <algorithm>

#include <condition_variable>
#include <mutex>

namespace vx {

namespace {

struct CallPayload : WindowMessagePayload {
    std::function<void()> fn;
};

}  // namespace

bool WindowSystem::postCall(std::function<void()> fn)
{
    auto payload = std::make_unique<CallPayload>();
    payload->fn = std::move(fn);
    return m_queue.post(WindowMessage(wm::RunCall, 0, 0, std::move(payload)));
}

bool WindowSystem::callOnUiThread(std::function<void()> fn)
{
    // The waiting state is shared with the call, so that a call dropped with the queue
    // (closed at teardown) still wakes the waiter through its destructor.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        void finish()
        {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        }
    };
    struct Finisher {
        std::shared_ptr<Waiter> waiter;
        ~Finisher() { waiter->finish(); }
    };
    auto waiter = std::make_shared<Waiter>();
    auto finisher = std::make_shared<Finisher>(Finisher{waiter});
    bool posted = postCall([fn = std::move(fn), finisher]() mutable { fn(); });
    // The queued function must hold the last reference: a finisher kept here would live until
    // return, so the wait below would never end.
    finisher.reset();
    if (!posted)
        return false;
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    return true;
}

void WindowSystem::deliverQueued(WindowMessage& message)
{
    if (message.message == wm::RunCall) {
        if (auto* call = message.payloadAs<CallPayload>()) {
            // Moved to a local so the payload can be freed before the call; leaving this block
            // destroys the captures, which is what wakes callOnUiThread.
            std::function<void()> fn = std::move(call->fn);
            message.payload.reset();
            if (fn)
                fn();
        }
        return;
    }
    sendMessage(message);
}

DialogPosition placeOwnedDialog(const ClientRect& dialog, const ClientRect& owner, const ClientRect& desktop,
                                int32_t bottomLimit)
{
    DialogPosition at;
    // A 300-wide dialog on an 800-wide owner at x 100 lands at 350; an owner 310 wide misses the
    // strict test.
    if (owner.width - dialog.width > 10 && owner.height - dialog.height > 10) {
        at.x = owner.x + (owner.width - dialog.width) / 2;
        at.y = owner.y + (owner.height - dialog.height) / 2;
    } else {
        at.x = owner.x + owner.width / 2;
        at.y = owner.y + owner.height / 2;
    }
    at.x = std::min(at.x, desktop.x + desktop.width - dialog.width - 10);
    at.y = std::min(at.y, bottomLimit - dialog.height - 10);
    // These run after the minimums so that an oversized dialog keeps its top left visible: width
    // 1100 on a 1024 desktop at 0 gives -86, then 10.
    at.x = std::max(at.x, desktop.x + 10);
    at.y = std::max(at.y, desktop.y + 10);
    return at;
}

int32_t WindowSystem::dialogTextWidth(const std::string& text) const
{
    // Without a font: 7 pixels a character.
    int32_t characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte letter adds 7 pixels, not 14.
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    return characters * 7;
}

}  // namespace vx
