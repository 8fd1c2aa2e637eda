#pragma once
// Movies of ours for the loading tests: one-frame movies with a script, and the scripts of
// the get-URL actions and Trace.

#include "tools/writer/MovieWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

inline std::vector<uint8_t> movieWithScript(int32_t version, const std::vector<uint8_t>& script, int frames = 1)
{
    MovieHeaderSpec header;
    header.version = uint8_t(version);
    MovieWriter movie(header);
    movie.frameScript(script);
    movie.frameBreak();
    for (int i = 1; i < frames; ++i)
        movie.frameBreak();
    return movie.finish();
}

// A root movie whose clip "box" (an empty sprite) sits at depth 1, with a script in each
// listed frame (an empty script: none).
inline std::vector<uint8_t> movieWithBox(const std::vector<std::vector<uint8_t>>& frameScripts, uint32_t attributes = 0,
                                         uint8_t version = 8)
{
    MovieHeaderSpec header;
    header.version = version;
    MovieWriter movie(header);
    if (attributes)
        movie.movieAttributes(attributes);
    TimelineWriter sprite(version);
    sprite.frameBreak();
    movie.sprite(1, sprite);
    PlaceSpec place;
    place.id = 1;
    place.depth = 1;
    place.name = "box";
    movie.placeChar2(place);
    for (const auto& script : frameScripts) {
        if (!script.empty())
            movie.frameScript(script);
        movie.frameBreak();
    }
    return movie.finish();
}

inline std::vector<uint8_t> traceScript(const char* text)
{
    ActionWriter w;
    w.push({PushItem::string(text)});
    w.op(ActionCode::TraceValue);
    return w.finish();
}

// UrlRequest: the URL and the target as two texts.
inline std::vector<uint8_t> getUrl(const std::string& url, const std::string& target)
{
    std::vector<uint8_t> payload(url.begin(), url.end());
    payload.push_back(0);
    payload.insert(payload.end(), target.begin(), target.end());
    payload.push_back(0);
    ActionWriter w;
    w.raw(0x83, payload);
    return w.finish();
}

// UrlRequestValue with its flags byte.
inline std::vector<uint8_t> getUrlValue(const std::string& url, const std::string& target, uint8_t flags)
{
    ActionWriter w;
    w.push({PushItem::string(url), PushItem::string(target)});
    w.raw(0x9A, {flags});
    return w.finish();
}

}  // namespace vx::test
