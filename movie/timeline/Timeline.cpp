#include "movie/timeline/Timeline.h"

#include <algorithm>
#include <cstring>

#include "movie/records/VideoStreamCharacter.h"
#include "movie/display/ClipActions.h"
#include "movie/records/AssetExports.h"
#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/records/FilterRecords.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/TagCodes.h"

namespace vx {

namespace {

bool sameNameIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

// A sprite placed in a frame plays its first frame at once, inside the frame that placed
// it, so sprites that place each other nest frame seeks on the native stack. A movie whose
// sprites nest thousands deep would exhaust it: a clip reached deeper than this stays
// empty and frozen (it neither plays nor seeks).
constexpr int32_t kMaxNestedSeeks = 256;
thread_local int32_t t_nestedSeeks = 0;

struct NestedSeek {
    NestedSeek() { ++t_nestedSeeks; }
    ~NestedSeek() { --t_nestedSeeks; }
    NestedSeek(const NestedSeek&) = delete;
    NestedSeek& operator=(const NestedSeek&) = delete;
};

} // namespace

Timeline::Timeline(CorePlayer* core) : m_core(core), m_services(core) {}

Timeline::~Timeline()
{
    releaseHandle();
    if (m_core) {
        m_core->timelineDestroyed(this);
        m_core->soundServices().forgetTimeline(*this);
    }
    if (m_display)
        m_display->forgetTimeline(this);
}

void Timeline::bindSprite(MovieContext* context, Display* display, DisplayObject* object, const uint8_t* data,
                          int32_t length, int32_t frameCount, int32_t depth)
{
    MoviePlayer* movie = MoviePlayer::of(context);
    m_movie = movie;
    m_movieContext = context;
    m_display = display;
    m_object = object;
    m_data = data;
    m_firstTag = 0;
    m_dataEnd = data ? std::max(length, 0) : 0;
    const uint8_t* movieData = movie ? movie->intake().data() : nullptr;
    m_baseOffset = (movieData && data) ? static_cast<int32_t>(data - movieData) : 0;
    m_frameCount = frameCount;
    m_level = depth;
    m_reader.attach(m_data, 0, version(), m_dataEnd);
    if (display)
        display->addTimeline(this);
}

SecurityContext* Timeline::securityContext() const
{
    return m_movie ? m_movie->securityContext() : nullptr;
}

int32_t Timeline::version() const
{
    return m_movie ? m_movie->movieVersion() : 8;
}

bool Timeline::isMainTimeline() const
{
    return m_movie && static_cast<const Timeline*>(m_movie) == this;
}

Character* Timeline::findCharacter(uint16_t id) const
{
    return m_movie ? m_movie->dictionary().findCharacter(id) : nullptr;
}

Character* Timeline::createCharacter(uint16_t id, CharacterType type)
{
    if (!m_movie)
        return nullptr;
    Character* c = m_movie->dictionary().createCharacter(id);
    if (!c)
        return nullptr;
    c->type = type;
    c->tagCode = static_cast<uint8_t>(m_reader.tagCode());
    c->movie = m_movie;
    return c;
}

// ---- The dispatcher -------------------------------------------------------------------

int32_t Timeline::doTag()
{
    if (m_flags & kEndReached)
        return kTagEnd;
    // A movie's tags stop while an import tag waits for its source.
    if (isMainTimeline() && awaitsImports())
        return kTagWait;
    refreshData();
    if (!m_data)
        return kTagWait;
    m_reader.data = m_data;
    m_reader.setLimit(m_dataEnd);
    const int32_t code = m_reader.readTagHeader(m_dataEnd);
    if (code == StreamReader::kTagMalformed) {
        m_services->requestQuit();
        return kTagMalformed;
    }
    if (code == StreamReader::kTagIncomplete)
        return kTagWait;

    const int32_t tagEnd = m_reader.tagEnd();
    // Handlers read inside their own tag: plain reads past its end give zeros.
    m_reader.setLimit(tagEnd);
    m_reader.clearOverrun();
    bool handled = true;
    switch (code) {
    case 0:
        m_flags |= kEndReached;
        m_reader.position = tagEnd;
        m_reader.setLimit(m_dataEnd);
        return kTagEnd;
    case 2: case 22: case 32: case 67: case 80: case 83:
        handleShapeDef(code);
        break;
    case 3:
        if (m_movieContext)
            m_movieContext->dictionary().freeCharacter(m_reader.takeU16());
        break;
    case 6: case 20: case 21: case 35: case 36:
        handleImageDef();
        break;
    case 8:
    case 57: case 71:
        if (isMainTimeline())
            mainTimelineTag(code, m_reader.position, tagEnd - m_reader.position);
        break;
    case 7: case 34:
        handleButtonDef(code);
        break;
    case 17: case 23:
        handleButtonExtras(code);
        break;
    case 10: case 48: case 75:
        handleFontDef(code);
        break;
    case 13: case 62:
        handleFontInfoDef(code);
        break;
    case 11: case 33:
        handleSimpleDef(CharacterType::StaticText);
        break;
    case 37:
        handleSimpleDef(CharacterType::EditText);
        break;
    case 14:
        handleSoundDef();
        break;
    case 39:
        handleSpriteDef();
        break;
    case 56:
        if (m_movieContext)
            readAssetExports(*m_movieContext, m_data + m_reader.position, tagEnd - m_reader.position);
        break;
    case 46: case 84: case 68: case 81:
        handleMorphShapeDef(code);
        break;
    case 60:
        handleVideoStreamDef();
        break;
    case 65:
        handleScriptLimitsDef();
        break;
    case 74:
    case 78:
        handleScalingGridDef();
        break;
    default:
        handled = false;
        break;
    }

    // Control tags. An import source's main timeline defines characters but places
    // nothing and counts no frames.
    if (!handled && !(isMainTimeline() && definesOnly())) {
        switch (code) {
        case 1:
            ++m_frame;
            break;
        case 4:
            handlePlaceChar();
            break;
        case 5: case 28:
            handleRemoveChar(code);
            break;
        case 9:
            if (m_display) {
                uint32_t rgb = 0;
                m_reader.readRgb(rgb, false);
                m_display->offerBackgroundColor(static_cast<int32_t>(rgb & 0xFFFFFF), 1);
            }
            break;
        case 12:
            handleFrameScript();
            break;
        case 15: case 18: case 19: case 45:
            handleSoundTag(code);
            break;
        case 26: case 70:
            handlePlaceChar2(code);
            break;
        case 43: {
            const char* name = m_reader.readCString();
            if (name) {
                // The name may be cut off by the tag end: copy at most up to it.
                const char* end = reinterpret_cast<const char*>(m_data + tagEnd);
                m_label.assign(name, std::find(name, end, '\0'));
            }
            break;
        }
        case 59:
            handleSpriteInitScript();
            break;
        case 61:
            handleVideoFrameData();
            break;
        case 66:
            handleTabOrderDef();
            break;
        default:
            break;
        }
    }
    m_reader.position = tagEnd;
    m_reader.setLimit(m_dataEnd);
    return m_status;
}

int32_t Timeline::runToFrame(int32_t n)
{
    int32_t r = 0;
    while (m_frame < n && r == 0)
        r = doTag();
    return r;
}

bool Timeline::ensureClip()
{
    if (m_object)
        return true;
    if (!m_display || !m_movie)
        return false;
    CharacterDictionary& dict = m_movie->dictionary();
    Character* c = dict.findOwn(kLevelRootId);
    if (!c) {
        c = dict.createCharacter(kLevelRootId);
        if (!c)
            return false;
        c->type = CharacterType::LevelRoot;
        c->tagCode = kPlayerMadeTagCode;
        c->movie = m_movie;
    }
    PlaceRecord record;
    record.initTransforms(false);
    record.character = c;
    record.depth = m_level;
    DisplayObject* o = m_display->placeObject(m_display->root(), record);
    if (!o)
        return false;
    o->timeline = this;
    m_object = o;
    return true;
}

int32_t Timeline::seekFrame(int32_t n, bool seek)
{
    if (m_status != 0)
        return m_status;
    if (isMainTimeline() && !m_movie->intake().headerParsed())
        return kTagWait;
    if (isMainTimeline() && m_movie->isImportSource)
        return 0;
    if (m_flags & kFrozen)
        return 0;
    if (t_nestedSeeks >= kMaxNestedSeeks) {
        m_flags |= kFrozen;
        return 0;
    }
    if (!m_object && !ensureClip())
        return -2;

    const NestedSeek nested;
    if (!seek)
        return runToFrame(n);

    int32_t r;
    if (n < m_frame) {
        m_display->beginRebuild(m_object);
        m_flags &= ~kEndReached;
        m_reader.position = m_firstTag;
        m_frame = -1;
        m_label.clear();
        m_flags |= kSuppressActions | kPlayCalled;
        runToFrame(n - 1);
        m_flags &= ~kSuppressActions;
        r = runToFrame(n);
        m_display->mergeRebuilt();
    } else {
        m_flags |= kSuppressActions | kPlayCalled;
        runToFrame(n - 1);
        m_flags &= ~kSuppressActions;
        r = runToFrame(n);
    }
    return r;
}

void Timeline::advanceFrame(int32_t frames)
{
    if (m_flags & kSkipAdvance) {
        m_flags &= ~kSkipAdvance;
        return;
    }
    // A clip kept only for its unload work neither advances nor hears enterFrame.
    if (m_flags & (kFrozen | kRemoving))
        return;
    dispatchClipEvent(*this, ClipEvent::kEnterFrame);
    if (!(m_flags & kPlaying))
        return;
    int32_t target = m_frame + frames;
    if (isMainTimeline())
        target = std::min(target, advanceLimit());
    const int32_t r = seekFrame(target, false);
    if (r == kTagWait)
        return;
    if (r < 0) {
        stopStreamSound();
        m_flags &= ~(kPlaying | kPlaying2);
        return;
    }
    if (r == kTagEnd) {
        stopStreamSound();
        if ((m_flags & kLoop) && m_frame != 0)
            seekFrame(0, true);
        else
            m_flags &= ~(kPlaying | kPlaying2);
    }
}

void Timeline::gotoFrame(int32_t n)
{
    m_flags &= ~(kPlaying | kPlaying2);
    stopStreamSound();
    seekFrame(std::max(n, 0), true);
}

void Timeline::play(bool rewindAtEnd)
{
    m_flags |= kPlayCalled;
    if (rewindAtEnd && !(m_flags & kLoop) && m_frame >= m_frameCount - 1) {
        m_flags &= ~(kPlaying | kPlaying2);
        stopStreamSound();
        seekFrame(0, true);
    }
    m_flags |= kPlaying | kPlaying2;
}

void Timeline::stop()
{
    m_flags &= ~(kPlaying | kPlaying2);
    stopStreamSound();
}

void Timeline::reset()
{
    stopStreamSound();
    m_flags &= ~(kEndReached | kSkipAdvance | kSuppressActions);
    m_flags |= kLoop | kPlaying | kPlaying2;
    m_frame = -1;
    m_label.clear();
    m_data = nullptr;
    m_dataEnd = 0;
    m_firstTag = 0;
    m_reader.attach(nullptr, 0, -1, 0);
    m_frameCount = 0;
    m_status = 0;
}

int32_t Timeline::findFrameLabel(const char* name, int32_t fromFrame)
{
    refreshData();
    if (!m_data || !name)
        return -1;
    StreamReader r = m_reader;
    r.data = m_data;
    r.position = m_firstTag;
    r.setLimit(m_dataEnd);
    int32_t count = 0;
    for (;;) {
        const int32_t code = r.readTagHeader(m_dataEnd);
        if (code == StreamReader::kTagMalformed) {
            m_core->requestQuit();
            return -1;
        }
        if (code == StreamReader::kTagIncomplete || code == 0)
            return -1;
        if (code == 1) {
            ++count;
        } else if (code == 43 && count >= fromFrame) {
            const int32_t end = r.tagEnd();
            std::string label(reinterpret_cast<const char*>(m_data + r.position),
                              static_cast<size_t>(end - r.position));
            label.resize(std::strlen(label.c_str()));
            if (sameNameIgnoringAsciiCase(label.c_str(), name))
                return count;
        }
        r.position = r.tagEnd();
    }
}

// ---- Definition handlers --------------------------------------------------------------

void Timeline::handleShapeDef(int32_t code)
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Shape);
    if (!c)
        return;
    m_reader.readRect(c->bounds);
    c->edgeBounds = c->bounds;
    if (code == 83) {
        m_reader.readRect(c->edgeBounds);
        c->shapeFlags = m_reader.takeU8();
    } else if (code == 67 || code == 80) {
        Rect discarded;
        m_reader.readRect(discarded);
    }
    c->data = m_data + m_reader.position;
    c->dataLength = m_reader.tagEnd() - m_reader.position;
}

