#pragma once
// Clips made from library symbols: MovieClip.attachMovie, which places an exported
// character by its name, and the construction of a placed clip whose symbol has a class
// registered with Object.registerClass (the clip's object becomes an instance of it).

namespace vx {

struct NativeCall;
class StageScriptHost;
class Timeline;
struct SecurityContext;

namespace ClipLibrary {

// attachMovie(id, name, depth[, initObject]) on the call's clip.
void attachMovie(NativeCall& call);
// Gives a newly placed clip its registered class (prototype and constructor run) in the
// given context (null: the clip's movie's); nothing for clips whose symbol has none.
void constructClip(StageScriptHost& host, Timeline* clip, SecurityContext* context);

}  // namespace ClipLibrary

}  // namespace vx
