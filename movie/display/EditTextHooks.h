#pragma once
// What the movie core asks of the text-field engine, as a table of functions the engine
// installs (the core itself knows nothing of text layout). Without an installed table
// text fields are placed and drawn as nothing.

#include <memory>
#include <vector>

#include "render/ColorTransform.h"
#include "runtime/Geometry.h"

namespace vx {

class CorePlayer;
class DisplayObject;
class Raster;
class StageRenderer;
struct ColorSource;
struct Edge;

// One text field drawn by the render build. The sources and edge lists made here are
// handed to the render build, which keeps them until the raster has flushed.
struct TextFieldDrawRequest {
    DisplayObject* object = nullptr;
    StageRenderer* stage = nullptr;
    Raster* raster = nullptr;
    Matrix matrix;               // field twips to raster units
    ColorTransform colorTransform;
    ColorSource* clipChain = nullptr;
    std::vector<std::unique_ptr<ColorSource>>* sources = nullptr;
    std::vector<Edge*>* edgeLists = nullptr;
};

struct TextFieldServices {
    // A text field was placed: its engine is made and kept in the object's extras.
    void (*created)(DisplayObject& object) = nullptr;
    // The object goes: its engine goes with it.
    void (*destroyed)(DisplayObject& object) = nullptr;
    // Once a tick before the repaint: bound fields follow their variables.
    void (*tick)(CorePlayer& core) = nullptr;
    // Draws a placed field.
    void (*draw)(const TextFieldDrawRequest& request) = nullptr;
};

// The table stays installed for the life of the process (null removes it).
void installTextFieldServices(const TextFieldServices* services);
const TextFieldServices* textFieldServices();

} // namespace vx
