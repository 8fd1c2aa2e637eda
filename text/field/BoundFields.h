#pragma once

#include <string>

namespace vx {

class CorePlayer;
class DisplayObject;
class EditText;

// How text fields read and write the variables they show. The script engine installs
// one; without it bound fields show their initial text.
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

// The full path of a field's variable: its clip's slash path from its level, ':' and the
// name ("_level0:score", "_level0/panel:score").
std::string boundVariablePath(const DisplayObject* field, const std::string& name);

// The player's fields bound to variables (in binding order).
void registerBoundField(EditText* field);
void unregisterBoundField(EditText* field);
// Every bound field of the player follows its variable.
void updateBoundTextFields(CorePlayer& player);
size_t boundFieldCount(const CorePlayer* player);

}  // namespace vx
