#pragma once
// The tag codes of the movie format as one list, shared by the tag dispatcher, the
// movie writer and the movie dump.

#include <cstdint>

namespace vx {

// X(code, Name). Codes 67/80 are earlier codes of ShapeDef4 and 68/81 earlier codes of
// MorphShapeDef2, read without their flags byte.
#define VX_TAG_CODES(X)              \
    X(0, TimelineEnd)                \
    X(1, FrameBreak)                 \
    X(2, ShapeDef)                   \
    X(3, CharacterFree)              \
    X(4, PlaceChar)                  \
    X(5, RemoveChar)                 \
    X(6, JpegImage)                  \
    X(7, ButtonDef)                  \
    X(8, SharedJpegTables)           \
    X(9, BackgroundColor)            \
    X(10, FontDef)                   \
    X(11, StaticTextDef)             \
    X(12, FrameScript)               \
    X(13, FontInfoDef)               \
    X(14, SoundDef)                  \
    X(15, SoundStart)                \
    X(17, ButtonSoundsDef)           \
    X(18, StreamSoundHead)           \
    X(19, StreamSoundData)           \
    X(20, LosslessImage)             \
    X(21, JpegImageFull)             \
    X(22, ShapeDef2)                 \
    X(23, ButtonColorDef)            \
    X(26, PlaceChar2)                \
    X(28, RemoveChar2)               \
    X(32, ShapeDef3)                 \
    X(33, StaticTextDef2)            \
    X(34, ButtonDef2)                \
    X(35, JpegImageAlpha)            \
    X(36, LosslessImageAlpha)        \
    X(37, EditTextDef)               \
    X(39, SpriteDef)                 \
    X(43, FrameName)                 \
    X(45, StreamSoundHead2)          \
    X(46, MorphShapeDef)             \
    X(48, FontDef2)                  \
    X(56, AssetExport)               \
    X(57, AssetImport)               \
    X(59, SpriteInitScript)          \
    X(60, VideoStreamDef)            \
    X(61, VideoFrameData)            \
    X(62, FontInfoDef2)              \
    X(65, ScriptLimitsDef)           \
    X(66, TabOrderDef)               \
    X(67, ShapeDef4Early)            \
    X(68, MorphShapeDef2Early)       \
    X(69, MovieAttributes)           \
    X(70, PlaceChar3)                \
    X(71, AssetImport2)              \
    X(73, FontZonesDef)              \
    X(74, TextRenderDef)             \
    X(75, FontDef3)                  \
    X(78, ScalingGridDef)            \
    X(80, ShapeDef4Early2)           \
    X(81, MorphShapeDef2Early2)      \
    X(83, ShapeDef4)                 \
    X(84, MorphShapeDef2)

enum class TagCode : uint16_t {
#define VX_TAG_ENUM(code, name) name = code,
    VX_TAG_CODES(VX_TAG_ENUM)
#undef VX_TAG_ENUM
};

// The name of a listed tag code, or null for a code the player skips.
inline const char* tagName(int code)
{
    switch (code) {
#define VX_TAG_NAME(code, name) \
    case code:                  \
        return #name;
        VX_TAG_CODES(VX_TAG_NAME)
#undef VX_TAG_NAME
    default:
        return nullptr;
    }
}

} // namespace vx
