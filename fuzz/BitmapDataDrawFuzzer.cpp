// BitmapData.draw as a movie calls it: the bytes choose the pictures' sizes and a few draw
// calls (a BitmapData, a drawn clip, the picture itself or no picture as the source; a
// matrix, a colour transform, a blend mode, a clip rectangle and smoothing, each given,
// null or left out, with values from small numbers to NaN and huge ones). The calls are
// written as a movie's first frame, assembled and played by the headless player; every
// call must answer and leave the pictures whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool more() const { return m_pos < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// One push item for a number: small and fractional values, the edges of pixel sizes and
// of integers, and texts that convert to NaN, infinities and huge values.
std::string number(Bytes& b)
{
    const uint8_t kind = b.u8();
    const int8_t small = int8_t(b.u8());
    switch (kind % 8) {
        case 0: return std::to_string(int(small));
        case 1: return std::to_string(int(small) * 256 + b.u8());
        case 2: return "double:" + std::to_string(small / 16.0);
        case 3: {
            static const char* const texts[] = {"\"NaN\"", "\"Infinity\"", "\"-Infinity\"", "\"1e30\"", "\"-1e30\"", "\"x\""};
            return texts[uint8_t(small) % 6];
        }
        case 4: {
            static const char* const edges[] = {"2147483647", "-2147483648", "4294967296", "1073741824", "-1073741824"};
            return edges[uint8_t(small) % 5];
        }
        case 5: {
            static const char* const sizes[] = {"2880", "2881", "-2880", "65535", "65536"};
            return sizes[uint8_t(small) % 5];
        }
        case 6: return "0";
        default: return "undefined";
    }
}

// A picture size: mostly small, sometimes at or past the limits.
std::string side(Bytes& b)
{
    const uint8_t v = b.u8();
    if (v < 240)
        return std::to_string(1 + v % 48);
    static const char* const edges[] = {"0", "-3", "2881", "\"NaN\"", "100000", "2880"};
    return edges[v % 6];
}

// `new vexil.geom.NAME(args)` from the numbers, left on the stack.
void construct(std::string& s, Bytes& b, const char* name, int count)
{
    std::string args;
    for (int i = 0; i < count; ++i)
        args = number(b) + " " + args;  // pushed last argument first
    s += "  push " + args + std::to_string(count) + " \"vexil\"\n  VarRead\n  push \"geom\"\n  MemberRead\n";
    s += "  push \"" + std::string(name) + "\"\n  MethodConstruct\n";
}

