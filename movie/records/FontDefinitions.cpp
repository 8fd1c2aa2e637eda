/*
 * Builds a FontData from a font definition body, completes a tag 10 font from its information tag,
 * and finds registered fonts by name and style. readFontDefinition has to run first: it registers
 * fonts of the other tags itself but leaves a tag 10 font unregistered until readFontInformation
 * supplies its name. The accessors then choose between the definition's fields and the information
 * tag's fields by tag code. Lookups settle duplicates with numbers drawn from one process-wide
 * counter.
 */
#include "movie/records/FontDefinitions.h"

#include <atomic>

#include "movie/records/MovieContext.h"

namespace vx {

namespace {

// Registration order over the process: an earlier registration always wins.
std::atomic<uint32_t> g_registrations{0};

// A name as the movie gives it: up to its length, cut at a zero byte.
std::string nameOf(const uint8_t* p, size_t length)
{
    std::string s(reinterpret_cast<const char*>(p), length);
    const size_t zero = s.find('\0');
    if (zero != std::string::npos)
        s.resize(zero);
    return s;
}

// A number already given is kept. The counter is incremented before it is read, so the first font
// gets 1 and 0 stays free to mean unregistered.
void registerName(FontData& f)
{
    if (f.registration == 0)
        f.registration = ++g_registrations;
}

}  // namespace

bool FontData::wideCodes() const
{
    if (font.tagCode == 10)
        return (infoFlags & 0x01) != 0;
    return (font.flags & EmbeddedFont::kWideCodes) != 0;
}

bool FontData::shiftJis() const
{
    if (font.tagCode == 10)
        return (infoFlags & 0x20) != 0;
    return (font.flags & 0x40) != 0;
}

uint16_t FontData::codeOf(uint16_t glyph) const
{
    // Until a tag 10 font has its information, infoCodes is empty and every glyph gives 0, as do
    // glyphs beyond the end of a short table.
    const std::vector<uint16_t>& codes = font.tagCode == 10 ? infoCodes : font.codes;
    return glyph < codes.size() ? codes[glyph] : 0;
}

int32_t FontData::glyphOf(uint16_t code) const
{
    if (font.tagCode != 10)
        return font.findGlyphIndex(code);
    // The information tag's table is not required to be sorted.
    for (size_t i = 0; i < infoCodes.size(); ++i)
        if (infoCodes[i] == code)
            return int32_t(i);
    return -1;
}

bool FontData::glyphShape(uint16_t glyph, size_t& begin, size_t& end) const
{
    // The range is held against bodySize here because glyphOutlineEdges copies body[begin, end)
    // without a check of its own.
    return outlines && font.glyphShape(glyph, begin, end) && begin <= end && end <= bodySize;
}

FontData* fontData(Character* c)
{
    return c && c->type == CharacterType::Font ? dynamic_cast<FontData*>(c->payload) : nullptr;
}

const FontData* fontData(const Character* c)
{
    return c && c->type == CharacterType::Font ? dynamic_cast<const FontData*>(c->payload) : nullptr;
}

FontData* readFontDefinition(const uint8_t* body, size_t size, uint8_t tagCode, int32_t version)
{
    auto* f = new FontData;
    // The pointer is kept, not the bytes, so the body must outlive the FontData.
    f->body = body;
    f->bodySize = size;
    f->font.tagCode = tagCode;
    if (tagCode == 10 && size <= 2) {
        // A font without glyphs: device text only.
        f->outlines = false;
        return f;
    }
    std::string error;
    // Reading into a separate object keeps the tag code in f->font intact when the read fails.
    EmbeddedFont font;
    if (EmbeddedFont::read(body, size, tagCode, font, &error)) {
        f->font = std::move(font);
        f->outlines = true;
    } else if (tagCode != 10 && size >= 5) {
        // The name and style still register even when the glyph tables are damaged.
        f->font.flags = body[2];
        f->font.language = body[3];
        // The name is cut to the bytes present: with size 8 and a length byte of 20, 3 bytes are
        // taken.
        f->font.name = nameOf(body + 5, std::min<size_t>(body[4], size - 5));
    }
    if (tagCode == 10)
        return f;
    f->name = nameOf(reinterpret_cast<const uint8_t*>(f->font.name.data()), f->font.name.size());
    f->style = uint8_t(f->font.flags & 0x43);
    uint8_t language = f->font.language;
    // Before version 6 the language byte is ignored and flag 0x40 decides; from version 6 the byte
    // counts, with 0 stored as 1.
    if (version < 6)
        language = (f->font.flags & 0x40) ? 2 : 1;
    f->language = language == 0 ? 1 : language;
    registerName(*f);
    return f;
}

bool readFontInformation(FontData& f, const uint8_t* body, size_t size, uint8_t tagCode)
{
    // Both refusals come before the first write to f, so a false result leaves the font as it was.
    if (f.infoTag != 0 || f.font.tagCode != 10 || size < 3)
        return false;
    size_t at = 2;
    const size_t nameLength = body[at++];
    // The extra 1 is the flags byte: a 4-byte name needs a size of at least 2 + 1 + 4 + 1 = 8.
    if (size - at < nameLength + 1)
        return false;
    f.name = nameOf(body + at, nameLength);
    at += nameLength;
    f.infoFlags = body[at++];
    f.infoTag = tagCode;
    if (tagCode == 62)
        f.language = at < size ? body[at++] : 1;
    else
        f.language = (f.infoFlags & 0x40) ? 2 : 1;
    const bool wide = (f.infoFlags & 0x01) != 0;
    f.infoCodes.clear();
    for (uint16_t i = 0; i < f.font.glyphCount; ++i) {
        if (size - at < (wide ? 2u : 1u))
            break;  // a short table gives the codes it has
        f.infoCodes.push_back(wide ? uint16_t(body[at] | body[at + 1] << 8) : body[at]);
        at += wide ? 2 : 1;
    }
    // Flag bit 5 becomes style bit 6, and flag bits 1 and 2 become style bits 0 and 1, so flags
    // 0x26 give style 0x43. The 0x7F mask drops flag bits 6 and 7, which the shift moves above it.
    f.style = uint8_t((((f.infoFlags >> 5) << 6) & 0x7F) | ((f.infoFlags >> 1) & 3));
    registerName(f);
    return true;
}

std::string fontNameKey(std::string_view name, uint8_t style)
{
    // Style 3 with the name "Arial" gives "#Arial", since 3 + 32 is the code of '#'.
    std::string key(1, char(uint8_t(style + 32)));
    key.append(name);
    return key;
}

Character* findFontByName(MovieContext* movie, std::string_view name, uint8_t style)
{
    if (!movie)
        return nullptr;
    const std::string key = fontNameKey(name, style);
    Character* best = nullptr;
    uint32_t bestOrder = 0;
    movie->dictionary().forEach([&](Character& c) {
        const FontData* f = fontData(&c);
        if (!f || f->registration == 0 || fontNameKey(f->name, f->style) != key)
            return;
        // The lowest number wins, so the result does not depend on the order in which the
        // dictionary is walked.
        if (!best || f->registration < bestOrder) {
            best = &c;
            bestOrder = f->registration;
        }
    });
    return best;
}

Character* findFontByName(const FontSources* sources, MovieContext* first, std::string_view name, uint8_t style)
{
    if (Character* c = findFontByName(first, name, style))
        return c;
    if (!sources)
        return nullptr;
    // Numbers are not compared across movies: a match in an earlier source beats one registered
    // sooner in a later source.
    for (MovieContext* m = sources->firstFontSource(); m; m = sources->nextFontSource(m))
        if (m != first)
            if (Character* c = findFontByName(m, name, style))
                return c;
    return nullptr;
}

}  // namespace vx
