#include "movie/records/AssetExports.h"

#include <cstring>

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"

namespace vx {

namespace {

Character* followPlaceholders(Character* c)
{
    for (int hops = 0; c && c->type == CharacterType::ImportPlaceholder && hops < 16; ++hops)
        c = c->target;
    return c && c->type != CharacterType::ImportPlaceholder ? c : nullptr;
}

Character* findExported(MovieContext& movie, const char* name)
{
    Character* found = nullptr;
    movie.dictionary().forEach([&](Character& c) {
        if (!found && c.exportName && equalsNoCase(c.exportName, name))
            found = followPlaceholders(&c);
    });
    return found;
}

}  // namespace

void readAssetExports(MovieContext& movie, const uint8_t* body, int32_t length)
{
    if (!body || length < 2)
        return;
    const int32_t count = body[0] | (body[1] << 8);
    int32_t at = 2;
    for (int32_t i = 0; i < count; ++i) {
        if (at + 2 > length)
            return;
        const uint16_t id = static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
        at += 2;
        const auto* name = reinterpret_cast<const char*>(body + at);
        const void* end = std::memchr(name, 0, static_cast<size_t>(length - at));
        if (!end)
            return;
        at += static_cast<int32_t>(static_cast<const char*>(end) - name) + 1;
        if (Character* c = movie.dictionary().findCharacter(id))
            c->exportName = name;
    }
}

Character* findLinkedCharacter(const Timeline& timeline, const char* name)
{
    if (!name)
        return nullptr;
    // The clip's own movie, then the movies of the clips around it.
    for (const DisplayObject* o = timeline.object(); o; o = o->parent) {
        MoviePlayer* movie = o->timeline ? o->timeline->movie() : nullptr;
        if (!movie)
            continue;
        if (Character* c = findExported(*movie, name))
            return c;
    }
    MoviePlayer* own = timeline.movie();
    return own ? findExported(*own, name) : nullptr;
}

}  // namespace vx
