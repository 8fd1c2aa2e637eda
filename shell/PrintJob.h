#pragma once
// Printing: frames of a clip printed one to a page onto the document of the printer the
// host's print dialog chose. A page is drawn as vectors (shape outlines filled and stroked
// by the printer at its own resolution) or as a picture the player renders and stretches
// over the page. Print targets of scripts ("Print:", "PrintAsBitmap:") print through
// printMovie; the PrintJob class of scripts builds its pages itself (shell/PrintJobNatives).

#include <cstdint>
#include <memory>
#include <vector>

#include "movie/player/CoreServices.h"
#include "movie/player/PrintRequest.h"
#include "runtime/Geometry.h"

namespace vx {

class ActionList;
struct ActionEntry;
class CorePlayer;
class ScriptObject;
class Timeline;
struct TimelineHandle;
class PrintService;

// Print flags of a print target.
enum PrintFlags : int32_t {
    kPrintAllFrames = 0x01,     // nothing labelled "#p": every frame is offered, not only the current one
    kPrintCurrentOnly = 0x02,   // only the current frame, with the frame count as the dialog's limits
    kPrintBoundsMax = 0x08,     // one bounding box for every printed frame ("#bmax")
    kPrintBoundsFrame = 0x10,   // each page with its own frame's bounds ("#bframe")
    kPrintAsBitmap = 0x20,
};

namespace PrintPages {

// A rectangle of the stage in the twips of the clip's parent.
Rect stageToParent(CorePlayer& core, const Timeline& clip, const Rect& stage);
// What the clip shows now, in the twips of its parent (the clip's own matrix applied).
Rect clipBounds(const Timeline& clip);
// The bounds a clip prints with when none are chosen: the movie's frame rectangle for the
// root of a movie, else what the clip shows now.
Rect defaultBounds(const Timeline& clip);
// Draws the frame the clip shows onto the page area (0, 0, width, height) of the open page,
// in device pixels: `bounds` (twips of the clip's parent) scaled to fit the area from its
// top-left corner, keeping its proportions. The clip is shown for the time of the page even
// when it is hidden.
void printFrame(CorePlayer& core, platform::PrintDocument& document, Timeline& clip, const Rect& bounds,
                bool asBitmap, int32_t width, int32_t height);
// The size of the picture a page of width × height device pixels is rendered at: both
// sides halved until the picture has at most 0x7FFFFF bytes at three a pixel and no side
// above 2,880 (a side below 1: nothing is rendered).
void bitmapPageSize(int32_t& width, int32_t& height);

}  // namespace PrintPages

// What the object that owns a script's job names in its native data: the service while
// the job lasts (null afterwards).
struct PrintJobLink {
    PrintService* service = nullptr;
};

// The one print job of a script.
class PrintJobState {
public:
    enum State : int32_t { kNew = 0, kStarted = 1, kEnded = 2 };

    PrintJobState() = default;
    ~PrintJobState();
    PrintJobState(const PrintJobState&) = delete;
    PrintJobState& operator=(const PrintJobState&) = delete;

    // The clip printed last (a counted handle, so a clip that goes is noticed).
    void setClip(Timeline* clip);
    Timeline* clip() const;
    // Notes the frame a clip shows (and whether it plays) before its first page.
    void rememberFrame(Timeline& clip);
    // Every printed clip that still exists goes back to the frame it showed before its
    // first page, playing on when it played.
    void restoreFrames();

    std::shared_ptr<PrintJobLink> link = std::make_shared<PrintJobLink>();
    ScriptObject* owner = nullptr;  // not counted: null once collected
    bool ownerGone = false;
    int32_t state = kNew;
    PrintRequest request;           // holds the document once started
    int32_t pageCount = 0;

private:
    // A clip of the job's pages as it was before its first page (a counted handle).
    struct SavedFrame {
        TimelineHandle* handle = nullptr;
        int32_t frame = 0;
        bool playing = false;
    };

    TimelineHandle* m_clip = nullptr;
    std::vector<SavedFrame> m_saved;
};

// The player's printing (its shell services): the print operation of print targets and the
// one print job a script may have open.
class PrintService final : public ShellServices {
public:
    explicit PrintService(CorePlayer& core);
    ~PrintService() override;
    PrintService(const PrintService&) = delete;
    PrintService& operator=(const PrintService&) = delete;

    void printMovie(Timeline* clip, int32_t flags) override;
    bool printing() const override { return m_printing > 0; }
    // A script's job left open when the scripts of a tick are done is sent as it stands.
    void finishPrintJob() override;

    CorePlayer& core() { return m_core; }
    // The print service of a player (null when it prints nothing).
    static PrintService* of(CorePlayer& core);

    // While one lives the frame tick does nothing, and frames are only looked at: the
    // scripts and events that showing them queues are dropped when it ends (they would
    // otherwise run once printing is over, and a frame that prints would print again).
    class Printing {
    public:
        explicit Printing(PrintService& service);
        ~Printing();
        Printing(const Printing&) = delete;
        Printing& operator=(const Printing&) = delete;

    private:
        struct Mark {
            ActionList* list = nullptr;
            const ActionEntry* tail = nullptr;
            uint32_t clears = 0;
        };
        PrintService& m_service;
        Mark m_marks[4];
    };

    // The script's job (shell/PrintJobNatives); null when none exists.
    std::unique_ptr<PrintJobState> job;
    // Ends the script's job: a started job's clip goes back to its frame (unless
    // cancelled), the document is finished and sent, and the job is freed.
    void endJob(bool cancel);
    // Ends a document and tells the host when it could not be written or sent.
    void endDocument(platform::PrintDocument& document);

private:
    CorePlayer& m_core;
    int32_t m_printing = 0;
};

}  // namespace vx
