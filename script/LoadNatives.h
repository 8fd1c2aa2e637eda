#pragma once

// The get-URL actions of scripts (UrlRequest and UrlRequestValue): they open web pages, load
// movies into levels, load variables, send a clip's variables with GET or POST, and print.
// The actions only fill a request and queue it on the core's URL queue; the queue starts it
// during the next frame. Movies in the local-with-file sandbox never send a query or a
// fragment (their URL is cut before '?' or '#') nor their variables.

#include <cstdint>
#include <string>

namespace vx {

class CorePlayer;
class Interpreter;
struct NativeCall;
class ScriptObject;
class ScriptSandbox;
class StageScriptHost;
class Timeline;
struct SecurityContext;

namespace LoadActions {

// Flags byte of UrlRequestValue.
constexpr uint8_t kMethodMask = 0x3F;  // 1 GET, 2 POST
constexpr uint8_t kClipTarget = 0x40;
constexpr uint8_t kLoadVariables = 0x80;

// Queues the request of one get-URL action run by code of context (null: none known) with
// the block's target timeline (null: none) and that clip's variables already encoded as
// name=value pairs joined by '&' (empty: none). Answers whether a request was queued.
bool queueGetUrl(CorePlayer& core, Timeline* target, SecurityContext* context, const char* url,
                 const char* targetText, uint8_t flags, bool valueForm, const std::string& variables,
                 StageScriptHost* engine = nullptr);

// Sends the engine's get-URL actions to the player's URL queue, and lets the queue find
// the clips that movies load into.
void install(CorePlayer& core, StageScriptHost& engine);

// The members of a clip object as URL-encoded name=value pairs joined by '&' (members whose
// name begins with '$' and members hidden from enumeration are not sent), in the movie
// version's encoding (in the system code page when useCodepage is set, from version 6).
std::string encodeVariables(Interpreter& interpreter, ScriptObject* clip, int32_t version, bool useCodepage = false);

// The target of a load into a clip: level names stay (and clear kClipTarget); "/" is the
// level of the target timeline's root (level 0 when none), unless that clip's root is locked;
// another text names a clip from the target timeline and becomes that clip's absolute slash
// path, found through the engine (without one the text stays as given). False when no
// target results (an empty text, or a path that names no clip).
bool resolveLoadTarget(const std::string& text, Timeline* target, std::string& out, uint8_t& flags,
                       StageScriptHost* engine = nullptr);

}  // namespace LoadActions

// ExternalInterface (class 14): no page hosts this player.
namespace ExternalInterfaceNatives {
void dispatchNative(NativeCall& call);
}

// MovieClipLoader (class 112): loadClip, getProgress, unloadClip and the constructor.
namespace MovieClipLoaderNatives {
void dispatchNative(NativeCall& call);
}

}  // namespace vx
