#pragma once

#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class DisplayObject;
class EditText;
class Timeline;

// How text fields read and write the variables they show: through the player's script
// engine (its variable access), unless one of these is installed in its place (tests).
// Without either, bound fields show their initial text.
class TextVariableAccess {
public:
    virtual ~TextVariableAccess() = default;
    // The value of the variable `name` (a plain name or a target path) seen from the
    // clip the field lives in, as text; false when it is not defined.
    virtual bool getText(CorePlayer& player, DisplayObject* field, const std::string& name, std::string& out) = 0;
    virtual void setText(CorePlayer& player, DisplayObject* field, const std::string& name,
                         const std::string& text) = 0;
};

void setTextVariableAccess(TextVariableAccess* access);
TextVariableAccess* textVariableAccess();

// A field's variable through the installed access or the player's script engine.
bool readFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, std::string& out);
void writeFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, const std::string& text);
// Typing changed the variable `name` of a field: a frame labelled name + "_changed" of the
// field's clip runs at once, or else the clip's method of that name is called.
void callVariableChanged(CorePlayer& player, DisplayObject* field, const std::string& name);

// The full path of a field's variable: its clip's slash path from its level, ':' and the
// name ("_level0:score", "_level0/panel:score"); the script engine's form when it has one.
std::string boundVariablePath(CorePlayer* player, const DisplayObject* field, const std::string& name);

// The player's fields bound to variables, by the full path of their variable (the fields
// of one path in a chain, newest first). A field registers under its variable path.
void registerBoundField(EditText* field);
// The newest field bound to the variable a name gives seen from a clip (null: none).
EditText* boundFieldOf(CorePlayer& player, Timeline* base, const std::string& name);
// The fields bound to a variable's full path as each resolves now, newest first.
std::vector<EditText*> boundFieldsAt(CorePlayer& player, const std::string& path);
void unregisterBoundField(EditText* field);
// Every bound field of the player whose variable changed since it last took it follows
// its variable (once per tick).
void updateBoundTextFields(CorePlayer& player);
size_t boundFieldCount(const CorePlayer* player);

}  // namespace vx
