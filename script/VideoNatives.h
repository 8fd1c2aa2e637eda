#pragma once

// The Video class (native class 667): the script side of a video object placed on the
// stage. Its script object is the object of the video's own frameless timeline; it is made
// a Video with its accessors (width, height, smoothing, deblocking) when the engine makes it.

#include "script/NativeRegistry.h"

namespace vx {

class ScriptObject;
class Timeline;
class VideoSource;

namespace VideoNatives {

inline constexpr uint8_t kKindVideo = 17;
inline constexpr uint32_t kClassId = 667;

void dispatchNative(NativeCall& call);

// Whether a timeline is the home of a placed video object.
bool isVideoTimeline(const Timeline* timeline);
// What the constructor does for a video's script object: the object kind, and the
// accessors on its prototype (once per prototype).
void construct(ScriptObject* object);
// How attachVideo finds the video source of a script object (a NetStream's native peer),
// installed by the player's streaming services; null for other objects.
void setStreamSourceLookup(VideoSource* (*lookup)(ScriptObject* object));
// How attachVideo finds a camera of the calling player's camera list, installed by the
// player's camera services; null for other objects.
void setCameraSourceLookup(VideoSource* (*lookup)(NativeCall& call, ScriptObject* object));

}  // namespace VideoNatives
}  // namespace vx
