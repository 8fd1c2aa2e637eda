#include "movie/timeline/Timeline.h"

#include <algorithm>
#include <cstring>

#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/Display.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/StageServices.h"
#include "movie/records/MovieContext.h"
#include "movie/timeline/SoundServices.h"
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

bool Timeline::runningTags()
{
    return t_nestedSeeks > 0;
}

Timeline::Timeline(StageServices* services)
    : StageTimeline(services), m_core(services ? &services->player() : nullptr)
{
}

Timeline::~Timeline()
{
    releaseHandle();
    if (m_services) {
        m_services->timelineDestroyed(this);
        m_services->soundServices().forgetTimeline(*this);
    }
    if (m_display)
        m_display->forgetTimeline(this);
}

void Timeline::setMovie(MoviePlayer* movie, MovieContext* definitions, SecurityContext* context)
{
    m_movie = movie;
    m_movieContext = definitions;
    m_securityContext = context;
}

void Timeline::bindSprite(Display* display, DisplayObject* object, const uint8_t* data, int32_t length,
                          int32_t frameCount, int32_t depth)
{
    m_display = display;
    m_object = object;
    m_data = data;
    m_firstTag = 0;
    m_dataEnd = data ? std::max(length, 0) : 0;
    const uint8_t* movieData = m_movieContext ? m_movieContext->intake().data() : nullptr;
    m_baseOffset = (movieData && data) ? static_cast<int32_t>(data - movieData) : 0;
    m_frameCount = frameCount;
    m_level = depth;
    m_reader.attach(m_data, 0, version(), m_dataEnd);
    if (display)
        display->addTimeline(this);
}

Character* Timeline::findCharacter(uint16_t id) const
{
    return m_movieContext ? m_movieContext->dictionary().findCharacter(id) : nullptr;
}

Character* Timeline::findDefinedCharacter(uint16_t id) const
{
    Character* c = findCharacter(id);
    return c && c->movie == m_movieContext ? c : nullptr;
}

Character* Timeline::createCharacter(uint16_t id, CharacterType type)
{
    if (!m_movieContext)
        return nullptr;
    Character* c = m_movieContext->dictionary().createCharacter(id);
    if (!c)
        return nullptr;
    c->type = type;
    c->tagCode = static_cast<uint8_t>(m_reader.tagCode());
    c->movie = m_movieContext;
    return c;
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
    if (!m_display || !m_movieContext)
        return false;
    CharacterDictionary& dict = m_movieContext->dictionary();
    Character* c = dict.findOwn(kLevelRootId);
    if (!c) {
        c = dict.createCharacter(kLevelRootId);
        if (!c)
            return false;
        c->type = CharacterType::LevelRoot;
        c->tagCode = kPlayerMadeTagCode;
        c->movie = m_movieContext;
    }
    PlaceRecord record;
    record.initTransforms(false);
    record.character = c;
    record.depth = m_level;
    DisplayObject* o = m_display->placeObject(m_display->root(), record);
    if (!o)
        return false;
    o->setTimeline(this);
    m_object = o;
    return true;
}

int32_t Timeline::seekFrame(int32_t n, bool seek)
{
    if (m_status != 0)
        return m_status;
    if (isMainTimeline() && !m_movieContext->intake().headerParsed())
        return kTagWait;
    if (isMainTimeline() && definesOnly())
        return 0;
    if (m_flags & kFrozen)
        return 0;
    // A clip that unloads keeps its frame until it goes: rebuilding its children would place
    // clips under one about to go and free children that its unload work still reaches.
    if (m_flags & kRemoving)
        return 0;
    if (t_nestedSeeks >= kMaxNestedSeeks) {
        m_flags |= kFrozen;
        return 0;
    }
    if (!m_object && !ensureClip())
        return -2;

    // The focused text field may be rebuilt: its state is kept around the outermost seek
    // for a field bound to the same variable at the same depth to take back.
    struct SavedFocusScope {
        CorePlayer* core = nullptr;
        const TextFieldServices* text = textFieldServices();
        explicit SavedFocusScope(CorePlayer* c) : core(c && t_nestedSeeks == 0 ? c : nullptr)
        {
            if (core && text && text->seekFocus)
                text->seekFocus(*core, true);
        }
        ~SavedFocusScope()
        {
            if (core && text && text->seekFocus)
                text->seekFocus(*core, false);
        }
        SavedFocusScope(const SavedFocusScope&) = delete;
        SavedFocusScope& operator=(const SavedFocusScope&) = delete;
    } savedFocus(m_core);
    const NestedSeek nested;
    if (!seek)
        return runToFrame(n);
    m_seekAfterImport = -1;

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
    // Stopped in the middle of a frame by a library still loading: the goto goes on when
    // the library is bound, whether the timeline plays or not.
    if (r == kTagWait && m_frame < n && importPending())
        m_seekAfterImport = n;
    return r;
}

void Timeline::advanceFrame(int32_t frames)
{
    // A clip kept only for its unload work neither advances nor hears enterFrame.
    if (m_flags & (kFrozen | kRemoving))
        return;
    dispatchClipEvent(*this, ClipEvent::kEnterFrame);
    if (m_seekAfterImport >= 0) {
        // The rest of the frames the goto passes over run without their actions; this
        // frame interval shows the frame it goes to.
        const int32_t target = m_seekAfterImport;
        m_seekAfterImport = -1;
        seekFrame(target, true);
        return;
    }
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
    m_seekAfterImport = -1;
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
            m_services->requestQuit();
            return -1;
        }
        if (code == StreamReader::kTagIncomplete || code == 0)
            return -1;
        if (TagCode(code) == TagCode::FrameBreak) {
            ++count;
        } else if (TagCode(code) == TagCode::FrameName && count >= fromFrame) {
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

void Timeline::stopStreamSound()
{
    if (m_services)
        m_services->soundServices().stopStreamSound(*this);
}

} // namespace vx
