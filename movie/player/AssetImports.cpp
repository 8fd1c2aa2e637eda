// Movies that borrow characters from other movies. An import tag names the exporting movie
// by URL; the player loads it as an import source (a movie whose main timeline only defines
// characters) unless one for that URL is loaded already. While the importer waits, its tags
// stop and the actions its main timeline queued are set aside; once the source has loaded
// and the importer may use it, each imported id becomes a placeholder for the exporter's
// character and the set-aside actions go back to their queues.

#include <new>
#include <string>
#include <vector>

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/ExportLookup.h"
#include "movie/records/AssetExports.h"
#include "movie/records/Character.h"
#include "movie/records/StreamReader.h"
#include "runtime/CString.h"

namespace vx {

namespace {

constexpr int32_t kImport = 57;
constexpr int32_t kSpriteInitScript = 59;

ActionList* displayQueues(Display& d, int32_t i)
{
    switch (i) {
    case 0: return &d.initQueue();
    case 1: return &d.constructQueue();
    case 2: return &d.mainQueue();
    default: return &d.pendingQueue();
    }
}

// The source has every byte and has run its own tags to the end (its own imports bound: a
// library that borrows from another library goes on once that one is ready).
bool sourceReady(CorePlayer& core, MoviePlayer& source)
{
    const MovieIntake& intake = source.intake();
    if (intake.status() != kIntakeOk || !intake.isComplete() || !core.resolveImports(source))
        return false;
    int32_t r = 0;
    while (r == 0)
        r = source.doTag();
    return r == Timeline::kTagEnd && !source.imports.waiting();
}

// A source that can never be ready: its load failed, ended short, or it is damaged.
bool sourceFailed(MoviePlayer& source)
{
    const MovieIntake& intake = source.intake();
    return source.imports.loadFailed || intake.status() != kIntakeOk ||
           (intake.loadFinished() && !intake.isComplete()) || source.status() < 0;
}

// Whether `source`, through the sources it waits for in turn, waits for `movie`: libraries
// that import each other would wait for ever, so the one closing the circle does without.
bool waitsFor(const CorePlayer& core, MoviePlayer& source, const MoviePlayer& movie)
{
    MoviePlayer* m = &source;
    for (size_t steps = 0; m && m->imports.waiting() && steps < 4096; ++steps) {
        const MovieImports& imports = m->imports;
        m = imports.awaitedLevel >= 0 ? core.findImportMovie(imports.awaitedLevel)
                                      : core.findImportMovieByUrl(imports.awaitedUrl);
        if (m == &movie)
            return true;
    }
    return false;
}

// Queues the init actions of every sprite of the exporter for the importer's code, once.
void queueExporterInitActions(CorePlayer& core, MoviePlayer& importer, MoviePlayer& exporter)
{
    const uint8_t* data = exporter.tagBytes();
    const int32_t end = exporter.tagBytesEnd();
    if (!data)
        return;
    StreamReader r;
    r.attach(data, exporter.intake().firstTagPosition(), exporter.movieVersion(), -1);
    r.setLimit(end);
    for (;;) {
        const int32_t code = r.readTagHeader(end);
        if (code == StreamReader::kTagMalformed) {
            core.requestQuit();
            return;
        }
        if (code == StreamReader::kTagIncomplete || code == 0)
            return;
        const int32_t tagEnd = r.tagEnd();
        if (code == kSpriteInitScript && tagEnd - r.position >= 2) {
            const int32_t at = r.position + 2;
            core.display().initQueue().queue(data + at, exporter.baseOffset() + at, &importer, -1,
                                             importer.securityContext(), tagEnd - at, &exporter);
        }
        r.position = tagEnd;
    }
}

}  // namespace

// ---- The core's import sources -------------------------------------------------------------

int32_t CorePlayer::loadImportMovie(const std::string& url)
{
    int32_t number = 0;
    MoviePlayer* movie = m_levelList.addImportSource(number);
    if (!movie)
        return number;
    movie->setUrl(url);
    movie->importUrl = url;
    UrlLoader* loader = m_urlQueue.loader();
    LoadParams p;
    p.url = url;
    p.level = -1;
    p.flags = RequestParams::kImport;
    p.movie = movie;
    // A source whose load never starts stays empty; its importers give up on it (see
    // resolveImports) instead of waiting for ever.
    if (!loader || !loader->startLoad(*this, p))
        movie->imports.loadFailed = true;
    return number;
}

void CorePlayer::handleAssetImport(MoviePlayer& movie, int32_t code, int32_t bodyOffset, int32_t length)
{
    if (code == kImport && movie.movieVersion() > 7)
        return;
    const uint8_t* data = movie.tagBytes();
    if (!data || bodyOffset < 0 || length <= 0)
        return;
    std::string text;
    uint8_t flag = 1;
    std::vector<ImportEntry> entries;
    if (!readImportTag(data + bodyOffset, length, code, text, flag, entries))
        return;
    UrlLoader* loader = m_urlQueue.loader();
    const std::string url = loader ? loader->resolveUrl(text, movie.url()) : text;
    if (url.empty() || !security().mayRequestUrl(url.c_str(), movie.securityContext(), -1))
        return;
    MovieImports& imports = movie.imports;
    imports.tagOffset = bodyOffset;
    imports.tagLength = length;
    imports.tagCode = code;
    imports.awaitedUrl = url;
    imports.awaitedLevel = -1;
    if (MoviePlayer* source = findImportMovieByUrl(url))
        imports.awaitedLevel = source->level();
    else if (code == kImport || flag != 0)
        imports.awaitedLevel = loadImportMovie(url);
    // What the main timeline queued so far waits with its tags, except a block running
    // now (the head of a queue that a thread works through, whichever queue that is: an
    // init block's goto may meet the tag), which would otherwise run again at the binding.
    for (int32_t i = 0; i < MovieImports::kQueueCount; ++i) {
        ActionList* queue = displayQueues(m_display, i);
        bool running = false;
        for (const ActionRunner* r = m_display.topRunner(); r && !running; r = r->next())
            running = r->queue() == queue;
        queue->moveEntriesOf(&movie, imports.deferred[i], running);
    }
    resolveImports(movie);
}

bool CorePlayer::resolveImports(MoviePlayer& movie)
{
    MovieImports& imports = movie.imports;
    if (!imports.waiting())
        return true;
    if (imports.permissionPending)
        return false;
    MoviePlayer* source = imports.awaitedLevel >= 0 ? findImportMovie(imports.awaitedLevel)
                                                    : findImportMovieByUrl(imports.awaitedUrl);
    if (!source) {
        if (imports.awaitedLevel < 0)
            return false;  // nobody loads it: the movie waits for a load by other means
        bindImports(movie, nullptr, false);
        return true;
    }
    if (source == &movie || sourceFailed(*source) || waitsFor(*this, *source, movie)) {
        bindImports(movie, nullptr, false);
        return true;
    }
    if (!sourceReady(*this, *source))
        return false;
    requestImportPermission(movie, *source);
    return !imports.waiting();
}

void CorePlayer::requestImportPermission(MoviePlayer& importer, MoviePlayer& exporter)
{
    SecurityContext* from = importer.securityContext();
    if (importer.movieVersion() <= 5) {
        bindImports(importer, &exporter, exporter.movieVersion() <= 5);
        return;
    }
    UrlLoader* loader = m_urlQueue.loader();
    if (!loader) {
        bindImports(importer, &exporter, false);
        return;
    }
    importer.imports.permissionPending = true;
    std::weak_ptr<bool> alive = importer.imports.alive;
    const int32_t number = exporter.level();
    MoviePlayer* importerMovie = &importer;
    loader->requestPermission(*this, from, exporter.url(), [this, alive, number, importerMovie](bool allowed) {
        const std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live)
            return;
        importerMovie->imports.permissionPending = false;
        bindImports(*importerMovie, findImportMovie(number), allowed);
    });
}

