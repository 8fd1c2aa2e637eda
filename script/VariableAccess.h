#pragma once

// Script variables named by path text, for the parts of the player that show or edit them
// outside scripts (a text field bound to a variable name). Paths are those of frame scripts:
// a plain name ("score"), a name after a clip path in slash or dot form ("/hud:score",
// "_root.hud:score", "../counter") or a dot path ("hud.score"); they resolve from the given
// timeline (the root of level 0 when null). The core player hands this out through
// `CorePlayer::variableAccess()` once a script engine is installed (null before).
//
// Values are exchanged as text: reading converts the value as the movie's scripts would
// (version rules included), writing stores a string.

#include <string>

namespace vx {

class Timeline;

class VariableAccess {
public:
    // The variable's text; false (out left empty) when no scope has the variable or the
    // path names no clip.
    virtual bool getVariableText(Timeline* base, const char* path, std::string& out) = 0;
    // Stores text as a string value; false when the path names no clip.
    virtual bool setVariableText(Timeline* base, const char* path, const char* text) = 0;
    // The slash-form variable path of a path read from base ("_level0/hud:score"), the
    // key under which bound fields of one variable meet; false when the path names no clip.
    virtual bool absoluteVariablePath(Timeline* base, const char* path, std::string& out) = 0;

protected:
    ~VariableAccess() = default;
};

}  // namespace vx
