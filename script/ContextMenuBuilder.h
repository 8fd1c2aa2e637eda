#pragma once
// The script engine's side of the right-click menu: the ContextMenu object that applies
// to a point (the "menu" of the clip under it or of an enclosing clip, else the root's)
// switches the player's own entries and adds the movie's items.

namespace vx {

// Installs the builder the core's context menu uses (process-wide; again changes nothing).
void installContextMenuBuilder();

}  // namespace vx
