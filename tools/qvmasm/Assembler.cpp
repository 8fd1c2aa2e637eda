/*
 * Turns a line-based text description of a movie into the movie's bytes. Assembler::run splits
 * each line into tokens and gives them to the context on top of a stack: the bottom one is the
 * movie's timeline, and a directive with a body pushes a context that gathers lines until 'end'.
 * Closing a context writes its finished record into the writer it was opened for, so a block
 * appears in the output where it ends. Timeline words are looked up in a table of handlers, script
 * words in the player's own action table. Errors are thrown as WriterError anywhere below and gain
 * their line number in run.
 */
#include "tools/qvmasm/Assembler.h"
#include "tools/qvmasm/VideoStreams.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "render/bitmap/Bitmap.h"
#include "render/image/PngDecoder.h"
#include "script/ActionCodes.h"
#include "tools/writer/BitmapRecords.h"
#include "tools/writer/ButtonRecords.h"
#include "tools/writer/MorphRecords.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/SoundRecords.h"
#include "tools/writer/TextRecords.h"
#include "tools/fontoutline/FontFromFile.h"

namespace vx {

namespace {

// One blank-separated word of a line. For name="a b" the text is name=a b, the key is name and the
// value is a b. Without a separating '=' the key is empty and only text counts. quoted is set when
// any part of the word stood in quotes, which is how a string "5" is told from the number 5.
struct Token {
    std::string text;   // the whole token, quotes removed and escapes decoded
    bool quoted = false;
    bool hasKey = false;
    std::string key;    // before the first '=' that stands outside quotes
    std::string value;  // after it
};

// Errors leave as WriterError without a position; Assembler::run catches them and adds the line.
// Being noreturn, it can end a branch that would otherwise have to give a value.
[[noreturn]] void fail(const std::string& message)
{
    throw WriterError(message);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of UTF-8 text are where char is signed.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives 0 to 15, or -1 for anything else, so a caller can test for a digit and take its value with
// one function.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Splits a line in one pass. Comment signs are looked for only where a token would start, so a;b
// stays one word and a ';' inside quotes is text. An empty or comment-only line gives no tokens,
// and run skips it; the contexts can therefore read t[0] without a check.
std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // ';' starts a comment, and so does '#' followed by a blank or the line's end
        // ('#RRGGBB' is a colour).
        if (c == ';' || (c == '#' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')))
            break;
        Token t;
        bool sawEq = false;
        while (i < line.size()) {
            c = line[i];
            if (c == ' ' || c == '\t' || c == '\r')
                break;
            // A quoted part is joined to whatever stands around it, so name="a b" is one token.
            // Blanks, '=' and comment signs inside it are plain characters.
            if (c == '"') {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    c = line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    // Characters before the '=' collect in key and those after it in value, while
                    // text gets them all. That way the quoted value of an option and a bare string
                    // are decoded by the same code.
                    if (c != '\\') {
                        (sawEq ? t.value : t.key) += c;
                        t.text += c;
                        continue;
                    }
                    if (i >= line.size())
                        fail("a backslash ends the line inside a string");
                    char e = line[i++];
                    char out;
                    switch (e) {
                    case 'n': out = '\n'; break;
                    case 't': out = '\t'; break;
                    case 'r': out = '\r'; break;
                    case '\\': out = '\\'; break;
                    case '"': out = '"'; break;
                    case 'x': {
                        // Takes exactly two digits, so \x412 is the byte 0x41 followed by the
                        // character 2. Both digits must be on the line before they are read.
                        if (i + 1 >= line.size() + 0 || hexDigit(line[i]) < 0 || i + 1 >= line.size() || hexDigit(line[i + 1]) < 0)
                            fail("\\x needs two hex digits");
                        out = static_cast<char>(hexDigit(line[i]) << 4 | hexDigit(line[i + 1]));
                        i += 2;
                        break;
                    }
                    default:
                        fail(std::string("unknown escape \\") + e);
                    }
                    (sawEq ? t.value : t.key) += out;
                    t.text += out;
                }
                if (!closed)
                    fail("string not closed with '\"'");
                // Back to the outer loop, not on to a new token: characters right after the
                // closing quote still belong to this word.
                continue;
            }
            // Only the first '=' splits, and none does once a quoted part has been met, so a=b=c
            // has the value b=c and "a"=b has no key at all.
            if (c == '=' && !sawEq && !t.quoted) {
                sawEq = true;
                t.hasKey = true;
                t.text += c;
                ++i;
                continue;
            }
            (sawEq ? t.value : t.key) += c;
            t.text += c;
            ++i;
        }
        // Until the end of the word nobody knows whether a '=' will come, so a plain word has
        // gathered in key too and is dropped here. Real keys are lowered once, which lets the
        // lookups compare them directly.
        if (!t.hasKey)
            t.key.clear();
        else
            t.key = lower(t.key);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Reads the whole string as one integer and checks it against the given range, so callers can
// narrow the result with a plain cast. Base 0 follows C: 0x10 is 16 and 010 is 8. The name in
// `what` appears in each message.
int64_t parseInteger(const std::string& s, int64_t min, int64_t max, const char* what)
{
    if (s.empty())
        fail(std::string("missing ") + what);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    // Left-over characters and overflow are both refused: 12px stops at p, and a value beyond 64
    // bits sets errno, which is why errno is cleared before the call.
    if (*end != '\0' || errno != 0)
        fail(std::string("bad ") + what + " '" + s + "'");
    if (v < min || v > max)
        fail(std::string(what) + " " + s + " out of range " + std::to_string(min) + ".." + std::to_string(max));
    return v;
}

// Takes what strtod takes, which includes hexadecimal floats, inf and nan. Callers that need a
// bounded value test the range themselves, in a form that nan fails too.
double parseNumber(const std::string& s, const char* what)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0')
        fail(std::string("bad ") + what + " '" + s + "'");
    return v;
}

// Keeps empty parts: "1,,2" gives three parts with an empty one in the middle, and an empty string
// gives one empty part. parseIntList then refuses them as missing numbers.
std::vector<std::string> splitComma(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Both the count and each value are checked, so a caller may index the result up to minCount
// without looking at its size. Elements past that need a size test, as the alpha values in
// cxformFrom have.
std::vector<int32_t> parseIntList(const std::string& s, size_t minCount, size_t maxCount, const char* what)
{
    std::vector<std::string> parts = splitComma(s);
    if (parts.size() < minCount || parts.size() > maxCount)
        fail(std::string(what) + " needs " + std::to_string(minCount) +
             (minCount == maxCount ? "" : " or " + std::to_string(maxCount)) + " values separated by commas");
    std::vector<int32_t> out;
    for (const std::string& p : parts)
        out.push_back(static_cast<int32_t>(parseInteger(p, INT32_MIN, INT32_MAX, what)));
    return out;
}

// 16.16 value: hex is taken raw, anything else as a decimal multiplier.
int32_t parseFixed(const std::string& s, const char* what)
{
    // Raw hexadecimal may use all 32 bits, so 0xFFFF0000 wraps to -65536, the same as -1.0. The
    // detour through uint32_t keeps the bit pattern.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return static_cast<int32_t>(static_cast<uint32_t>(parseInteger(s, 0, UINT32_MAX, what)));
    // A signed raw value: -0x8000 is -32768, minus one half.
    if (s.size() > 3 && s[0] == '-' && s[1] == '0' && (s[2] == 'x' || s[2] == 'X'))
        return static_cast<int32_t>(parseInteger(s, INT32_MIN, INT32_MAX, what));
    double v = parseNumber(s, what) * 65536.0;
    // Written as a negated range test so that nan, for which every comparison is false, is refused
    // as well. 1.5 becomes 98304 and passes.
    if (!(v >= INT32_MIN && v <= INT32_MAX))
        fail(std::string(what) + " out of range");
    return static_cast<int32_t>(std::lround(v));
}

// The four numbers go in as written, in the order XMIN,XMAX,YMIN,YMAX that the directives'
// messages name. The last field is left at 0.
RectRecord parseRect(const std::string& s, const char* what)
{
    std::vector<int32_t> v = parseIntList(s, 4, 4, what);
    return RectRecord{v[0], v[1], v[2], v[3], 0};
}

// Takes #RRGGBB, 0xRRGGBB or decimal R,G,B, each with a fourth channel when allowAlpha is set.
// Alpha defaults to 255: #FF8000 and 255,128,0 give the same opaque orange. Records that have no
// room for alpha pass false, so a fourth channel is an error there and not silently lost.
RgbaColor parseColor(const std::string& s, bool allowAlpha)
{
    std::string hex;
    if (!s.empty() && s[0] == '#')
        hex = s.substr(1);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        hex = s.substr(2);
    else if (s.find(',') != std::string::npos) {
        std::vector<int32_t> v = parseIntList(s, 3, allowAlpha ? 4 : 3, "colour");
        for (int32_t c : v)
            if (c < 0 || c > 255)
                fail("colour channel out of range 0..255");
        return RgbaColor{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v.size() > 3 ? v[3] : 255)};
    } else
        fail("bad colour '" + s + "' (use #RRGGBB" + std::string(allowAlpha ? "[AA]" : "") + " or R,G,B)");
    // The length is settled before parseHex, so the three bytes read below are there, and a fourth
    // one means alpha was allowed.
    if (hex.size() != 6 && !(allowAlpha && hex.size() == 8))
        fail("bad colour '" + s + "'");
    std::vector<uint8_t> b = parseHex(hex);
    return RgbaColor{b[0], b[1], b[2], uint8_t(b.size() > 3 ? b[3] : 255)};
}

// Combines names and numbers parted by '|': this|nosuper|0x100 sets all three. A part that is no
// known name must be a number, so a misspelt name ends as a bad number and an empty part as a
// missing one.
uint16_t parseFunctionFlags(const std::string& s)
{
    static const std::map<std::string, uint16_t> names = {
        {"this", FunctionFlags::PreloadThis},         {"nothis", FunctionFlags::SuppressThis},
        {"arguments", FunctionFlags::PreloadArguments}, {"noarguments", FunctionFlags::SuppressArguments},
        {"super", FunctionFlags::PreloadSuper},       {"nosuper", FunctionFlags::SuppressSuper},
        {"root", FunctionFlags::PreloadRoot},         {"parent", FunctionFlags::PreloadParent},
        {"global", FunctionFlags::PreloadGlobal},
    };
    uint32_t flags = 0;
    size_t start = 0;
    while (start <= s.size()) {
        size_t bar = s.find('|', start);
        std::string part = lower(s.substr(start, bar - start));
        auto it = names.find(part);
        if (it != names.end())
            flags |= it->second;
        else
            flags |= static_cast<uint32_t>(parseInteger(part, 0, 0xFFFF, "function flags"));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return static_cast<uint16_t>(flags);
}

const ActionInfo* findAction(const std::string& name)
{
    // Built once, on first use, by asking actionInfo about every possible code. The assembler
    // therefore accepts just the names the player's table has, in any letter case, and a new
    // action there is found here without a change.
    static const std::map<std::string, const ActionInfo*> byName = [] {
        std::map<std::string, const ActionInfo*> m;
        for (int code = 0; code < 256; ++code)
            if (const ActionInfo* info = actionInfo(static_cast<uint8_t>(code)))
                m[lower(info->name)] = info;
        return m;
    }();
    auto it = byName.find(lower(name));
    return it == byName.end() ? nullptr : it->second;
}

// Joins the rest of the line before decoding, so the blanks are free: 3F 03 and 3F03 give the same
// bytes, and no further token means an empty string.
std::vector<uint8_t> hexFromTokens(const std::vector<Token>& t, size_t from)
{
    std::string all;
    for (size_t i = from; i < t.size(); ++i)
        all += t[i].text;
    return parseHex(all);
}

// ---- Block contexts ------------------------------------------------------------------

struct Context {
    // One open block. run calls line() for each line of the block, asks end() at an 'end' line,
    // and calls close() once after taking the block off the stack. A block left open never gets
    // its close(), because run throws first.
    virtual ~Context() = default;
    virtual void line(std::vector<Token>& t) = 0;
    // Returns true when 'end' closes this context (false: it was consumed inside).
    virtual bool end() { return true; }
    // Writes what the block gathered. By then the context is off the stack but still alive, and
    // the contexts beneath it, whose members its callbacks use, still stand.
    virtual void close() = 0;
    // Set by Assembler::push to the opening line, so an unclosed block is reported where it began
    // and not at the end of the source.
    int startLine = 0;
    // Set by run before each line(), for contexts that record source positions as ScriptContext
    // does.
    int currentLine = 0;
};

class Assembler;

// Hands each line to the directive table, writing into the timeline it was made for. The movie
// itself and the sprites share it, so both accept the same directives; SpriteContext adds a writer
// of its own.
class TimelineContext : public Context {
public:
    TimelineContext(Assembler& a, TimelineWriter& w) : m_asm(a), m_w(w) {}
    void line(std::vector<Token>& t) override;
    void close() override {}

protected:
    Assembler& m_asm;
    TimelineWriter& m_w;
};

// Holds the movie being written and the stack of open blocks. Handlers receive it to push a
// context, to learn the movie's version and to share video frames between directives.
class Assembler {
public:
    std::vector<uint8_t> run(std::string_view source);
    // Takes ownership. The stack holds pointers, so the contexts keep their addresses when it
    // grows; the callbacks that capture a context's `this` depend on that.
    void push(std::unique_ptr<Context> c)
    {
        c->startLine = m_line;
        m_stack.push_back(std::move(c));
    }
    uint8_t version() const { return m_movie ? m_movie->version() : 8; }
    // The frames of the video streams defined so far, by character id.
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> videoFrames;

private:
    void header(std::vector<Token>& t);

    std::unique_ptr<MovieWriter> m_movie;
    // The first element is the movie's timeline, which no 'end' can close; it is put there at the
    // first line that holds anything.
    std::vector<std::unique_ptr<Context>> m_stack;
    // The line being read, from 1. run sets it back to an opening line to report an unclosed
    // block.
    int m_line = 0;
};

// Options of the form key=value, each allowed once.
class Options {
public:
    // Checks everything at once: a word with '=' must be in `allowed`, a bare unquoted word in
    // `flags`, and anything else is an error. Since directives build one of these before they
    // write, a misspelt option stops the run. Both lists must be in lower case, as keys and flags
    // are lowered before they are compared.
    Options(const std::vector<Token>& t, size_t from, std::initializer_list<const char*> allowed,
            std::initializer_list<const char*> flags = {})
    {
        for (size_t i = from; i < t.size(); ++i) {
            bool known = false;
            if (!t[i].hasKey) {
                for (const char* f : flags)
                    if (lower(t[i].text) == f && !t[i].quoted)
                        known = true;
                if (!known)
                    fail("unexpected '" + t[i].text + "'");
                m_flags.push_back(lower(t[i].text));
                continue;
            }
            for (const char* a : allowed)
                if (t[i].key == a)
                    known = true;
            if (!known)
                fail("unknown option '" + t[i].key + "'");
            if (m_values.count(t[i].key))
                fail("option '" + t[i].key + "' given twice");
            m_values[t[i].key] = t[i].value;
        }
    }
    bool has(const char* k) const { return m_values.count(k) != 0; }
    // Throws for an absent option, and not as a WriterError with a line number, so ask has() first
    // or make sure the option was required.
    const std::string& get(const char* k) const { return m_values.at(k); }
    bool flag(const char* f) const
    {
        for (const std::string& s : m_flags)
            if (s == f)
                return true;
        return false;
    }

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_flags;
};

// Gives nothing when no matrix option stands on the line, so a placement can leave the matrix out,
// which differs from giving a default one. Callers whose record needs a matrix use value_or. scale
// and rotate go through parseFixed, so scale=2,0.5 stores 131072 and 32768, while translate takes
// whole numbers.
std::optional<MatrixRecord> matrixFrom(const Options& o)
{
    if (!o.has("scale") && !o.has("rotate") && !o.has("translate"))
        return std::nullopt;
    MatrixRecord m;
    if (o.has("scale")) {
        std::vector<std::string> p = splitComma(o.get("scale"));
        if (p.size() != 2)
            fail("scale needs two values: SX,SY");
        // The has flags mark the part as given even when its values equal the defaults, so
        // scale=1,1 is not the same as no scale.
        m.hasScale = true;
        m.scaleX = parseFixed(p[0], "scale");
        m.scaleY = parseFixed(p[1], "scale");
    }
    if (o.has("rotate")) {
        std::vector<std::string> p = splitComma(o.get("rotate"));
        if (p.size() != 2)
            fail("rotate needs two values: R0,R1");
        m.hasRotate = true;
        m.rotate0 = parseFixed(p[0], "rotate");
        m.rotate1 = parseFixed(p[1], "rotate");
    }
    if (o.has("translate")) {
        std::vector<int32_t> v = parseIntList(o.get("translate"), 2, 2, "translate");
        m.tx = v[0];
        m.ty = v[1];
    }
    return m;
}

// Like matrixFrom, gives nothing without mul or add. Values are raw integers, not multipliers, so
// mul=0.5 is refused. withAlpha allows a fourth value but does not demand it; without one the
// record keeps its default alpha.
std::optional<CxformRecord> cxformFrom(const Options& o, bool withAlpha)
{
    if (!o.has("mul") && !o.has("add"))
        return std::nullopt;
    CxformRecord c;
    size_t n = withAlpha ? 4 : 3;
    // parseIntList lets any 32-bit value through; this holds them to signed 16 bits.
    auto check = [](const std::vector<int32_t>& v) {
        for (int32_t x : v)
            if (x < -32768 || x > 32767)
                fail("colour transform value out of range -32768..32767");
    };
    if (o.has("mul")) {
        std::vector<int32_t> v = parseIntList(o.get("mul"), 3, n, "mul");
        check(v);
        c.hasMul = true;
        c.redMul = v[0];
        c.greenMul = v[1];
        c.blueMul = v[2];
        if (v.size() > 3)
            c.alphaMul = v[3];
    }
    if (o.has("add")) {
        std::vector<int32_t> v = parseIntList(o.get("add"), 3, n, "add");
        check(v);
        c.hasAdd = true;
        c.redAdd = v[0];
        c.greenAdd = v[1];
        c.blueAdd = v[2];
        if (v.size() > 3)
            c.alphaAdd = v[3];
    }
    return c;
}

// ---- Scripts ---------------------------------------------------------------------------

class ScriptContext : public Context {
public:
    using Done = std::function<void(std::vector<uint8_t>)>;
    // The finished bytes go to `done` and not to a fixed writer, which lets frame scripts, sprite
    // init scripts, clip events and button actions share this one context.
    ScriptContext(bool appendBlockEnd, Done done) : m_appendEnd(appendBlockEnd), m_done(std::move(done)) {}

    void line(std::vector<Token>& t) override;
    // Functions, with and try blocks live inside the ActionWriter and not on the assembler's
    // stack. An 'end' closes the innermost of those first; only when none is open does it close
    // the script block itself.
    bool end() override
    {
        if (m_w.insideBody()) {
            m_w.end();
            return false;
        }
        return true;
    }
    // Runs once, after the last 'end'. m_appendEnd says whether the writer adds the closing code
    // to the bytes; the noblockend flag turns that off.
    void close() override { m_done(m_w.finish(m_appendEnd)); }

private:
    void pushItems(const std::vector<Token>& t);
    ActionWriter m_w;
    bool m_appendEnd;
    Done m_done;
};

// Turns each word after the first into one item and writes them all as a single push. The tests
// run from the most definite form to the loosest: quoted string, keyword, KIND:VALUE, bare number.
// A bare word that is none of these fails as a bad number, so strings need quotes or a str:
// prefix.
void ScriptContext::pushItems(const std::vector<Token>& t)
{
    std::vector<PushItem> items;
    for (size_t i = 1; i < t.size(); ++i) {
        const Token& k = t[i];
        // Quotes win over everything else: "null", "5" and "int:3" are strings.
        if (k.quoted && !k.hasKey) {
            items.push_back(PushItem::string(k.text));
            continue;
        }
        std::string s = k.text;
        std::string ls = lower(s);
        size_t colon = s.find(':');
        if (ls == "null")
            items.push_back(PushItem::null());
        else if (ls == "undefined")
            items.push_back(PushItem::undefined());
        else if (ls == "true" || ls == "false")
            items.push_back(PushItem::boolean(ls == "true"));
        else if (colon != std::string::npos) {
            // Split at the first colon, so str:a:b pushes a:b.
            std::string kind = lower(s.substr(0, colon));
            std::string v = s.substr(colon + 1);
            if (kind == "reg" || kind == "r")
                items.push_back(PushItem::reg(static_cast<uint8_t>(parseInteger(v, 0, 255, "register"))));
            else if (kind == "int")
                items.push_back(PushItem::integerValue(static_cast<int32_t>(parseInteger(v, INT32_MIN, INT32_MAX, "integer"))));
            else if (kind == "float")
                items.push_back(PushItem::floating(static_cast<float>(parseNumber(v, "float"))));
            else if (kind == "double")
                items.push_back(PushItem::doubleValue(parseNumber(v, "double")));
            else if (kind == "pool")
                items.push_back(PushItem::pool(static_cast<uint16_t>(parseInteger(v, 0, 0xFFFF, "pool index"))));
            else if (kind == "pool8") {
                // Makes the same item as pool: but refuses an index above 255, while pool16: asks
                // for its own item kind whatever the index.
                PushItem p = PushItem::pool(static_cast<uint16_t>(parseInteger(v, 0, 255, "pool index")));
                items.push_back(p);
            } else if (kind == "pool16")
                items.push_back(PushItem::pool16(static_cast<uint16_t>(parseInteger(v, 0, 0xFFFF, "pool index"))));
            else if (kind == "type")
                items.push_back(PushItem::typeByte(static_cast<uint8_t>(parseInteger(v, 0, 255, "type byte"))));
            else if (kind == "string" || kind == "str")
                items.push_back(PushItem::string(v));
            else
                fail("unknown push item '" + s + "'");
        } else {
            // A bare number: an integer literal that fits 32 bits is an integer item,
            // anything else a double.
            char* end = nullptr;
            errno = 0;
            long long iv = std::strtoll(s.c_str(), &end, 0);
            // 7 and 0x10 become integers. 2147483648 is one too large for 32 bits and 1.5 leaves
            // characters over, so both fall through to a double, as do 1e3 and nan.
            if (!s.empty() && *end == '\0' && errno == 0 && iv >= INT32_MIN && iv <= INT32_MAX)
                items.push_back(PushItem::integerValue(static_cast<int32_t>(iv)));
            else
                items.push_back(PushItem::doubleValue(parseNumber(s, "push item")));
        }
    }
    m_w.push(items);
}

// Sorts a script line in steps: a label, then the words that are not plain actions, then a name
// from the action table, whose payload kind decides how the operands are read. The operand count
// is checked before an operand is used.
void ScriptContext::line(std::vector<Token>& t)
{
    // Comes before anything is written, so what this line adds is tied to its source line.
    m_w.setSourceLine(currentLine);
    const Token& first = t[0];
    std::string word = lower(first.text);
    // A label stands alone on its line and needs at least one character before the colon. The name
    // is cut from the original text, so labels keep their letter case while actions ignore it.
    if (!first.quoted && t.size() == 1 && word.size() > 1 && word.back() == ':') {
        m_w.label(first.text.substr(0, first.text.size() - 1));
        return;
    }
    if (word == "push") {
        pushItems(t);
        return;
    }
    if (word == "catch") {
        if (t.size() != 1)
            fail("'catch' takes nothing");
        // 'catch' and 'finally' move an open try body on to its next part. They push no context,
        // so one 'end' still closes the whole try.
        m_w.beginCatch();
        return;
    }
    if (word == "finally") {
        if (t.size() != 1)
            fail("'finally' takes nothing");
        m_w.beginFinally();
        return;
    }
    if (word == "bytes") {
        m_w.rawBytes(hexFromTokens(t, 1));
        return;
    }
    if (word == "action") {
        if (t.size() < 2)
            fail("'action' needs a code");
        uint8_t code = static_cast<uint8_t>(parseInteger(t[1].text, 0, 255, "action code"));
        std::vector<uint8_t> payload = hexFromTokens(t, 2);
        // In the action format codes from 0x80 up are followed by a length and codes below it
        // stand alone, so payload bytes after a low code would be read as further actions.
        if (code < 0x80 && !payload.empty())
            fail("actions below 0x80 carry no payload (use 'bytes' for raw bytes)");
        m_w.raw(code, payload);
        return;
    }
    const ActionInfo* info = findAction(first.text);
    // A quoted name is refused even if it matches, because quoted words are text.
    if (!info || first.quoted)
        fail("unknown action '" + first.text + "'");
    // Counts the words after the action's name. It captures t and info by reference and throws, so
    // the cases below can index operands right after calling it.
    auto args = [&](size_t min, size_t max) {
        size_t n = t.size() - 1;
        if (n < min || n > max)
            fail(std::string(info->name) + " takes " +
                 (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
                 " argument" + (max == 1 ? "" : "s"));
    };
    ActionCode code = static_cast<ActionCode>(info->code);
    // Actions are grouped by the form of their payload, not by name; where several share a form,
    // the code picks the writer call. An action with a new payload form needs a case here.
    switch (info->payload) {
    case ActionPayload::None:
    case ActionPayload::Empty:
        args(0, 0);
        m_w.op(code);
        break;
    case ActionPayload::U8:
        args(1, 1);
        {
            uint8_t v = static_cast<uint8_t>(parseInteger(t[1].text, 0, 255, "byte operand"));
            // The last branch takes any byte-operand action not named above it, so one added to
            // the table needs its own test before that.
            if (code == ActionCode::RegStore)
                m_w.regStore(v);
            else if (code == ActionCode::FlagByte)
                m_w.flagByte(v);
            else if (code == ActionCode::FrameWaitValue)
                m_w.frameWaitValue(v);
            else
                m_w.urlRequestValue(v);
        }
        break;
    case ActionPayload::U16:
        args(1, 1);
        m_w.frameGoto(static_cast<uint16_t>(parseInteger(t[1].text, 0, 0xFFFF, "frame")));
        break;
    case ActionPayload::Branch:
        args(1, 1);
        // An operand that starts with a digit or a sign is a raw byte offset, anything else a
        // label. Quotes force a label, so a label called 1 is reached with "1".
        if (!t[1].quoted && (std::isdigit(static_cast<unsigned char>(t[1].text[0])) || t[1].text[0] == '-' || t[1].text[0] == '+'))
            m_w.branchOffset(code, static_cast<int16_t>(parseInteger(t[1].text, -32768, 32767, "branch offset")));
        else if (code == ActionCode::Branch)
            m_w.branch(t[1].text);
        else
            m_w.branchIf(t[1].text);
        break;
    case ActionPayload::FrameWait:
        args(2, 2);
        m_w.frameWait(static_cast<uint16_t>(parseInteger(t[1].text, 0, 0xFFFF, "frame")),
                      static_cast<uint8_t>(parseInteger(t[2].text, 0, 255, "skip count")));
        break;
    case ActionPayload::CString:
        args(1, 1);
        if (code == ActionCode::LabelGoto)
            m_w.labelGoto(t[1].text);
        else
            m_w.targetFromText(t[1].text);
        break;
    case ActionPayload::TwoCStrings:
        args(2, 2);
        m_w.urlRequest(t[1].text, t[2].text);
        break;
    case ActionPayload::Pool: {
        std::vector<std::string> strings;
        // Any number of strings is accepted, none included, and their order gives the indices that
        // pool: items refer to.
        for (size_t i = 1; i < t.size(); ++i)
            strings.push_back(t[i].text);
        m_w.poolDefine(strings);
        break;
    }
    case ActionPayload::Push:
        pushItems(t);
        break;
    case ActionPayload::With:
        args(0, 0);
        m_w.beginWith();
        break;
    case ActionPayload::Try: {
        args(0, 1);
        // The caught value goes to a register (reg=2) or to a variable (var=e, or just e). With no
        // operand both stay unset and an empty name reaches the writer.
        std::optional<uint8_t> reg;
        std::string name;
        if (t.size() == 2) {
            if (t[1].hasKey && t[1].key == "reg")
                reg = static_cast<uint8_t>(parseInteger(t[1].value, 0, 255, "catch register"));
            else if (t[1].hasKey && t[1].key == "var")
                name = t[1].value;
            else if (!t[1].hasKey)
                name = t[1].text;
            else
                fail("TryBlock takes reg=N or a catch variable name");
        }
        m_w.beginTry(reg, name);
        break;
    }
    case ActionPayload::Function: {
        if (t.size() < 2)
            fail("FuncDefine needs a name (\"\" for an anonymous function)");
        std::vector<std::string> params;
        for (size_t i = 2; i < t.size(); ++i)
            params.push_back(t[i].text);
        // Opens a body inside the writer, so the lines that follow belong to the function until
        // its 'end'. Words after the name are parameters, in order.
        m_w.beginFunction(t[1].text, params);
        break;
    }
    case ActionPayload::FunctionExt: {
        // Without the key test a forgotten name would let registers=4 be taken as the function's
        // name.
        if (t.size() < 2 || t[1].hasKey)
            fail("FuncDefineExt needs a name (\"\" for an anonymous function)");
        uint8_t registers = 0;
        uint16_t flags = 0;
        std::vector<std::pair<uint8_t, std::string>> params;
        // Words without '=' have an empty key and so end in the error branch. param may be
        // repeated, and the order on the line is kept.
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].key == "registers")
                registers = static_cast<uint8_t>(parseInteger(t[i].value, 0, 255, "register count"));
            else if (t[i].key == "flags")
                flags = parseFunctionFlags(t[i].value);
            else if (t[i].key == "param") {
                // param=2:x puts argument x in register 2. The REGISTER part must be a number from
                // 0 to 255.
                size_t colon = t[i].value.find(':');
                if (colon == std::string::npos)
                    fail("param needs REGISTER:NAME");
                params.emplace_back(static_cast<uint8_t>(parseInteger(t[i].value.substr(0, colon), 0, 255, "param register")),
                                    t[i].value.substr(colon + 1));
            } else
                fail("FuncDefineExt takes registers=N, flags=..., param=REG:NAME");
        }
        m_w.beginFunctionExt(t[1].text, registers, flags, params);
        break;
    }
    case ActionPayload::FrameGotoValue: {
        args(1, 2);
        uint8_t flags = static_cast<uint8_t>(parseInteger(t[1].text, 0, 255, "flags"));
        // Kept optional because bias=0 and no bias are different requests to the writer.
        std::optional<uint16_t> bias;
        if (t.size() == 3) {
            if (t[2].key != "bias")
                fail("FrameGotoValue takes FLAGS [bias=N]");
            bias = static_cast<uint16_t>(parseInteger(t[2].value, 0, 0xFFFF, "bias"));
        }
        m_w.frameGotoValue(flags, bias);
        break;
    }
    }
}

// ---- Shapes ----------------------------------------------------------------------------

// The record lines of shapes and morphs (`style`, `edge`, `curve`); false for other words.
// With stylesAllowed false a `style` line may only move the pen.
bool shapeRecordLine(const std::string& word, const std::vector<Token>& t, std::vector<ShapeRecordSpec>& records,
                     bool stylesAllowed = true)
{
    // Each option on a style line sets one field and leaves the rest unset, so fill0=0 chooses
    // index 0 while a missing fill0 changes nothing.
    if (word == "style") {
        Options o(t, 1, {"move", "fill0", "fill1", "line"});
        ShapeRecordSpec r;
        if (o.has("move")) {
            std::vector<int32_t> v = parseIntList(o.get("move"), 2, 2, "move");
            r.moveTo = std::make_pair(v[0], v[1]);
        }
        // Callers pass stylesAllowed as false for the second half of a morph, whose styles are
        // already paired with the first half's.
        if (!stylesAllowed && (o.has("fill0") || o.has("fill1") || o.has("line")))
            fail("the end shape has moves and edges only");
        if (o.has("fill0"))
            r.fill0 = static_cast<uint32_t>(parseInteger(o.get("fill0"), 0, 0xFFFF, "fill index"));
        if (o.has("fill1"))
            r.fill1 = static_cast<uint32_t>(parseInteger(o.get("fill1"), 0, 0xFFFF, "fill index"));
        if (o.has("line"))
            r.line = static_cast<uint32_t>(parseInteger(o.get("line"), 0, 0xFFFF, "line index"));
        records.push_back(r);
    } else if (word == "edge") {
        if (t.size() != 3)
            fail("edge needs DX DY");
        // Deltas are relative to the pen and held to -65536..65535, the range of a 17-bit signed
        // number.
        records.push_back(ShapeRecordSpec::straight(
            static_cast<int32_t>(parseInteger(t[1].text, -65536, 65535, "edge delta")),
            static_cast<int32_t>(parseInteger(t[2].text, -65536, 65535, "edge delta"))));
    } else if (word == "curve") {
        if (t.size() != 5)
            fail("curve needs CDX CDY ADX ADY");
        int32_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<int32_t>(parseInteger(t[1 + k].text, -65536, 65535, "curve delta"));
        records.push_back(ShapeRecordSpec::curve(v[0], v[1], v[2], v[3]));
    } else {
        // Not an error here: the shape and morph contexts each report an unknown word with their
        // own list of words.
        return false;
    }
    return true;
}

// `fill raw TYPE HEX...` with the type at t[at]: the type byte and the body bytes.
void rawFill(const std::vector<Token>& t, size_t at, uint8_t& type, std::vector<uint8_t>& raw)
{
    // `at` is where the type byte stands, which differs between a fill line and a line style's
    // fill. The rest of the line becomes the body unchecked, so a raw fill can describe forms that
    // have no directive of their own.
    if (t.size() <= at)
        fail("fill raw needs a type byte");
    type = static_cast<uint8_t>(parseInteger(t[at].text, 0, 255, "fill type"));
    raw = hexFromTokens(t, at + 1);
    if (type == 0 && raw.empty())
        fail("a raw solid fill needs its colour bytes");
}

// Defined further down; bitmapFill needs the declaration here.
uint16_t u16Arg(const std::vector<Token>& t, size_t i, const char* what);

// fill bitmap ID [clipped] [nosmooth] [scale=SX,SY] [rotate=R0,R1] [translate=TX,TY]: the
// matrix maps bitmap pixels to shape twips (scale=20,20 draws one pixel as 20 twips).
void bitmapFill(const std::vector<Token>& t, size_t at, uint8_t& type, std::vector<uint8_t>& raw)
{
    const uint16_t id = u16Arg(t, at, "bitmap id");
    Options o(t, at + 1, {"scale", "rotate", "translate"}, {"clipped", "nosmooth"});
    // clipped sets bit 0 and nosmooth bit 1: a plain bitmap fill is 0x40, clipped 0x41, nosmooth
    // 0x42 and both 0x43.
    type = static_cast<uint8_t>(0x40 | (o.flag("clipped") ? 1 : 0) | (o.flag("nosmooth") ? 2 : 0));
    ByteWriter w;
    w.u16(id);
    // The record needs a matrix, so without options a default one is written after the id.
    writeMatrix(w, matrixFrom(o).value_or(MatrixRecord{}));
    raw = w.take();
}

// Gathers one shape's styles and records and writes them together when the block closes. `w`
// belongs to the timeline context beneath it on the stack, so the reference outlives the block.
class ShapeContext : public Context {
public:
    ShapeContext(TimelineWriter& w, ShapeSpec s) : m_w(w), m_s(std::move(s)) {}
    void line(std::vector<Token>& t) override;
    void close() override { m_w.shape(m_s); }

private:
    TimelineWriter& m_w;
    ShapeSpec m_s;
};

void ShapeContext::line(std::vector<Token>& t)
{
    std::string word = lower(t[0].text);
    // Shape colours carry alpha from form 3 on; before that #RRGGBBAA is refused.
    bool rgba = m_s.form >= 3;
    // Reads t through a reference when it is called, not when it is made. The linestyle branch
    // relies on that and swaps a shorter token list in before the call.
    auto fillFrom = [&](size_t at) {
        if (t.size() <= at)
            fail("fill needs 'solid COLOUR' or 'raw TYPE HEX'");
        FillStyleSpec f;
        std::string kind = lower(t[at].text);
        if (kind == "solid") {
            if (t.size() != at + 2)
                fail("fill solid needs one colour");
            f.color = parseColor(t[at + 1].text, rgba);
        } else if (kind == "raw") {
            rawFill(t, at + 1, f.type, f.raw);
        } else if (kind == "bitmap") {
            bitmapFill(t, at + 1, f.type, f.raw);
        } else
            fail("fill needs 'solid COLOUR', 'bitmap ID' or 'raw TYPE HEX'");
        return f;
    };
    if (word == "fill") {
        // Styles are written ahead of the records, so a fill after the first record would look as
        // if it changed the drawing midway. Refusing it keeps the source in the order of the
        // output.
        if (!m_s.records.empty())
            fail("styles must come before the shape records");
        m_s.fills.push_back(fillFrom(1));
    } else if (word == "linestyle") {
        if (!m_s.records.empty())
            fail("styles must come before the shape records");
        if (t.size() < 3)
            fail("linestyle needs WIDTH COLOUR");
        LineStyleSpec l;
        l.width = static_cast<uint16_t>(parseInteger(t[1].text, 0, 0xFFFF, "line width"));
        size_t i = 2;
        if (lower(t[2].text) == "fill") {
            if (m_s.form != 4)
                fail("a filled line style needs shape form 4");
            // linestyle W fill solid COLOUR [options]
            std::vector<Token> sub(t.begin(), t.end());
            size_t j = 3;
            // The fill's words reach up to the first key=value word. In linestyle 20 fill solid
            // #FF0000 flags=1 that is index 5, so the fill sees five words and flags is left for
            // the line's options.
            while (j < sub.size() && !sub[j].hasKey)
                ++j;
            std::vector<Token> fillTokens(t.begin(), t.begin() + static_cast<long>(j));
            // fill solid checks the exact word count, so it must not see the options that follow.
            // The second swap brings the full line back, which the Options below need; an error in
            // between ends the whole run, so nothing has to be restored then.
            std::swap(t, fillTokens);
            l.fill = fillFrom(3);
            std::swap(t, fillTokens);
            i = j;
        } else {
            l.color = parseColor(t[2].text, rgba);
            i = 3;
        }
        Options o(t, i, {"flags", "miter"});
        // The older line records have no field for flags or a miter limit, so the options are
        // refused for them.
        if ((o.has("flags") || o.has("miter")) && m_s.form != 4)
            fail("line style flags need shape form 4");
        if (o.has("flags"))
            l.flags = static_cast<uint16_t>(parseInteger(o.get("flags"), 0, 0xFFFF, "line flags"));
        if (o.has("miter"))
            l.miterLimit = static_cast<uint16_t>(parseInteger(o.get("miter"), 0, 0xFFFF, "miter limit"));
        m_s.lines.push_back(l);
    } else if (!shapeRecordLine(word, t, m_s.records)) {
        fail("unknown shape line '" + t[0].text + "' (fill, linestyle, style, edge, curve, end)");
    }
}

// ---- Morph shapes ------------------------------------------------------------------------

// The styles pair a start and an end value; the records before `endshape` are the start
// shape's, those after it the end shape's (moves and edges only).
class MorphContext : public Context {
public:
    // Takes the spec with its bounds and form already checked by the morph directive; the lines
    // fill in the rest and close() writes it.
    MorphContext(TimelineWriter& w, MorphShapeSpec s) : m_w(w), m_s(std::move(s)) {}
    void line(std::vector<Token>& t) override;
    void close() override { writeMorphShape(m_w, m_s); }

private:
    TimelineWriter& m_w;
    MorphShapeSpec m_s;
    // Turns true at 'endshape' and never back. It chooses which record list a line goes to and
    // forbids styles from then on.
    bool m_endShape = false;
};

void MorphContext::line(std::vector<Token>& t)
{
    std::string word = lower(t[0].text);
    std::vector<ShapeRecordSpec>& records = m_endShape ? m_s.endRecords : m_s.startRecords;
    // Looks at the flag as well as the start records: after an 'endshape' that follows no records
    // the start list is still empty, but styles are too late all the same.
    auto stylesFirst = [&] {
        if (!m_s.startRecords.empty() || m_endShape)
            fail("styles must come before the morph's records");
    };
    if (word == "fill") {
        stylesFirst();
        MorphFillSpec f;
        std::string kind = t.size() > 1 ? lower(t[1].text) : "";
        if (kind == "solid") {
            // Four words: fill, solid and the two colours. Morph colours may carry alpha in both
            // morph forms.
            if (t.size() != 4)
                fail("fill solid needs a start and an end colour");
            f.start = parseColor(t[2].text, true);
            f.end = parseColor(t[3].text, true);
        } else if (kind == "raw") {
            rawFill(t, 2, f.type, f.raw);
        } else {
            fail("fill needs 'solid START END' or 'raw TYPE HEX'");
        }
        m_s.fills.push_back(f);
    } else if (word == "linestyle") {
        stylesFirst();
        if (t.size() < 5)
            fail("linestyle needs START_WIDTH END_WIDTH START_COLOUR END_COLOUR");
        MorphLineSpec l;
        l.startWidth = static_cast<uint16_t>(parseInteger(t[1].text, 0, 0xFFFF, "line width"));
        l.endWidth = static_cast<uint16_t>(parseInteger(t[2].text, 0, 0xFFFF, "line width"));
        l.start = parseColor(t[3].text, true);
        l.end = parseColor(t[4].text, true);
        Options o(t, 5, {"flags", "miter"});
        // Only the second morph form has room for line flags and a miter limit.
        if ((o.has("flags") || o.has("miter")) && m_s.form != 2)
            fail("line style flags need morph form 2");
        if (o.has("flags"))
            l.flags = static_cast<uint16_t>(parseInteger(o.get("flags"), 0, 0xFFFF, "line flags"));
        if (o.has("miter"))
            l.miterLimit = static_cast<uint16_t>(parseInteger(o.get("miter"), 0, 0xFFFF, "miter limit"));
        m_s.lines.push_back(l);
    } else if (word == "endshape") {
        if (t.size() != 1)
            fail("'endshape' takes nothing");
        if (m_endShape)
            fail("a morph has one end shape");
        m_endShape = true;
    } else if (!shapeRecordLine(word, t, records, !m_endShape)) {
        fail("unknown morph line '" + t[0].text + "' (fill, linestyle, style, edge, curve, endshape, end)");
    }
}

// ---- Placement with clip events ----------------------------------------------------------

class PlaceEventsContext : public Context {
public:
    // The placement is held back and written in close(), once the handlers are known. The event
    // list is created even if no 'on' block follows, so an empty block still asks for an event
    // list and differs from a placement without the events flag.
    PlaceEventsContext(Assembler& a, TimelineWriter& w, PlaceSpec p, bool third)
        : m_asm(a), m_w(w), m_p(std::move(p)), m_third(third)
    {
        m_p.clipActions.emplace();
    }
    void line(std::vector<Token>& t) override
    {
        if (lower(t[0].text) != "on")
            fail("a placement's event block holds 'on MASK [key=N]' blocks");
        if (t.size() < 2)
            fail("'on' needs an event mask");
        ClipEventSpec e;
        // A mask of 0 is refused, as it would name no event.
        e.mask = static_cast<uint32_t>(parseInteger(t[1].text, 1, UINT32_MAX, "event mask"));
        Options o(t, 2, {"key"});
        if (o.has("key"))
            e.keyCode = static_cast<uint8_t>(parseInteger(o.get("key"), 0, 255, "key code"));
        // The entry is added now and its code filled in when the script block ends. The callback
        // uses the index, since a reference into the vector would not survive its growth; `this`
        // stays valid because this context lies beneath the script on the stack.
        size_t index = m_p.clipActions->size();
        m_p.clipActions->push_back(e);
        m_asm.push(std::make_unique<ScriptContext>(true, [this, index](std::vector<uint8_t> bytes) {
            (*m_p.clipActions)[index].actions = std::move(bytes);
        }));
    }
    void close() override { m_third ? m_w.placeChar3(m_p) : m_w.placeChar2(m_p); }

private:
    Assembler& m_asm;
    TimelineWriter& m_w;
    PlaceSpec m_p;
    bool m_third;
};

// ---- Sprites ----------------------------------------------------------------------------

class SpriteContext : public TimelineContext {
public:
    // The base class is built before m_sprite, so it is handed a reference to a member that does
    // not exist yet. That works while TimelineContext's constructor merely stores the reference;
    // it must not use the writer.
    SpriteContext(Assembler& a, TimelineWriter& parent, uint16_t id, std::optional<uint16_t> frames, uint8_t version)
        : TimelineContext(a, m_sprite), m_sprite(version), m_parent(parent), m_id(id), m_frames(frames)
    {
    }
    // Sprite tags collect in a writer of their own and enter the parent as one tag here. An unset
    // frame count is passed on as unset, while frames=N gives a count that need not match the
    // frames written.
    void close() override { m_parent.sprite(m_id, m_sprite, m_frames); }

private:
    TimelineWriter m_sprite;
    TimelineWriter& m_parent;
    uint16_t m_id;
    std::optional<uint16_t> m_frames;
};

// Reads a required 16-bit operand by position and reports it as missing when the line is too
// short, so callers need no size check first. A key=value word in that place fails as a bad
// number.
uint16_t u16Arg(const std::vector<Token>& t, size_t i, const char* what)
{
    if (i >= t.size())
        fail(std::string("missing ") + what);
    return static_cast<uint16_t>(parseInteger(t[i].text, 0, 0xFFFF, what));
}


// ---- Bitmaps

std::vector<uint8_t> readWholeFile(const std::string& path)
{
    // Binary mode keeps line-end bytes as they are, which matters for pictures on systems that
    // translate them.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read '" + path + "'");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG file's pixels as premultiplied 0xAARRGGBB words (decoded by the player's own
// decoder, so the movie holds what the player would show for the file).
std::vector<uint32_t> pngPixels(const std::string& path, uint16_t& width, uint16_t& height)
{
    const std::vector<uint8_t> bytes = readWholeFile(path);
    Bitmap b;
    PngDecoder d(bytes.data(), bytes.size(), &b);
    // The steps depend on each other: the header gives the size, decode fills the bitmap, and a
    // picture without pixels is refused before its bits are read.
    if (!d.readHeader() || !d.decode() || !b.hasPixels())
        fail("'" + path + "' is not a PNG file the player decodes");
    width = static_cast<uint16_t>(b.width);
    height = static_cast<uint16_t>(b.height);
    std::vector<uint32_t> out(size_t(b.width) * size_t(b.height));
    b.lock();
    // Copied row by row because the bitmap's rows may be longer than their pixels, while the
    // result is packed at width words a row. The bitmap stays locked as long as its bits are read.
    for (int32_t y = 0; y < b.height; ++y)
        std::memcpy(&out[size_t(y) * size_t(b.width)], b.bits + int64_t(y) * b.rowBytes, size_t(b.width) * 4);
    b.unlock();
    return out;
}

// Comma-separated hexadecimal values (colours: six digits get alpha FF).
std::vector<uint32_t> hexValues(const std::string& list, bool colours)
{
    std::vector<uint32_t> out;
    size_t at = 0;
    // The test is <= so that a trailing comma yields one more, empty item, which is then refused;
    // an empty list fails in the same way.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string item = list.substr(at, comma - at);
        if (!item.empty() && item[0] == '#')
            item.erase(0, 1);
        // Eight digits at most, and digits only, so strtoul below cannot overflow 32 bits or stop
        // early.
        if (item.empty() || item.size() > 8 || item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            fail("'" + item + "' is not a hexadecimal value");
        uint32_t v = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 16));
        // For colours 00FF00 becomes FF00FF00, while 8000FF00 keeps its own alpha. Pixel values
        // are left as they are, since there they may be indices.
        if (colours && item.size() <= 6)
            v |= 0xff000000u;
        out.push_back(v);
        at = comma + 1;
    }
    return out;
}

// bitmap ID file=PATH [shared] [alphafrom=PATH.png]
void bitmapDirective(TimelineWriter& w, std::vector<Token>& t)
{
    const uint16_t id = u16Arg(t, 1, "character id");
    Options o(t, 2, {"file", "alphafrom"}, {"shared"});
    if (!o.has("file"))
        fail("bitmap needs file=PATH");
    const std::vector<uint8_t> bytes = readWholeFile(o.get("file"));
    // A shared picture is written without its tables, which a jpegtables directive has to supply;
    // they are split off here and dropped.
    if (o.flag("shared")) {
        std::vector<uint8_t> tables, picture;
        if (!splitJpegTables(bytes, tables, picture))
            fail("'" + o.get("file") + "' is not a JPEG stream");
        writeJpegImage(w, id, picture);
    } else if (o.has("alphafrom")) {
        uint16_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = pngPixels(o.get("alphafrom"), width, height);
        std::vector<uint8_t> plane;
        // One alpha byte a pixel, row after row from the top. The colours of the PNG are not used;
        // they come from file=.
        for (uint32_t p : pixels)
            plane.push_back(uint8_t(p >> 24));
        writeImageAlpha(w, id, bytes, plane);
    } else {
        writeImageFull(w, id, bytes);
    }
}

// jpegtables file=PATH
void jpegTablesDirective(TimelineWriter& w, std::vector<Token>& t)
{
    Options o(t, 1, {"file"});
    if (!o.has("file"))
        fail("jpegtables needs file=PATH");
    std::vector<uint8_t> tables, picture;
    // The counterpart of a shared bitmap: keeps the tables of the JPEG and drops its picture. The
    // same file can serve both directives.
    if (!splitJpegTables(readWholeFile(o.get("file")), tables, picture))
        fail("'" + o.get("file") + "' is not a JPEG stream");
    writeJpegTables(w, tables);
}

// lossless ID [alpha] file=PATH.png | format=3|4|5 width=W height=H [colors=...] pixels=...
void losslessDirective(TimelineWriter& w, std::vector<Token>& t)
{
    const uint16_t id = u16Arg(t, 1, "character id");
    Options o(t, 2, {"file", "format", "width", "height", "colors", "pixels"}, {"alpha"});
    const bool alpha = o.flag("alpha");
    if (o.has("file")) {
        uint16_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = pngPixels(o.get("file"), width, height);
        // A file is written as format 5 with no colour table, as its pixels are whole colours.
        writeLossless(w, id, alpha, 5, width, height, {}, pixels);
        return;
    }
    // Without a file the picture is spelt out in the source, so each part but the colour table is
    // required. What pixels= holds depends on the format, hence the raw hexadecimal values.
    if (!o.has("format") || !o.has("width") || !o.has("height") || !o.has("pixels"))
        fail("lossless needs file=PATH or format=, width=, height= and pixels=");
    const auto format = static_cast<uint8_t>(parseInteger(o.get("format"), 3, 5, "format"));
    const auto width = static_cast<uint16_t>(parseInteger(o.get("width"), 1, 0xFFFF, "width"));
    const auto height = static_cast<uint16_t>(parseInteger(o.get("height"), 1, 0xFFFF, "height"));
    const std::vector<uint32_t> colours = o.has("colors") ? hexValues(o.get("colors"), true) : std::vector<uint32_t>{};
    writeLossless(w, id, alpha, format, width, height, colours, hexValues(o.get("pixels"), false));
}

// video ID codec=NAME width=W height=H frames=N [keyinterval=K] [quality=Q] [deblocking=D]
// [smoothing]: VideoStreamDef of a stream our encoders make; its frames go in with videoframe.
void videoDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t)
{
    const uint16_t id = u16Arg(t, 1, "character id");
    Options o(t, 2, {"codec", "width", "height", "frames", "keyinterval", "quality", "deblocking"}, {"smoothing"});
    if (!o.has("codec") || !o.has("width") || !o.has("height") || !o.has("frames"))
        fail("video needs codec=, width=, height= and frames=");
    qvmasm::VideoStreamSpec spec;
    spec.codecId = qvmasm::videoCodecByName(lower(o.get("codec")));
    // A negative id is how an unknown codec name comes back. The name is lowered first, so its
    // letter case does not matter.
    if (spec.codecId < 0)
        fail("unknown codec '" + o.get("codec") + "' (h263, screen, screen2, vp6, vp6alpha)");
    spec.width = int32_t(parseInteger(o.get("width"), 16, 1024, "width"));
    spec.height = int32_t(parseInteger(o.get("height"), 16, 1024, "height"));
    spec.frames = int32_t(parseInteger(o.get("frames"), 1, 1000, "frames"));
    if (o.has("keyinterval"))
        spec.keyInterval = int32_t(parseInteger(o.get("keyinterval"), 0, 1000, "key interval"));
    if (o.has("quality"))
        spec.quality = int32_t(parseInteger(o.get("quality"), 1, 100, "quality"));
    const int32_t deblocking = o.has("deblocking") ? int32_t(parseInteger(o.get("deblocking"), 0, 7, "deblocking")) : 0;
    if (spec.codecId == 4 || spec.codecId == 5) {
        // The VP6 maker codes whole macroblocks; frame tags show the size the definition gives.
        spec.width = (spec.width + 15) / 16 * 16;
        spec.height = (spec.height + 15) / 16 * 16;
    }
    // All frames are made now and kept by id for later videoframe lines. Defining the same id
    // again replaces them.
    a.videoFrames[id] = qvmasm::makeVideoStream(spec);
    std::vector<uint8_t> body;
    auto u16 = [&body](int32_t v) {
        body.push_back(uint8_t(v));
        body.push_back(uint8_t(v >> 8));
    };
    u16(id);
    u16(spec.frames);
    u16(spec.width);
    u16(spec.height);
    // Smoothing is bit 0 and the deblocking level the three bits above it: deblocking=2 with
    // smoothing gives 5.
    body.push_back(uint8_t(deblocking << 1 | (o.flag("smoothing") ? 1 : 0)));
    body.push_back(uint8_t(spec.codecId));
    w.tag(60, body);
}

