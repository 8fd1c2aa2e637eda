#pragma once

// The registered classes of a security domain (`Object.registerClass`): an atom table from
// class names to their constructors, each entry holding a reference.

#include <cstdint>

namespace vx {

class AtomTable;
class NameTable;
class ScriptObject;

// Registers constructor under name (interned with the movie version), replacing an earlier
// registration (whose constructor forgets its registered name); a null constructor only
// removes. False without a table or when the name cannot be kept.
bool registerClass(AtomTable* table, NameTable& names, const char* name, ScriptObject* constructor,
                   int32_t version, bool caseSensitive);

}  // namespace vx
