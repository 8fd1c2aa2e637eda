/*
 * Keeps a list of address ranges in step with the leak checker's root regions, under one mutex.
 * Adding registers a range and records it; removing unregisters each recorded range it touches,
 * then registers again the parts left outside. Without a sanitizer, the calls are empty and the
 * count is zero.
 */
#include "platform/LeakRoots.h"

// AddressSanitizer brings the leak checker; gcc says so with __SANITIZE_ADDRESS__, clang
// with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VX_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VX_LEAK_ROOTS 1
#endif
#endif

#ifdef VX_LEAK_ROOTS
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <mutex>
#include <vector>
#endif

namespace vx::leakroots {

#ifdef VX_LEAK_ROOTS

namespace {

struct Range {
    uintptr_t start;
    uintptr_t end;
};

// The checker removes only a range exactly as it was added, so the ranges are kept here.
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::vector<Range>& ranges()
{
    static std::vector<Range>* r = new std::vector<Range>;  // lives to the end: no exit order
    return *r;
}

// The caller holds the lock, which is not recursive, so remove() comes here and not through add().
// An empty range is neither registered nor recorded.
void addLocked(uintptr_t start, uintptr_t end)
{
    if (start >= end)
        return;
    __lsan_register_root_region(reinterpret_cast<void*>(start), end - start);
    ranges().push_back({start, end});
}

}  // namespace

void add(const void* start, size_t bytes)
{
    std::lock_guard<std::mutex> hold(lock());
    const auto s = reinterpret_cast<uintptr_t>(start);
    addLocked(s, s + bytes);
}

void remove(const void* start, size_t bytes)
{
    std::lock_guard<std::mutex> hold(lock());
    const auto s = reinterpret_cast<uintptr_t>(start);
    const uintptr_t e = s + bytes;
    std::vector<Range>& all = ranges();
    std::vector<Range> kept;
    for (size_t i = 0; i < all.size();) {
        // A copy, because the slot is overwritten below while the bounds are still needed.
        const Range r = all[i];
        if (r.end <= s || r.start >= e) {
            ++i;
            continue;
        }
        __lsan_unregister_root_region(reinterpret_cast<void*>(r.start), r.end - r.start);
        // The last range moves into this slot, so i stays put to test it next.
        all[i] = all.back();
        all.pop_back();
        // Removing [120, 150) from [100, 200) keeps [100, 120) and [150, 200), so count() rises by
        // one.
        if (r.start < s)
            kept.push_back({r.start, s});
        if (r.end > e)
            kept.push_back({e, r.end});
    }
    for (const Range& r : kept)
        addLocked(r.start, r.end);
}

size_t count()
{
    std::lock_guard<std::mutex> hold(lock());
    return ranges().size();
}

#else

void add(const void*, size_t) {}
void remove(const void*, size_t) {}
size_t count() { return 0; }

#endif

}  // namespace vx::leakroots
