#pragma once
// A Character names one definition of a movie by its 16-bit id and points at the
// definition's data, normally straight into the movie's bytes. The definition handlers
// fill it; placement tags, the library natives and the import machinery look it up in
// the movie's CharacterDictionary.
//
// What a character owns depends on its type (a decoded bitmap, a font's tables, a
// sound's mixer channels, a video stream's frame table, a bitmap-data attachment).
// The subsystem that makes such a thing derives it from CharacterPayload; release()
// destroys it through the virtual destructor, which also stops what plays from it.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

class MovieContext;

enum class CharacterType : uint8_t {
    Shape = 0,
    Bitmap = 1,
    Button = 2,
    Font = 3,
    StaticText = 4,
    Sound = 5,
    Sprite = 6,
    MorphShape = 7,
    EditText = 9,
    VideoStream = 10,
    BitmapDataOwner = 12,    // id 0xFFFF, made for an attached BitmapData
    ImportPlaceholder = 96,
    PlayerSprite = 97,       // id 0xFFFD, the empty clip the core player makes
    LevelRoot = 98,          // id 0xFFFE, the root clip of a level
};

// Ids the player keeps for characters it makes itself.
inline constexpr uint16_t kLoadedMovieSpriteId = 0xFFFC;
inline constexpr uint16_t kPlayerSpriteId = 0xFFFD;
inline constexpr uint16_t kLevelRootId = 0xFFFE;
inline constexpr uint16_t kBitmapDataOwnerId = 0xFFFF;
// tagCode of characters the player makes.
inline constexpr uint8_t kPlayerMadeTagCode = 255;

// The owned part of a character's type data.
class CharacterPayload {
public:
    virtual ~CharacterPayload() = default;
};

struct Character {
    // Flag bits.
    static constexpr uint32_t kLoadedMovieData = 0x1;   // data belongs to a loaded movie's buffer
    static constexpr uint32_t kSpriteInitialised = 0x2; // a sprite's init actions were queued

    // ---- Type data (what the 52-byte overlay held, as named fields)
    uint8_t shapeFlags = 0;     // ShapeDef4 / MorphShapeDef2 flags byte; buttons: track-as-menu
    Rect endBounds;             // morph shapes: end bounds
    Rect endEdgeBounds;         // morph shapes: end edge bounds
    uint16_t frameCount = 0;    // sprites
    int32_t dataLength = 0;     // sprites and buttons: body length (tag end - data)
    CharacterPayload* payload = nullptr;  // owned; see release()
    // Buttons: the ButtonSoundsDef and ButtonColorDef bodies after the id (into the
    // movie's bytes, null until such a tag names the button).
    const uint8_t* buttonSounds = nullptr;
    int32_t buttonSoundsLength = 0;
    const uint8_t* buttonColors = nullptr;
    int32_t buttonColorsLength = 0;

    // ---- Record
    Rect edgeBounds;            // bounds without strokes
    Rect bounds;                // bounds as defined (strokes included)
    const uint8_t* textSettings = nullptr;  // a text's TextRenderDef body (after the character id)
    int32_t settingsSize = 0;   // bytes of that body after the character id
    Rect scalingGrid;           // the ScalingGridDef rectangle of a sprite or button (empty: none)
    Character* next = nullptr;  // next in the same bucket
    MovieContext* movie = nullptr;  // the movie that defined it
    const char* exportName = nullptr;  // the AssetExport name, not owned
    const uint8_t* data = nullptr;     // the definition's body
    Character* target = nullptr;       // import placeholder: the bound character
    uint32_t flags = 0;
    uint16_t id = 0;
    CharacterType type = CharacterType::Shape;
    uint8_t tagCode = 0;

    // Display objects (and anything else that keeps the pointer) hold a use; a freed
    // character whose uses remain is only unlinked and is destroyed with the last use.
    uint32_t useCount = 0;
    bool freePending = false;

    // Clears the record and sets id, movie, type and tagCode; both rectangles empty.
    void init(MovieContext* owner, uint16_t newId, CharacterType newType, uint8_t newTagCode);
    // Frees what the type owns (the payload).
    void release();

    void addUse() { ++useCount; }
    // Drops one use; destroys the character when it was freed and this was the last use.
    static void dropUse(Character* c);

    // New zeroed characters come from here and go back through destroy(), which
    // releases the payload first (or defers while uses remain).
    static Character* create();
    static void destroy(Character* c);
};

} // namespace vx
