#pragma once

// Invariant checks. VX_ASSERT guards what must hold whatever the input; a failure is a
// bug in the player, never a reaction to bad outside data (which gets a clear error).

namespace vx {

[[noreturn]] void assertionFailed(const char* expr, const char* file, int line);

}  // namespace vx

#define VX_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::vx::assertionFailed(#expr, __FILE__, __LINE__))

#ifdef NDEBUG
#define VX_DEBUG_ASSERT(expr) static_cast<void>(0)
#else
#define VX_DEBUG_ASSERT(expr) VX_ASSERT(expr)
#endif