void Timeline::handleMorphShapeDef(int32_t code)
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::MorphShape);
    if (!c)
        return;
    m_reader.readRect(c->bounds);
    m_reader.readRect(c->endBounds);
    c->edgeBounds = c->bounds;
    c->endEdgeBounds = c->endBounds;
    if (code == 84) {
        m_reader.readRect(c->edgeBounds);
        m_reader.readRect(c->endEdgeBounds);
        c->shapeFlags = m_reader.takeU8();
    } else if (code == 68 || code == 81) {
        Rect discarded;
        m_reader.readRect(discarded);
        m_reader.readRect(discarded);
    }
    c->data = m_data + m_reader.position;
    c->dataLength = m_reader.tagEnd() - m_reader.position;
}

void Timeline::handleSpriteDef()
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Sprite);
    if (!c)
        return;
    c->frameCount = m_reader.takeU16();
    c->flags &= ~Character::kSpriteInitialised;
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    c->data = m_data + pos;
    c->dataLength = m_reader.tagEnd() - pos;
}

void Timeline::handleSimpleDef(CharacterType type)
{
    Character* c = createCharacter(m_reader.takeU16(), type);
    if (!c)
        return;
    if (type == CharacterType::StaticText || type == CharacterType::EditText) {
        m_reader.readRect(c->bounds);
        c->edgeBounds = c->bounds;
    }
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    c->data = m_data + pos;
    c->dataLength = m_reader.tagEnd() - pos;
    if (type == CharacterType::EditText && m_display && pos + 1 < m_reader.tagEnd() &&
        !(m_data[pos + 1] & 1))
        m_display->setTextFieldExists();
}

