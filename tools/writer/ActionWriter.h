#pragma once
// Assembler of action bytecode: every action by code, typed push items, constant
// pools, named labels for branches, and nested bodies (functions of both forms, with,
// try/catch/finally) whose sizes are filled in when the body is closed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/ActionCodes.h"
#include "tools/writer/ByteWriter.h"

namespace vx {

struct PushItem {
    PushValueType type = PushValueType::Undefined;
    std::string text;    // String
    double number = 0;   // Float, Double
    int32_t integer = 0; // Integer, Register, Boolean, Pool8, Pool16
    uint8_t rawType = 0; // for unknown type bytes (10 and above): written alone
    bool raw = false;

    static PushItem string(std::string s);
    static PushItem floating(float f);
    static PushItem doubleValue(double d);
    static PushItem null();
    static PushItem undefined();
    static PushItem reg(uint8_t n);
    static PushItem boolean(bool b);
    static PushItem integerValue(int32_t i);
    static PushItem pool(uint16_t index);    // 8-bit index when it fits, else 16-bit
    static PushItem pool16(uint16_t index);  // always the 16-bit form
    static PushItem typeByte(uint8_t type);  // a bare type byte (pushes nothing)
};

// Flags of FuncDefineExt.
namespace FunctionFlags {
inline constexpr uint16_t PreloadThis = 0x1, SuppressThis = 0x2, PreloadArguments = 0x4,
                          SuppressArguments = 0x8, PreloadSuper = 0x10, SuppressSuper = 0x20,
                          PreloadRoot = 0x40, PreloadParent = 0x80, PreloadGlobal = 0x100;
}

class ActionWriter {
public:
    // An action with no payload (codes below 0x80, or FrameCall's empty payload).
    void op(ActionCode code);
    // Any code with the given payload, framed by the code's rule; for codes below
    // 0x80 the payload bytes simply follow the code byte.
    void raw(uint8_t code, const std::vector<uint8_t>& payload);
    // Bytes written as they are (for damaged bytecode in tests).
    void rawBytes(const std::vector<uint8_t>& bytes);

    void frameGoto(uint16_t frame);
    void regStore(uint8_t reg);
    void flagByte(uint8_t value);
    void frameWait(uint16_t frame, uint8_t skip);
    void frameWaitValue(uint8_t skip);
    void targetFromText(const std::string& path);
    void labelGoto(const std::string& label);
    void urlRequest(const std::string& url, const std::string& target);
    void urlRequestValue(uint8_t flags);
    void frameGotoValue(uint8_t flags, std::optional<uint16_t> bias);
    void poolDefine(const std::vector<std::string>& strings);
    void push(const std::vector<PushItem>& items);

    // Labels name byte positions of this block; branches to them are resolved by finish().
    void label(const std::string& name);
    void branch(const std::string& label) { branchTo(ActionCode::Branch, label); }
    void branchIf(const std::string& label) { branchTo(ActionCode::BranchIf, label); }
    void branchOffset(ActionCode code, int16_t offset);

    // Nested bodies: begin..end; the sizes are patched when the body ends.
    void beginWith();
    void beginFunction(const std::string& name, const std::vector<std::string>& params);
    void beginFunctionExt(const std::string& name, uint8_t registers, uint16_t flags,
                          const std::vector<std::pair<uint8_t, std::string>>& params);
    // The catch value goes to a register (catchRegister) or to a variable (catchName).
    void beginTry(std::optional<uint8_t> catchRegister, const std::string& catchName);
    void beginCatch();
    void beginFinally();
    void end();  // closes the innermost body
    bool insideBody() const { return !m_open.empty(); }

    // Resolves the branches; appends BlockEnd when asked. Throws WriterError for an
    // unknown label, a branch out of reach or a body left open.
    std::vector<uint8_t> finish(bool appendBlockEnd = true);

    size_t size() const { return m_out.size(); }
    // A source line that errors about later-resolved branches name (0: none).
    void setSourceLine(int line) { m_sourceLine = line; }

private:
    void header(uint8_t code, size_t payloadLength);
    void branchTo(ActionCode code, const std::string& label);

    enum class Body { With, Function, Try };
    struct Open {
        Body kind;
        size_t sizeAt;          // With/Function: the u16 size field; Try: the try size
        size_t start;           // start of the (current section of the) body
        size_t flagsAt = 0;     // Try: the flags byte
        int section = 0;        // Try: 0 try, 1 catch, 2 finally
    };
    ByteWriter m_out;
    std::vector<Open> m_open;
    std::map<std::string, size_t> m_labels;
    struct Fixup {
        size_t at;          // the s16 field
        size_t end;         // end of the branch action
        std::string label;
        int line;
    };
    int m_sourceLine = 0;
    std::vector<Fixup> m_fixups;
};

} // namespace vx
