#pragma once
// A Timeline plays one sequence of frames: a movie's main timeline (its MoviePlayer) or
// the timeline of a sprite clip. It is a cursor into the tag stream: a frame is the run
// of tags up to the next FrameBreak, playing a frame runs its tags through the
// dispatcher, and going back rebuilds the clip's children from the first tag.

#include <cstdint>
#include <memory>
#include <string>

#include "movie/display/StageTimeline.h"
#include "movie/records/Character.h"
#include "movie/records/StreamReader.h"

namespace vx {

class CorePlayer;
class MoviePlayer;
struct Character;
struct PlaceRecord;
struct TimelineHandle;

class Timeline : public StageTimeline {
public:
    // Results of doTag besides the status.
    static constexpr int32_t kTagEnd = 2;
    static constexpr int32_t kTagWait = 1;
    static constexpr int32_t kTagMalformed = -1;

    explicit Timeline(StageServices* services);
    ~Timeline() override;

    Timeline* self() final { return this; }
    // The timeline a stage view belongs to (every one is a Timeline).
    static Timeline* of(StageTimeline* t) { return static_cast<Timeline*>(t); }

    // The movie a clip's timeline plays from, as the player knows it, as its definitions see
    // it and by its security context; the player sets it once, before binding.
    void setMovie(MoviePlayer* movie, MovieContext* definitions, SecurityContext* context);
    void bindSprite(Display* display, DisplayObject* object, const uint8_t* data, int32_t length,
                    int32_t frameCount, int32_t depth) final;

    // ---- Frame control
    // Whether some timeline is in the middle of its tags (a seek or an advance).
    static bool runningTags();
    int32_t doTag();
    int32_t runToFrame(int32_t n);
    int32_t seekFrame(int32_t n, bool seek) final;
    void advanceFrame(int32_t frames);
    void gotoFrame(int32_t n) final;
    void play(bool rewindAtEnd);
    void stop();
    int32_t findFrameLabel(const char* name, int32_t fromFrame) final;
    void reset();
    // Makes the clip of a main timeline (the level root under the stage root); a level
    // that holds no movie gets one for variables loaded into it.
    bool ensureClip();

    // ---- State (the stage's part is StageTimeline's)
    int32_t frame() const { return m_frame; }
    int32_t frameCount() const { return m_frameCount; }
    int16_t status() const { return m_status; }
    const std::string& label() const { return m_label; }
    MoviePlayer* movie() const { return m_movie; }
    CorePlayer* core() const { return m_core; }
    int32_t baseOffset() const { return m_baseOffset; }
    // The timeline's counted handle, made on first request (null when memory is exhausted);
    // it outlives the timeline while holders keep it and then reports it gone.
    TimelineHandle* handle();

    // The bytes the tags are read from and how many have arrived (the stream sound
    // reads its blocks ahead of the playhead).
    const uint8_t* tagBytes()
    {
        refreshData();
        return m_data;
    }
    int32_t tagBytesEnd() final
    {
        refreshData();
        return m_dataEnd;
    }

protected:
    // Refreshes data, firstTag and dataEnd before a tag is read (a movie's bytes grow).
    virtual void refreshData() {}
    // The last frame a main timeline may advance to (frames loaded); sprites: no bound.
    virtual int32_t advanceLimit() const { return 0x7fffffff; }
    // ---- What a movie's main timeline does beyond a sprite's (MoviePlayer)
    // Its tags wait while an import tag waits for its source.
    virtual bool awaitsImports() { return false; }
    // An import tag waits for its source (the tags stop); nothing is resolved by asking.
    virtual bool importPending() const { return false; }
    // It only defines characters: an import source places nothing and counts no frames.
    virtual bool definesOnly() const { return false; }
    // A tag only a main timeline reads (SharedJpegTables, AssetImport, AssetImport2), its
    // body at bodyOffset of the bytes.
    virtual void mainTimelineTag(int32_t code, int32_t bodyOffset, int32_t length)
    {
        (void)code; (void)bodyOffset; (void)length;
    }

    // ---- Tag handlers (TagHandlers.cpp)
    void handleShapeDef(int32_t code);
    void handleMorphShapeDef(int32_t code);
    void handleSpriteDef();
    void handleSimpleDef(CharacterType type);
    void handleButtonDef(int32_t code);
    // ButtonSoundsDef and ButtonColorDef.
    void handleButtonExtras(int32_t code);
    void handleImageDef();
    void handleSoundDef();
    void handleVideoStreamDef();
    void handleVideoFrameData();
    void handleScriptLimitsDef();
    void handleTabOrderDef();
    void handleTextRenderDef();
    void handleScalingGridDef();
    void handlePlaceChar();
    void handlePlaceChar2(int32_t code);
    void handleRemoveChar(int32_t code);
    void handleSpriteInitScript();
    void handleFrameScript();
    void handleSoundTag(int32_t code);
    void stopStreamSound();
    // Fonts and font information.
    void handleFontDef(int32_t code);
    void handleFontInfoDef(int32_t code);
    void handleFontZonesDef();
    Character* findCharacter(uint16_t id) const;
    // The character of the id when this movie defined it (not one an import bound it to):
    // the tags that hand a character more of the movie's bytes (button sounds and colours,
    // video frames) leave another movie's characters alone, which would keep the bytes
    // after this movie has gone.
    Character* findDefinedCharacter(uint16_t id) const;
    Character* createCharacter(uint16_t id, CharacterType type);
    // The timeline goes: its handle forgets it and drops the timeline's own hold.
    void releaseHandle();

    StreamReader m_reader;
    int16_t m_status = 0;
    MoviePlayer* m_movie = nullptr;
    const uint8_t* m_data = nullptr;   // the bytes positions count from
    int32_t m_firstTag = 0;
    int32_t m_dataEnd = 0;
    int32_t m_baseOffset = 0;
    int32_t m_frame = -1;
    int32_t m_frameCount = 0;
    // A goto stopped short by an import tag waiting for its library: the frame it goes on
    // to once the library is bound (-1 none).
    int32_t m_seekAfterImport = -1;
    std::string m_label;
    CorePlayer* m_core;
    TimelineHandle* m_handle = nullptr;
};

} // namespace vx
