#pragma once
// The player's movies: the levels (level 0 first, made with the player, then the others in
// the order they were opened) and the movies kept for their assets (import sources and the
// movies script objects keep, such as a Sound's loaded MP3), with the numbers they are known
// by. The core opens, unloads and finds levels here; font search and the script host read it.

#include <cstdint>
#include <string>
#include <vector>

#include "movie/records/FontDefinitions.h"

namespace vx {

class MoviePlayer;
class PlayerServices;
struct SecurityContext;

class Levels final : public FontSources {
public:
    explicit Levels(PlayerServices& services) : m_services(services) {}
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;

    // ---- Levels
    // Level 0's movie, made with the player and deleted with it (deleteFirst).
    void openFirst();
    void deleteFirst();
    MoviePlayer* first() const { return m_first; }
    MoviePlayer* find(int32_t level) const { return find(m_first, level); }
    static MoviePlayer* find(MoviePlayer* first, int32_t level);
    // The level's movie, made when missing (null for a reserved level unless allowed, or
    // when memory is out); emptied unless keepContents. A level other than 0 whose clips
    // are left waiting for unload work gets a new movie (its old one goes at purgeGoing).
    // (The core unloads everything before level 0 opens over a movie.)
    MoviePlayer* open(int32_t level, bool keepContents, bool allowReserved);
    // Deletes the level's movie (not level 0's: the core unloads everything for it).
    void unload(int32_t level);
    // Every level but 0, every kept movie and every going level go; level 0 is emptied.
    void deleteAll();
    // The levels that went (unloaded or replaced) while clips of theirs waited for unload
    // work are deleted once that work has run and the clips are gone.
    void purgeGoing();
    // The level held by the going movie whose own context this is; -1 when none is going.
    int32_t goingLevelOf(const SecurityContext* own) const;

    // ---- The movies kept for their assets (linked by nextLevel)
    MoviePlayer* importMovies() const { return m_importMovies; }
    // A movie for a script object, known by a new key.
    MoviePlayer* openImportMovie();
    // The movie falls silent now and closes at the next purge.
    void closeImportMovie(int32_t key);
    // The object that held the movie went: it closes at the next purge.
    void releaseImportMovie(int32_t key);
    void purgeImportMovies();
    // A new import source, known by the next number (answered even when memory is out and
    // no movie was made).
    MoviePlayer* addImportSource(int32_t& number);
    // An import source or a movie kept for a script object, by its number (null: none, or
    // released).
    MoviePlayer* findImportMovie(int32_t number) const;
    // By resolved URL, letters compared without case.
    MoviePlayer* findImportMovieByUrl(const std::string& url) const;

    // ---- FontSources: the levels, in order
    MovieContext* firstFontSource() const override;
    MovieContext* nextFontSource(MovieContext* after) const override;

private:
    PlayerServices& m_services;
    MoviePlayer* m_first = nullptr;
    MoviePlayer* m_importMovies = nullptr;
    int32_t m_importCounter = 0;
    // Unlinked levels whose clips wait for their unload work (no level number finds them).
    std::vector<MoviePlayer*> m_going;
};

} // namespace vx
