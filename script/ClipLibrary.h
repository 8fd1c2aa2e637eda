#pragma once
// Clips made from library symbols: MovieClip.attachMovie, which places an exported
// character by its name, and the construction of a placed clip whose symbol has a class
// registered with Object.registerClass (the clip's object becomes an instance of it).

namespace vx {

struct NativeCall;
class ScriptObject;
class StageScriptHost;
class Timeline;
struct SecurityContext;

namespace ClipLibrary {

// attachMovie(id, name, depth[, initObject]) on the call's clip.
void attachMovie(NativeCall& call);
// Sets a newly placed clip up in the given context (null: the clip's movie's). A clip whose
// symbol has a registered class becomes an instance of it (prototype, then the init
// object's members, then the constructor), as does a button, text field or video whose
// Button, TextField or Video a script replaced; any other clip hears its construct event,
// and takes the init object after it (before it for code older than version 7).
void constructClip(StageScriptHost& host, Timeline* clip, SecurityContext* context, ScriptObject* init = nullptr);
// A clip a running script just placed (attachMovie, duplicateMovieClip) is set up at once
// rather than from the construct queue, with the init object (when given).
void setUpScriptClip(StageScriptHost& host, Timeline* clip, ScriptObject* init);
// The init object handed to attachMovie or duplicateMovieClip, applied to the clip: its
// enumerable members that name clip properties (_x, _alpha...) are set as properties,
// the others become members of the clip's object.
void initClipObject(StageScriptHost& host, Timeline* clip, ScriptObject* init);

}  // namespace ClipLibrary

}  // namespace vx