// videoframe ID N [cut=BYTES]: VideoFrameData with frame N of the stream (cut short to make
// a damaged frame).
void videoFrameDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t)
{
    const uint16_t id = u16Arg(t, 1, "character id");
    const uint16_t number = u16Arg(t, 2, "frame number");
    Options o(t, 3, {"cut"});
    // The lookup is by id among the streams defined so far, in the movie or in any sprite, since
    // the map belongs to the assembler. The definition must stand earlier in the source.
    auto found = a.videoFrames.find(id);
    if (found == a.videoFrames.end())
        fail("videoframe names no video stream defined before it");
    // Frames count from 0, so a stream of 10 has frames 0 to 9.
    if (number >= found->second.size())
        fail("the stream has no frame " + std::to_string(number));
    std::vector<uint8_t> frame = found->second[number];
    // min keeps a cut longer than the frame from padding it with zeros; such a cut leaves the
    // frame whole. The copy is cut, not the stored frame, so it can be used again.
    if (o.has("cut"))
        frame.resize(std::min(frame.size(), size_t(parseInteger(o.get("cut"), 0, 0xFFFFFF, "cut"))));
    // Four bytes come first, the stream's id and the frame number, both low byte first.
    std::vector<uint8_t> body(4 + frame.size());
    body[0] = uint8_t(id);
    body[1] = uint8_t(id >> 8);
    body[2] = uint8_t(number);
    body[3] = uint8_t(number >> 8);
    std::copy(frame.begin(), frame.end(), body.begin() + 4);
    w.tag(61, body);
}

