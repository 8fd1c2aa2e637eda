#pragma once
// Clip actions as a placement carries them: a clip (a sprite or a movie placed as a clip)
// reacts to nineteen events through the clip actions its placement attached (bytecode per
// event mask, read from the movie) and, from version 6, through handler members of its
// script object ("onLoad", "onPress", ...). This unit holds the events' bits and the
// records; ClipEvents.h dispatches them, StageEvents.h raises events across the stage.
//
// Clip-action data as a placement carries it: a reserved 16-bit zero, the union of the
// event masks (16 bits below version 6, 32 from 6), then records of an event mask (0 ends
// the list), a 32-bit size of the rest and, for the key press, a key-code byte counted in
// the size, then the actions.

#include <cstdint>
#include <vector>

namespace vx {

struct SecurityContext;

namespace ClipEvent {
// Event bits (mask values); the bit's position is the event index of the handler name.
constexpr uint32_t kLoad = 0x1, kEnterFrame = 0x2, kUnload = 0x4, kMouseMove = 0x8, kMouseDown = 0x10,
                   kMouseUp = 0x20, kKeyDown = 0x40, kKeyUp = 0x80, kData = 0x100, kInitialize = 0x200,
                   kPress = 0x400, kRelease = 0x800, kReleaseOutside = 0x1000, kRollOver = 0x2000,
                   kRollOut = 0x4000, kDragOver = 0x8000, kDragOut = 0x10000, kKeyPress = 0x20000,
                   kConstruct = 0x40000;
// Raised at most once between two EnterFrame dispatches.
constexpr uint32_t kOncePerFrame = 0x40307;
// The other events a clip takes.
constexpr uint32_t kRepeatable = 0x3FCF8;
// The events of clips acting as buttons.
constexpr uint32_t kButtonEvents = 0x3FC00;
// The mouse and key events that untrusted content does not hear while input is restricted.
constexpr uint32_t kInputEvents = kMouseMove | kMouseDown | kMouseUp | kKeyDown | kKeyUp;
}  // namespace ClipEvent

// The clip actions of one timeline: the blocks its placements attached (the newest first).
class ClipActions {
public:
    struct Block {
        const uint8_t* data = nullptr;     // start of the clip-action data
        const uint8_t* records = nullptr;  // first event record
        int32_t length = 0;                // bytes of records
        uint32_t allEvents = 0;            // the union of the records' masks
        int32_t position = 0;              // offset of data in its movie
    };

    // One record of a block as the walk finds it.
    struct Record {
        uint32_t events = 0;
        int32_t keyCode = -1;  // -1 without the key-press bit
        const uint8_t* actions = nullptr;
        int32_t length = 0;
        int32_t position = 0;
    };

    // Reads a block: the reserved header run, the union mask; the records are walked when
    // events are dispatched. False (nothing attached) when the leading header run is
    // malformed, which makes the movie damaged.
    bool addBlock(const uint8_t* data, int32_t length, int32_t position, int32_t version,
                  SecurityContext* context);
    void clear();
    bool empty() const { return m_blocks.empty(); }
    uint32_t unionMask() const;
    int32_t version() const { return m_version; }
    SecurityContext* context() const { return m_context; }
    // The actions lie in the movie of the clip's parent, not in the movie the clip plays
    // (a clip whose content a loaded movie replaced).
    bool inParentMovie() const { return m_inParentMovie; }
    void setInParentMovie(bool on) { m_inParentMovie = on; }
    const std::vector<Block>& blocks() const { return m_blocks; }

    // Walks a block's records in order, calling visit for each well-formed one; the walk
    // ends at a zero mask, a size with its top bit set or one running past the block.
    template <typename Visit>
    void walk(const Block& block, Visit&& visit) const
    {
        Record r;
        int32_t at = 0;
        while (nextRecord(block, at, r))
            visit(r);
    }

    // Whether the actions belong to a Load or Unload record of one of the blocks.
    bool isLoadOrUnloadWork(const uint8_t* actions) const;

private:
    bool nextRecord(const Block& block, int32_t& at, Record& out) const;
    uint32_t readMask(const uint8_t* p) const;
    int32_t maskBytes() const { return m_version < 6 ? 2 : 4; }

    std::vector<Block> m_blocks;
    int32_t m_version = 0;
    SecurityContext* m_context = nullptr;
    bool m_inParentMovie = false;
};

}  // namespace vx