void CorePlayer::bindImports(MoviePlayer& importer, MoviePlayer* exporter, bool allowed)
{
    MovieImports& imports = importer.imports;
    for (int32_t i = 0; i < MovieImports::kQueueCount; ++i)
        displayQueues(m_display, i)->append(imports.deferred[i]);
    const uint8_t* data = importer.tagBytes();
    std::string url;
    uint8_t flag = 1;
    std::vector<ImportEntry> entries;
    if (allowed && exporter && data && imports.tagOffset >= 0 &&
        readImportTag(data + imports.tagOffset, imports.tagLength, imports.tagCode, url, flag, entries)) {
        CharacterDictionary& dict = importer.dictionary();
        const bool newer = importer.movieVersion() >= 6;
        bool firstBinding = true;
        for (MoviePlayer* m : imports.bound)
            firstBinding = firstBinding && m != exporter;
        if (newer && firstBinding) {
            queueExporterInitActions(*this, importer, *exporter);
            imports.bound.push_back(exporter);
        }
        for (const ImportEntry& e : entries) {
            Character* own = dict.findOwn(e.id);
            if (own && own->type != CharacterType::ImportPlaceholder)
                continue;  // the importer's own definition stays
            Character* found = findExportedCharacter(*exporter, e.name);
            if (!found)
                continue;
            Character* placeholder = own ? own : dict.createCharacter(e.id);
            if (!placeholder)
                continue;
            placeholder->type = CharacterType::ImportPlaceholder;
            placeholder->tagCode = static_cast<uint8_t>(imports.tagCode);
            placeholder->target = found;
            if (newer) {
                placeholder->exportName = e.name;
                importer.exports().enter(e.name, e.id);
            }
        }
    }
    imports.awaitedLevel = -1;
    imports.awaitedUrl.clear();
    imports.tagOffset = -1;
    imports.tagLength = 0;
}

}  // namespace vx