// A timeline directive: the assembler, the timeline written, the line's tokens and its
// first word in lower case.
using DirectiveHandler = void (*)(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word);

// place2 and place3: the optional fields that are given, with filters, blend and cache
// only in place3.
void placeDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word)
{
    // One handler serves both words; the table passes the word itself so that they can be told
    // apart here.
    bool third = word == "place3";
    PlaceSpec p;
    p.depth = u16Arg(t, 1, "depth");
    Options o(t, 2,
              {"id", "scale", "rotate", "translate", "mul", "add", "ratio", "name", "clipdepth", "filters", "blend", "cache"},
              {"move", "events"});
    p.move = o.flag("move");
    if (o.has("id"))
        p.id = static_cast<uint16_t>(parseInteger(o.get("id"), 0, 0xFFFF, "character id"));
    // Fields not on the line stay unset and are left out of the record. With `move` that matters,
    // since an absent field then means no change to what is placed.
    p.matrix = matrixFrom(o);
    p.cxform = cxformFrom(o, true);
    if (o.has("ratio"))
        p.ratio = static_cast<uint16_t>(parseInteger(o.get("ratio"), 0, 0xFFFF, "ratio"));
    if (o.has("name"))
        p.name = o.get("name");
    if (o.has("clipdepth"))
        p.clipDepth = static_cast<uint16_t>(parseInteger(o.get("clipdepth"), 0, 0xFFFF, "clip depth"));
    if (o.has("filters") || o.has("blend") || o.has("cache")) {
        if (!third)
            fail("filters, blend and cache need place3");
        if (o.has("filters"))
            p.filters = parseHex(o.get("filters"));
        if (o.has("blend"))
            p.blendMode = static_cast<uint8_t>(parseInteger(o.get("blend"), 0, 255, "blend mode"));
        if (o.has("cache"))
            p.cacheAsBitmap = static_cast<uint8_t>(parseInteger(o.get("cache"), 0, 255, "cacheAsBitmap"));
    }
    // With events the placement is written at the block's 'end', without them at once. Either way
    // it lands before the next timeline directive, because the block takes all the lines in
    // between.
    if (o.flag("events"))
        a.push(std::make_unique<PlaceEventsContext>(a, w, p, third));
    else
        third ? w.placeChar3(p) : w.placeChar2(p);
}

