#pragma once
// The parameters of one placement on the display list, whether a timeline's place tag, a
// script's placement or a button's record asked for it.

#include <cstdint>
#include <string>

#include "render/ColorTransform.h"
#include "runtime/Geometry.h"

namespace vx {

class DisplayObject;
class StreamReader;
struct Character;

// The parameters of one placement.
struct PlaceRecord {
    enum Flags : uint32_t {
        kMove = 0x01,
        kHasCharacter = 0x02,
        kHasMatrix = 0x04,
        kHasColorTransform = 0x08,
        kHasRatio = 0x10,
        kHasName = 0x20,
        kHasClipDepth = 0x40,
        kHasClipActions = 0x80,
        kHasFilters = 0x100,
        kHasBlendMode = 0x200,
        kHasCacheAsBitmap = 0x400,
        kLoadedMovie = 0x10000,
        kCreatedByScript = 0x20000,
    };

    Matrix matrix;
    ColorTransform colorTransform;
    uint32_t flags = 0;
    Character* character = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    uint8_t scriptMatrix = 0;
    bool hasName = false;              // a name was given (possibly empty)
    std::string name;
    const uint8_t* filterData = nullptr;   // the placement's filter list (count byte first)
    int32_t filterLength = 0;
    const uint8_t* clipActionData = nullptr;
    int32_t clipActionLength = 0;
    int32_t clipActionPosition = 0;
    int32_t version = 0;
    uint8_t lockRoot = 0;
    uint8_t blendMode = 1;
    uint8_t cacheAsBitmap = 0;

    // Identity transforms (the matrix in float form for movies that use float matrices).
    void initTransforms(bool floatMatrix);
    // A placement of the object's character at its depth with its matrix, colour transform,
    // ratio value and name (the ratio is applied only when kHasRatio is added).
    static PlaceRecord copying(const DisplayObject& o);
    // Reads the body of a PlaceChar2 (or, with `extendedFlags`, PlaceChar3) tag up to its
    // clip depth: flags, depth, matrix, colour transform, ratio, name and clip depth, with
    // identity transforms where the tag has none. Answers the character id the tag names,
    // or -1 when it names none; the reader is left where the filters would start.
    int32_t readPlaceFields(StreamReader& r, bool extendedFlags);
};

} // namespace vx