void Timeline::handleButtonDef(int32_t code)
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Button);
    if (!c)
        return;
    c->shapeFlags = code == 34 ? m_reader.takeU8() : 0;  // track-as-menu flags
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    c->data = m_data + pos;
    c->dataLength = m_reader.tagEnd() - pos;
}

void Timeline::handleImageDef()
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Bitmap);
    if (!c)
        return;
    // The bitmap readers start 8 bytes before the end of the id: the tag start of the
    // long header form. A short header is not followed into the previous tag.
    const int32_t start = std::max(m_reader.position - 8, m_reader.tagStart());
    c->data = m_data + start;
    c->dataLength = m_reader.tagEnd() - start;
}

void Timeline::handleSoundDef()
{
    const uint16_t id = m_reader.takeU16();
    Character* c = createCharacter(id, CharacterType::Sound);
    if (!c)
        return;
    const uint8_t format = m_reader.takeU8();
    c->shapeFlags = format;
    m_reader.takeU32();  // sample count
    if ((format >> 4) > 6) {
        m_movieContext->dictionary().freeCharacter(id);
        return;
    }
    if ((format >> 4) == 2)
        m_reader.takeU16();  // seek samples
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    c->data = m_data + pos;
    c->dataLength = m_reader.tagEnd() - pos;
}