// ---- Text: edit text, fonts, font information, static text --------------------------

// UTF-8 text as UTF-16 units (characters past the first plane are refused).
std::u16string utf16From(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three.
        // Four-byte characters would need two units and are refused, so one unit is one character
        // to the callers that count glyphs.
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (n == 0 || i + size_t(n) > s.size())
            fail("characters must be UTF-8 text of the first plane");
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
        for (int k = 1; k < n; ++k)
            c = c << 6 | (static_cast<uint8_t>(s[i + size_t(k)]) & 0x3F);
        // C3 A9 shows the arithmetic: 3 from the lead byte, shifted by 6, plus 0x29 gives 0xE9, an
        // e with an acute accent.
        out.push_back(static_cast<char16_t>(c));
        i += size_t(n);
    }
    return out;
}

// The font id and text height options shared by edit text and text runs.
void fontAndHeight(const Options& o, std::optional<uint16_t>& font, uint16_t& height)
{
    if (o.has("font"))
        font = static_cast<uint16_t>(parseInteger(o.get("font"), 0, 0xFFFF, "font id"));
    if (o.has("height")) {
        // The record stores the height next to the font id, so a height alone has nowhere to go. A
        // font without a height keeps the height the spec had.
        if (!font)
            fail("height needs font=ID");
        height = static_cast<uint16_t>(parseInteger(o.get("height"), 0, 0xFFFF, "height"));
    }
}

void editTextDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word)
{
    static const std::map<std::string, uint16_t> flagNames = {
        {"readonly", EditTextFlag::ReadOnly},   {"password", EditTextFlag::Password},
        {"multiline", EditTextFlag::Multiline}, {"wordwrap", EditTextFlag::WordWrap},
        {"embed", EditTextFlag::EmbedFonts},    {"html", EditTextFlag::Html},
        {"unused", EditTextFlag::Unused},       {"border", EditTextFlag::Border},
        {"noselect", EditTextFlag::NoSelect},   {"autosize", EditTextFlag::AutoSize},
        {"background", EditTextFlag::Background},
    };
    EditTextSpec s;
    s.id = u16Arg(t, 1, "character id");
    std::vector<Token> options;
    // Flag words become bits here and the rest is left for Options, so a misspelt flag is still
    // reported there. Quoted words are never flags.
    for (size_t i = 2; i < t.size(); ++i) {
        auto it = flagNames.find(lower(t[i].text));
        if (!t[i].hasKey && !t[i].quoted && it != flagNames.end())
            s.flags |= it->second;
        else
            options.push_back(t[i]);
    }
    // Options starts at index 1, so the directive's word is put back in front to keep the usual
    // layout.
    options.insert(options.begin(), t[0]);
    Options o(options, 1,
              {"bounds", "font", "height", "color", "maxchars", "align", "margins", "indent", "leading", "var",
               "text", "flags"});
    if (!o.has("bounds"))
        fail("edittext needs bounds=XMIN,XMAX,YMIN,YMAX");
    s.bounds = parseRect(o.get("bounds"), "bounds");
    // Added to the bits from the flag words, so bits without a name can be set beside named ones.
    if (o.has("flags"))
        s.flags |= static_cast<uint16_t>(parseInteger(o.get("flags"), 0, 0xFFFF, "edit-text flags"));
    fontAndHeight(o, s.fontId, s.fontHeight);
    if (o.has("color"))
        s.color = parseColor(o.get("color"), true);
    if (o.has("maxchars"))
        s.maxChars = static_cast<uint16_t>(parseInteger(o.get("maxchars"), 0, 0xFFFF, "maxchars"));
    // The layout part is written as a whole. Giving any one of its options creates it, and the
    // others then keep their defaults.
    if (o.has("align") || o.has("margins") || o.has("indent") || o.has("leading")) {
        EditTextLayout l;
        if (o.has("align"))
            l.align = static_cast<uint8_t>(parseInteger(o.get("align"), 0, 255, "align"));
        if (o.has("margins")) {
            std::vector<int32_t> m = parseIntList(o.get("margins"), 2, 2, "margins");
            // parseIntList allows negative numbers; sending the value through parseInteger again
            // applies the 16-bit unsigned range with the usual message.
            l.leftMargin = static_cast<uint16_t>(parseInteger(std::to_string(m[0]), 0, 0xFFFF, "margin"));
            l.rightMargin = static_cast<uint16_t>(parseInteger(std::to_string(m[1]), 0, 0xFFFF, "margin"));
        }
        if (o.has("indent"))
            l.indent = static_cast<int16_t>(parseInteger(o.get("indent"), -32768, 32767, "indent"));
        if (o.has("leading"))
            l.leading = static_cast<int16_t>(parseInteger(o.get("leading"), -32768, 32767, "leading"));
        s.layout = l;
    }
    if (o.has("var"))
        s.variable = o.get("var");
    if (o.has("text"))
        s.text = o.get("text");
    writeEditText(w, s);
}

void fontDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word)
{
    FontFromFileOptions f;
    f.id = u16Arg(t, 1, "character id");
    Options o(t, 2, {"form", "file", "name", "chars", "flags"}, {"nolayout", "device"});
    if (!o.has("chars"))
        fail("font needs chars=\"...\" (the characters to take from the font file)");
    // This branch never opens a font file, so file= has no part in it and the outlines stay empty.
    if (o.flag("device")) {
        // A device font: a glyph without an outline for each character; the player draws
        // its text with the installed family that the font's information names.
        FontDefSpec d;
        d.id = f.id;
        d.form = o.has("form") ? static_cast<int>(parseInteger(o.get("form"), 1, 3, "font form")) : 1;
        if (o.has("name"))
            d.name = o.get("name");
        if (o.has("flags"))
            d.flags = static_cast<uint8_t>(parseInteger(o.get("flags"), 0, 255, "font flags"));
        // One empty glyph for each character, so the glyph count matches the codes that a fontinfo
        // line with the same chars gives.
        d.glyphs.resize(utf16From(o.get("chars")).size());
        writeFontDef(w, d);
        return;
    }
    if (o.has("form"))
        f.form = static_cast<int>(parseInteger(o.get("form"), 1, 3, "font form"));
    if (o.has("name"))
        f.name = o.get("name");
    if (o.has("flags"))
        f.flags = static_cast<uint8_t>(parseInteger(o.get("flags"), 0, 255, "font flags"));
    f.layout = !o.flag("nolayout");
    f.characters = utf16From(o.get("chars"));
    // The characters go in the order they are written in chars=, and without file= the built-in
    // default path is read.
    writeFontDef(w, fontFromFile(o.has("file") ? o.get("file") : std::string(kDejaVuSansPath), f));
}

void fontInfoDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word)
{
    FontInfoSpec s;
    s.fontId = u16Arg(t, 1, "font id");
    // The name is the second operand, not an option. A key=value word in its place means it was
    // forgotten, and would otherwise become the name.
    if (t.size() < 3 || t[2].hasKey)
        fail("fontinfo needs a font id and a name");
    s.name = t[2].text;
    Options o(t, 3, {"flags", "language", "chars"}, {"second"});
    s.second = o.flag("second");
    if (o.has("flags"))
        s.flags = static_cast<uint8_t>(parseInteger(o.get("flags"), 0, 255, "font information flags"));
    if (o.has("language"))
        s.language = static_cast<uint8_t>(parseInteger(o.get("language"), 0, 255, "language"));
    // One code for each character, in the order written, to line up with the font's glyphs.
    if (o.has("chars"))
        for (char16_t c : utf16From(o.get("chars")))
            s.codes.push_back(c);
    writeFontInfo(w, s);
}

// The records of a static text: `run [font=ID height=N] [color=C] [x=N] [y=N]
// [glyphs=INDEX:ADVANCE,...]` lines up to `end`.
class TextContext : public Context {
public:
    // Each run line adds one record, and the whole text is written at 'end'. The spec already
    // holds bounds, matrix and field widths from the opening line.
    TextContext(TimelineWriter& w, StaticTextSpec s) : m_w(w), m_s(std::move(s)) {}
    void line(std::vector<Token>& t) override
    {
        if (lower(t[0].text) != "run")
            fail("a static text holds 'run' lines");
        Options o(t, 1, {"font", "height", "color", "x", "y", "glyphs"});
        TextRecordSpec r;
        fontAndHeight(o, r.fontId, r.height);
        // Alpha is accepted only in the second text form.
        if (o.has("color"))
            r.color = parseColor(o.get("color"), m_s.second);
        if (o.has("x"))
            r.x = static_cast<int16_t>(parseInteger(o.get("x"), -32768, 32767, "x"));
        if (o.has("y"))
            r.y = static_cast<int16_t>(parseInteger(o.get("y"), -32768, 32767, "y"));
        if (o.has("glyphs")) {
            // glyphs=0:200,3:180 shows glyph 0, moves on by 200, then shows glyph 3. The numbers
            // are indices into the font, not character codes, and an advance may be negative.
            for (const std::string& g : splitComma(o.get("glyphs"))) {
                const size_t colon = g.find(':');
                if (colon == std::string::npos)
                    fail("a glyph is INDEX:ADVANCE");
                r.glyphs.push_back({static_cast<uint32_t>(parseInteger(g.substr(0, colon), 0, 0xFFFF, "glyph index")),
                                    static_cast<int32_t>(parseInteger(g.substr(colon + 1), -32768, 32767, "advance"))});
            }
        }
        m_s.records.push_back(r);
    }
    void close() override { writeStaticText(m_w, m_s); }

private:
    TimelineWriter& m_w;
    StaticTextSpec m_s;
};

void staticTextDirective(Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word)
{
    StaticTextSpec s;
    s.id = u16Arg(t, 1, "character id");
    Options o(t, 2, {"bounds", "scale", "rotate", "translate", "bits"}, {"second"});
    if (!o.has("bounds"))
        fail("text needs bounds=XMIN,XMAX,YMIN,YMAX");
    s.bounds = parseRect(o.get("bounds"), "bounds");
    s.second = o.flag("second");
    s.matrix = matrixFrom(o).value_or(MatrixRecord{});
    // Field widths are given to force a certain encoding; left out, the spec's defaults stand. The
    // two go together, so bits=8 alone is an error.
    if (o.has("bits")) {
        std::vector<int32_t> b = parseIntList(o.get("bits"), 2, 2, "bits");
        if (b[0] < 0 || b[0] > 32 || b[1] < 0 || b[1] > 32)
            fail("field widths are 0 to 32 bits");
        s.glyphBits = b[0];
        s.advanceBits = b[1];
    }
    a.push(std::make_unique<TextContext>(w, s));
}

// ---- Buttons -----------------------------------------------------------------------------

