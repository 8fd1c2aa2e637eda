// The tag handlers of every timeline: doTag reads one tag and dispatches it by its code,
// definition tags on every timeline, control tags on all but an import source's main
// timeline.

#include "movie/timeline/Timeline.h"

#include <algorithm>

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/StageServices.h"
#include "movie/records/AssetExports.h"
#include "movie/records/ButtonCharacter.h"
#include "movie/records/Character.h"
#include "movie/records/FilterRecords.h"
#include "movie/records/FontDefinitions.h"
#include "movie/records/MovieContext.h"
#include "movie/records/TagCodes.h"
#include "movie/records/VideoStreamCharacter.h"
#include "movie/timeline/SoundServices.h"

namespace vx {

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
    switch (TagCode(code)) {
    case TagCode::TimelineEnd:
        m_flags |= kEndReached;
        m_reader.position = tagEnd;
        m_reader.setLimit(m_dataEnd);
        return kTagEnd;
    case TagCode::ShapeDef:
    case TagCode::ShapeDef2:
    case TagCode::ShapeDef3:
    case TagCode::ShapeDef4Early:
    case TagCode::ShapeDef4Early2:
    case TagCode::ShapeDef4:
        handleShapeDef(code);
        break;
    case TagCode::CharacterFree:
        if (m_movieContext)
            m_movieContext->dictionary().freeCharacter(m_reader.takeU16());
        break;
    case TagCode::JpegImage:
    case TagCode::LosslessImage:
    case TagCode::JpegImageFull:
    case TagCode::JpegImageAlpha:
    case TagCode::LosslessImageAlpha:
        handleImageDef();
        break;
    case TagCode::SharedJpegTables:
    case TagCode::AssetImport:
    case TagCode::AssetImport2:
        if (isMainTimeline())
            mainTimelineTag(code, m_reader.position, tagEnd - m_reader.position);
        break;
    case TagCode::ButtonDef:
    case TagCode::ButtonDef2:
        handleButtonDef(code);
        break;
    case TagCode::ButtonSoundsDef:
    case TagCode::ButtonColorDef:
        handleButtonExtras(code);
        break;
    case TagCode::FontDef:
    case TagCode::FontDef2:
    case TagCode::FontDef3:
        handleFontDef(code);
        break;
    case TagCode::FontZonesDef:
        handleFontZonesDef();
        break;
    case TagCode::FontInfoDef:
    case TagCode::FontInfoDef2:
        handleFontInfoDef(code);
        break;
    case TagCode::StaticTextDef:
    case TagCode::StaticTextDef2:
        handleSimpleDef(CharacterType::StaticText);
        break;
    case TagCode::EditTextDef:
        handleSimpleDef(CharacterType::EditText);
        break;
    case TagCode::SoundDef:
        handleSoundDef();
        break;
    case TagCode::SpriteDef:
        handleSpriteDef();
        break;
    case TagCode::AssetExport:
        if (m_movieContext) {
            // Each name enters the movie's export table and becomes the export name of the
            // movie's own record of the id (pointing into the movie's bytes); an id that
            // names no character is passed over. An imported id names its placeholder here:
            // the character it is bound to belongs to the library and keeps the library's
            // name, which outlives this movie's bytes.
            std::vector<ExportEntry> entries;
            readExportTag(m_data + m_reader.position, tagEnd - m_reader.position, entries);
            for (const ExportEntry& e : entries)
                if (Character* c = m_movieContext->dictionary().findOwn(e.id)) {
                    c->exportName = e.name;
                    m_movieContext->exports().enter(e.name, e.id);
                }
        }
        break;
    case TagCode::MorphShapeDef:
    case TagCode::MorphShapeDef2:
    case TagCode::MorphShapeDef2Early:
    case TagCode::MorphShapeDef2Early2:
        handleMorphShapeDef(code);
        break;
    case TagCode::VideoStreamDef:
        handleVideoStreamDef();
        break;
    case TagCode::ScriptLimitsDef:
        handleScriptLimitsDef();
        break;
    case TagCode::TextRenderDef:
        handleTextRenderDef();
        break;
    case TagCode::ScalingGridDef:
        handleScalingGridDef();
        break;
    default:
        handled = false;
        break;
    }