// One draw call: the arguments pushed last first, the count, the picture, the call.
void drawCall(std::string& s, Bytes& b)
{
    const uint8_t shape = b.u8();
    const int count = shape % 7;  // 0 to 6 arguments
    // Each optional argument: given, null or undefined.
    std::string pushed;
    for (int i = count - 1; i >= 0; --i) {
        const uint8_t form = b.u8() % 4;
        if (form == 1) {
            s += "  push null\n";
            continue;
        }
        if (form == 2 && i > 0) {
            s += "  push undefined\n";
            continue;
        }
        switch (i) {
            case 0: {  // the source
                static const char* const sources[] = {"\"src\"", "\"art\"", "\"dst\"", "\"holder\""};
                const uint8_t which = b.u8() % 6;
                if (which < 4)
                    s += "  push " + std::string(sources[which]) + "\n  VarRead\n";
                else
                    s += "  push " + number(b) + "\n";
                break;
            }
            case 1: construct(s, b, "Matrix", 6); break;
            case 2: construct(s, b, "ColorTransform", 8); break;
            case 3: {
                static const char* const modes[] = {"\"normal\"", "\"layer\"", "\"multiply\"", "\"screen\"",
                                                    "\"lighten\"", "\"darken\"", "\"difference\"", "\"add\"",
                                                    "\"subtract\"", "\"invert\"", "\"alpha\"", "\"erase\"",
                                                    "\"overlay\"", "\"hardlight\"", "\"none\""};
                const uint8_t m = b.u8();
                s += "  push " + (m & 0x80 ? number(b) : std::string(modes[m % 15])) + "\n";
                break;
            }
            case 4: construct(s, b, "Rectangle", 4); break;
            default: s += std::string("  push ") + (b.u8() & 1 ? "true" : "false") + "\n"; break;
        }
    }
    s += "  push " + std::to_string(count) + " \"dst\"\n  VarRead\n  push \"draw\"\n  MethodCall\n  Discard\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes b(data, size);
    std::string s = "movie version=8 rect=0,2000,0,2000\nscript\n";
    // The pictures: dst to draw into (shown on the stage), src drawn from (with noise).
    const std::string dw = side(b), dh = side(b), sw = side(b), sh = side(b);
    const char* dstAlpha = b.u8() & 1 ? "true" : "false";
    s += "  push \"dst\" 2164260863 " + std::string(dstAlpha) + " " + dh + " " + dw +
         " 4 \"vexil\"\n  VarRead\n  push \"display\"\n  MemberRead\n  push \"BitmapData\"\n  MethodConstruct\n  VarWrite\n";
    s += "  push \"src\" 4278255360 true " + sh + " " + sw +
         " 4 \"vexil\"\n  VarRead\n  push \"display\"\n  MemberRead\n  push \"BitmapData\"\n  MethodConstruct\n  VarWrite\n";
    s += "  push 3 1 \"src\"\n  VarRead\n  push \"noise\"\n  MethodCall\n  Discard\n";
    s += "  push \"holder\" 1 \"holder\" 2 \"_root\"\n  VarRead\n  push \"createEmptyMovieClip\"\n  MethodCall\n  VarWrite\n";
    s += "  push 1 \"dst\"\n  VarRead\n  push 2 \"holder\"\n  VarRead\n  push \"attachBitmap\"\n  MethodCall\n  Discard\n";
    // A drawn clip with a child, a blend mode and a filter-free transform of its own.
    s += "  push \"art\" 2 \"art\" 2 \"_root\"\n  VarRead\n  push \"createEmptyMovieClip\"\n  MethodCall\n  VarWrite\n";
    s += "  push 50 16711935 2 \"art\"\n  VarRead\n  push \"beginFill\"\n  MethodCall\n  Discard\n";
    s += "  push 0 0 2 \"art\"\n  VarRead\n  push \"moveTo\"\n  MethodCall\n  Discard\n";
    s += "  push " + number(b) + " " + number(b) + " 2 \"art\"\n  VarRead\n  push \"lineTo\"\n  MethodCall\n  Discard\n";
    s += "  push 20 0 2 \"art\"\n  VarRead\n  push \"lineTo\"\n  MethodCall\n  Discard\n";
    s += "  push 0 \"art\"\n  VarRead\n  push \"endFill\"\n  MethodCall\n  Discard\n";
    s += "  push \"art\"\n  VarRead\n  push \"_rotation\" " + number(b) + "\n  MemberWrite\n";
    s += "  push \"art\"\n  VarRead\n  push \"blendMode\" " + number(b) + "\n  MemberWrite\n";
    s += "  push 1 \"inner\" 2 \"art\"\n  VarRead\n  push \"createEmptyMovieClip\"\n  MethodCall\n  Discard\n";
    for (int calls = 0; calls < 8 && b.more(); ++calls)
        drawCall(s, b);
    s += "  push 0 0 2 \"dst\"\n  VarRead\n  push \"getPixel32\"\n  MethodCall\n  Discard\n";
    s += "  ClipStop\nend\nframe\n";

    const auto movie = vx::assembleMovie(s);
    vx::HeadlessPlayer<> player;
    player.host.setScriptLimits(64, 2000);
    if (player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///fuzz.qvm"))
        player.tick();
    return 0;
}