// The condition bits of a button's transitions by name.
uint16_t buttonCondition(const std::string& text)
{
    // The names stand for bits 0 to 8. press,release gives 0x00C, and a number may stand in for
    // any name or be mixed with them.
    static const std::map<std::string, uint16_t> names = {
        {"rollover", 0x001}, {"rollout", 0x002},        {"press", 0x004},          {"release", 0x008},
        {"dragout", 0x010},  {"dragover", 0x020},       {"releaseoutside", 0x040}, {"menudragover", 0x080},
        {"menudragout", 0x100},
    };
    uint32_t bits = 0;
    for (const std::string& part : splitComma(text)) {
        auto it = names.find(lower(part));
        // Numbers end at 0x1FF because the bits above hold the key code, which has its own key=
        // option.
        bits |= it != names.end() ? it->second
                                  : static_cast<uint32_t>(parseInteger(part, 0, 0x1FF, "button condition"));
    }
    return static_cast<uint16_t>(bits);
}

// button ID [form=1|2] [menu]: 'record' lines, then 'on CONDITIONS [key=N]' script
// blocks (second form) or one 'actions' script block (first form).
class ButtonContext : public Context {
public:
    // Gathers the records and script blocks of one button. Lines may come in any order, since
    // nothing is written before close(); the order of the records is kept.
    ButtonContext(Assembler& a, TimelineWriter& w, ButtonSpec b) : m_asm(a), m_w(w), m_b(std::move(b)) {}
    void line(std::vector<Token>& t) override
    {
        const std::string word = lower(t[0].text);
        if (word == "record") {
            ButtonRecordSpec r;
            if (t.size() < 4)
                fail("record needs STATES ID DEPTH (states: letters u, o, d, h)");
            r.states = 0;
            for (char c : lower(t[1].text)) {
                // The letter's place in "uodh" is its bit: uo gives 3, h gives 8. The letters are
                // lowered and may stand in any order.
                const size_t at = std::string("uodh").find(c);
                if (at == std::string::npos)
                    fail("button states are the letters u (up), o (over), d (down), h (hit area)");
                r.states |= static_cast<uint8_t>(1u << at);
            }
            r.id = u16Arg(t, 2, "character id");
            r.depth = u16Arg(t, 3, "depth");
            Options o(t, 4, {"scale", "rotate", "translate", "mul", "add", "filters", "blend"});
            r.matrix = matrixFrom(o).value_or(MatrixRecord{});
            r.cxform = cxformFrom(o, true).value_or(CxformRecord{});
            if (o.has("filters"))
                r.filters = parseHex(o.get("filters"));
            if (o.has("blend"))
                r.blendMode = static_cast<uint8_t>(parseInteger(o.get("blend"), 0, 255, "blend mode"));
            m_b.records.push_back(r);
        } else if (word == "on") {
            if (!m_b.secondForm)
                fail("'on' blocks need the second button form");
            if (t.size() < 2)
                fail("'on' needs conditions (rollover, rollout, press, release, dragout, dragover, "
                     "releaseoutside, menudragover, menudragout or a number)");
            ButtonConditionSpec c;
            c.condition = buttonCondition(t[1].text);
            Options o(t, 2, {"key"});
            // The key code fills the seven bits from bit 9 up: 13 becomes 0x1A00. 127 is the
            // highest that fits 16 bits.
            if (o.has("key"))
                c.condition |= static_cast<uint16_t>(parseInteger(o.get("key"), 0, 127, "key code") << 9);
            // As with clip events, the slot is made first and its script arrives at the inner
            // 'end', found by index.
            const size_t index = m_b.conditions.size();
            m_b.conditions.push_back(c);
            m_asm.push(std::make_unique<ScriptContext>(true, [this, index](std::vector<uint8_t> bytes) {
                m_b.conditions[index].actions = std::move(bytes);
            }));
        } else if (word == "actions") {
            // The first form has a single script without conditions, so 'actions' and 'on' exclude
            // each other by the button's form.
            if (m_b.secondForm)
                fail("'actions' belongs to the first button form (form=1)");
            m_asm.push(std::make_unique<ScriptContext>(true, [this](std::vector<uint8_t> bytes) {
                m_b.actions = std::move(bytes);
            }));
        } else {
            fail("unknown button line '" + t[0].text + "' (record, on, actions, end)");
        }
    }
    void close() override { writeButton(m_w, m_b); }

private:
    Assembler& m_asm;
    TimelineWriter& m_w;
    ButtonSpec m_b;
};

// buttoncolors ID: one 'color [mul=R,G,B] [add=R,G,B]' line per record.
class ButtonColorsContext : public Context {
public:
    ButtonColorsContext(TimelineWriter& w, uint16_t id) : m_w(w), m_id(id) {}
    void line(std::vector<Token>& t) override
    {
        if (lower(t[0].text) != "color")
            fail("buttoncolors holds 'color [mul=R,G,B] [add=R,G,B]' lines");
        Options o(t, 1, {"mul", "add"});
        // A line without options still adds a default transform. The entries match the button's
        // records by position, so leaving one out would shift all that follow.
        m_colors.push_back(cxformFrom(o, false).value_or(CxformRecord{}));
    }
    void close() override { writeButtonColors(m_w, m_id, m_colors); }

private:
    TimelineWriter& m_w;
    uint16_t m_id;
    std::vector<CxformRecord> m_colors;
};

