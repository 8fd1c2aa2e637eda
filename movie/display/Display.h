#pragma once
// The stage of one core player: the root display object under which every level's clips
// hang, the background colour, the four action queues and the runner stack, the list of
// timelines the tick advances, and the display-list operations: placing an object at a
// depth, removing it, constructing new clips and merging a list rebuilt by a backward
// seek.

#include <cstdint>
#include <string>
#include <vector>

#include "movie/display/ActionQueue.h"
#include "movie/display/ButtonMachine.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/PlaceRecord.h"
#include "render/ColorTransform.h"
#include "render/DirtyRegion.h"
#include "runtime/Geometry.h"

namespace vx {

class StageServices;
class StageTimeline;
struct Character;

class Display final : public ActionQueues, public ButtonStage {
public:
    // Placements below this depth (and from 0) belong to a timeline; a backward seek
    // rebuilds exactly that range.
    static constexpr int32_t kTimelineDepthEnd = 0x4000;
    // Depths scripts name count from here: script depth 0 is the first depth above the
    // timeline's own.
    static constexpr int32_t kScriptDepthBase = kTimelineDepthEnd;
    // The end of the depths a script may remove clips from (script depths 0..1048575).
    static constexpr int32_t kScriptDepthEnd = kScriptDepthBase + 0x100000;
    // Clips nest at most this deep (the stage is not counted): drawing, hit tests and
    // removal walk the tree recursively, and a script nesting clips in a loop would
    // otherwise exhaust the stack. A sprite placed deeper stays an empty clip.
    static constexpr int32_t kMaxClipNesting = 1000;

    explicit Display(StageServices* services);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // The player's services (null for a stage without a player).
    StageServices* services() const final { return m_services; }
    DisplayObject* root() { return &m_root; }

    // ---- Display list
    // The new object, or null (an occupied depth in version 6+ content, no character,
    // no memory).
    DisplayObject* placeObject(DisplayObject* parent, const PlaceRecord& record) final;
    // Changes the object at the depth (the move form of a placement); null when none or
    // when a script took the object over (set its matrix or depth).
    DisplayObject* moveObject(DisplayObject* parent, const PlaceRecord& record);
    // Moves the object at `depth` under parent to `newDepth` under parent2 (scripts pass
    // one parent twice), exchanging places with an object found there; both are then
    // left alone by timeline moves. Nothing without both parents, for equal depths or
    // when no object sits at `depth`.
    void swapDepths(DisplayObject* parent, int32_t depth, DisplayObject* parent2, int32_t newDepth);
    // Re-inserts an object that the caller unlinked while it waits for its unload
    // handlers: its depth d becomes -(d + 1), below every timeline depth, and it is
    // linked before the first child at or above that depth. Its caller is the removal of
    // a clip with queued unload work, which comes with the dispatch of clip events.
    static void moveToUnloadDepth(DisplayObject* parent, DisplayObject* object);
    // Removes the child at exactly the depth; the removed object is already destroyed
    // when this answers true.
    bool removeObject(DisplayObject* parent, int32_t depth) final;
    // Removes the child at exactly the depth at once, with everything inside it: no clip of
    // it hears Unload or waits for unload work. For a level whose movie goes, which that
    // work would need (its code, its definitions, its security context).
    void removeObjectNow(DisplayObject* parent, int32_t depth);
    // The child of parent at exactly the depth.
    static DisplayObject* findChild(DisplayObject* parent, int32_t depth);
    // Whether mask (a sibling placed with a clip depth) masks the object.
    static bool masks(const DisplayObject* mask, const DisplayObject* object);
    // Construct step of a new clip (queued on the construct queue for version 6+).
    void constructClips(DisplayObject* object);
    // Backward seek: the timeline saves its children here, replays, then merges.
    void beginRebuild(DisplayObject* target);
    void mergeRebuilt();
    DisplayObject* mergeTarget() const { return m_mergeTarget; }

    // ---- Background colour (red bits 0-7, green 8-15, blue 16-23; -1 none)
    void offerBackgroundColor(int32_t color, int32_t priority);
    void resetBackgroundColor();
    int32_t backgroundColor() const { return m_backgroundColor; }

    // ---- Timelines the tick advances, in placement order
    void addTimeline(StageTimeline* t);
    void forgetTimeline(StageTimeline* t);
    // Entries of forgotten timelines are null until compactTimelines, which the frame
    // advance calls once its walk is over.
    std::vector<StageTimeline*>& playingTimelines() { return m_timelines; }
    void compactTimelines();

    // ---- Action queues and the runner stack (ActionQueues)
    // Pops and deletes the innermost runner; after the last one (a collector safe point)
    // the installed script runner reaps what its counted references no longer hold.
    void endScriptThread();

    int32_t instanceCounter() const { return m_instanceCounter; }
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    void markChanged() { m_changed = true; }
    bool textFieldExists() const { return m_textFieldExists; }
    // Whether any object asked for bitmap caching or filters.
    bool bitmapEffects() const { return m_bitmapEffects; }
    // Stage areas (raster units) last drawn by objects that left the display list; the
    // next repaint invalidates them and empties the region.
    DirtyRegion& vacatedArea() { return m_vacated; }
    // Counts the objects taken off the display and destroyed: a walk that runs scripts on
    // the way (a getter of a member it reads) knows from it whether it still stands on
    // live objects.
    uint64_t destroyedCount() const { return m_destroyed; }
    void setTextFieldExists() { m_textFieldExists = true; }

    // Clips that wait at their unload depth for their queued unload work.
    bool lingeringClips() const { return m_lingeringClips; }
    void setLingeringClips(bool on) { m_lingeringClips = on; }
    // Removes a lingering clip for good (its unload work has run).
    void removeLingering(DisplayObject* object);

    // Removes every child of the root (teardown).
    void clear();

    // The stage's button state machine.
    ButtonMachine& buttons() { return m_buttons; }

private:
    void unlinkAndDestroy(DisplayObject** link);
    // Unload reaches a clip leaving the list: true when that queued work, and the clip then
    // waits for it with the children the work may reach (the caller moves it to its unload
    // depth).
    bool lingersForUnload(DisplayObject* o);
    // A lingering clip keeps only the children its unload work may still reach.
    void pruneForLingering(DisplayObject& top, const std::vector<const DisplayObject*>& withWork);
    void destroyObject(DisplayObject* o);
    bool sameTransforms(const DisplayObject* a, const DisplayObject* b) const;
    // cacheAsBitmap and the filter list of a placement (flags 0x400 and 0x100).
    void applyCacheRequests(DisplayObject* o, const PlaceRecord& record);
    // A survivor of a rebuild takes the fresh placement's cache requests and filters.
    static void takeCacheRequests(DisplayObject* s, const DisplayObject* f);

    StageServices* m_services;
    DisplayObject m_root;
    int32_t m_backgroundColor = -1;
    int32_t m_backgroundPriority = 0;
    bool m_changed = false;
    bool m_textFieldExists = false;
    bool m_bitmapEffects = false;
    DirtyRegion m_vacated;
    uint64_t m_destroyed = 0;
    DisplayObject* m_mergeList = nullptr;
    DisplayObject* m_mergeTarget = nullptr;
    bool m_removingNow = false;  // removeObjectNow runs: nothing lingers
    std::vector<StageTimeline*> m_timelines;
    int32_t m_instanceCounter = 0;
    ButtonMachine m_buttons{*this, mainQueue()};
    bool m_lingeringClips = false;
};

} // namespace vx
