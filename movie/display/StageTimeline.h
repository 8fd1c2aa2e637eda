#pragma once
// A timeline as the stage sees it: the state the display list, the clip events and the
// action queues read and write on the timelines their clips own, and the few frame
// operations they start. Timeline (movie/timeline/) is the one implementation; the stage
// reaches the whole timeline only through self(), to hand it on to the scripts.

#include <cstdint>
#include <memory>

namespace vx {

class ClipActions;
class Display;
class DisplayObject;
class MovieContext;
class StageServices;
class Timeline;
struct SecurityContext;

// Deletes a timeline's clip actions (defined with them), so that this header need not
// know them.
struct ClipActionsDeleter {
    void operator()(ClipActions* actions) const;
};

class StageTimeline {
public:
    enum Flags : uint16_t {
        kLoop = 0x01,
        kPlaying = 0x02,
        kPlaying2 = 0x04,
        kRemoving = 0x08,
        kEndReached = 0x10,
        kSkipAdvance = 0x20,
        kSuppressActions = 0x40,
        kPlayCalled = 0x80,
        kFrozen = 0x200,       // neither advances nor seeks
    };

    StageTimeline(const StageTimeline&) = delete;
    StageTimeline& operator=(const StageTimeline&) = delete;
    virtual ~StageTimeline();

    // The whole timeline.
    virtual Timeline* self() = 0;

    // ---- Frames
    // A sprite's timeline over its tag body (data .. data + length) in its movie.
    virtual void bindSprite(Display* display, DisplayObject* object, const uint8_t* data, int32_t length,
                            int32_t frameCount, int32_t depth) = 0;
    virtual int32_t seekFrame(int32_t n, bool seek) = 0;
    virtual void gotoFrame(int32_t n) = 0;
    // The frame of the first FrameName at or after fromFrame whose name matches
    // (letters compared without case); -1 when none.
    virtual int32_t findFrameLabel(const char* name, int32_t fromFrame) = 0;
    // How many of the tag bytes have arrived.
    virtual int32_t tagBytesEnd() = 0;

    // ---- State
    uint16_t flags() const { return m_flags; }
    void setFlags(uint16_t f) { m_flags = f; }
    bool playing() const { return (m_flags & kPlaying) != 0; }
    int32_t level() const { return m_level; }
    // The copy of its clip's depth (swapDepths moves the clip).
    void setDepthMirror(int32_t depth) { m_level = depth; }
    // Its movie as the movie's definitions see it, and the movie's security context (null
    // without a movie).
    MovieContext* movieContext() const { return m_movieContext; }
    SecurityContext* securityContext() const { return m_securityContext; }
    Display* display() const { return m_display; }
    DisplayObject* object() const { return m_object; }
    void setObject(DisplayObject* o) { m_object = o; }
    // The player as the stage sees it.
    StageServices* services() const { return m_services; }
    // The version of the owning movie (own or inherited).
    int32_t version() const;
    bool isMainTimeline() const { return m_mainTimeline; }

    // Index in the display's list of timelines (-1 when not listed).
    int32_t listIndex = -1;
    // The clip actions its placements attached (none until one does), and the once-per-
    // frame clip events raised since the last EnterFrame.
    std::unique_ptr<ClipActions, ClipActionsDeleter> clipActions;
    uint32_t firedEvents = 0;

protected:
    explicit StageTimeline(StageServices* services) : m_services(services) {}

    uint16_t m_flags = kLoop | kPlaying | kPlaying2 | kPlayCalled;
    MovieContext* m_movieContext = nullptr;
    SecurityContext* m_securityContext = nullptr;
    bool m_mainTimeline = false;  // a movie's own timeline (MoviePlayer)
    int32_t m_level = 0;
    Display* m_display = nullptr;
    DisplayObject* m_object = nullptr;
    StageServices* m_services;
};

} // namespace vx