void Timeline::handleVideoStreamDef()
{
    const uint16_t id = m_reader.takeU16();
    Character* c = createCharacter(id, CharacterType::VideoStream);
    if (c && !readVideoStreamDef(*c, m_reader) && m_movieContext)
        m_movieContext->dictionary().freeCharacter(id);
}

void Timeline::handleVideoFrameData()
{
    if (Character* c = findCharacter(m_reader.takeU16()))
        readVideoFrameData(*c, m_reader, m_data);
}

void Timeline::handleScriptLimitsDef()
{
    const int32_t recursion = m_reader.takeU16();
    const int32_t seconds = m_reader.takeU16();
    if (m_services)
        m_services->setScriptLimits(recursion, std::min(seconds * 1000, 60000));
}

void Timeline::handleTabOrderDef()
{
    const int32_t depth = m_reader.takeU16();
    const int32_t index = m_reader.takeU16();
    if (!m_object)
        return;
    for (DisplayObject* c = m_object->firstChild; c; c = c->nextSibling) {
        if (c->depth == depth) {
            c->setTabIndex(index);
            return;
        }
    }
}

void Timeline::handleScalingGridDef()
{
    if (m_reader.tagEnd() - m_reader.position < 2)
        return;
    Character* c = findCharacter(m_reader.takeU16());
    if (c) {
        c->gridOrSettings = m_data + m_reader.position;
        if (c->type == CharacterType::Sprite || c->type == CharacterType::Button)
            m_reader.readRect(c->scalingGrid);
    }
}

// ---- Control handlers -----------------------------------------------------------------

void Timeline::handleFrameScript()
{
    if ((m_flags & kSuppressActions) || !m_display)
        return;
    const int32_t pos = m_reader.position;
    m_display->mainQueue().queue(m_data + pos, m_baseOffset + pos, this, -1, nullptr,
                                 m_reader.tagEnd() - pos);
}

