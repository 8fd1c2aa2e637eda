#pragma once
// The action bytecode's instruction set as one list, shared by the interpreter, the
// assembler and the movie dump so that they cannot disagree.
//
// An action record is one code byte; codes 0x80 and above are followed by a u16
// little-endian payload length and the payload. 0x00 ends a block. Jump offsets and
// the sizes of nested bodies count from the end of the action that holds them.

#include <cstdint>

namespace vx {

// How an action's payload is laid out (what the assembler writes and the dump reads).
enum class ActionPayload : uint8_t {
    None,            // code below 0x80: no length, no payload
    Empty,           // code 0x80 or above with an empty payload
    U8,              // one byte
    U16,             // u16
    Branch,          // s16 offset from the end of the action
    FrameWait,       // u16 frame, u8 skip count
    CString,         // one NUL-terminated string
    TwoCStrings,     // two NUL-terminated strings
    Pool,            // u16 count, count NUL-terminated strings
    Push,            // typed push items until the payload ends
    With,            // u16 body size; the body follows the action
    Try,             // u8 flags, u16 try/catch/finally sizes, register or name
    Function,        // name, u16 n, n names, u16 body size
    FunctionExt,     // name, u16 n, u8 registers, u16 flags, n x {u8 reg, name}, u16 size
    FrameGotoValue,  // u8 flags, u16 bias when flags bit 1
};

// X(code, Name, payload form)
#define VX_ACTION_CODES(X)                          \
    X(0x00, BlockEnd, None)                         \
    X(0x04, FrameForward, None)                     \
    X(0x05, FrameBackward, None)                    \
    X(0x06, ClipPlay, None)                         \
    X(0x07, ClipStop, None)                         \
    X(0x08, QualityFlip, None)                      \
    X(0x09, SoundsSilence, None)                    \
    X(0x0A, NumAdd, None)                           \
    X(0x0B, NumSubtract, None)                      \
    X(0x0C, NumMultiply, None)                      \
    X(0x0D, NumDivide, None)                        \
    X(0x0E, NumEqual, None)                         \
    X(0x0F, NumLess, None)                          \
    X(0x10, BoolAnd, None)                          \
    X(0x11, BoolOr, None)                           \
    X(0x12, BoolNot, None)                          \
    X(0x13, TextEqual, None)                        \
    X(0x14, TextLength, None)                       \
    X(0x15, TextSlice, None)                        \
    X(0x17, Discard, None)                          \
    X(0x18, Truncate, None)                         \
    X(0x1C, VarRead, None)                          \
    X(0x1D, VarWrite, None)                         \
    X(0x20, TargetFromValue, None)                  \
    X(0x21, TextConcat, None)                       \
    X(0x22, PropRead, None)                         \
    X(0x23, PropWrite, None)                        \
    X(0x24, ClipDuplicate, None)                    \
    X(0x25, ClipRemove, None)                       \
    X(0x26, TraceValue, None)                       \
    X(0x27, DragBegin, None)                        \
    X(0x28, DragEnd, None)                          \
    X(0x29, TextLess, None)                         \
    X(0x2A, ThrowValue, None)                       \
    X(0x2B, CastValue, None)                        \
    X(0x2C, DeclareImplements, None)                \
    X(0x30, RandomBelow, None)                      \
    X(0x31, TextLengthMB, None)                     \
    X(0x32, CharCode, None)                         \
    X(0x33, CodeToChar, None)                       \
    X(0x34, ElapsedMs, None)                        \
    X(0x35, TextSliceMB, None)                      \
    X(0x36, CharCodeMB, None)                       \
    X(0x37, CodeToCharMB, None)                     \
    X(0x3A, MemberDelete, None)                     \
    X(0x3B, VarDelete, None)                        \
    X(0x3C, LocalWrite, None)                       \
    X(0x3D, FuncCall, None)                         \
    X(0x3E, FuncReturn, None)                       \
    X(0x3F, NumModulo, None)                        \
    X(0x40, FuncConstruct, None)                    \
    X(0x41, LocalDeclare, None)                     \
    X(0x42, ArrayBuild, None)                       \
    X(0x43, ObjectBuild, None)                      \
    X(0x44, TypeName, None)                         \
    X(0x45, ClipPathText, None)                     \
    X(0x46, EnumVar, None)                          \
    X(0x47, ValueAdd, None)                         \
    X(0x48, ValueLess, None)                        \
    X(0x49, ValueEqual, None)                       \
    X(0x4A, AsNumber, None)                         \
    X(0x4B, AsText, None)                           \
    X(0x4C, Dup, None)                              \
    X(0x4D, SwapTop, None)                          \
    X(0x4E, MemberRead, None)                       \
    X(0x4F, MemberWrite, None)                      \
    X(0x50, Inc, None)                              \
    X(0x51, Dec, None)                              \
    X(0x52, MethodCall, None)                       \
    X(0x53, MethodConstruct, None)                  \
    X(0x54, IsInstance, None)                       \
    X(0x55, EnumObject, None)                       \
    X(0x60, AndBits, None)                          \
    X(0x61, OrBits, None)                           \
    X(0x62, XorBits, None)                          \
    X(0x63, ShiftLeft, None)                        \
    X(0x64, ShiftRight, None)                       \
    X(0x65, ShiftRightZero, None)                   \
    X(0x66, StrictEqual, None)                      \
    X(0x67, ValueGreater, None)                     \
    X(0x68, TextGreater, None)                      \
    X(0x69, Inherit, None)                          \
    X(0x81, FrameGoto, U16)                         \
    X(0x83, UrlRequest, TwoCStrings)                \
    X(0x87, RegStore, U8)                           \
    X(0x88, PoolDefine, Pool)                       \
    X(0x89, FlagByte, U8)                           \
    X(0x8A, FrameWait, FrameWait)                   \
    X(0x8B, TargetFromText, CString)                \
    X(0x8C, LabelGoto, CString)                     \
    X(0x8D, FrameWaitValue, U8)                     \
    X(0x8E, FuncDefineExt, FunctionExt)             \
    X(0x8F, TryBlock, Try)                          \
    X(0x94, WithBlock, With)                        \
    X(0x96, PushItems, Push)                        \
    X(0x99, Branch, Branch)                         \
    X(0x9A, UrlRequestValue, U8)                    \
    X(0x9B, FuncDefine, Function)                   \
    X(0x9D, BranchIf, Branch)                       \
    X(0x9E, FrameCall, Empty)                       \
    X(0x9F, FrameGotoValue, FrameGotoValue)

enum class ActionCode : uint8_t {
#define VX_ACTION_ENUM(code, name, payload) name = code,
    VX_ACTION_CODES(VX_ACTION_ENUM)
#undef VX_ACTION_ENUM
};

// Item types of PushItems.
enum class PushValueType : uint8_t {
    String = 0,
    Float = 1,
    Null = 2,
    Undefined = 3,
    Register = 4,
    Boolean = 5,
    Double = 6,
    Integer = 7,
    Pool8 = 8,
    Pool16 = 9,
};

// TryBlock flags.
inline constexpr uint8_t kTryHasCatch = 0x01;
inline constexpr uint8_t kTryHasFinally = 0x02;
inline constexpr uint8_t kTryCatchInRegister = 0x04;

struct ActionInfo {
    uint8_t code;
    const char* name;
    ActionPayload payload;
};

// The record of a listed code, or null for a code the player ignores.
inline const ActionInfo* actionInfo(uint8_t code)
{
    static const ActionInfo* const table = [] {
        static ActionInfo byCode[256] = {};
        static const ActionInfo listed[] = {
#define VX_ACTION_INFO(code, name, payload) {code, #name, ActionPayload::payload},
            VX_ACTION_CODES(VX_ACTION_INFO)
#undef VX_ACTION_INFO
        };
        for (const ActionInfo& info : listed)
            byCode[info.code] = info;
        return byCode;
    }();
    const ActionInfo& info = table[code];
    return (info.name != nullptr) ? &info : nullptr;
}

} // namespace vx
