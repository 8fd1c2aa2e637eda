#pragma once
// "asfunction:" URLs: a get-URL action or a text-field link whose URL is
// "asfunction:NAME" or "asfunction:NAME,TEXT" calls the script function NAME (a variable
// path from the clip) with no argument, or with the one string TEXT (commas after the
// first stay in it). Such requests go through the URL queue like every other; a text-field
// link queues a RequestParams whose functionTarget finds its field's clip again.

namespace vx {

class StageScriptHost;
class Timeline;
struct SecurityContext;

namespace FunctionUrls {

// True when the URL begins with "asfunction:" (letters compared without case).
bool isFunctionUrl(const char* url);
// Runs the call now with the clip as the calling timeline, in the context given (null:
// the clip's movie's). False when the URL is none or the clip cannot run code.
bool run(StageScriptHost& host, Timeline* clip, const char* url, SecurityContext* context);

}  // namespace FunctionUrls

}  // namespace vx