void Timeline::stopStreamSound()
{
    if (m_core)
        m_core->soundServices().stopStreamSound(*this);
}

// Sounds start and stream only while the frames play, not while a seek rebuilds them.
void Timeline::handleSoundTag(int32_t code)
{
    if ((m_flags & kSuppressActions) || !m_services)
        return;
    SoundServices& sound = m_services->soundServices();
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    const int32_t length = m_reader.tagEnd() - pos;
    if (code == 15) {
        Character* c = findCharacter(m_reader.takeU16());
        SoundInfo info;
        m_reader.readSoundInfo(&info);
        sound.startSound(*this, c && c->type == CharacterType::Sound ? c : nullptr, info);
    } else if (code == 19) {
        sound.streamSoundBlock(*this, m_data + pos, length);
    } else {
        sound.streamSoundHead(*this, m_data + pos, length);
    }
}

void Timeline::handleSpriteInitScript()
{
    Character* c = findCharacter(m_reader.takeU16());
    if (!c || c->type != CharacterType::Sprite || (c->flags & Character::kSpriteInitialised) || !m_services ||
        !m_display)
        return;
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    m_display->initQueue().queue(m_data + pos, m_baseOffset + pos, this, -1, nullptr,
                                 m_reader.tagEnd() - pos);
    c->flags |= Character::kSpriteInitialised;
}

void Timeline::handlePlaceChar()
{
    if (!m_display || !m_object)
        return;
    Character* c = findCharacter(m_reader.takeU16());
    if (!c)
        return;
    PlaceRecord record;
    record.initTransforms(false);
    record.character = c;
    record.depth = m_reader.takeU16();
    m_reader.readMatrix(record.matrix);
    if (m_reader.position < m_reader.tagEnd())
        m_reader.readColorTransform(record.colorTransform, false);
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
    record.version = version();
    m_display->placeObject(m_object, record);
}

void Timeline::handlePlaceChar2(int32_t code)
{
    if (!m_display || !m_object)
        return;
    PlaceRecord record;
    record.initTransforms(false);
    uint32_t flags = m_reader.takeU8();
    if (code == 70)
        flags |= static_cast<uint32_t>(m_reader.takeU8()) << 8;
    record.flags = flags;
    record.depth = m_reader.takeU16();
    if (flags & PlaceRecord::kHasCharacter) {
        record.character = findCharacter(m_reader.takeU16());
        if (!record.character)
            return;
    }
    if (flags & PlaceRecord::kHasMatrix)
        m_reader.readMatrix(record.matrix);
    if (flags & PlaceRecord::kHasColorTransform)
        m_reader.readColorTransform(record.colorTransform, true);
    if (flags & PlaceRecord::kHasRatio)
        record.ratio = m_reader.takeU16();
    if (flags & PlaceRecord::kHasName) {
        const char* name = m_reader.readCString();
        if (name) {
            const char* end = reinterpret_cast<const char*>(m_data + m_reader.tagEnd());
            record.name.assign(name, std::find(name, end, '\0'));
        }
        record.hasName = true;
    }
    if (flags & PlaceRecord::kHasClipDepth)
        record.clipDepth = m_reader.takeU16();
    if (flags & PlaceRecord::kHasFilters) {
        const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
        record.filterData = m_data + pos;
        record.filterLength = FilterRecords::measure(m_data + pos, m_reader.tagEnd() - pos);
        m_reader.position = pos + record.filterLength;
    }
    if (flags & PlaceRecord::kHasBlendMode)
        record.blendMode = m_reader.takeU8();
    if (flags & PlaceRecord::kHasCacheAsBitmap)
        record.cacheAsBitmap = m_reader.takeU8();
    if (flags & PlaceRecord::kHasClipActions) {
        const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
        record.clipActionData = m_data + pos;
        record.clipActionLength = m_reader.tagEnd() - pos;
        record.clipActionPosition = m_baseOffset + pos;
    }
    record.version = version();
    if (flags & PlaceRecord::kMove)
        m_display->moveObject(m_object, record);
    else
        m_display->placeObject(m_object, record);
}

void Timeline::handleRemoveChar(int32_t code)
{
    if (code == 5)
        m_reader.takeU16();
    const int32_t depth = m_reader.takeU16();
    if (m_display && m_object)
        m_display->removeObject(m_object, depth);
}

} // namespace vx
