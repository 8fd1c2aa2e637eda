#include "movie/player/ExportLookup.h"

#include <cstring>

#include "movie/display/DisplayObject.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/AssetExports.h"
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

// An export tag names characters in the movie's dictionary and export table; it is read
// here, beside the look-up by those names.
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
        if (Character* c = movie.dictionary().findCharacter(id)) {
            c->exportName = name;
            movie.exports().enter(name, id);
        }
    }
}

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
