// Movies the core keeps for script objects: a Sound object's loaded MP3 becomes a movie of
// its own, unseen, that plays its stream sound or holds its event sound. The object knows
// it by key only, so a movie unloaded meanwhile is simply not found.

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"

namespace vx {

MoviePlayer* CorePlayer::openImportMovie()
{
    auto* movie = new MoviePlayer(this);
    movie->importKey = ++m_importCounter;
    // It advances with the other timelines (a streamed sound plays frame by frame) but
    // is no level.
    movie->attach(&m_display, -1);
    movie->nextLevel = m_importMovies;
    m_importMovies = movie;
    return movie;
}

void CorePlayer::closeImportMovie(int32_t key)
{
    for (MoviePlayer** link = &m_importMovies; *link; link = &(*link)->nextLevel) {
        if ((*link)->importKey == key && key >= 0) {
            MoviePlayer* m = *link;
            *link = m->nextLevel;
            m->soundObserver = nullptr;
            m_sound->stopClipSounds(m, nullptr);
            m->close();
            delete m;
            return;
        }
    }
}

void CorePlayer::releaseImportMovie(int32_t key)
{
    if (MoviePlayer* m = findImportMovie(key)) {
        m->soundObserver = nullptr;
        m->importReleased = true;
    }
}

void CorePlayer::purgeImportMovies()
{
    for (MoviePlayer** link = &m_importMovies; *link;) {
        MoviePlayer* m = *link;
        if (!m->importReleased) {
            link = &m->nextLevel;
            continue;
        }
        *link = m->nextLevel;
        m_sound->stopClipSounds(m, nullptr);
        m->close();
        delete m;
    }
}

}  // namespace vx