    // Control tags. An import source's main timeline defines characters but places
    // nothing and counts no frames.
    if (!handled && !(isMainTimeline() && definesOnly())) {
        switch (TagCode(code)) {
        case TagCode::FrameBreak:
            ++m_frame;
            break;
        case TagCode::PlaceChar:
            handlePlaceChar();
            break;
        case TagCode::RemoveChar:
        case TagCode::RemoveChar2:
            handleRemoveChar(code);
            break;
        case TagCode::BackgroundColor:
            if (m_display) {
                uint32_t rgb = 0;
                m_reader.readRgb(rgb, false);
                m_display->offerBackgroundColor(static_cast<int32_t>(rgb & 0xFFFFFF), 1);
            }
            break;
        case TagCode::FrameScript:
            handleFrameScript();
            break;
        case TagCode::SoundStart:
        case TagCode::StreamSoundHead:
        case TagCode::StreamSoundData:
        case TagCode::StreamSoundHead2:
            handleSoundTag(code);
            break;
        case TagCode::PlaceChar2:
        case TagCode::PlaceChar3:
            handlePlaceChar2(code);
            break;
        case TagCode::FrameName: {
            const char* name = m_reader.readCString();
            if (name) {
                // The name may be cut off by the tag end: copy at most up to it.
                const char* end = reinterpret_cast<const char*>(m_data + tagEnd);
                m_label.assign(name, std::find(name, end, '\0'));
            }
            break;
        }
        case TagCode::SpriteInitScript:
            handleSpriteInitScript();
            break;
        case TagCode::VideoFrameData:
            handleVideoFrameData();
            break;
        case TagCode::TabOrderDef:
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

// ---- Definition handlers --------------------------------------------------------------

void Timeline::handleShapeDef(int32_t code)
{
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Shape);
    if (!c)
        return;
    m_reader.readRect(c->bounds);
    c->edgeBounds = c->bounds;
    if (TagCode(code) == TagCode::ShapeDef4) {
        m_reader.readRect(c->edgeBounds);
        c->shapeFlags = m_reader.takeU8();
    } else if (TagCode(code) == TagCode::ShapeDef4Early || TagCode(code) == TagCode::ShapeDef4Early2) {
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
    if (TagCode(code) == TagCode::MorphShapeDef2) {
        m_reader.readRect(c->edgeBounds);
        m_reader.readRect(c->endEdgeBounds);
        c->shapeFlags = m_reader.takeU8();
    } else if (TagCode(code) == TagCode::MorphShapeDef2Early || TagCode(code) == TagCode::MorphShapeDef2Early2) {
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
    c->shapeFlags = TagCode(code) == TagCode::ButtonDef2 ? m_reader.takeU8() : 0;  // track-as-menu flags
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
    if (Character* c = findDefinedCharacter(m_reader.takeU16()))
        readVideoFrameData(*c, m_reader, m_data);
}

void Timeline::handleScriptLimitsDef()
{
    // A body too short for both words is damaged: the limits in force stay.
    if (m_reader.tagEnd() - m_reader.position < 4)
        return;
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

// Rendering settings are a text's; a settings tag naming anything else is ignored.
void Timeline::handleTextRenderDef()
{
    if (m_reader.tagEnd() - m_reader.position < 2)
        return;
    Character* c = findCharacter(m_reader.takeU16());
    if (c && (c->type == CharacterType::StaticText || c->type == CharacterType::EditText)) {
        c->textSettings = m_data + m_reader.position;
        c->settingsSize = std::max(0, m_reader.tagEnd() - m_reader.position);
    }
}

// A scaling grid is a clip's or a button's; a grid tag naming anything else is ignored.
void Timeline::handleScalingGridDef()
{
    if (m_reader.tagEnd() - m_reader.position < 2)
        return;
    Character* c = findCharacter(m_reader.takeU16());
    if (!c || (c->type != CharacterType::Sprite && c->type != CharacterType::Button))
        return;
    // A rectangle cut off by the tag end is damaged (its last fields would come from the
    // next tag): the character keeps no grid.
    const int32_t left = m_reader.tagEnd() - m_reader.position;
    if (left < 1 || left < (5 + 4 * (m_data[m_reader.position] >> 3) + 7) / 8)
        return;
    m_reader.readRect(c->scalingGrid);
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

// Sounds start and stream only while the frames play, not while a seek rebuilds them; a
// stream head passed over still says what the blocks after it are.
void Timeline::handleSoundTag(int32_t code)
{
    const bool head = TagCode(code) == TagCode::StreamSoundHead || TagCode(code) == TagCode::StreamSoundHead2;
    if (((m_flags & kSuppressActions) && !head) || !m_services)
        return;
    SoundServices& sound = m_services->soundServices();
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    const int32_t length = m_reader.tagEnd() - pos;
    if (TagCode(code) == TagCode::SoundStart) {
        Character* c = findCharacter(m_reader.takeU16());
        SoundInfo info;
        m_reader.readSoundInfo(&info);
        sound.startSound(*this, c && c->type == CharacterType::Sound ? c : nullptr, info);
    } else if (TagCode(code) == TagCode::StreamSoundData) {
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
    const int32_t characterId = record.readPlaceFields(m_reader, TagCode(code) == TagCode::PlaceChar3);
    const uint32_t flags = record.flags;
    if (characterId >= 0) {
        record.character = findCharacter(uint16_t(characterId));
        if (!record.character)
            return;
    }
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
    if (TagCode(code) == TagCode::RemoveChar)
        m_reader.takeU16();
    const int32_t depth = m_reader.takeU16();
    if (m_display && m_object)
        m_display->removeObject(m_object, depth);
}

// ---- Tag handlers ---------------------------------------------------------------------

void Timeline::handleFontDef(int32_t code)
{
    const int32_t start = m_reader.position;
    Character* c = createCharacter(m_reader.takeU16(), CharacterType::Font);
    if (!c)
        return;
    const int32_t end = m_reader.tagEnd();
    const size_t size = end > start ? size_t(end - start) : 0;
    FontData* f = readFontDefinition(m_data + start, size, uint8_t(code), version());
    c->payload = f;
    c->data = m_data + std::min(start + 2, end);
    c->dataLength = std::max(0, end - (start + 2));
}

void Timeline::handleFontInfoDef(int32_t code)
{
    const int32_t start = m_reader.position;
    FontData* f = fontData(findCharacter(m_reader.takeU16()));
    const int32_t end = m_reader.tagEnd();
    if (f && end > start)
        readFontInformation(*f, m_data + start, size_t(end - start), uint8_t(code));
}

// The font's cutoff hint (bits 7-6 of the byte after the id) and, the first time, its
// glyphs' alignment zones: per glyph a count, that many pairs of 16-bit floats (position,
// size) and a mask byte. Reading stops where the body or a record falls short.
void Timeline::handleFontZonesDef()
{
    if (m_reader.tagEnd() - m_reader.position < 3)
        return;
    FontData* f = fontData(findCharacter(m_reader.takeU16()));
    if (!f)
        return;
    const uint8_t* p = m_data + m_reader.position;
    const uint8_t* end = m_data + m_reader.tagEnd();
    f->cutoffHint = int8_t(*p++ >> 6);
    if (!f->zones.empty())
        return;
    auto half = [](const uint8_t* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8; };
    for (uint16_t g = 0; g < f->glyphCount() && p < end; ++g) {
        const int count = *p++;
        if (end - p < 4 * count + 1)
            break;
        std::array<uint32_t, 3> zone{};
        for (int i = 0; i < count; ++i, p += 4) {
            if (i < 2) {
                zone[0] |= half(p) << (16 * i);
                zone[1] |= half(p + 2) << (16 * i);
            }
        }
        zone[2] = *p++ & (count >= 2 ? 3u : count == 1 ? 1u : 0u);
        f->zones.push_back(zone);
    }
    // Glyphs drawn before the zones arrived were keyed by the shapes alone; from now on
    // the fitted shapes are other cache entries.
    if (!f->zones.empty())
        f->shapeHash = 0;
}

// ---- Definition tags -----------------------------------------------------------------

void Timeline::handleButtonExtras(int32_t code)
{
    Character* c = findDefinedCharacter(m_reader.takeU16());
    if (!c || c->type != CharacterType::Button)
        return;
    const int32_t pos = std::min(m_reader.position, m_reader.tagEnd());
    const uint8_t* body = m_data + pos;
    const int32_t length = m_reader.tagEnd() - pos;
    // The first definition of a button's sounds or colours stays.
    if (TagCode(code) == TagCode::ButtonSoundsDef && !c->buttonSounds) {
        c->buttonSounds = body;
        c->buttonSoundsLength = length;
    } else if (TagCode(code) == TagCode::ButtonColorDef && !c->buttonColors) {
        c->buttonColors = body;
        c->buttonColorsLength = length;
    }
}

} // namespace vx
