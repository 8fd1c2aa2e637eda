#pragma once
// One placed character on the display list (a shape, clip, button, text field, video or
// bitmap holder) with its place in the tree, its transform and its flags. The rarely set
// fields live in a DisplayExtras record that all objects share read-only until a setter
// writes one of them for a particular object (copy on write).

#include <cstdint>
#include <string>

#include "render/ColorTransform.h"
#include "runtime/Geometry.h"

namespace vx {

struct BitmapCache;
struct Character;
class DrawingState;
class StageVideo;
class StageTimeline;
class Timeline;

struct DisplayExtras {
    class DisplayObject* lingeringHead = nullptr;  // first child kept for queued unload work
    class DisplayObject* maskPartner = nullptr;    // a masked object's mask, or a mask's object
    void* ownBitmap = nullptr;
    void* textRecord = nullptr;
    char* dropTargetPath = nullptr;                // owned (std::malloc)
    void* editText = nullptr;
    void* textSelection = nullptr;
    BitmapCache* bitmapCache = nullptr;           // owned; null until cache settings are asked for
    int32_t tabIndex = -1;
    void* drawing = nullptr;
    ColorTransform colorTransform;
    Rect scalingGrid;
    void* videoStream = nullptr;
    uint16_t videoFrameShown = 0;
    uint16_t clipDepth = 0;         // a mask masks its siblings up to this depth
    uint8_t blendMode = 1;          // normal
    uint8_t focusRect = 255;        // not set
    uint16_t ratio = 0;

    // The record every object reads until it writes a field of its own.
    static const DisplayExtras& sharedDefault();
};

// Told when a display object that carries kWatched is destroyed, so that state naming
// it (the tracked button, the object under the pointer, the focus) forgets it. Watchers
// register for their lifetime; all of this runs on the UI thread.
// Delete what an object's extras own; defined with their classes (DrawingShape.cpp,
// StageVideo.cpp), so that the objects need not know them.
void deleteDrawing(DrawingState* drawing);
void deleteStageVideo(StageVideo* video);

class DisplayObjectWatcher {
public:
    DisplayObjectWatcher();
    virtual ~DisplayObjectWatcher();
    DisplayObjectWatcher(const DisplayObjectWatcher&) = delete;
    DisplayObjectWatcher& operator=(const DisplayObjectWatcher&) = delete;
    virtual void objectGone(class DisplayObject* o) = 0;
    static void notifyGone(class DisplayObject* o);
};

// Whether one object outlives the scripts run while it is held (a handler may remove it).
class DisplayObjectLifeline : public DisplayObjectWatcher {
public:
    explicit DisplayObjectLifeline(class DisplayObject& o);
    void objectGone(class DisplayObject* o) override
    {
        if (o == m_object)
            m_object = nullptr;
    }
    bool alive() const { return m_object != nullptr; }

private:
    class DisplayObject* m_object;
};

class DisplayObject {
public:
    enum Flags : uint32_t {
        kChanged = 0x1,
        kChildChanged = 0x2,
        kScriptMatrix = 0x4,       // a script set its matrix or depth: timeline moves leave it alone
        kDrawnBoundsValid = 0x8,
        kVisible = 0x10,
        kConstructed = 0x20,
        kRemoving = 0x40,
        kLockRoot = 0x80,
        kIsMask = 0x200,
        kCreatedByScript = 0x400,
        kButtonStateMask = 0xE000,
        kLayeringChanged = 0x40000,
        kAutoName = 0x80000,
        kWatched = 0x100000,   // named by input state: its destruction tells the watchers
    };

    DisplayObject() = default;
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    // ---- Tree
    DisplayObject* parent = nullptr;
    DisplayObject* nextSibling = nullptr;
    DisplayObject* firstChild = nullptr;
    DisplayObject* lastChildHint = nullptr;  // the last child when known (fast placement on top)

