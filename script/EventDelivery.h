#pragma once

// How the player's events reach scripts: the handler entries the clip events queued
// ("onEnterFrame", "onRelease", ... called on the clip's object), the listeners of the
// broadcaster objects (Key, Mouse, Selection) through their broadcastMessage, and the
// members the core reads from clip objects ("enabled", "trackAsMenu", "tabEnabled").

#include <cstdint>

namespace vx {

class CorePlayer;
class StageScriptHost;
class Timeline;
struct ActionEntry;
struct EventArgument;
struct SecurityContext;

namespace EventDelivery {

// Calls the handler a queued event entry names on its target's clip object (no handler:
// nothing happens).
void callHandler(StageScriptHost& host, const ActionEntry& entry);

// Calls a method of the clip's object (when it has one) with the arguments.
void callClipMethod(StageScriptHost& host, Timeline* clip, const char* name, const EventArgument* arguments,
                    int32_t count);

// Runs the actions of a frame (from 0) of the clip at once, with the clip as their target.
void callClipFrame(StageScriptHost& host, Timeline* clip, int32_t frame);

// The clip events the clip's object has handlers for (bit n for event n); 0 while the
// clip has no object yet.
uint32_t handlerMask(StageScriptHost& host, Timeline* clip);
// Recomputes the clip object's handler mask (prototypes included) and stores it.
void storeHandlerMask(StageScriptHost& host, Timeline* clip);

// A member of the clip's object as a boolean; fallback when it is absent or undefined.
bool readBoolProperty(StageScriptHost& host, Timeline* clip, const char* name, bool fallback);

// The clip a member of the clip's object names; null when it names none.
Timeline* readClipMember(StageScriptHost& host, Timeline* clip, const char* name);

// Calls broadcastMessage(event, arguments...) on the object the dotted path names under
// the `_global` of each security domain of the levels; true when one answered true.
bool broadcastToGlobals(StageScriptHost& host, CorePlayer& core, const char* path, const char* event,
                        const EventArgument* arguments, int32_t count);

}  // namespace EventDelivery

}  // namespace vx
