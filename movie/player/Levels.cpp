#include "movie/player/Levels.h"

#include <new>

#include "movie/player/LevelNumbers.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/PlayerServices.h"
#include "movie/timeline/SoundServices.h"
#include "runtime/CString.h"

namespace vx {

// ---- Levels ---------------------------------------------------------------------------

void Levels::openFirst()
{
    m_first = new MoviePlayer(&m_services);
    m_first->attach(&m_services.display(), 0);
}

void Levels::deleteFirst()
{
    delete m_first;
    m_first = nullptr;
}

MoviePlayer* Levels::find(MoviePlayer* first, int32_t level)
{
    for (MoviePlayer* m = first; m; m = m->nextLevel) {
        if (m->level() == level)
            return m;
    }
    return nullptr;
}

MoviePlayer* Levels::open(int32_t level, bool keepContents, bool allowReserved)
{
    if (level >= kReservedLevel && !allowReserved)
        return nullptr;
    for (MoviePlayer** link = &m_first; *link; link = &(*link)->nextLevel) {
        MoviePlayer* m = *link;
        if (m->level() != level)
            continue;
        if (keepContents || (!m->hasData() && level == 0))
            return m;
        // (Level 0 is emptied only after everything was unloaded, the core's doing.)
        if (level != 0 && m->object()) {
            // The old movie's clips hear Unload; while those with unload work wait for it,
            // the old movie stays as it is (its code and context are the work's) and the
            // level's next movie comes in a movie of its own.
            if (auto* next = new (std::nothrow) MoviePlayer(&m_services)) {
                if (m->beginUnload()) {
                    next->nextLevel = m->nextLevel;
                    m->nextLevel = nullptr;
                    *link = next;
                    next->attach(&m_services.display(), level);
                    m_going.push_back(m);
                    return next;
                }
                delete next;
            }
        }
        m->close();
        return m;
    }
    auto* m = new (std::nothrow) MoviePlayer(&m_services);
    if (!m)
        return nullptr;
    m->nextLevel = m_first->nextLevel;
    m_first->nextLevel = m;
    m->attach(&m_services.display(), level);
    return m;
}

void Levels::unload(int32_t level)
{
    for (MoviePlayer** link = &m_first->nextLevel; *link; link = &(*link)->nextLevel) {
        if ((*link)->level() == level) {
            MoviePlayer* m = *link;
            *link = m->nextLevel;
            m->nextLevel = nullptr;
            // Its clips hear Unload; it stays until those with unload work have had it run.
            if (m->beginUnload())
                m_going.push_back(m);
            else
                delete m;
            return;
        }
    }
}

void Levels::purgeGoing()
{
    std::vector<MoviePlayer*> done;
    for (auto it = m_going.begin(); it != m_going.end();) {
        if ((*it)->unloadDone()) {
            done.push_back(*it);
            it = m_going.erase(it);
        } else {
            ++it;
        }
    }
    for (MoviePlayer* m : done)
        delete m;
}

int32_t Levels::goingLevelOf(const SecurityContext* own) const
{
    for (const MoviePlayer* m : m_going)
        if (own && m->ownContext() == own)
            return m->level();
    return -1;
}

void Levels::deleteAll()
{
    // Everything goes at once here, the clips still waiting for unload work with it.
    std::vector<MoviePlayer*> going;
    going.swap(m_going);
    for (MoviePlayer* m : going)
        delete m;
    while (MoviePlayer* m = m_first ? m_first->nextLevel : nullptr) {
        m_first->nextLevel = m->nextLevel;
        delete m;
    }
    if (m_first)
        m_first->close();
    while (MoviePlayer* m = m_importMovies) {
        m_importMovies = m->nextLevel;
        delete m;
    }
}

// ---- Movies kept for script objects ---------------------------------------------------
// A Sound object's loaded MP3 becomes a movie of its own, unseen, that plays its stream
// sound or holds its event sound. The object knows it by key only, so a movie unloaded
// meanwhile is simply not found.

MoviePlayer* Levels::openImportMovie()
{
    auto* movie = new MoviePlayer(&m_services);
    movie->importKey = ++m_importCounter;
    // It advances with the other timelines (a streamed sound plays frame by frame) but
    // is no level: its unseen root clip stands below the levels, at a depth of its own
    // (the stage takes one clip a depth, so a second sound's movie would never start).
    movie->attach(&m_services.display(), -movie->importKey);
    movie->nextLevel = m_importMovies;
    m_importMovies = movie;
    return movie;
}

void Levels::closeImportMovie(int32_t key)
{
    // The movie may be the one whose load runs the script that closes it (an onLoad or
    // onID3 handler loading the next file): it falls silent and forgets its object now,
    // and goes at the next purge, once its load has returned.
    if (MoviePlayer* m = key >= 0 ? findImportMovie(key) : nullptr) {
        m->soundObserver = nullptr;
        m->importReleased = true;
        m->stop();
        m_services.soundServices().stopClipSounds(m, nullptr);
    }
}

void Levels::releaseImportMovie(int32_t key)
{
    if (MoviePlayer* m = findImportMovie(key)) {
        m->soundObserver = nullptr;
        m->importReleased = true;
    }
}

void Levels::purgeImportMovies()
{
    for (MoviePlayer** link = &m_importMovies; *link;) {
        MoviePlayer* m = *link;
        if (!m->importReleased) {
            link = &m->nextLevel;
            continue;
        }
        *link = m->nextLevel;
        m_services.soundServices().stopClipSounds(m, nullptr);
        m->close();
        delete m;
    }
}

// ---- Import sources -------------------------------------------------------------------

MoviePlayer* Levels::addImportSource(int32_t& number)
{
    // Numbered from 1 with the movies kept for script objects: a number names one movie
    // only, and no library counts as level 0 (whose header sizes the stage).
    number = ++m_importCounter;
    auto* movie = new (std::nothrow) MoviePlayer(&m_services);
    if (!movie)
        return nullptr;
    movie->isImportSource = true;
    movie->attach(&m_services.display(), number);
    movie->nextLevel = m_importMovies;
    m_importMovies = movie;
    return movie;
}

MoviePlayer* Levels::findImportMovie(int32_t number) const
{
    if (number < 0)
        return nullptr;
    for (MoviePlayer* m = m_importMovies; m; m = m->nextLevel)
        if ((m->isImportSource ? m->level() : m->importKey) == number && !m->importReleased)
            return m;
    return nullptr;
}

MoviePlayer* Levels::findImportMovieByUrl(const std::string& url) const
{
    // By the URL the import tags name, not the movie's final URL after redirects; the
    // movies kept for script objects share the list but are no libraries.
    for (MoviePlayer* m = m_importMovies; m; m = m->nextLevel)
        if (m->isImportSource && equalsNoCase(m->importUrl.c_str(), url.c_str()))
            return m;
    return nullptr;
}

// ---- Font sources ---------------------------------------------------------------------

MovieContext* Levels::firstFontSource() const
{
    return m_first;
}

MovieContext* Levels::nextFontSource(MovieContext* after) const
{
    return after ? MoviePlayer::of(after)->nextLevel : nullptr;
}

} // namespace vx