    // ---- Placement
    std::string name;                 // instance name, empty when none
    Character* character = nullptr;   // holds one use of the character
    int32_t depth = 0;
    Timeline* timeline = nullptr;     // its own for clips, else the parent's (setTimeline)
    StageTimeline* stageTimeline = nullptr;  // the same timeline as the stage sees it
    bool ownsTimeline = false;        // the timeline dies with the object
    void setTimeline(StageTimeline* t);
    Matrix matrix;
    uint32_t flags = 0;
    double rotation = 0;
    int32_t xAxisAngle = 0;
    int32_t yAxisAngle = 0;
    double xScale = 100.0;
    double yScale = 100.0;
    Rect drawnBounds;

    // The raster-unit bounds of what the object itself draws, as last built, with what
    // they were built under: while those are the same the bounds hold without building the
    // content again (hit tests pass over objects whose bounds miss the point).
    struct ContentBounds {
        Matrix matrix;                     // the object's matrix to raster units
        const Character* character = nullptr;
        uint16_t ratio = 0;
        int16_t factor = 0;                // the raster's supersampling factor
        int32_t version = -1;              // the movie version edges were built for
        bool hitArea = false;              // a button's: the bounds of its hit-area records
        Rect bounds;                       // empty when the content draws nothing
    };
    ContentBounds contentBounds;

    // ---- Extras (read freely, write through the setters)
    const DisplayExtras& extras() const { return m_extras ? *m_extras : DisplayExtras::sharedDefault(); }
    bool hasPrivateExtras() const { return m_extras != nullptr; }
    void setColorTransform(const ColorTransform& c);
    void setClipDepth(uint16_t d);
    void setRatio(uint16_t r);
    void setBlendMode(uint8_t mode);
    void setTabIndex(int32_t index);
    void resetTabIndex() { setTabIndex(-1); }
    void setFocusRect(uint8_t value);
    void setScalingGrid(const Rect& r);
    void setLingeringHead(DisplayObject* o);
    void setMaskLink(DisplayObject* o);
    // Mask links as scripts make them: `mask` becomes this object's mask (the mask flag
    // set, clip depths cleared, earlier links of both undone); unlinkMask undoes this
    // object's link on both sides. The objects concerned are marked changed.
    void linkMask(DisplayObject* mask);
    void unlinkMask();
    void setDropTargetPath(const char* path);
    // What scripts drew into the clip (owned; null removes it).
    DrawingState* drawing() const { return static_cast<DrawingState*>(extras().drawing); }
    void setDrawing(DrawingState* drawing);
    void setEditText(void* engine);
    // A video object's decoding state (movie/StageVideo), owned: destroyed with the object.
    void setVideo(class StageVideo* video);
    // The object's bitmap-cache record (null when it has none); ensureBitmapCache makes
    // one when missing (null when out of memory).
    BitmapCache* bitmapCache() const { return extras().bitmapCache; }
    BitmapCache* ensureBitmapCache();
    // The origin of the scroll rectangle the object shows its content through (twips of
    // its content); false when it shows no scroll rectangle.
    bool scrollOrigin(Point& out) const;
    // From the object's twips to the stage's: its matrix, then each ancestor's below the
    // root. A clip seen through a scroll rectangle shows its content moved back by the
    // rectangle's origin; for the object itself that move counts only with ownScroll (its
    // content's space), not for what it shows as a whole (its window). The identity it
    // starts from has the float form when useFloat is set.
    Matrix matrixToStage(bool ownScroll, bool useFloat = false) const;

    // Recomputes xScale, yScale, the axis angles and rotation from the matrix (at
    // placement and whenever a timeline replaces the matrix), from the matrix taken in
    // the float form when useFloat is set, else in the 16.16 form.
    void updateScaleCache(bool useFloat);

    // Sets the changed flag here and the child-changed flag on every ancestor.
    void markDirty();

    bool isClip() const;    // a sprite clip (types 6 and 97) or a level root
    int32_t characterType() const;
    uint16_t characterId() const;

    // The whole subtree under this object is destroyed without recursion (trees made by
    // scripts may be arbitrarily deep).
    void destroyChildren();

private:
    DisplayExtras& writableExtras();
    DisplayExtras* m_extras = nullptr;
};

} // namespace vx
