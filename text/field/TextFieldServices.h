#pragma once

namespace vx {

class DisplayObject;
class EditText;

// Installs the text-field engine in the movie core: fields made when placed and freed
// with their objects, bound fields updated every tick, device-font fields drawn by the
// render build. Idempotent.
void installTextFields();

// The engine of a placed text field; null for other objects.
EditText* editTextOf(const DisplayObject& object);

}  // namespace vx
