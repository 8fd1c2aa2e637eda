#pragma once

// The interval timers of one player (setInterval, setTimeout, clearInterval and
// clearTimeout): each calls a function, or a method of an object, after a delay in
// milliseconds, once or repeatedly. The frame tick drives them through the script runner:
// between frames only the timers faster than the frame rate are looked at, and after the
// frames every timer, finished ones then removed. A timer fires at most once per look and
// measures its next period from the end of its call, so missed periods are never made up.

#include "script/NativeRegistry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class ObjectReference;
class ScanRoot;
class StageScriptHost;
struct SecurityContext;

class IntervalTimers {
public:
    explicit IntervalTimers(StageScriptHost& host);
    ~IntervalTimers();
    IntervalTimers(const IntervalTimers&) = delete;
    IntervalTimers& operator=(const IntervalTimers&) = delete;

    // The natives (class 250): member 0 setInterval, 1 clearInterval/clearTimeout, 2
    // setTimeout.
    static void dispatchNative(NativeCall& call);

    // Due timers fire. With fastOnly (no frame this tick) only those faster than the frame
    // interval are looked at and nothing is removed; otherwise finished timers go after.
    void fire(CorePlayer& core, bool fastOnly);
    // Every timer goes (all levels were unloaded); ids keep counting.
    void clear();

    size_t liveCount() const;

private:
    struct Timer {
        double intervalMs = 0;
        uint32_t last = 0;
        bool finished = false;
        bool repeating = false;
        SecurityContext* context = nullptr;
        std::string method;                        // empty: the target itself is called
        ScriptObject* holder = nullptr;            // counted Array: [function or undefined, arguments...]
        ObjectReference* target = nullptr;         // the object of a method timer, held weakly
    };

    void add(NativeCall& call, bool repeating);
    void cancel(NativeCall& call);
    void check(CorePlayer& core, int32_t id, bool fastOnly);
    void release(Timer& timer);
    void syncRoots();
    bool faster(const Timer& timer) const;

    StageScriptHost& m_host;
    std::map<int32_t, Timer> m_timers;
    std::vector<const void*> m_rootWords;  // holders and references, scanned by the collector
    std::unique_ptr<ScanRoot> m_root;
    double m_nextId = 1;
    int32_t m_fastCount = 0;
    uint32_t m_dueKey = 0;  // the next frame time of the last frame pass
    bool m_dueLooked = false;
};

}  // namespace vx