// The timeline directives by name. A new tag form is one more entry here (and, when it
// has a body of lines, a Context subclass like ShapeContext).
const std::map<std::string, DirectiveHandler>& timelineDirectives()
{
    // Built on first use and shared by the movie and its sprites. Keys must be in lower case,
    // since TimelineContext::line lowers the word before it looks. Handlers without captures turn
    // into plain function pointers; what a block needs later goes into the context it pushes.
    static const std::map<std::string, DirectiveHandler> table = {
        {"frame",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 1)
                 fail("'frame' takes nothing");
             w.frameBreak();
         }},
        {"label",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 2)
                 fail("label needs one name");
             w.frameLabel(t[1].text);
         }},
        {"timelineend",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             w.end();
         }},
        {"background",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 2)
                 fail("background needs one colour");
             w.backgroundColor(parseColor(t[1].text, false));
         }},
        {"tag",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() < 2)
                 fail("tag needs a code");
             // A tag's code has ten bits, hence the limit of 1023. The body is taken as it is, so
             // this directive can write tags that have no word of their own.
             uint16_t code = static_cast<uint16_t>(parseInteger(t[1].text, 0, 1023, "tag code"));
             size_t from = 2;
             bool forceLong = false;
             // 'long' asks for the long length form even for a short body. It must come right
             // after the code; anywhere else it would be read as hexadecimal digits.
             if (t.size() > 2 && lower(t[2].text) == "long") {
                 forceLong = true;
                 from = 3;
             }
             w.tag(code, hexFromTokens(t, from), forceLong);
         }},
        {"bytes",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             // Goes into the timeline with no tag header around it, so the line has to supply
             // whole tags itself.
             w.rawBytes(hexFromTokens(t, 1));
         }},
        {"bitmap",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             bitmapDirective(w, t);
         }},
        {"video",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             videoDirective(a, w, t);
         }},
        {"videoframe",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             videoFrameDirective(a, w, t);
         }},
        {"jpegtables",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             jpegTablesDirective(w, t);
         }},
        {"lossless",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             losslessDirective(w, t);
         }},
        {"sound",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() < 4)
                 fail("sound needs an id, a format byte and a sample count");
             const uint16_t id = u16Arg(t, 1, "character id");
             const auto format = static_cast<uint8_t>(parseInteger(t[2].text, 0, 0xFF, "sound format"));
             const auto samples = static_cast<uint32_t>(parseInteger(t[3].text, 0, 0xFFFFFFFFLL, "sample count"));
             writeSoundDef(w, id, format, samples, hexFromTokens(t, 4));
         }},
        {"startsound",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             const uint16_t id = u16Arg(t, 1, "character id");
             Options o(t, 2, {"in", "out", "loops", "sync"});
             // in, out and loops stay unset unless given, so in=0 and no in at all are different
             // records.
             SoundInfoRecord r;
             if (o.has("sync"))
                 r.syncFlags = static_cast<uint8_t>(parseInteger(o.get("sync"), 0, 15, "sync flags"));
             if (o.has("in"))
                 r.inPoint = static_cast<uint32_t>(parseInteger(o.get("in"), 0, 0xFFFFFFFFLL, "in point"));
             if (o.has("out"))
                 r.outPoint = static_cast<uint32_t>(parseInteger(o.get("out"), 0, 0xFFFFFFFFLL, "out point"));
             if (o.has("loops"))
                 r.loopCount = static_cast<uint16_t>(parseInteger(o.get("loops"), 0, 0xFFFF, "loop count"));
             writeSoundStart(w, id, r);
         }},
        {"streamhead",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() < 4)
                 fail("streamhead needs a playback format, a stream format and samples per block");
             const auto playback = static_cast<uint8_t>(parseInteger(t[1].text, 0, 0xFF, "playback format"));
             const auto format = static_cast<uint8_t>(parseInteger(t[2].text, 0, 0xFF, "stream format"));
             const uint16_t samples = u16Arg(t, 3, "samples per block");
             Options o(t, 4, {"seek"}, {"second"});
             const auto seek = static_cast<int16_t>(o.has("seek") ? parseInteger(o.get("seek"), -32768, 32767, "seek") : 0);
             writeStreamSoundHead(w, playback, format, samples, seek, o.flag("second"));
         }},
        {"streamblock",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             writeStreamSoundBlock(w, hexFromTokens(t, 1));
         }},
        {"free",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 2)
                 fail("free needs one id");
             w.characterFree(u16Arg(t, 1, "character id"));
         }},
        {"remove",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             // The two forms differ by the id: remove 5 id=3 names the character too, remove 5
             // names just the depth.
             uint16_t depth = u16Arg(t, 1, "depth");
             Options o(t, 2, {"id"});
             if (o.has("id"))
                 w.removeChar(static_cast<uint16_t>(parseInteger(o.get("id"), 0, 0xFFFF, "character id")), depth);
             else
                 w.removeChar2(depth);
         }},
        {"place",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             uint16_t id = u16Arg(t, 1, "character id");
             uint16_t depth = u16Arg(t, 2, "depth");
             Options o(t, 3, {"scale", "rotate", "translate", "mul", "add"});
             // This older placement always has a matrix, so a default one stands in, while the
             // colour transform may be left out and has no alpha.
             w.placeChar(id, depth, matrixFrom(o).value_or(MatrixRecord{}), cxformFrom(o, false));
         }},
        {"place2", placeDirective},
        {"button",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             ButtonSpec b;
             b.id = u16Arg(t, 1, "button id");
             Options o(t, 2, {"form"}, {"menu"});
             if (o.has("form"))
                 b.secondForm = parseInteger(o.get("form"), 1, 2, "button form") == 2;
             b.trackAsMenu = o.flag("menu");
             // Checked after form= has been read, so the order of the words on the line does not
             // matter.
             if (b.trackAsMenu && !b.secondForm)
                 fail("track-as-menu needs the second button form");
             a.push(std::make_unique<ButtonContext>(a, w, b));
         }},
        {"buttonsounds",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             const uint16_t id = u16Arg(t, 1, "button id");
             Options o(t, 2, {"rollout", "rollover", "press", "release"});
             std::array<ButtonSoundEntry, 4> sounds;
             // The position in this list is the position in the written tag, so the order must
             // stay. A transition without an option gets an empty entry.
             const char* names[4] = {"rollout", "rollover", "press", "release"};
             for (int i = 0; i < 4; ++i)
                 if (o.has(names[i]))
                     sounds[i] = std::make_pair(
                         static_cast<uint16_t>(parseInteger(o.get(names[i]), 0, 0xFFFF, "sound id")), SoundInfoRecord{});
             writeButtonSounds(w, id, sounds);
         }},
        {"buttoncolors",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             a.push(std::make_unique<ButtonColorsContext>(w, u16Arg(t, 1, "button id")));
         }},
        {"place3", placeDirective},
        {"edittext", editTextDirective},
        {"font", fontDirective},
        {"fontinfo", fontInfoDirective},
        {"text", staticTextDirective},
        {"shape",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             ShapeSpec s;
             s.id = u16Arg(t, 1, "character id");
             Options o(t, 2, {"form", "bounds", "edges", "flags"});
             if (o.has("form"))
                 s.form = static_cast<int>(parseInteger(o.get("form"), 1, 4, "shape form"));
             if (!o.has("bounds"))
                 fail("shape needs bounds=XMIN,XMAX,YMIN,YMAX");
             s.bounds = parseRect(o.get("bounds"), "bounds");
             // The edge bounds start as a copy of the bounds, so edges= is needed only where they
             // differ.
             s.edgeBounds = s.bounds;
             if (o.has("edges") || o.has("flags")) {
                 if (s.form != 4)
                     fail("edges and flags need shape form 4");
                 if (o.has("edges"))
                     s.edgeBounds = parseRect(o.get("edges"), "edges");
                 if (o.has("flags"))
                     s.shapeFlags = static_cast<uint8_t>(parseInteger(o.get("flags"), 0, 255, "shape flags"));
             }
             a.push(std::make_unique<ShapeContext>(w, s));
         }},
        {"morph",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             MorphShapeSpec s;
             s.id = u16Arg(t, 1, "character id");
             Options o(t, 2, {"form", "start", "end", "startedges", "endedges", "flags"});
             if (o.has("form"))
                 s.form = static_cast<int>(parseInteger(o.get("form"), 1, 2, "morph form"));
             if (!o.has("start") || !o.has("end"))
                 fail("morph needs start=XMIN,XMAX,YMIN,YMAX and end=XMIN,XMAX,YMIN,YMAX");
             s.startBounds = parseRect(o.get("start"), "start");
             s.endBounds = parseRect(o.get("end"), "end");
             // As for shapes, the edge bounds follow the outer bounds until startedges or endedges
             // replaces one of them; the other keeps its copy.
             s.startEdgeBounds = s.startBounds;
             s.endEdgeBounds = s.endBounds;
             if (o.has("startedges") || o.has("endedges") || o.has("flags")) {
                 if (s.form != 2)
                     fail("edge bounds and flags need morph form 2");
                 if (o.has("startedges"))
                     s.startEdgeBounds = parseRect(o.get("startedges"), "startedges");
                 if (o.has("endedges"))
                     s.endEdgeBounds = parseRect(o.get("endedges"), "endedges");
                 if (o.has("flags"))
                     s.flags = static_cast<uint8_t>(parseInteger(o.get("flags"), 0, 255, "morph flags"));
             }
             a.push(std::make_unique<MorphContext>(w, s));
         }},
        {"sprite",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             uint16_t id = u16Arg(t, 1, "sprite id");
             Options o(t, 2, {"frames"});
             std::optional<uint16_t> frames;
             if (o.has("frames"))
                 frames = static_cast<uint16_t>(parseInteger(o.get("frames"), 0, 0xFFFF, "frame count"));
             // The sprite's own writer needs the movie's version, as it does not see the header.
             // That is settled by now, because the header can only be the first line.
             a.push(std::make_unique<SpriteContext>(a, w, id, frames, a.version()));
         }},
        {"script",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             Options o(t, 1, {}, {"noblockend"});
             // The callback holds w by reference. It belongs to the movie or to a sprite context
             // further down the stack, and neither goes before the script block is closed.
             a.push(std::make_unique<ScriptContext>(!o.flag("noblockend"), [&w](std::vector<uint8_t> bytes) {
                 w.frameScript(bytes);
             }));
         }},
        {"initscript",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             uint16_t id = u16Arg(t, 1, "sprite id");
             Options o(t, 2, {}, {"noblockend"});
             a.push(std::make_unique<ScriptContext>(!o.flag("noblockend"), [&w, id](std::vector<uint8_t> bytes) {
                 w.spriteInitScript(id, bytes);
             }));
         }},
        {"export",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             // Pairs leave an odd number of words once the directive is counted. Both tests are
             // needed, since a bare 'export' would pass the second one.
             if (t.size() < 3 || (t.size() - 1) % 2 != 0)
                 fail("export needs pairs of ID NAME");
             std::vector<std::pair<uint16_t, std::string>> assets;
             for (size_t i = 1; i + 1 < t.size(); i += 2)
                 assets.emplace_back(u16Arg(t, i, "character id"), t[i + 1].text);
             w.assetExport(assets);
         }},
        {"import",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             // import URL [flag=N] ID NAME [ID NAME ...]
             if (t.size() < 2)
                 fail("import needs a URL and pairs of ID NAME");
             size_t at = 2;
             int flag = -1;
             // flag=N is recognised only right after the URL, where it moves the pairs up by one
             // place. Without it -1 is passed to the writer, which no given flag can equal.
             if (t.size() > 2 && t[2].hasKey && t[2].key == "flag") {
                 flag = static_cast<int>(parseInteger(t[2].value, 0, 255, "import flag"));
                 at = 3;
             }
             if (t.size() <= at || (t.size() - at) % 2 != 0)
                 fail("import needs pairs of ID NAME");
             std::vector<std::pair<uint16_t, std::string>> assets;
             for (size_t i = at; i + 1 < t.size(); i += 2)
                 assets.emplace_back(u16Arg(t, i, "character id"), t[i + 1].text);
             w.assetImport(t[1].text, assets, flag);
         }},
        {"limits",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 3)
                 fail("limits needs RECURSION SECONDS");
             w.scriptLimits(u16Arg(t, 1, "recursion limit"), u16Arg(t, 2, "time limit"));
         }},
        {"attributes",
         [](Assembler& a, TimelineWriter& w, std::vector<Token>& t, const std::string& word) {
             if (t.size() != 2)
                 fail("attributes needs one flags word");
             w.movieAttributes(static_cast<uint32_t>(parseInteger(t[1].text, 0, UINT32_MAX, "attribute flags")));
         }},
    };
    return table;
}

void TimelineContext::line(std::vector<Token>& t)
{
    // The word is looked up in lower case but reported as it was typed. A 'movie' line arriving
    // here is never the first, as run takes that one itself, so it gets a message of its own.
    std::string word = lower(t[0].text);
    if (word == "movie")
        fail("'movie' must be the first line");
    const auto& table = timelineDirectives();
    auto it = table.find(word);
    if (it == table.end())
        fail("unknown directive '" + t[0].text + "'");
    it->second(m_asm, m_w, t, word);
}

// Reads the optional 'movie' line and puts a writer made from it in place of the default one. That
// must happen before the first context is made, since contexts hold a reference to the writer.
void Assembler::header(std::vector<Token>& t)
{
    MovieHeaderSpec h;
    Options o(t, 1, {"version", "rect", "rate", "frames", "length", "signature"}, {"compressed"});
    h.compressed = o.flag("compressed");
    if (o.has("version"))
        h.version = static_cast<uint8_t>(parseInteger(o.get("version"), 0, 255, "version"));
    if (o.has("rect"))
        h.frame = parseRect(o.get("rect"), "rect");
    if (o.has("rate")) {
        const std::string& r = o.get("rate");
        // The rate is stored in 256ths of a frame: 12.5 becomes 3200, and 0x0C80 gives the same
        // value raw.
        if (r.size() > 2 && r[0] == '0' && (r[1] == 'x' || r[1] == 'X'))
            h.frameRate = static_cast<uint16_t>(parseInteger(r, 0, 0xFFFF, "rate"));
        else {
            double v = parseNumber(r, "rate") * 256.0;
            // The negated test refuses nan along with values out of range.
            if (!(v >= 0 && v <= 0xFFFF))
                fail("rate out of range 0..255.99");
            h.frameRate = static_cast<uint16_t>(std::lround(v));
        }
    }
    if (o.has("frames"))
        h.frameCount = static_cast<uint16_t>(parseInteger(o.get("frames"), 0, 0xFFFF, "frame count"));
    // Overrides the length in the header, so a movie with a length that does not match its data
    // can be made on purpose.
    if (o.has("length"))
        h.declaredLength = static_cast<uint32_t>(parseInteger(o.get("length"), 0, UINT32_MAX, "length"));
    if (o.has("signature")) {
        h.signature = o.get("signature");
        if (h.signature.size() != 3)
            fail("signature needs three characters");
    }
    m_movie = std::make_unique<MovieWriter>(h);
}

std::vector<uint8_t> Assembler::run(std::string_view source)
{
    // A source without a 'movie' line uses this writer with its default header; an empty source
    // gives such a movie too.
    m_movie = std::make_unique<MovieWriter>();
    size_t pos = 0;
    bool first = true;
    int lastLine = 0;
    try {
        // The test is <= so that a last line without a line feed is read. After such a line pos is
        // set past the end, which stops the loop.
        while (pos <= source.size()) {
            size_t nl = source.find('\n', pos);
            std::string_view text = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            pos = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
            ++m_line;
            lastLine = m_line;
            std::vector<Token> t = tokenize(text);
            if (t.empty())
                continue;
            std::string word = lower(t[0].text);
            // Blank and comment lines do not count as first, so a source may open with comments.
            // Any other directive fixes the default header, and a later 'movie' is then an error.
            if (first && word == "movie") {
                header(t);
                first = false;
                m_stack.clear();
                m_stack.push_back(std::make_unique<TimelineContext>(*this, *m_movie));
                continue;
            }
            if (first) {
                first = false;
                m_stack.push_back(std::make_unique<TimelineContext>(*this, *m_movie));
            }
            if (word == "end" && !t[0].quoted) {
                if (t.size() != 1)
                    fail("'end' takes nothing");
                // Only the movie's own timeline is left, and it ends with the source.
                if (m_stack.size() == 1)
                    fail("'end' without an open block (use 'timelineend' for a TimelineEnd tag)");
                // A false answer means that a function or another body inside the script was
                // closed, so the block stays open.
                if (m_stack.back()->end()) {
                    // Kept alive by this pointer while close() runs, with the stack already
                    // showing the enclosing block on top.
                    std::unique_ptr<Context> done = std::move(m_stack.back());
                    m_stack.pop_back();
                    done->close();
                }
                continue;
            }
            // push never changes this for the outer block, so each context sees the number of its
            // own latest line.
            m_stack.back()->currentLine = m_line;
            m_stack.back()->line(t);
        }
        if (m_stack.size() > 1) {
            // Set back so the error points at the opening line. With several blocks open it is the
            // innermost one.
            m_line = m_stack.back()->startLine;
            fail("block opened here is not closed with 'end'");
        }
        return m_movie->finish(true);
    } catch (const WriterError& e) {
        // This is where an error gets its line. Errors from finish carry the last line read, as
        // they arise after the loop.
        throw AssemblyError(m_line ? m_line : lastLine, e.what());
    }
}

} // namespace

// Each call has an assembler of its own, so nothing carries over from one source to the next. An
// error in the source comes out as an AssemblyError with its line number.
std::vector<uint8_t> assembleMovie(std::string_view source)
{
    Assembler a;
    return a.run(source);
}

} // namespace vx
