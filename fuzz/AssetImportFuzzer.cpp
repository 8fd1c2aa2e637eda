// Import and export tags as a movie and its library meet them: the first byte chooses
// whether the rest is the library's tags (its exports, definitions and init actions, read
// when it is bound) or the body of the importer's AssetImport2 tag (its URL, flag and
// entries, read when the tag arrives and again at binding). The library arrives through the
// core's stream entry points as a load would bring it; the importer then plays a few frames.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "movie/records/AssetExports.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

namespace {

std::vector<uint8_t> library(const std::vector<uint8_t>& tags, bool fuzzed)
{
    vx::MovieWriter movie;
    if (fuzzed) {
        movie.rawBytes(tags);
    } else {
        vx::TimelineWriter sprite(8);
        sprite.frameBreak();
        movie.sprite(2, sprite);
        movie.assetExport({{2, "Ball"}, {2, "other"}});
        movie.frameBreak();
    }
    return movie.finish();
}

std::vector<uint8_t> importer(const std::vector<uint8_t>& importBody)
{
    vx::MovieWriter movie;
    if (importBody.empty())
        movie.assetImport("lib.qvm", {{1, "Ball"}, {2, "BALL"}, {3, "missing"}});
    else
        movie.tag(71, importBody);
    movie.frameBreak();
    movie.frameBreak();
    return movie.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const bool fuzzLibrary = (data[0] & 1) == 0;
    const std::vector<uint8_t> rest(data + 1, data + size);

    std::string url;
    uint8_t flag = 0;
    std::vector<vx::ImportEntry> entries;
    vx::readImportTag(rest.data(), int32_t(rest.size()), 57, url, flag, entries);
    vx::readImportTag(rest.data(), int32_t(rest.size()), 71, url, flag, entries);

    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    host.setScriptLimits(64, 200);
    const std::vector<uint8_t> main = importer(fuzzLibrary ? std::vector<uint8_t>() : rest);
    if (!host.openRootMovieBytes(main.data(), main.size(), "file:///fuzz/main.qvm"))
        return 0;
    // Every import source the importer asked for gets the library's bytes.
    const std::vector<uint8_t> lib = library(rest, fuzzLibrary);
    for (int32_t n = 1; vx::MoviePlayer* source = host.findImportMovie(n); ++n) {
        vx::LoadStream stream;
        stream.movie = source;
        if (!host.streamBegin(stream))
            continue;
        host.announceTotalBytes(stream, int32_t(lib.size()));
        host.deliverStreamData(stream, lib.data(), lib.size());
        host.completeStream(stream);
    }
    for (int i = 0; i < 4; ++i)
        player.tick();
    return 0;
}
