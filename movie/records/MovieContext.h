#pragma once
// What a movie's definitions ask of the movie that holds them: its version (and with it
// whether its matrices are float), its data intake and its character dictionary. Every
// character points at the context of its movie; MoviePlayer is the one owner, so the
// definitions never reach the timelines or the player above them.

#include <cstdint>

#include "movie/records/AssetExports.h"
#include "movie/records/Dictionary.h"
#include "movie/records/MovieIntake.h"

namespace vx {

class MovieContext {
public:
    MovieContext(const MovieContext&) = delete;
    MovieContext& operator=(const MovieContext&) = delete;

    int32_t movieVersion() const { return m_intake.version(); }
    bool usesFloatMatrices() const { return movieVersion() >= 8; }
    MovieIntake& intake() { return m_intake; }
    const MovieIntake& intake() const { return m_intake; }
    CharacterDictionary& dictionary() { return m_dictionary; }
    // The names the movie exports its characters under (and, from version 6, the names
    // of the characters it imported).
    ExportTable& exports() { return m_exports; }
    const ExportTable& exports() const { return m_exports; }

protected:
    explicit MovieContext(IntakeHooks& hooks) : m_intake(hooks), m_dictionary(this) {}
    ~MovieContext() = default;

    MovieIntake m_intake;
    CharacterDictionary m_dictionary;
    ExportTable m_exports;
};

} // namespace vx
