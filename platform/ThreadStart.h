#pragma once

// Starting threads when the system may have none to give.
//
// std::thread reports a refused start by throwing, and a throw nobody catches ends the
// player. Every thread of the player starts through here, so a refused start is a plain
// false the caller answers in its own terms (a connection that fails, a sound that stays
// silent), and tests can make starts fail on purpose.

#include <functional>
#include <thread>

namespace vx::platform {

// Starts `body` on a new thread held by `thread`, which must hold none. False, with
// `thread` left empty, when no thread could be started.
bool startThread(std::thread& thread, std::function<void()> body);

// Starts `body` on a thread nobody joins. False when no thread could be started.
bool startDetachedThread(std::function<void()> body);

// Makes the next `count` thread starts fail, as when the system has no resources.
void failNextThreadStartsForTesting(int count);

}  // namespace vx::platform
