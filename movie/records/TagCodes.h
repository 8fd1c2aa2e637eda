#pragma once
// The tag codes of the movie format as one list, shared by the tag dispatcher, the
// movie writer and the movie dump.

#include <cstdint>

namespace vx {

// X(code, Name, pass). Define tags run in the dispatcher's first pass on every timeline,
// control tags in its second. Codes 67/80 are earlier codes of ShapeDef4 and 68/81
// earlier codes of MorphShapeDef2, read without their flags byte.
#define VX_TAG_CODES(X)                     \
    X(0, TimelineEnd, Define)               \
    X(1, FrameBreak, Control)               \
    X(2, ShapeDef, Define)                  \
    X(3, CharacterFree, Define)             \
    X(4, PlaceChar, Control)                \
    X(5, RemoveChar, Control)               \
    X(6, JpegImage, Define)                 \
    X(7, ButtonDef, Define)                 \
    X(8, SharedJpegTables, Define)          \
    X(9, BackgroundColor, Control)          \
    X(10, FontDef, Define)                  \
    X(11, StaticTextDef, Define)            \
    X(12, FrameScript, Control)             \
    X(13, FontInfoDef, Define)              \
    X(14, SoundDef, Define)                 \
    X(15, SoundStart, Control)              \
    X(17, ButtonSoundsDef, Define)          \
    X(18, StreamSoundHead, Control)         \
    X(19, StreamSoundData, Control)         \
    X(20, LosslessImage, Define)            \
    X(21, JpegImageFull, Define)            \
    X(22, ShapeDef2, Define)                \
    X(23, ButtonColorDef, Define)           \
    X(26, PlaceChar2, Control)              \
    X(28, RemoveChar2, Control)             \
    X(32, ShapeDef3, Define)                \
    X(33, StaticTextDef2, Define)           \
    X(34, ButtonDef2, Define)               \
    X(35, JpegImageAlpha, Define)           \
    X(36, LosslessImageAlpha, Define)       \
    X(37, EditTextDef, Define)              \
    X(39, SpriteDef, Define)                \
    X(43, FrameName, Control)               \
    X(45, StreamSoundHead2, Control)        \
    X(46, MorphShapeDef, Define)            \
    X(48, FontDef2, Define)                 \
    X(56, AssetExport, Define)              \
    X(57, AssetImport, Define)              \
    X(59, SpriteInitScript, Control)        \
    X(60, VideoStreamDef, Define)           \
    X(61, VideoFrameData, Control)          \
    X(62, FontInfoDef2, Define)             \
    X(65, ScriptLimitsDef, Define)          \
    X(66, TabOrderDef, Control)             \
    X(67, ShapeDef4Early, Define)           \
    X(68, MorphShapeDef2Early, Define)      \
    X(69, MovieAttributes, Define)          \
    X(70, PlaceChar3, Control)              \
    X(71, AssetImport2, Define)             \
    X(73, FontZonesDef, Define)             \
    X(74, TextRenderDef, Define)            \
    X(75, FontDef3, Define)                 \
    X(78, ScalingGridDef, Define)           \
    X(80, ShapeDef4Early2, Define)          \
    X(81, MorphShapeDef2Early2, Define)     \
    X(83, ShapeDef4, Define)                \
    X(84, MorphShapeDef2, Define)

enum class TagCode : uint16_t {
#define VX_TAG_ENUM(code, name, pass) name = code,
    VX_TAG_CODES(VX_TAG_ENUM)
#undef VX_TAG_ENUM
};

// The name of a listed tag code, or null for a code the player skips.
inline const char* tagName(int code)
{
    switch (code) {
#define VX_TAG_NAME(code, name, pass) \
    case code:                  \
        return #name;
        VX_TAG_CODES(VX_TAG_NAME)
#undef VX_TAG_NAME
    default:
        return nullptr;
    }
}

enum class TagPass : uint8_t { Skipped, Define, Control };

// The dispatcher pass that handles a code; Skipped for codes the player does not list.
inline TagPass tagPass(int code)
{
    switch (code) {
#define VX_TAG_PASS(code, name, pass) \
    case code:                        \
        return TagPass::pass;
        VX_TAG_CODES(VX_TAG_PASS)
#undef VX_TAG_PASS
    default:
        return TagPass::Skipped;
    }
}

} // namespace vx
