#include "movie/player/ExportLookup.h"

#include "movie/display/DisplayObject.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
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

Character* findOwnExport(MoviePlayer& movie, const char* name)
{
    const int32_t id = movie.exports().idOf(name);
    return id < 0 ? nullptr : followPlaceholders(movie.dictionary().findOwn(static_cast<uint16_t>(id)));
}

Character* findExported(MoviePlayer& movie, const char* name, int32_t depth)
{
    if (Character* c = findOwnExport(movie, name))
        return c;
    // From version 6 the exports of the movies this one imports from count too (a chain
    // of libraries is followed a few steps, never round a cycle for ever).
    if (movie.movieVersion() < 6 || depth >= 8)
        return nullptr;
    for (MoviePlayer* source : movie.imports.bound)
        if (Character* c = findExported(*source, name, depth + 1))
            return c;
    return nullptr;
}

}  // namespace

Character* findExportedCharacter(MoviePlayer& movie, const char* name)
{
    return name ? findExported(movie, name, 0) : nullptr;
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
        if (Character* c = findExported(*movie, name, 0))
            return c;
    }
    MoviePlayer* own = timeline.movie();
    return own ? findExported(*own, name, 0) : nullptr;
}

}  // namespace vx
