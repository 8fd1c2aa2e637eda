/*
 * Works out what a sprite definition shows on its first frame without creating display objects.
 * spriteFirstFrame replays the place and remove tags up to the first frame break or the end into a
 * list sorted by depth. spriteFirstFrameBounds then unites the bounds of those placements,
 * replaying nested sprites the same way. Limits on list size, nesting and total visits keep the
 * work finite on any input.
 */
#include "movie/display/SpriteFirstFrame.h"

#include <algorithm>

#include "movie/display/PlaceRecord.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/records/MovieContext.h"
#include "movie/records/StreamReader.h"
#include "movie/records/TagCodes.h"

namespace vx {

namespace {

// Where several entries share a depth, this finds the first in the list, which is the one placed
// last.
std::vector<SpritePlacement>::iterator atDepth(std::vector<SpritePlacement>& list, uint16_t depth)
{
    return std::find_if(list.begin(), list.end(), [depth](const SpritePlacement& s) { return s.depth == depth; });
}

// A new object at a depth goes after every object of a lower one; from version 6 a taken
// depth refuses it, as the display list does.
void place(std::vector<SpritePlacement>& list, const SpritePlacement& s, int32_t version)
{
    if (list.size() >= kMaxSpritePlacements || (version >= 6 && atDepth(list, s.depth) != list.end()))
        return;
    // Inserting before the first entry of equal or greater depth keeps the list ascending. Before
    // version 6, adding depth 3 to 1, 3, 5 puts the new entry ahead of the old 3.
    auto at = std::find_if(list.begin(), list.end(), [&s](const SpritePlacement& o) { return o.depth >= s.depth; });
    list.insert(at, s);
}

} // namespace

std::vector<SpritePlacement> spriteFirstFrame(const Character& sprite)
{
    std::vector<SpritePlacement> list;
    if (sprite.type != CharacterType::Sprite || !sprite.movie || !sprite.data || sprite.dataLength <= 0)
        return list;
    CharacterDictionary& dictionary = sprite.movie->dictionary();
    const int32_t version = sprite.movie->movieVersion();
    StreamReader r;
    r.attach(sprite.data, 0, version, sprite.dataLength);
    for (;;) {
        const int32_t code = r.readTagHeader(sprite.dataLength);
        if (code < 0 || TagCode(code) == TagCode::TimelineEnd || TagCode(code) == TagCode::FrameBreak)
            break;
        // Each body is read within its own tag: a short one reads as damaged.
        StreamReader body = r;
        body.setLimit(r.tagEnd());
        // The outer reader moves to the tag's end before the body is read, so unknown tags and
        // unread trailing fields are skipped whatever the cases below consume.
        r.position = r.tagEnd();
        SpritePlacement s;
        s.matrix = Matrix::identity(false);
        switch (TagCode(code)) {
        case TagCode::PlaceChar: {
            s.character = dictionary.findCharacter(body.takeU16());
            s.depth = body.takeU16();
            body.readMatrix(s.matrix);
            // A damaged tag ends the replay: it has no effect itself, but what earlier tags placed
            // is still returned.
            if (body.overran())
                return list;
            if (s.character)
                place(list, s, version);
            break;
        }
        case TagCode::PlaceChar2:
        case TagCode::PlaceChar3: {
            PlaceRecord record;
            const int32_t characterId = record.readPlaceFields(body, TagCode(code) == TagCode::PlaceChar3);
            const uint32_t flags = record.flags;
            s.depth = uint16_t(record.depth);
            s.character = characterId >= 0 ? dictionary.findCharacter(uint16_t(characterId)) : nullptr;
            s.matrix = record.matrix;
            s.ratio = record.ratio;
            s.clipDepth = record.clipDepth;
            const bool hasCharacter = flags & PlaceRecord::kHasCharacter;
            const bool hasMatrix = flags & PlaceRecord::kHasMatrix;
            const bool hasRatio = flags & PlaceRecord::kHasRatio;
            const bool hasClipDepth = flags & PlaceRecord::kHasClipDepth;
            if (body.overran())
                return list;
            if (!(flags & PlaceRecord::kMove)) {
                // Only entries with a character enter the list, and uniteFirstFrame relies on that
                // when it dereferences the pointer.
                if (s.character)
                    place(list, s, version);
                break;
            }
            // A move changes what it names of the object already at the depth.
            auto o = atDepth(list, s.depth);
            if (o == list.end())
                break;
            // A move that names an unknown character keeps the old one but still applies its other
            // fields.
            if (hasCharacter && s.character)
                o->character = s.character;
            // The flag decides, not the value: a tag without a matrix left the identity here,
            // which would wipe out the object's position.
            if (hasMatrix)
                o->matrix = s.matrix;
            if (hasRatio)
                o->ratio = s.ratio;
            if (hasClipDepth)
                o->clipDepth = s.clipDepth;
            break;
        }
        case TagCode::RemoveChar:
        case TagCode::RemoveChar2: {
            // RemoveChar has a character id before the depth; it is read only to get past it, as
            // the depth alone picks the entry.
            if (TagCode(code) == TagCode::RemoveChar)
                body.takeU16();
            const uint16_t depth = body.takeU16();
            if (body.overran())
                return list;
            if (auto o = atDepth(list, depth); o != list.end())
                list.erase(o);
            break;
        }
        default:
            break;
        }
    }
    return list;
}

namespace {

void uniteFirstFrame(const Character& sprite, Matrix& matrix, int nesting, int& visits, Rect& out)
{
    for (SpritePlacement& s : spriteFirstFrame(sprite)) {
        // The count is shared by the whole recursion, so once it passes the limit every level
        // stops at its next placement. What was united so far stays in out.
        if (++visits > kMaxSpriteVisits)
            return;
        // A placement with a clip depth is a mask and shows nothing of its own.
        if (s.clipDepth != 0)
            continue;
        const Character& c = *s.character;
        // The placement's matrix applies first, then the outer one, so m takes the character's
        // space straight to that of the result.
        Matrix m = Matrix::concat(s.matrix, matrix);
        if (c.type == CharacterType::Sprite) {
            // The nesting limit also ends the recursion for a sprite that contains itself.
            if (nesting + 1 < kMaxSpriteNesting)
                uniteFirstFrame(c, m, nesting + 1, visits, out);
        } else if (c.type != CharacterType::Button && !c.bounds.isEmpty()) {
            // Buttons add nothing to the bounds, nor do characters with empty bounds.
            out = Rect::unite(out, Matrix::transformRect(m, c.bounds));
            // A morph between its ends lies within both.
            if (c.type == CharacterType::MorphShape && s.ratio != 0 && !c.endBounds.isEmpty())
                out = Rect::unite(out, Matrix::transformRect(m, c.endBounds));
        }
    }
}

} // namespace

Rect spriteFirstFrameBounds(const Character& sprite, const Matrix& matrix)
{
    Rect out;
    // uniteFirstFrame takes its matrix by non-const reference, so it gets a copy.
    Matrix m = matrix;
    int visits = 0;
    uniteFirstFrame(sprite, m, 0, visits, out);
    return out;
}

} // namespace vx
