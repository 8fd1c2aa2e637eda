/*
 * Runs the action bytes of movie blocks and script functions on one value stack shared by nested
 * runs. runBlock starts a clip's code and callFrom a call made from native code; execute decodes
 * one action at a time and goes through invoke to runFunction for script functions or to the
 * player for native ones. Frames live on the machine stack, and m_frame names the innermost, whose
 * version and scope steer conversions and look-ups, so it is set before a body runs and put back
 * after. An exception travels as a value on m_exceptions plus a pending mark in the frame. Once
 * m_aborted is set, execute stops and new runs are refused.
 */
#include "script/Interpreter.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

// ======================================================================================
// Records
// ======================================================================================

ConstantPool* ConstantPool::create(GC* gc, uint32_t count)
{
    // The record itself has room for one atom, so a pool of 5 asks for 4 more and a pool of 0 or 1
    // asks for none.
    size_t extra = count > 1 ? (count - 1) * sizeof(ScriptValue) : 0;
    auto* pool = new (gc, extra) ConstantPool();
    if (!pool)
        return nullptr;
    pool->count = count;
    // The entries are made undefined before the pool is handed out, so that a reader or a scan
    // finds valid values while buildPool is still filling it.
    for (uint32_t i = 0; i < count; ++i)
        pool->atoms[i] = ScriptValue::undefined();
    return pool;
}

namespace {

// Counts nodes, including those without an object. WithBlock compares the result with
// kMaxScopeNodes before it adds a scope, which keeps the chain within what the fixed lists of
// buildScopeList's callers can hold.
uint32_t chainLength(const ScopeNode* node)
{
    uint32_t n = 0;
    for (; node; node = node->next())
        ++n;
    return n;
}

}  // namespace

uint32_t InterpreterHost::clockMs()
{
    // The top bit is cleared so that the reading stays non-negative as an int32_t, the form in
    // which ElapsedMs pushes it.
    return millisecondClock() & 0x7fffffffu;
}

// One active try/catch/finally of a frame. Plain memory: the catch name is re-read from
// the action bytes when a catch starts.
struct Interpreter::TryRecord {
    // The ranges are byte offsets into the frame's code. For the try and finally parts the start
    // is inside and the end is outside: execute gives a record up as soon as the position equals
    // tryEnd, unless something is pending.
    uint32_t tryStart = 0, tryEnd = 0;
    uint32_t catchStart = 0, catchEnd = 0;
    uint32_t finallyStart = 0, finallyEnd = 0;
    // inFinally is set by startFinally when the finally part runs on behalf of an exception or a
    // return. A finally part reached in the normal flow has no record any more and runs as
    // ordinary actions.
    bool hasCatch = false, hasFinally = false, inFinally = false;
    // The height of the value stack when the try began. The stack is cut back to it before a
    // finally part runs for an exception or return, and when an exception is caught without a
    // finally part, so half-finished expressions leave nothing behind.
    uint32_t depth = 0;
    // A value of zero or more sends the caught value to that register, and catchName is then not
    // used.
    int32_t catchRegister = -1;
    // Points into the action bytes and is not owned by the record.
    const char* catchName = nullptr;
    // The frame's pending state, put aside while the finally part runs. It goes back into the
    // frame when the position leaves that part, so the interrupted exception or return goes on
    // from there.
    int saved = 0;
    TryRecord* next = nullptr;
};

// One running block or function body. Lives on the machine stack, which the collector
// scans, so the collected pointers it holds stay alive.
struct Interpreter::Frame {
    const uint8_t* code = nullptr;
    uint32_t length = 0;
    int32_t version = 8;
    int kind = 0;  // 0 frame or event actions, 1 call, 2 construct
    // Set by runBlock for versions below 5. runFunction leaves it false, so a function body
    // follows the newer rules whatever its version.
    bool legacy = false;
    ConstantPool* pool = nullptr;
    ScopeNode* scope = nullptr;
    ScopeNode* baseScope = nullptr;  // nodes below this one are not the frame's own
    ScriptObject* target = nullptr;
    ScriptObject* thisObject = nullptr;
    ScriptObject* activation = nullptr;
    ScriptFunction* function = nullptr;
    // May point at an array on the machine stack, at a collected block or at the registers of the
    // calling block, so the frame does not free it.
    ScriptValue* registers = nullptr;
    uint32_t registerCount = 0;
    // The call's arguments (held by the caller while the call runs) and the `arguments`
    // value: undefined until first read, or what script stored into `arguments`.
    const ScriptValue* arguments = nullptr;
    uint32_t argumentCount = 0;
    ScriptValue argumentsValue;
    // The innermost try comes first. The frame owns the records.
    TryRecord* tries = nullptr;
    // With 1 the exception value is on top of m_exceptions; with 2 the return value is on the
    // value stack. Code that changes this mark has to keep or drop the matching value too.
    int pending = 0;  // 0 none, 1 exception, 2 return
    bool returned = false;
    Frame* caller = nullptr;
    bool targetSet = false;  // a target action is in force: tellTarget is T
    bool clipTarget = false;  // a frame or event block whose target was a clip when it began
    ScriptObject* tellTarget = nullptr;
    uint32_t skip = 0;  // actions a frame wait skips

    // Frees the records of try parts that were still open when the frame ended, for instance after
    // an abort or a return.
    ~Frame()
    {
        while (TryRecord* t = tries) {
            tries = t->next;
            delete t;
        }
    }
};

namespace {

// The low byte comes first: the bytes 34 12 give 0x1234. The caller has to make sure that two
// bytes are there.
uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// Reads a NUL-terminated text inside [p, end); null when it runs past the end.
const char* readText(const uint8_t*& p, const uint8_t* end)
{
    // On success p stands just behind the NUL, ready for the next item; on failure it stands at
    // end. The result points into the action bytes, so it lives no longer than they do.
    const uint8_t* start = p;
    while (p < end && *p)
        ++p;
    if (p >= end)
        return nullptr;
    ++p;
    return reinterpret_cast<const char*>(start);
}

// Takes over a buffer that textFree releases and copies it into a string, so that callers have
// nothing to free. Null gives the empty string.
std::string takeText(char* text)
{
    if (!text)
        return std::string();
    std::string s(text);
    textFree(text);
    return s;
}

// The string a value holds: a string itself or a String object's own text; null for other
// values.
ScriptString* ownString(ScriptValue value)
{
    // The string is borrowed from the value and not counted here. The text actions use it to work
    // on UTF-16 units directly instead of on a converted copy.
    value = value.content();
    if (value.isString())
        return value.getString();
    if (value.type() == kTypeObject && value.object()->kind() == kKindString)
        return reinterpret_cast<ScriptString*>(value.object()->native()->nativeData);
    return nullptr;
}

bool isFunctionObject(ScriptObject* object) { return object && object->isFunction(); }

}  // namespace

// ======================================================================================
// Construction and versions
// ======================================================================================

Interpreter::Interpreter(ScriptHost* host, InterpreterHost* player, GC* gc, NameTable* names)
    : m_host(host),
      m_player(player),
      m_gc(gc),
      m_names(names),
      m_stack(gc),
      m_exceptions(gc),
      m_keep(gc),
      m_objectsRoot(gc, &m_global, 2 * sizeof(ScriptObject*)),
      m_pushedTextsRoot(gc, m_pushedTexts, sizeof(m_pushedTexts)),
      m_accessorsRoot(gc, &m_argumentsGetter, 2 * sizeof(ScriptObject*))
{
}

Interpreter::~Interpreter() = default;

// ======================================================================================
// Constant pools
// ======================================================================================

// The pools built from one movie's bytes, by the payload's position in them. The pools are
// collected records: the table keeps them alive through a root over its list.
struct Interpreter::MoviePools {
    // The root starts empty. poolFor sets it again after each push into held, because the vector
    // may have moved its storage.
    explicit MoviePools(GC* gc, const uint8_t* bytes) : data(bytes), root(gc, nullptr, 0) {}
    // The start of the bytes from which the positions were measured. When the movie reports
    // another start, poolFor throws the whole table away.
    const uint8_t* data;
    std::unordered_map<uint32_t, uint32_t> byPosition;  // position -> index in held
    std::vector<ConstantPool*> held;
    ScanRoot root;
};

// Tables are found by the movie's address, and the one other check is the address of its bytes, so
// a movie has to be forgotten before another can take its place in memory. Pools still used by
// frames or functions live on through those.
void Interpreter::forgetMovie(const void* movie) { m_moviePools.erase(movie); }

namespace {

// Whether a 7-bit text is exactly the atom's text (texts with other bytes are not cached).
bool sameSevenBitText(ScriptString* atom, const char* text)
{
    const char16_t* units = atom->chars();
    const int32_t length = atom->length();
    int32_t i = 0;
    for (; i < length; ++i) {
        // A zero here means that the text is shorter than the atom. Leaving at that point also
        // keeps the reads inside the text.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c >= 0x80 || units[i] != c)
            return false;
    }
    // The atom has ended, and the text has to end too: the atom "ab" does not match the text
    // "abc".
    return text[i] == 0;
}

}  // namespace

// Interns a text from a push action through a small cache in which the text's address picks one
// entry. A hit needs the same address and the same characters, because other bytes may lie at that
// address by now. m_pushedTextsRoot covers the table, so cached atoms stay alive.
ScriptValue Interpreter::pushedText(const char* text, int32_t version)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    // The higher address bits are mixed in before the remainder is taken: 0x1234 becomes 0x1234 ^
    // 0x12 = 0x1226. A text that falls on a used entry simply replaces it.
    PushedText& entry = m_pushedTexts[(address ^ (address >> 8)) % kPushedTextCache];
    if (entry.text == text) {
        ScriptValue cached;
        cached.word = entry.atom;
        if (cached.getString() && sameSevenBitText(cached.getString(), text))
            return cached;
    }
    ScriptValue atom = m_names->internName(text, version);
    // A text that fails this test is still returned as an atom but leaves the entry as it was,
    // since the comparison above could not confirm it later.
    if (atom.getString() && sameSevenBitText(atom.getString(), text)) {
        entry.text = text;
        entry.atom = atom.word;
    }
    return atom;
}

// The payload is a 16-bit count followed by that many NUL-terminated texts. When the texts run out
// early the rest of the pool gets the empty atom: a count of 3 with two texts gives two names and
// one empty one, so an index below the count still has a value.
ConstantPool* Interpreter::buildPool(const uint8_t* payload, uint32_t plen, int32_t version)
{
    uint32_t count = plen >= 2 ? readU16(payload) : 0;
    ConstantPool* pool = ConstantPool::create(m_gc, count);
    if (!pool)
        return nullptr;
    // poolFor compares this version before it reuses a pool, because the names were interned under
    // it.
    pool->version = version;
    // A payload of fewer than two bytes leaves p at its end, and the count is then zero.
    const uint8_t* p = payload + std::min<uint32_t>(plen, 2);
    const uint8_t* end = payload + plen;
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = p < end ? readText(p, end) : nullptr;
        ScriptValue atom = text ? m_names->internName(text, version) : m_names->emptyAtom();
        pool->atoms[i] = atom;
        // The pool is a collected block that is already in use while further names are being made,
        // so the store is reported to the collector.
        GC::recordStore(&pool->atoms[i], atom.word);
    }
    ++m_poolsBuilt;
    return pool;
}

// Gives the pool for a pool action, built once per position in the movie's bytes and reused on
// later runs of the same action. Code that does not lie in the movie's bytes gets a new pool on
// each run. Null means that the pool could not be made.
ConstantPool* Interpreter::poolFor(Frame& f, const uint8_t* payload, uint32_t plen)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    const void* movie = f.target ? m_player->targetMovieBytes(f.target, data, length) : nullptr;
    // The order of these tests matters: the payload has to be at or behind data before the
    // difference is taken as an unsigned size. The limit on length lets the position fit into 32
    // bits.
    if (!movie || !data || payload < data || size_t(payload - data) >= length || length > 0xffffffffu)
        return buildPool(payload, plen, f.version);
    std::unique_ptr<MoviePools>& table = m_moviePools[movie];
    if (table && table->data != data)
        table.reset();  // the movie's bytes were replaced
    if (!table) {
        table = std::make_unique<MoviePools>(m_gc, data);
    }
    const uint32_t position = static_cast<uint32_t>(payload - data);
    auto found = table->byPosition.find(position);
    if (found != table->byPosition.end()) {
        ConstantPool*& cached = table->held[found->second];
        // Code of the movie run under another version names its pool entries afresh.
        if (cached->version == f.version)
            return cached;
        // The new pool takes the old one's place in held. The vector neither grows nor moves here,
        // so the root's range stays right. A failed build leaves the old pool cached.
        ConstantPool* pool = buildPool(payload, plen, f.version);
        if (pool)
            cached = pool;
        return pool;
    }
    ConstantPool* pool = buildPool(payload, plen, f.version);
    if (!pool)
        return nullptr;
    // The map keeps an index and not a pointer, because held may move when it grows. The index is
    // the size before the push, so this line has to come first.
    table->byPosition.emplace(position, static_cast<uint32_t>(table->held.size()));
    table->held.push_back(pool);
    // Both the address and the length may have changed with the push. Until the root is set again,
    // the collector does not know of the new entry through this table.
    table->root.set(table->held.data(), table->held.size() * sizeof(ConstantPool*));
    return pool;
}

// The version by which names are interned and strings encoded: that of the innermost frame, else
// the host's, else 8 when there is no host.
int32_t Interpreter::runningVersion() const
{
    return m_frame ? m_frame->version : (m_host ? m_host->scriptVersion() : 8);
}

// Differs from runningVersion when no frame is running: then the host's active movie decides. Used
// for the case rule of names and for how undefined and strings convert. Without a frame it needs a
// host.
int32_t Interpreter::activeVersion() const
{
    return m_frame ? m_frame->version : m_host->activeMovieVersion();
}

// False outside a frame, so native callers get the rules of newer code.
bool Interpreter::legacy() const { return m_frame && m_frame->legacy; }

ScriptValue Interpreter::intern(const char* text) { return m_names->internName(text, runningVersion()); }

// The text is taken in the encoding of the running version. A failure gives undefined, which
// callers such as toScriptString test for with isString.
ScriptValue Interpreter::makeString(const char* text)
{
    ScriptStringRef ref = ScriptStringRef::fromText(m_host, text, runningVersion());
    return ref ? ScriptValue::string(ref.get()) : ScriptValue::undefined();
}

ScriptValue Interpreter::makeString(const std::string& text)
{
    // The time limit is looked at every 65,536 actions; actions that build long texts (a
    // text doubled in a loop) look at it once their texts add up to 4 MB, so that such a
    // script ends near its limit rather than many seconds past it.
    if (text.size() >= (1u << 16)) {
        // Short texts are not counted. Sixty-four texts of 65,536 bytes add up to 4,194,304, the
        // point at which the clock is read and the sum starts again.
        m_longTextBytes += text.size();
        if (m_longTextBytes >= (1u << 22)) {
            m_longTextBytes = 0;
            // Without a run there is no start time to measure from. The answer of checkTime is not
            // needed here: when it stops the script, execute sees that before its next action.
            if (running())
                checkTime();
        }
    }
    // Passing a C string ends the text at its first zero byte, which CodeToChar relies on to turn
    // a zero into the empty string.
    return makeString(text.c_str());
}

// ======================================================================================
// Value conversions
// ======================================================================================

bool Interpreter::toPrimitive(ScriptValue value, ScriptValue& out, int hint)
{
    // A hint of 1 asks for valueOf and 2 for toString; 0 leaves it to the object, which means
    // toString for a Date and valueOf for others. Clip values count as primitive and come back as
    // they are. A missing method gives undefined and counts as success. False means that the
    // method returned an object, which is then left in out.
    value = value.content();
    if (value.type() != kTypeObject) {
        out = value;
        return true;
    }
    ScriptObject* object = value.object();
    bool useString = hint == 2 || (hint == 0 && object->kind() == kKindDate);
    out = callMethod(object, useString ? "toString" : "valueOf", nullptr, 0);
    return out.type() != kTypeObject;
}

// Converts by the rules of the running version. Text without a number gives NaN, except in a
// legacy frame, where it gives 0 unless strict is set. An object is asked for its valueOf, which
// runs script and may change the state the caller relies on.
double Interpreter::toNumber(ScriptValue value, bool strict)
{
    value = value.content();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double fallback = (legacy() && !strict) ? 0.0 : nan;
    switch (value.type()) {
    case kTypeInteger:
    case kTypeDouble:
        return value.numberValue();
    case kTypeBoolean:
        return value.booleanValue() ? 1.0 : 0.0;
    case kTypeUndefined:
    case kTypeNull:
        // Before version 7, undefined and null count as 0 unless strict is set; from version 7
        // they give NaN.
        return (strict || activeVersion() >= 7) ? fallback : 0.0;
    case kTypeString:
    case kTypeAtom: {
        std::string text = toText(value);
        double out = 0;
        // Below version 6 the text goes straight to parseNumber, so a hex or octal form gets no
        // treatment of its own.
        if (m_frame && m_frame->version < 6) {
            bool whole = !legacy() && !strict;
            return parseNumber(text.c_str(), out, whole) ? out : fallback;
        }
        // The sign is read first and the two prefix characters are skipped by hand: "-0x1F" reads
        // "1F" as 31 and gives -31. The sign is applied to the double, so the lowest 32-bit
        // integer can be negated without overflow.
        if (isHexPrefix(text.c_str())) {
            const char* t = text.c_str();
            bool negative = false;
            t = readSign(t, negative);
            int32_t n = 0;
            if (!parseInteger(t + 2, n, 16, true))
                return nan;
            return negative ? -double(n) : double(n);
        }
        // Here the sign alone is skipped, because the leading zero is itself an octal digit: "017"
        // gives 1 * 8 + 7 = 15.
        if (isOctalText(text.c_str())) {
            const char* t = text.c_str();
            bool negative = false;
            t = readSign(t, negative);
            int32_t n = 0;
            if (!parseInteger(t, n, 8, true))
                return nan;
            return negative ? -double(n) : double(n);
        }
        return parseNumber(text.c_str(), out, !strict) ? out : nan;
    }
    case kTypeObject: {
        ScriptValue primitive;
        if (!toPrimitive(value, primitive, 1))
            return fallback;
        if (primitive.isNumber())
            return primitive.numberValue();
        // This calls itself once at most, since the value is no longer an object. The strict
        // setting is not passed on.
        return toNumber(primitive, false);
    }
    default:
        return fallback;
    }
}

// Gives the text of a value as a string of its own, in UTF-8 from version 6 and in the 8-bit form
// below. Objects may run their toString, so callers that hold frame state across this call have to
// expect script to run.
std::string Interpreter::toText(ScriptValue value)
{
    value = value.content();
    switch (value.type()) {
    case kTypeInteger:
        return std::to_string(value.integerValue());
    case kTypeDouble:
        return takeText(numberToString(value.numberValue()));
    case kTypeUndefined:
        // Undefined is the empty text before version 7, so in older movies adding it to a string
        // changes nothing.
        return activeVersion() >= 7 ? "undefined" : "";
    case kTypeNull:
        return "null";
    case kTypeBoolean:
        if (legacy())
            return value.booleanValue() ? "1" : "0";
        return value.booleanValue() ? "true" : "false";
    case kTypeMovieClip: {
        ScriptObject* object = m_host->toObject(value);
        // A clip value that leads to no object gives the empty text.
        return object ? takeText(m_host->clipTargetPath(object)) : std::string();
    }
    case kTypeString:
    case kTypeAtom:
        return takeText(runningVersion() >= 6 ? value.toUtf8Copy() : value.toCString());
    case kTypeObject: {
        ScriptObject* object = value.object();
        // A String object that holds its string is read directly, without calling a toString that
        // script may have replaced.
        if (object->kind() == kKindString && object->valueWord().isString())
            return toText(object->valueWord());
        ScriptValue result = callMethod(object, "toString", nullptr, 0);
        if (result.isString())
            return toText(result);
        // The fixed text stands in when toString is missing, throws or returns something other
        // than a string, so no second conversion is tried and the call cannot go on without end.
        return object->isFunction() ? "[type Function]" : "[type Object]";
    }
    default:
        return std::string();
    }
}

// Like toText, but gives a script string, and without a copy when the value already is one. When
// no string can be made, the host's empty string is returned instead of null.
ScriptString* Interpreter::toScriptString(ScriptValue value)
{
    value = value.content();
    if (value.isString())
        return value.getString();
    // Small whole numbers have cached atoms of their decimal text.
    if (value.type() == kTypeInteger && value.integerValue() >= 0 &&
        value.integerValue() <= NameTable::kMaxCachedIndex) {
        ScriptValue digits = m_names->indexAtom(value.integerValue(), runningVersion());
        if (digits.getString())
            return digits.getString();
    }
    ScriptValue made = makeString(toText(value));
    return made.isString() ? made.getString() : m_host->emptyString();
}

// Objects and clips are true without running their valueOf. Strings depend on the version: from 7
// a string is true when it is not empty, so "0" is true; before 7 its number decides, so "0" and
// "abc" are both false.
bool Interpreter::toBoolean(ScriptValue value)
{
    value = value.content();
    switch (value.type()) {
    case kTypeMovieClip:
    case kTypeObject:
        return true;
    case kTypeString:
    case kTypeAtom:
        if (activeVersion() >= 7)
            return value.getString() && value.getString()->length() > 0;
        [[fallthrough]];
    case kTypeInteger:
    case kTypeDouble: {
        double x = value.isNumber() ? value.numberValue() : toNumber(value);
        // NaN differs from 0, so it needs a test of its own to count as false.
        return x != 0 && !std::isnan(x);
    }
    case kTypeBoolean:
        return value.booleanValue();
    default:
        return false;
    }
}

// Turns a value into the atom by which slots are found. Whole numbers from zero up take the index
// atoms and need no text; a negative one goes through its text, so -1 becomes the name "-1". An
// object runs its toString. The caller still has to test isValidName.
ScriptValue Interpreter::toAtom(ScriptValue value)
{
    value = value.content();
    int32_t version = runningVersion();
    switch (value.type()) {
    case kTypeAtom:
        return value;
    case kTypeString:
        return m_names->internScriptString(value.getString(), version);
    case kTypeInteger:
        if (value.integerValue() >= 0)
            return m_names->indexAtom(value.integerValue(), version);
        [[fallthrough]];
    default:
        return m_names->internName(toText(value).c_str(), version);
    }
}

ScriptValue Interpreter::typeOf(ScriptValue value)
{
    value = value.content();
    const char* name = "undefined";
    switch (value.type()) {
    case kTypeInteger:
    case kTypeDouble: name = "number"; break;
    case kTypeNull: name = "null"; break;
    case kTypeBoolean: name = "boolean"; break;
    case kTypeString:
    case kTypeAtom: name = "string"; break;
    case kTypeMovieClip: name = "movieclip"; break;
    case kTypeObject: {
        ScriptObject* object = value.object();
        // The clip test comes first, so a clip reached as an object answers the same as a clip
        // value.
        name = object->clip() ? "movieclip" : object->isFunction() ? "function" : "object";
        break;
    }
    default: break;
    }
    return intern(name);
}

// Makes no wrapper: a number, string or boolean gives null here. The result may also be null for a
// clip value, so callers test it.
ScriptObject* Interpreter::toObject(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeObject)
        return value.object();
    if (value.type() == kTypeMovieClip)
        return m_host->toObject(value);
    return nullptr;
}

// Null is still possible: undefined and null have no wrapper, and a clip value may lead to no
// object.
ScriptObject* Interpreter::toObjectOrWrapper(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeObject || value.type() == kTypeMovieClip)
        return toObject(value);
    return wrapPrimitive(value);
}

// Calls the class as a constructor with the primitive as its one argument, which is how members
// such as a string's methods are reached from a plain value. It runs through callFrom, so an
// exception in a replaced class ends here as null.
ScriptObject* Interpreter::wrapPrimitive(ScriptValue value)
{
    value = value.content();
    const char* className = value.isNumber() ? "Number" : value.isString() ? "String" : value.isBoolean() ? "Boolean"
                                                                                                       : nullptr;
    if (!className || !m_global)
        return nullptr;
    // The class of the running domain's `_global` as it stands now, so that a movie that
    // replaced the class gets its own wrappers.
    ScriptObject* constructor = toObject(getMember(m_global, intern(className), 0));
    if (!isFunctionObject(constructor))
        return nullptr;
    return toObject(callFrom(constructor, nullptr, CallObject{}, &value, 1, true));
}

// ======================================================================================
// Comparisons
// ======================================================================================

int Interpreter::lessThan(ScriptValue x, ScriptValue y)
{
    // Answers 1 for less, 0 for not less and -1 when a side is NaN, which pushResult turns into
    // undefined. The left side is converted before the right. An operand whose valueOf returns an
    // object makes the answer 0.
    x = x.content();
    y = y.content();
    if (x.type() == kTypeInteger && y.type() == kTypeInteger)
        return x.integerValue() < y.integerValue() ? 1 : 0;
    if (!(x.isNumber() && y.isNumber())) {
        ScriptValue px, py;
        if (!toPrimitive(x, px, 1) || !toPrimitive(y, py, 1))
            return 0;
        x = px;
        y = py;
        if (x.isString() && y.isString())
            return x.getString()->compare(y.getString()) < 0 ? 1 : 0;
    }
    double a = x.isNumber() ? x.numberValue() : toNumber(x);
    double b = y.isNumber() ? y.numberValue() : toNumber(y);
    if (std::isnan(a) || std::isnan(b))
        return -1;
    return a < b ? 1 : 0;
}

// No conversion takes place, so no script runs. Integers and doubles are one class of number here,
// and NaN is not equal to itself. Strings are equal by their characters, whether they are atoms or
// not.
bool Interpreter::strictEquals(ScriptValue x, ScriptValue y)
{
    x = x.content();
    y = y.content();
    if (x.isNumber() && y.isNumber())
        return x.numberValue() == y.numberValue();
    if (x.isString() && y.isString())
        return x.getString() == y.getString() || x.getString()->compare(y.getString()) == 0;
    if (x.type() != y.type())
        return false;
    // Clips are compared by the object they lead to and not by their words, since two values may
    // name the same clip in different ways.
    if (x.type() == kTypeMovieClip || x.type() == kTypeObject)
        return toObject(x) == toObject(y);
    return x.word == y.word;
}

// Values of one class go to strictEquals; others are converted step by step and compared again.
// Each step brings a side closer to a number, so the calls end: true == "1" becomes 1 == "1", then
// 1 == 1. Null and undefined equal each other and nothing else, and this is settled before a
// valueOf could run.
bool Interpreter::looseEquals(ScriptValue x, ScriptValue y)
{
    x = x.content();
    y = y.content();
    int32_t tx = x.type(), ty = y.type();
    bool sameClass = (x.isNumber() && y.isNumber()) || (x.isString() && y.isString()) || tx == ty;
    if (sameClass)
        return strictEquals(x, y);
    if (x.isNullOrUndefined() && y.isNullOrUndefined())
        return true;
    if (x.isNullOrUndefined() || y.isNullOrUndefined())
        return false;
    if ((tx == kTypeObject || tx == kTypeMovieClip) && (ty == kTypeObject || ty == kTypeMovieClip))
        return toObject(x) == toObject(y);
    if (tx == kTypeBoolean)
        return looseEquals(number(x.booleanValue() ? 1 : 0), y);
    if (ty == kTypeBoolean)
        return looseEquals(x, number(y.booleanValue() ? 1 : 0));
    if (x.isNumber() && y.isString())
        return x.numberValue() == toNumber(y);
    if (x.isString() && y.isNumber())
        return toNumber(x) == y.numberValue();
    if (tx == kTypeObject) {
        ScriptValue p;
        // An object that gives no primitive equals no primitive at all.
        return toPrimitive(x, p, 0) && looseEquals(p, y);
    }
    if (ty == kTypeObject) {
        ScriptValue p;
        return toPrimitive(y, p, 0) && looseEquals(x, p);
    }
    return false;
}

// ======================================================================================
// Member access
// ======================================================================================

// Built-in members belong to the movie versions that know them: a slot can be hidden from
// code below version 6, 7 or 8, or from version 6 on.
static bool hiddenFromVersion(uint32_t attributes, int32_t version)
{
    if (!(attributes & (kHiddenBelow6 | kHiddenFrom6 | kHiddenBelow7 | kHiddenBelow8)))
        return false;
    return (version < 6 && (attributes & kHiddenBelow6)) || (version >= 6 && (attributes & kHiddenFrom6)) ||
           (version < 7 && (attributes & kHiddenBelow7)) || (version < 8 && (attributes & kHiddenBelow8));
}

// Reads a member along the prototype chain. At each object a visible slot comes first, then, for
// clips, the names the player answers; after the chain the __resolve member may answer. The found
// flag tells a member that holds undefined from no member. Getters and __resolve run script, so
// this read can change the object or remove a clip.
ScriptValue Interpreter::getMember(ScriptObject* object, ScriptValue name, uint32_t search, bool* found,
                                   ScriptObject** foundIn)
{
    if (found)
        *found = false;
    if (foundIn)
        *foundIn = nullptr;
    if (!object)
        return ScriptValue::undefined();
    name = toAtom(name);
    if (!name.isValidName())
        return ScriptValue::undefined();
    const int32_t version = runningVersion();
    const bool old = legacy();
    // Getters and `__resolve` run with the object read from as `this`; a `super` value
    // stands for the object it refers to and reads from above the prototype it keeps.
    ScriptObject* self = object;
    ScriptObject* start = object;
    if (object->kind() == kKindSuper) {
        // A method or getter found through super still works on the original object, which the
        // super value keeps in its value word. The search starts above the kept prototype, and
        // nothing is found when there is none.
        self = toObject(object->valueWord());
        ScriptObject* base = object->proto();
        start = base ? base->proto() : nullptr;
    }
    // From version 7 a read reports the object passed just below the one that holds the
    // member (method calls build `super` from it).
    const bool reportBelow = foundIn && version >= 7;
    // Stays null while the first object is looked at. A member held there therefore reports null,
    // and makeSuper then starts from the object itself.
    ScriptObject* below = nullptr;
    ScriptObject* o = start;
    for (int walked = 0; o; ++walked) {
        // Script can link prototypes into a ring. The walk is cut off here and the whole script is
        // stopped, since an answer of undefined alone would let it run into the ring again.
        if (walked >= ScriptObject::kMaxPrototypeDepth) {
            abort(StopReason::PrototypeChain);
            m_host->requestScriptAbort();
            return ScriptValue::undefined();
        }
        PropertySlot* slot = o->findSlotByAtom(name);
        if (slot) {
            if (reportBelow)
                *foundIn = below;
            if (hiddenFromVersion(slot->attributes(), version))
                slot = nullptr;  // a member of another version's classes: as if it were not there
        }
        if (slot) {
            if (found)
                *found = true;
            if (slot->isHooked()) {
                // A getter that reads its own property is not re-entered without end: older
                // code runs it once (a running flag), newer code up to 65 levels deep (a
                // nesting count); a read the guard stops gets the plain slot value.
                HookRecord* record = o->hookFor(name);
                // The depth is 0 for the first read and 64 for the 65th nested one; a depth of 65
                // stops the next. A record without a getter object also falls through to the plain
                // slot value.
                if (record && !record->busy && record->depth <= 64) {
                    if (ScriptObject* getter = toObject(record->getter)) {
                        const bool older = version < 7;
                        if (older)
                            record->busy = 1;
                        else
                            ++record->depth;
                        ScriptValue value = call(getter, self, nullptr, 0);
                        // This line is reached also when the getter threw, because call drops the
                        // exception and returns undefined. The guard is therefore undone on that
                        // way too.
                        if (older)
                            record->busy = 0;
                        else
                            --record->depth;
                        return value;
                    }
                }
            }
            return slot->value.content();
        }
        // Names a clip answers without slots.
        if (o->clip() && !old) {
            std::string text = toText(name);
            const bool exact = activeVersion() >= 7;
            ScriptValue out;
            // _global is answered by clips from version 6 on, by the case rule of the active
            // version.
            if (m_global && version >= 6 && equalsWithCase(text.c_str(), "_global", exact)) {
                out.setObject(m_global);
                if (found)
                    *found = true;
                return out;
            }
            // A name from the property table goes to getClipProperty and not to clipRelative. When
            // the clip gives no answer, the search goes on with its prototype.
            int32_t property = clipPropertyNumber(text.c_str(), exact);
            if (property >= 0 ? m_player->getClipProperty(o, property, out)
                              : m_player->clipRelative(o, text.c_str(), exact, true, out)) {
                if (found)
                    *found = true;
                return out;
            }
        }
        if (old)
            return ScriptValue::undefined();  // old code sees only the object's own members
        below = o;
        o = o->proto();
    }
    // Nothing holds the name: when the read asks for it, the first `__resolve` member on
    // the same chain answers for the name.
    if (!(search & kSearchResolve))
        return ScriptValue::undefined();
    // The search for the resolver begins where the member search began, so a read through super
    // does not use a resolver below the kept prototype.
    ScriptValue resolveName = intern("__resolve");
    ScriptValue resolver;
    o = start;
    for (int walked = 0; o && walked < ScriptObject::kMaxPrototypeDepth; ++walked, o = o->proto()) {
        PropertySlot* slot = o->findSlotByAtom(resolveName);
        if (slot && !hiddenFromVersion(slot->attributes(), version)) {
            resolver = slot->value.content();
            break;
        }
    }
    ScriptObject* function = toObject(resolver);
    if (!function)
        return ScriptValue::undefined();
    if (found)
        *found = true;
    // The resolver gets the wanted name as its one argument. Its answer counts as found even when
    // it is undefined.
    return call(function, self, &name, 1);
}

// Stores on the object itself. A name that is a numbered clip property goes to the player instead,
// so that writing _x moves the clip and makes no slot. Legacy code skips this and stores a plain
// member. A null object or an invalid name is ignored.
void Interpreter::setMember(ScriptObject* object, ScriptValue name, ScriptValue value)
{
    if (!object)
        return;
    name = toAtom(name);
    if (!name.isValidName())
        return;
    if (object->clip() && !legacy()) {
        int32_t property = clipPropertyNumber(toText(name).c_str(), activeVersion() >= 7);
        if (property >= 0) {
            m_player->setClipProperty(object, property, value.content());
            return;
        }
    }
    object->setSlot(name, value.content(), 0);
}

// Looks the method up by name and calls it through callFrom, so an exception does not reach the
// caller. A missing method and one that returns undefined look the same unless the caller asks for
// found. Null as the object finds nothing.
ScriptValue Interpreter::callMethod(ScriptObject* object, const char* name, const ScriptValue* arguments,
                                    uint32_t count, bool* found)
{
    CallObject callObject{object, nullptr};
    // The place where the method was found travels with the call, because runFunction needs it to
    // build super for the body.
    ScriptObject* function = toObject(getMember(object, intern(name), kSearchResolve, nullptr, &callObject.foundIn));
    if (found)
        *found = isFunctionObject(function);
    if (!isFunctionObject(function))
        return ScriptValue::undefined();
    // For a call on a super value the body runs with the original object as this.
    ScriptObject* thisObject = object && object->kind() == kKindSuper ? toObject(object->valueWord()) : object;
    return callFrom(function, thisObject, callObject, arguments, count);
}

void Interpreter::enumerate(ScriptObject* object)
{
    // The object's own names, then each prototype's that were not pushed already; members
    // the running version does not see are passed over as reads pass them, and a DontEnum
    // member hides nothing further up.
    const int32_t version = runningVersion();
    std::vector<uintptr_t> pushed;
    std::unordered_set<uintptr_t> seen;
    int walked = 0;
    for (ScriptObject* o = object; o; o = o->proto(), ++walked) {
        // A ring of prototypes would push names without end, so the script is stopped as in
        // getMember. The names pushed so far stay on the stack.
        if (walked >= ScriptObject::kMaxPrototypeDepth) {
            abort(StopReason::PrototypeChain);
            m_host->requestScriptAbort();
            return;
        }
        SlotIterator it(o, false);
        while (PropertySlot* slot = it.next()) {
            if ((slot->attributes() & kDontEnum) || hiddenFromVersion(slot->attributes(), version))
                continue;
            ScriptValue name = slot->nameAtom();
            if (o == object) {
                pushed.push_back(name.word);  // one object's names are distinct
            } else {
                // The set is filled when the first inherited name turns up. An object without
                // visible inherited names is listed without building it.
                if (seen.empty())
                    seen.insert(pushed.begin(), pushed.end());
                if (!seen.insert(name.word).second)
                    continue;
            }
            m_stack.push(name);
        }
    }
}

// ======================================================================================
// Variables and scope chains
// ======================================================================================

ScopeNode* Interpreter::pushScope(ScriptObject* object, ScopeNode* next, uint32_t start, uint32_t end)
{
    // The range holds the byte offsets within which the scope is in force. A start of 0 marks a
    // scope without a range: execute does not end it by position.
    return ScopeNode::push(object, next, static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// Undeclared variables go to the timeline at the far end of the chain (the block's
// target, also for the functions defined there).
ScriptObject* Interpreter::storeObject(Frame& f)
{
    // The last object of the chain is the outermost. When that is just the call's own activation
    // object, the frame's target takes its place, so an undeclared variable does not become a
    // local one.
    ScriptObject* last = nullptr;
    for (ScopeNode* node = f.scope; node; node = node->next())
        if (ScriptObject* object = node->object())
            last = object;
    if (last && last != f.activation)
        return last;
    return f.target ? f.target : m_global;
}

ScriptObject* Interpreter::activation(Frame& f) { return f.activation ? f.activation : storeObject(f); }

namespace {


}  // namespace

namespace {

// The clip property names, by number.
const char* const kClipPropertyNames[] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
    "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse",
};

bool sameName(const char* a, const char* b, bool exactCase)
{
    return equalsWithCase(a, b, exactCase);
}

// "_level7" or "_vexil7" (the prefix by the case rule): a level name, number or not.
bool isLevelName(const std::string& s, bool exactCase)
{
    if (s.size() < 6)
        return false;
    std::string prefix = s.substr(0, 6);
    return sameName(prefix.c_str(), "_level", exactCase) || sameName(prefix.c_str(), "_vexil", exactCase);
}

}  // namespace

// The place in the table is the property's number, the same that PropRead and PropWrite take from
// the stack: _x is 0 and _ymouse is 21. The limit of 22 has to match the table. The test of the
// first character spares ordinary names the comparison with the whole table.
int32_t Interpreter::clipPropertyNumber(const char* name, bool exactCase)
{
    if (!name || name[0] != '_')
        return -1;
    for (int32_t i = 0; i < 22; ++i)
        if (sameName(name, kClipPropertyNames[i], exactCase))
            return i;
    return -1;
}

// Null is a valid answer while a target action is in force: its path named no clip, and the
// timeline actions then do nothing instead of acting on the block's own clip.
ScriptObject* Interpreter::currentTarget(Frame& f) const { return f.targetSet ? f.tellTarget : f.target; }

// Walks a path one segment at a time from start. Bit 1 of flags leaves ':' inside the segments,
// and bit 2 keeps the walk from going through object members. An empty path, a null start or a
// segment that leads nowhere gives null. The result can be an object that is no clip, so callers
// that need a clip test for it.
ScriptObject* Interpreter::resolveTargetPath(ScriptObject* start, const std::string& path, uint32_t flags)
{
    if (!start || path.empty())
        return nullptr;
    const bool old = legacy();
    const bool modern = !m_frame || m_frame->version > 5;
    const bool exact = activeVersion() >= 7;
    // A '.' separates segments until the path shows itself to be a slash path, by a '/' or by
    // "..". From then on it is an ordinary character of a name.
    bool dots = !old;
    // A level name counts in first place of a relative path; behind a leading '/' it is an
    // ordinary name.
    bool levels = true;
    ScriptObject* at = start;
    size_t i = 0;
    const size_t n = path.size();
    if (path[0] == '/') {
        // Without a stage the root object stands for the root clip.
        ScriptValue root;
        // The root is asked for without regard to case, since the name comes from here and not
        // from script. If the clip has no answer, the walk starts at the clip itself.
        if (!at->clip())
            at = m_root ? m_root : at;
        else if (m_player->clipRelative(at, "_root", false, true, root) && toObject(root))
            at = toObject(root);
        i = 1;
        dots = false;
        levels = false;
    }
    bool first = true;
    while (at && i < n) {
        // One segment: up to 127 characters.
        std::string segment;
        while (i < n && segment.size() < 127) {
            char c = path[i];
            if (c == '/') {
                dots = false;
                ++i;
                break;
            }
            if (c == ':' && !(flags & 1)) {
                ++i;
                if (segment.empty())
                    continue;  // a ':' that would start a segment is skipped
                break;
            }
            if (c == '.' && dots) {
                // Two dots mean the parent: in "../x" they become the segment, the '/' ends it,
                // and x is looked up in the parent.
                if (i + 1 < n && path[i + 1] == '.') {
                    dots = false;
                    segment += "..";
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            segment += c;
            ++i;
        }
        // Doubled and trailing separators leave an empty segment, which is passed over: "a//b"
        // means the same as "a/b". The position has moved on, so the loop still ends.
        if (segment.empty())
            continue;
        const bool firstSegment = first;
        first = false;
        if (at->clip()) {
            ScriptValue out;
            // A level that does not exist sets at to null and ends the walk. There is no second
            // try as a member of that name.
            if (firstSegment && levels && isLevelName(segment, exact)) {
                at = m_player->clipRelative(at, segment.c_str(), exact, true, out) ? toObject(out) : nullptr;
                continue;
            }
            if (segment == "..") {
                at = m_player->clipRelative(at, "_parent", false, true, out) ? toObject(out) : nullptr;
                continue;
            }
            const bool special = sameName(segment.c_str(), "_root", exact) ||
                                 sameName(segment.c_str(), "_parent", exact);
            if (special && !old) {
                at = m_player->clipRelative(at, segment.c_str(), exact, true, out) ? toObject(out) : nullptr;
                continue;
            }
            if (modern && sameName(segment.c_str(), "_global", exact)) {
                at = m_global;
                continue;
            }
            // Children and other names the player knows come before members of the clip's object,
            // so a child hides a variable of the same name within a path.
            if (m_player->clipRelative(at, segment.c_str(), exact, false, out)) {
                at = toObject(out);
                continue;
            }
        }
        // Without a stage the root is a plain object, so _root has to be answered here and not by
        // the player.
        if (!at->clip() && !old && m_root && sameName(segment.c_str(), "_root", exact)) {
            at = m_root;
            continue;
        }
        // A member of the object (or of the clip's object).
        if (flags & 2)
            return nullptr;
        bool found = false;
        // The search flags are 0, so __resolve does not take part: a path names what exists.
        ScriptValue member = getMember(at, m_names->internName(segment.c_str(), activeVersion()), 0, &found);
        if (!found)
            return nullptr;
        // A member that is a number or a string gives null here, because a path cannot go through
        // it.
        at = toObject(member);
    }
    return at;
}

// The scope list: a legacy block sees its target only; a block or function sees its scope
// chain (the timeline entry replaced by T while a target action is in force), then
// `_global`.
uint32_t Interpreter::buildScopeList(Frame* f, ScriptObject* target, ScriptObject** list)
{
    // Fills list from the innermost scope outwards and returns the count. The caller's array needs
    // kMaxScopeNodes + 1 places: the chain stops at kMaxScopeNodes, and _global may come behind
    // it.
    uint32_t n = 0;
    if (f && f->legacy) {
        if (target)
            list[n++] = target;
        return n;
    }
    if (f && f->scope) {
        for (ScopeNode* node = f->scope; node && n < kMaxScopeNodes; node = node->next())
            if (ScriptObject* object = node->object())
                list[n++] = object;
        // The last entry is exchanged when both it and the target are clips. An outermost object
        // that is no clip stays in place even while a target action is in force.
        if (n >= 1 && target && list[n - 1] != target && list[n - 1]->clip() && target->clip())
            list[n - 1] = target;
    } else if (target) {
        list[n++] = target;
    }
    // Code whose chain already ends in _global does not get it twice.
    if (m_global && (n == 0 || list[n - 1] != m_global))
        list[n++] = m_global;
    return n;
}

// Cuts the name at the separator that splitVariablePath finds, which belongs to neither part: with
// the ':' in "/panel:score" the path is "/panel" and the variable "score". Either part may be
// empty. False means a plain name and leaves both results untouched.
bool Interpreter::splitVariableName(const std::string& name, std::string& path, std::string& variable)
{
    const char* text = name.c_str();
    const char* at = splitVariablePath(text, legacy(), activeVersion() >= 7);
    if (!at)
        return false;
    const size_t separator = static_cast<size_t>(at - text);
    path = name.substr(0, separator);
    variable = name.substr(separator + 1);
    return true;
}

namespace {

// A name without path separators that is not `this`: it names a variable of the scope list
// directly, so its lookup needs no text.
bool isPlainName(ScriptValue value)
{
    if (!value.isString())
        return false;
    ScriptString* text = value.getString();
    if (!text)
        return false;
    const char16_t* units = text->chars();
    const int32_t length = text->length();
    // The word this has no slot to be found in the scope list in a frame without an activation
    // object, so it is left to the slower way, which answers it from the frame.
    if (length == 4 && units[0] == u't' && units[1] == u'h' && units[2] == u'i' && units[3] == u's')
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (units[i] == u'/' || units[i] == u':' || units[i] == u'.')
            return false;
    return true;
}

}  // namespace

// Finds a variable for the frame, or for the target alone when f is null. True means found, even
// if the value is undefined; on false, out is undefined. Plain names take the quick way with the
// atom alone, other names are split into a path and a variable. The look-up can run getters and,
// if search allows it, __resolve.
bool Interpreter::lookupVariable(Frame* f, ScriptObject* target, ScriptValue nameValue, uint32_t search,
                                 ScriptValue& out)
{
    out = ScriptValue::undefined();
    nameValue = nameValue.content();
    const bool old = f ? f->legacy : false;
    if (isPlainName(nameValue)) {
        // The common case: no path, so the scope list is walked with the atom alone and
        // the name's text is made only for the names clips answer.
        ScriptValue atom = toAtom(nameValue);
        if (!atom.isValidName())
            return false;
        ScriptObject* list[kMaxScopeNodes + 1];
        const uint32_t count = buildScopeList(f, target, list);
        std::string text;
        for (uint32_t k = 0; k < count; ++k)
            if (variableInEntry(list[k], atom, old, search, text, out))
                return true;
        // When no scope knows the name, the root names are tried. The test for the underscore
        // spares other missing names the conversion to text.
        ScriptString* units = nameValue.getString();
        return !old && units->length() > 0 && units->chars()[0] == u'_' && rootName(toText(nameValue), out);
    }
    std::string name = toText(nameValue);
    // A slash path alone names a clip.
    if (!old && name.find('/') != std::string::npos && name.find_first_of(".:") == std::string::npos && target) {
        // When the path leads to no clip, the name is still tried as a path with a variable below.
        if (ScriptObject* clip = resolveTargetPath(target, name, 0); clip && clip->clip()) {
            out.setObject(clip);
            return true;
        }
    }
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(f, target, list);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    // A name such as ":x" has nothing before its separator and names no variable.
    if (split && path.empty() && !variable.empty() && name[0] != '/')
        return false;  // a separator at the very start
    // The frame's this is used, and its target when the call had no object.
    if (!split && name == "this" && f) {
        out.setObject(f->thisObject ? f->thisObject : f->target);
        return true;
    }
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return false;
    // A path is tried from each scope entry in turn, innermost first; an entry from which it leads
    // nowhere is passed over. The variable is then looked up in the object the path ended at.
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = list[k];
        if (split) {
            entry = path.empty() ? entry : resolveTargetPath(entry, path, 0);
            if (!entry)
                continue;
            // A path with nothing behind its last separator names the object itself.
            if (variable.empty()) {
                out.setObject(entry);
                return true;
            }
        }
        std::string text;
        if (variableInEntry(entry, atom, old, search, text, out))
            return true;
    }
    return !split && !old && rootName(name, out);
}

// One scope entry's answer for a variable: its member (own or inherited), else a name its
// clip answers without slots (`_root`, `_parent`, `_levelN`, children). The name's text is
// made only when a clip needs it and kept in `text` for the next entry.
bool Interpreter::variableInEntry(ScriptObject* entry, ScriptValue atom, bool old, uint32_t search,
                                  std::string& text, ScriptValue& out)
{
    bool found = false;
    ScriptValue v = getMember(entry, atom, search, &found);
    // A value without the found flag still counts as an answer.
    if (found || !v.isUndefined()) {
        out = v;
        return true;
    }
    if (entry->clip() && !old) {
        if (text.empty())
            text = toText(atom);
        if (m_player->clipRelative(entry, text.c_str(), activeVersion() >= 7, true, out))
            return true;
        // The failed call may have written to out, and the callers count on undefined when nothing
        // was found.
        out = ScriptValue::undefined();
    }
    return false;
}

// Names the root clip answers even where the scope holds no clip (functions called from
// native code, an engine without a stage).
bool Interpreter::rootName(const std::string& name, ScriptValue& out)
{
    // _root and _level0 both give the root object, and _global answers from version 6. The first
    // character is tested before the comparisons because this runs for names that nothing else
    // knew.
    if (name.empty() || name[0] != '_')
        return false;
    const bool exact = activeVersion() >= 7;
    if (m_global && runningVersion() >= 6 && sameName(name.c_str(), "_global", exact)) {
        out.setObject(m_global);
        return true;
    }
    if (m_root && (sameName(name.c_str(), "_root", exact) || sameName(name.c_str(), "_level0", exact))) {
        out.setObject(m_root);
        return true;
    }
    return false;
}

// A variable that does not exist reads as undefined, and __resolve members may answer for it.
ScriptValue Interpreter::getVariable(Frame& f, ScriptValue nameValue)
{
    ScriptValue out;
    lookupVariable(&f, currentTarget(f), nameValue, kSearchResolve, out);
    return out;
}

// Finds the scope entry that takes the store and writes there. With a plain name this is the
// innermost entry that has the variable, else the one before last in the list. With a path it is
// the first entry from which the path can be resolved. When no entry fits, nothing is stored.
void Interpreter::storeVariable(Frame* f, ScriptObject* target, ScriptValue nameValue, ScriptValue value)
{
    const bool old = f ? f->legacy : false;
    std::string name = toText(nameValue);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return;
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(f, target, list);
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = list[k];
        if (split && !path.empty()) {
            entry = resolveTargetPath(entry, path, 0);
            if (!entry)
                continue;
        }
        // Clip properties by name.
        if (!old && entry->clip()) {
            // A property name belongs to the first clip in the list, before slots are looked at,
            // so _x cannot become a variable of that clip.
            int32_t property = clipPropertyNumber(toText(atom).c_str(), activeVersion() >= 7);
            if (property >= 0) {
                m_player->setClipProperty(entry, property, value.content());
                return;
            }
        }
        // The last two entries take the store without having the name. In a function with the list
        // activation, timeline, _global the count is 3: entry 0 needs its own slot, while entry 1
        // takes the rest because 1 + 2 >= 3. An undeclared variable thus lands on the timeline and
        // not in _global.
        bool here = split || k + 2 >= count || entry->findSlotByAtom(atom);
        if (!here) {
            // An inherited getter/setter pair takes the store on this entry.
            int walked = 0;
            for (ScriptObject* o = entry->proto(); o && !here; o = o->proto()) {
                if (++walked > ScriptObject::kMaxPrototypeDepth) {
                    abort(StopReason::PrototypeChain);
                    here = true;
                    break;
                }
                if (PropertySlot* slot = o->findSlotByAtom(atom); slot && slot->isHooked()) {
                    HookRecord* record = o->hookFor(atom);
                    // A pair without a getter does not claim the store here.
                    here = record && !record->getter.isUndefined();
                }
            }
        }
        if (here) {
            setMember(entry, atom, value);
            return;
        }
    }
}

void Interpreter::setVariable(Frame& f, ScriptValue nameValue, ScriptValue value)
{
    storeVariable(&f, currentTarget(f), nameValue, value);
}

// Deletes from the innermost scope that holds the name itself; inherited members are not looked
// at. The result is false when no scope has it or when the object refuses the deletion.
bool Interpreter::deleteVariable(Frame& f, ScriptValue nameValue)
{
    std::string name = toText(nameValue);
    std::string path, variable;
    const bool split = splitVariableName(name, path, variable);
    ScriptValue atom = split ? m_names->internName(variable.c_str(), activeVersion()) : toAtom(nameValue);
    if (!atom.isValidName())
        return false;
    ScriptObject* list[kMaxScopeNodes + 1];
    uint32_t count = buildScopeList(&f, currentTarget(f), list);
    for (uint32_t k = 0; k < count; ++k) {
        ScriptObject* entry = split && !path.empty() ? resolveTargetPath(list[k], path, 0) : list[k];
        if (entry && entry->findSlotByAtom(atom))
            return entry->deleteMember(atom);
    }
    return false;
}

// Reads a variable on behalf of native code. While script is running, the scopes of that frame are
// searched too, with the target in place of the timeline; otherwise the list is the target and
// _global. A null target means the root.
ScriptValue Interpreter::readVariable(ScriptObject* target, const std::string& name, bool* found)
{
    ScriptValue out;
    // Bound text fields and loaded variables read without `__resolve`.
    bool hit = lookupVariable(m_frame, target ? target : m_root, makeString(name), 0, out);
    if (found)
        *found = hit;
    return out;
}

bool Interpreter::writeVariable(ScriptObject* target, const std::string& name, ScriptValue value)
{
    target = target ? target : m_root;
    std::string path, variable;
    // storeVariable passes over a path that leads nowhere without a word, so the path is tried
    // here first to be able to report it. True says that the path was good; it does not confirm
    // the store.
    if (splitVariableName(name, path, variable) && !path.empty() && !resolveTargetPath(target, path, 0))
        return false;
    storeVariable(m_frame, target, makeString(name), value);
    return true;
}

// Turns "12", "label" or a form with a clip path in front into a clip and a frame counted from
// zero: "12" gives frame 11. The clip defaults to the current target. False means no such clip or
// frame, and "0" is refused because it gives -1.
bool Interpreter::resolveFrameRef(Frame& f, const std::string& text, ScriptObject*& clip, int32_t& frame)
{
    clip = currentTarget(f);
    std::string reference = text;
    char* end = nullptr;
    double number = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The whole text has to be a number. This is tried before the split, so that the '.' in "1.5"
    // is not taken for a path separator.
    bool numeric = !text.empty() && end && *end == 0;
    if (!numeric) {
        std::string path, variable;
        if (splitVariableName(text, path, variable)) {
            // Flag 1 leaves a ':' inside the clip path as part of a name instead of ending a
            // segment there.
            clip = path.empty() ? clip : resolveTargetPath(clip, path, 1);
            reference = variable;
            number = reference.empty() ? 0 : std::strtod(reference.c_str(), &end);
            numeric = !reference.empty() && end && *end == 0;
        }
    }
    if (!clip || !clip->clip())
        return false;
    if (numeric) {
        // Written as a negated range test so that NaN, which strtod accepts as text, is refused
        // along with numbers too large for 32 bits.
        if (!(number >= -2147483648.0 && number < 2147483648.0))
            return false;
        frame = doubleToInt32(number) - 1;
    } else {
        frame = m_player->clipFrameOfLabel(clip, reference.c_str());
    }
    return frame >= 0;
}

// ======================================================================================
// Functions and calls
// ======================================================================================

ScriptFunction* Interpreter::defineFunction(Frame& f, const uint8_t* payload, uint32_t length, bool newStyle,
                                            uint32_t bodyStart, uint32_t& bodyEnd, std::string& name)
{
    // The payload holds the name, the definition and, in its last two bytes, the body's size; the
    // body follows right behind the action. A null result means that the payload is cut short,
    // that the body runs past the block or that memory ran out. On success bodyEnd is where the
    // defining code goes on.
    const uint8_t* p = payload;
    const uint8_t* end = payload + length;
    const char* text = readText(p, end);
    if (!text)
        return nullptr;
    name = text;
    const uint8_t* definition = p;
    // Find the body size: the payload's last two bytes.
    if (end - p < 2)
        return nullptr;
    uint32_t bodySize = readU16(end - 2);
    // The sum is taken in 64 bits so that it cannot wrap round and pass the test.
    if (uint64_t(bodyStart) + bodySize > f.length)
        return nullptr;
    bodyEnd = bodyStart + bodySize;
    ScriptFunction* function = ScriptFunction::create(m_gc);
    if (!function)
        return nullptr;
    // The definition and the body lie next to each other, so one range covers both. With a payload
    // of 20 bytes, the name "go" with its NUL takes 3, and a body of 50 gives 17 + 50 = 67.
    uint32_t definitionLength = static_cast<uint32_t>(end - definition) + bodySize;
    // The function keeps the pool, the scope chain and the version in force at its definition.
    // runFunction uses these and not those of the caller, which is what makes closures work.
    function->define(definition, definitionLength, newStyle, f.pool, f.scope, f.version);
    // The function keeps the bytes it points into: those of the function it is defined in,
    // else those of the movie that holds the running block, else a copy of its own.
    if (f.function && f.function->bytesOwner())
        function->keepBytes(f.function->bytesOwner());
    else if (std::shared_ptr<const uint8_t> owner = m_player->bytesOwner(f.target, definition))
        function->keepBytes(std::move(owner));
    else
        function->keepPrivateCopy();
    // The function's prototype object, whose constructor is the function.
    m_player->attachClass(function, "Function");
    if (ScriptObject* prototype = m_host->newObject(4)) {
        m_player->attachClass(prototype, "Object");
        ScriptValue fv = ScriptValue::fromPointer(function, kTypeObject);
        ScriptValue pv = ScriptValue::fromPointer(prototype, kTypeObject);
        // Function and prototype refer to each other, and both members are kept out of
        // enumeration. Without memory for the prototype the function is still returned.
        prototype->setSlot(intern("constructor"), fv, kDontEnum);
        function->setSlot(intern("prototype"), pv, kDontEnum);
    }
    return function;
}

// Moves the arguments from the value stack to an array. The value on top becomes argument 0, so
// code pushes its last argument first. The count is corrected for the caller when the stack holds
// fewer. The local array has to outlive the call, because arguments may point into it.
bool Interpreter::popArguments(uint32_t& count, ScriptValue*& arguments, ScriptValue*& block, ScriptValue* local)
{
    // An argument count beyond the stack takes what the stack holds.
    count = std::min(count, m_stack.count());
    block = nullptr;
    arguments = nullptr;
    if (count == 0)
        return true;
    if (count <= kLocalArguments) {
        // A few arguments stay on the machine stack (scanned by the collector).
        for (uint32_t i = 0; i < count; ++i)
            local[i] = m_stack.pop();
        arguments = local;
        return true;
    }
    // The block is collected memory flagged as holding pointers, and the caller's block variable
    // on the machine stack keeps it alive during the call.
    block = static_cast<ScriptValue*>(m_gc->alloc(count * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
    if (!block) {
        // The values are taken off even though they cannot be passed on, so that the stack stays
        // right for the actions that follow. The count becomes 0.
        for (uint32_t i = 0; i < count; ++i)
            m_stack.drop();
        count = 0;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ScriptValue v = m_stack.pop();
        block[i] = v;
        GC::recordStore(&block[i], v.word);
    }
    arguments = block;
    return true;
}

// Passes this also as the object of the call, which lets a body called this way have super. An
// exception in the function ends in callFrom and gives undefined.
ScriptValue Interpreter::call(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                              uint32_t count)
{
    return callFrom(function, thisObject, CallObject{thisObject, nullptr}, arguments, count);
}

// The way in for calls made by native code and by conversions such as valueOf. It gives the
// function a calling frame, guards the depth and stops exceptions: what the function throws is
// dropped and the result is undefined. An aborted interpreter runs nothing.
ScriptValue Interpreter::callFrom(ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                                  const ScriptValue* arguments, uint32_t count, bool constructing)
{
    if (!function || m_aborted)
        return ScriptValue::undefined();
    // Each such call uses machine stack for the interpreter itself, so the depth has a fixed limit
    // apart from the script's own recursion limit.
    if (m_nesting + 1 >= kMaxNesting) {
        abort(StopReason::Nesting);
        return ScriptValue::undefined();
    }
    bool outermost = m_nesting == 0;
    // The clock starts with the outermost call. A nested one keeps the running time, so script
    // cannot win more time by going through native code, and a run that is already open keeps the
    // start it has.
    if (outermost && !m_runOpen) {
        m_startTime = m_player->clockMs();
        m_actionCounter = 0;
    }
    ++m_nesting;
    ScriptValue result;
    ScriptValue globalRegisters[kGlobalRegisters];
    // A frame without code. invoke takes the null code as the sign that native code is calling and
    // passes no target clip on.
    Frame host;
    host.registers = globalRegisters;
    host.registerCount = kGlobalRegisters;
    host.version = runningVersion();
    host.caller = m_frame;
    Frame* saved = m_frame;
    bool threw = false;
    if (constructing) {
        ScriptObject* made = construct(host, function, arguments, count, threw);
        result = made ? ScriptValue::fromPointer(made, kTypeObject) : ScriptValue::undefined();
    } else {
        threw = !invoke(host, function, thisObject, callObject, arguments, count, false, result);
    }
    if (threw) {
        // The thrown value was left on m_exceptions by the function that failed. Nobody beyond
        // this point would take it off.
        m_exceptions.drop();
        result = ScriptValue::undefined();
    }
    m_frame = saved;
    --m_nesting;
    return result;
}

// Calls a script or native function from the given frame. False means that the function threw and
// left its value on m_exceptions; the caller has to catch it or drop it. A null function or an
// aborted run gives true with an undefined result.
bool Interpreter::invoke(Frame& caller, ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                         const ScriptValue* arguments, uint32_t count, bool constructing, ScriptValue& result)
{
    result = ScriptValue::undefined();
    if (!function || m_aborted)
        return true;
    if (ScriptFunction* scripted = function->asScriptFunction(); scripted && scripted->definition())
        return runFunction(scripted, thisObject, callObject, arguments, count, constructing, result);
    // The two accessors are handled before the native way, since what they do needs the running
    // frame and their dispatcher is empty.
    if (function == m_argumentsGetter || function == m_argumentsSetter) {
        result = argumentsAccess(function == m_argumentsSetter, arguments, count);
        return true;
    }
    // The native works in the context of the call's clip: the clip whose method is called,
    // else the caller's current target. Calls that native code makes have none.
    ScriptObject* target = !caller.code                                   ? nullptr
                           : callObject.object && callObject.object->clip() ? callObject.object
                                                                            : currentTarget(caller);
    // False from the player means that it does not know the function. The plain callables of the
    // host are tried after that.
    if (m_player->callNative(function, thisObject, arguments, count, constructing, target ? target->clip() : nullptr,
                             result))
        return true;
    // A plain callable object of the host (test doubles, natives not yet registered).
    if (function->isFunction())
        result = m_host->callFunction(function, thisObject, arguments, count);
    return true;
}

// Reads the function's header, builds a frame with registers, scope and the implicit values, runs
// the body and cleans the stack. False is returned when the body threw. A damaged header or a lack
// of memory gives true with an undefined result, so the caller goes on.
bool Interpreter::runFunction(ScriptFunction* function, ScriptObject* thisObject, CallObject callObject,
                              const ScriptValue* arguments, uint32_t count, bool constructing, ScriptValue& result)
{
    // Both counters are needed: m_threads counts the bodies that are running, also those called
    // directly from script, and m_nesting the entries from native code.
    if (m_threads >= m_maxRecursion || m_nesting >= m_maxRecursion) {
        abort(StopReason::Recursion);
        return true;
    }
    const uint8_t* p = function->definition();
    const uint8_t* end = p + function->definitionLength();
    bool newStyle = function->isNewStyle();
    if (end - p < 2)
        return true;
    // The definition is a 16-bit parameter count, for the new style a register count and 16 bits
    // of flags, then the parameters, the 16-bit body size and the body.
    uint32_t parameterCount = readU16(p);
    p += 2;
    uint32_t registerCount = 0, flags = 0;
    if (newStyle) {
        if (end - p < 3)
            return true;
        registerCount = p[0];
        flags = readU16(p + 1);
        p += 3;
    }
    const uint8_t* parameters = p;
    // This first pass just finds the end of the parameter list, with the bounds tested, before
    // anything is built. In the new style a register number stands before each name.
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (newStyle && p++ >= end)
            return true;
        if (!readText(p, end))
            return true;
    }
    if (end - p < 2)
        return true;
    uint32_t bodySize = readU16(p);
    p += 2;
    if (static_cast<uint32_t>(end - p) < bodySize)
        return true;

    Frame f;
    f.code = p;
    f.length = bodySize;
    f.version = function->version();
    f.kind = constructing ? 2 : 1;
    f.pool = function->constantPool();
    f.function = function;
    f.thisObject = thisObject;
    f.caller = m_frame;
    f.scope = function->scopeChain();
    f.target = nullptr;
    // The last object of the chain is the timeline on which the function was defined. The body
    // acts on it whoever calls.
    for (ScopeNode* node = f.scope; node; node = node->next())
        if (ScriptObject* object = node->object())
            f.target = object;
    ScriptValue globalRegisters[kGlobalRegisters];
    ScriptValue localRegisters[kLocalRegisters];  // undefined, on the scanned machine stack
    // A small number of registers stays on the machine stack, which spares an allocation per call;
    // larger sets go to a collected block. The parameters and preloaded values are bound by number
    // below, so the count limits what they can reach.
    if (registerCount > 0 && registerCount <= kLocalRegisters) {
        f.registers = localRegisters;
        f.registerCount = registerCount;
    } else if (registerCount > 0) {
        f.registers = static_cast<ScriptValue*>(
            m_gc->alloc(registerCount * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
        if (!f.registers)
            return true;
        for (uint32_t i = 0; i < registerCount; ++i)
            f.registers[i] = ScriptValue::undefined();
        f.registerCount = registerCount;
    } else if (m_frame && m_frame->registers && m_frame->registerCount == kGlobalRegisters && !m_frame->function) {
        // A function without registers of its own, called straight from a block, shares that
        // block's registers: what it stores there the block can read afterwards.
        f.registers = m_frame->registers;
        f.registerCount = kGlobalRegisters;
    } else {
        // Called from another function, it gets a fresh set, so it cannot disturb the caller's
        // registers.
        f.registers = globalRegisters;
        f.registerCount = kGlobalRegisters;
    }

    // `this`, `arguments`, the parameters and `super`.
    // `this` as a value (a clip object becomes a movie-clip value), made when something
    // holds it.
    // `super` from version 6, when the call has an object.
    const bool wantSuper = (!newStyle || !(flags & 0x20)) && callObject.object && f.version >= 6;
    // In the flags the bits 0x01, 0x04 and 0x10 ask for this, arguments and super in registers,
    // while 0x02, 0x08 and 0x20 suppress them. Old-style functions have no flags and get them as
    // members of the activation object, with super subject to the test above.
    const bool wantThisValue = (!newStyle || (flags & 0x01) || !(flags & 0x02) || wantSuper);
    ScriptValue thisValue;
    if (wantThisValue)
        thisValue.setObject(thisObject);
    f.arguments = arguments;
    f.argumentCount = count;
    const bool wantArguments = !newStyle || !(flags & 0x08);
    ScriptObject* superObject = wantSuper ? makeSuper(thisValue, callObject) : nullptr;
    auto objectValue = [](ScriptObject* o) {
        ScriptValue v;
        v.setObject(o);
        return v;
    };
    // A new-style function that can keep everything in registers goes without the activation
    // object. LocalWrite then has nothing to store into and falls back to setVariable.
    if (!newStyle || function->needsActivationObject()) {
        f.activation = m_host->newObject(8);
        if (!f.activation)
            return true;
        if (!newStyle || !(flags & 0x02))
            f.activation->setSlot(intern("this"), thisValue, kDontEnum | kDontDelete);
        // `arguments` is a getter/setter pair: the Array is built only when it is read.
        if (wantArguments && !(newStyle && (flags & 0x04)) && argumentsAccessors())
            f.activation->installArgumentsAccessor(intern("arguments"), m_argumentsGetter, m_argumentsSetter);
        // The range 0 to 0 makes this scope last for the whole body.
        f.scope = pushScope(f.activation, f.scope, 0, 0);
    }
    // Parameters: into their registers, or named members of the activation object.
    const uint8_t* q = parameters;
    // Second pass, over the same bytes, now binding the values. Missing arguments become
    // undefined; extra ones can be reached through arguments.
    for (uint32_t i = 0; i < parameterCount; ++i) {
        uint32_t reg = newStyle ? *q++ : 0;
        const char* name = readText(q, end);
        ScriptValue v = i < count ? arguments[i] : ScriptValue::undefined();
        // Register 0 means that the parameter is kept by name. A number beyond the register count
        // is dropped, so a damaged header cannot write outside the array.
        if (reg != 0) {
            if (reg < f.registerCount) {
                f.registers[reg] = v;
                GC::recordStore(&f.registers[reg], v.word);
            }
        } else if (f.activation && name) {
            f.activation->setSlot(m_names->internName(name, f.version), v, 0);
        }
    }
    if (f.activation && superObject)
        f.activation->setSlot(intern("super"), objectValue(superObject), kDontEnum | kDontDelete);
    // Preloaded registers, in order from register 1.
    if (newStyle) {
        uint32_t r = 1;
        // The register number moves on for each flag that is set, even when the register does not
        // exist, so the later values keep their places. With 0x01 and 0x04 set, this goes to
        // register 1 and arguments to register 2. This comes after the parameters and wins where
        // both name the same register.
        auto preload = [&](uint32_t flag, ScriptValue v) {
            if ((flags & flag) && r < f.registerCount) {
                f.registers[r] = v;
                GC::recordStore(&f.registers[r], v.word);
            }
            if (flags & flag)
                ++r;
        };
        preload(0x01, thisValue);
        if ((flags & 0x04) && wantArguments) {
            Frame* saved = m_frame;
            // The array's member names are interned under the version of the innermost frame, so
            // the new frame has to be that one for a moment.
            m_frame = &f;
            preload(0x04, argumentsObject(f));
            m_frame = saved;
        } else {
            // Asked for and suppressed at once, arguments still takes up its register, with
            // undefined in it.
            preload(0x04, ScriptValue::undefined());
        }
        preload(0x10, objectValue(superObject));
        preload(0x40, objectValue(m_root));
        preload(0x80, ScriptValue::undefined());
        preload(0x100, objectValue(m_global));
    }
    // Set after the activation scope was added, so the loop that ends with- and catch-scopes stops
    // before it.
    f.baseScope = f.scope;

    // Remembers the height of the stack, so that whatever the body leaves behind can be cut off.
    // The caller's own values below stay as they are.
    uint32_t depth = m_stack.count();
    Frame* saved = m_frame;
    m_frame = &f;
    ++m_threads;
    End end2 = execute(f);
    --m_threads;
    m_frame = saved;
    // The exception value stays on m_exceptions for the caller, whose try records are looked at
    // next.
    if (end2 == End::Throw) {
        m_stack.truncate(depth);
        return false;
    }
    // A return leaves its value on top of the stack. A body that ends without a return gives
    // undefined, even if values are left over.
    if (end2 == End::Return && m_stack.count() > depth)
        result = m_stack.pop();
    m_stack.truncate(depth);
    return true;
}

ScriptObject* Interpreter::makeSuper(ScriptValue thisValue, CallObject callObject)
{
    // `super` reads from above the prototype it keeps. A version-7 look-up reported the
    // object just below the method's holder: the holder is kept, so a method inherited from
    // a grandparent reaches the grandparent's parent. Otherwise the prototype one above the
    // object is kept (for a call through a `super` value, one above the prototype that value
    // keeps, so each further `super` climbs one more level).
    ScriptObject* kept = nullptr;
    // Take an object c whose chain is C.prototype, B.prototype, A.prototype, and a method held by
    // B.prototype. The look-up reported C.prototype, so B.prototype is kept, and getMember starts
    // one above it at A.prototype. Without the report C.prototype would be kept and super would
    // read from B.prototype, the method's own holder.
    if (callObject.foundIn) {
        kept = callObject.foundIn->proto();
    } else if (callObject.object->kind() == kKindSuper) {
        ScriptObject* below = callObject.object->proto();
        kept = below ? below->proto() : nullptr;
    } else {
        kept = callObject.object->proto();
    }
    ScriptObject* superObject = m_host->newObject(2);
    if (!superObject)
        return nullptr;
    superObject->setKind(kKindSuper);
    if (kept)
        superObject->setProto(ScriptValue::fromPointer(kept, kTypeObject), 0);
    // The original object is kept here. getMember and callMethod read it back as this for what is
    // called through super.
    superObject->valueWord().assignInHeap(thisValue);
    return superObject;
}

namespace {

// The native behaviour of the `arguments` accessors runs inside the interpreter (which
// knows the running call); the dispatcher only makes the two objects callable.
void argumentsAccessorDispatch(NativeCall&) {}

}  // namespace

// The getter and setter are made once and shared by the calls of this interpreter; they find the
// right call through m_frame. Both have to exist before the members are set, so a failed attempt
// leaves the members null and the next call tries again.
bool Interpreter::argumentsAccessors()
{
    if (m_argumentsGetter && m_argumentsSetter)
        return true;
    ScriptObject* getter = m_host->newObject(0);
    ScriptObject* setter = getter ? m_host->newObject(0) : nullptr;
    if (!getter || !setter)
        return false;
    getter->setNativeDispatcher(argumentsAccessorDispatch);
    setter->setNativeDispatcher(argumentsAccessorDispatch);
    setter->setNativeData(1);
    if (!getter->isFunction() || !setter->isFunction())
        return false;
    // The reference count and m_accessorsRoot, which covers the two members side by side, keep the
    // pair alive between calls.
    getter->addRef();
    setter->addRef();
    m_argumentsGetter = getter;
    m_argumentsSetter = setter;
    return true;
}

ScriptValue Interpreter::argumentsAccess(bool store, const ScriptValue* arguments, uint32_t count)
{
    // The accessors act on the innermost running call.
    if (!m_frame)
        return ScriptValue::undefined();
    if (store) {
        // The store goes into the frame and not into a slot, so the next read gives back what
        // script put there.
        m_frame->argumentsValue = count ? arguments[0] : ScriptValue::undefined();
        return ScriptValue::undefined();
    }
    return argumentsObject(*m_frame);
}

// Builds the Array at the first read and keeps it in the frame, so later reads in the same call
// give the same object. After script has stored undefined or null into arguments, the next read
// builds it again from the call's values.
ScriptValue Interpreter::argumentsObject(Frame& f)
{
    if (!f.argumentsValue.isNullOrUndefined())
        return f.argumentsValue;
    ScriptObject* array = m_host->newArray();
    if (!array)
        return ScriptValue::undefined();
    // The caller is null when a block or native code made the call, since neither has a function
    // in its frame.
    ScriptObject* caller = f.caller ? f.caller->function : nullptr;
    ScriptValue callee = f.function ? ScriptValue::fromPointer(f.function, kTypeObject) : ScriptValue::null();
    array->setSlot(intern("callee"), callee, kDontEnum | kDontDelete);
    array->setSlot(intern("caller"), caller ? ScriptValue::fromPointer(caller, kTypeObject) : ScriptValue::null(),
                   kDontEnum | kDontDelete);
    for (uint32_t i = 0; i < f.argumentCount; ++i)
        array->push(f.arguments[i], 0);
    f.argumentsValue = ScriptValue::fromPointer(array, kTypeObject);
    return f.argumentsValue;
}

// Makes the object, links it to the function's prototype and runs the function on it. What the
// constructor returns is ignored. The object is returned even when the constructor threw, so
// callers have to look at threw. Something that is no function gives null, and nothing is run.
ScriptObject* Interpreter::construct(Frame& f, ScriptObject* function, const ScriptValue* arguments, uint32_t count,
                                     bool& threw)
{
    threw = false;
    if (!isFunctionObject(function))
        return nullptr;
    ScriptObject* object = m_host->newObject(4);
    if (!object)
        return nullptr;
    // The prototype member is read at the moment of the call, so a class whose prototype was
    // replaced gives new objects the new one.
    ScriptObject* prototype = toObject(getMember(function, intern("prototype"), 0));
    if (prototype)
        object->setProto(ScriptValue::fromPointer(prototype, kTypeObject), 0);
    object->setSlot(intern("__constructor__"), ScriptValue::fromPointer(function, kTypeObject), kDontEnum);
    if (f.version < 6)
        object->setSlot(intern("constructor"), ScriptValue::fromPointer(function, kTypeObject), kDontEnum);
    ScriptValue ignored;
    // The object is held on m_keep while the constructor runs, because nothing in the script may
    // refer to it yet.
    m_keep.push(ScriptValue::fromPointer(object, kTypeObject));
    threw = !invoke(f, function, object, CallObject{object, nullptr}, arguments, count, true, ignored);
    m_keep.drop();
    return object;
}

// ======================================================================================
// Runs
// ======================================================================================

bool Interpreter::runBlock(const uint8_t* code, size_t length, int32_t version, ScriptObject* target)
{
    // False means that nothing was run: the interpreter is aborted, there is no code or a depth
    // limit was met. True says that the block was run, also when it ended early by an exception or
    // an abort.
    if (m_aborted || !code)
        return false;
    if (m_nesting + 1 >= kMaxNesting) {
        abort(StopReason::Nesting);
        return false;
    }
    if (m_threads >= m_maxRecursion) {
        abort(StopReason::Recursion);
        return false;
    }
    // The clock starts with the outermost block. Blocks started from within a run, and those
    // inside an open run, share the time already used.
    if (m_nesting == 0 && !m_runOpen) {
        m_startTime = m_player->clockMs();
        m_actionCounter = 0;
    }
    ++m_nesting;
    ScriptValue globalRegisters[kGlobalRegisters];
    Frame f;
    f.code = code;
    // The length is capped so that positions still fit into the signed 32-bit ranges of the scope
    // nodes.
    f.length = static_cast<uint32_t>(std::min<size_t>(length, 0x7fffffff));
    f.version = version;
    f.legacy = version < 5;
    // Without a target the block runs on the root object, which may be null as well; it then has
    // no scope but _global.
    f.target = target ? target : m_root;
    f.thisObject = f.target;
    f.registers = globalRegisters;
    f.registerCount = kGlobalRegisters;
    f.caller = m_frame;
    if (f.target)
        f.scope = pushScope(f.target, nullptr, 0, 0);
    f.baseScope = f.scope;
    // Remembered at the start, so that blockCancelled can tell a clip that has gone from a target
    // that was no clip to begin with.
    f.clipTarget = f.target && f.target->clip();
    uint32_t depth = m_stack.count();
    Frame* saved = m_frame;
    m_frame = &f;
    ++m_threads;
    End end = execute(f);
    --m_threads;
    m_frame = saved;
    // Unlike a function's, a block's uncaught exception does not go on to the code that started
    // the block.
    if (end == End::Throw)
        m_exceptions.drop();  // an uncaught exception leaves the block
    m_stack.truncate(depth);
    --m_nesting;
    // No script is running any more, so nothing can still need the values that interrupted try
    // parts left behind.
    if (m_nesting == 0)
        m_exceptions.truncate(0);
    return true;
}

// True lets the script go on. When the player chooses to continue after the limit, the full time
// starts again from now. Otherwise both this interpreter and the host are told to stop, and false
// is returned.
bool Interpreter::checkTime()
{
    uint32_t now = m_player->clockMs();
    if (clockElapsed(m_startTime, now) <= m_timeLimitMs)
        return true;
    if (m_player->continueAfterTimeLimit()) {
        m_startTime = now;
        return true;
    }
    abort(StopReason::Time);
    m_host->requestScriptAbort();
    return false;
}

// Delivers the result r of a comparison, 0 or 1, and joins it with the actions that follow, which
// saves a push and a pop in loops. A negative r stands for undefined and is pushed without looking
// ahead.
void Interpreter::pushResult(Frame& f, int r, uint32_t& pos)
{
    if (r < 0) {
        m_stack.push(ScriptValue::undefined());
        return;
    }
    if (pos < f.length && f.code[pos] == 0x12) {
        // One 0x12 turns the result round, two cancel each other. With r = 1 and the bytes 12 9D
        // next, r becomes 0, the branch is not taken and nothing reaches the stack.
        if (pos + 1 < f.length && f.code[pos + 1] == 0x12) {
            pos += 2;
        } else {
            pos += 1;
            r = 1 - r;
        }
    }
    // The branch action takes 5 bytes, the last two being the signed offset. It counts from behind
    // the action, as in the loop's own branch. A target before the block's start moves to its end,
    // which ends the block.
    if (pos + 5 <= f.length && f.code[pos] == 0x9D) {
        int16_t offset = static_cast<int16_t>(readU16(f.code + pos + 3));
        pos += 5;
        if (r) {
            int64_t target = int64_t(pos) + offset;
            pos = target < 0 ? f.length : static_cast<uint32_t>(std::min<int64_t>(target, f.length));
        }
        return;
    }
    m_stack.push(ScriptValue::boolean(r != 0));
}

// ======================================================================================
// Exceptions
// ======================================================================================

void Interpreter::startFinally(Frame& f, TryRecord* t, uint32_t& pos)
{
    pos = t->finallyStart;
    // The return value lies on top of what the try part left on the stack, so it is lifted off
    // while the rest is cut away and then put back. A finally part that leaves the stack level
    // ends with it on top again.
    if (f.pending == 2) {
        ScriptValue keep = m_stack.pop();
        m_stack.truncate(std::min(t->depth, m_stack.count()));
        m_stack.push(keep);
    } else {
        m_stack.truncate(std::min(t->depth, m_stack.count()));
    }
    // The pending mark moves into the record so that the finally part can run normally. execute
    // puts it back once the position leaves the part.
    t->inFinally = true;
    t->saved = f.pending;
    f.pending = 0;
}

// Finds the next place to run after a throw or a return. True means go on at pos, which may be a
// catch or finally part; false means leave the frame with the kind given in end. Records that have
// nothing more to offer are freed on the way out.
bool Interpreter::handlePending(Frame& f, uint32_t& pos, End& end)
{
    while (f.pending == 1) {
        TryRecord* t = f.tries;
        if (!t) {
            // No try is left in this frame. The value stays on m_exceptions, and the caller looks
            // at its own records.
            end = End::Throw;
            return false;
        }
        if (t->hasCatch) {
            pos = t->catchStart;
            ScriptValue value = m_exceptions.pop();
            // The caught value becomes a member of a scope of its own, so the name is gone after
            // the catch part. When a register takes the value, the scope is still added but stays
            // empty.
            ScriptObject* scope = m_host->newObject(2);
            if (t->catchRegister >= 0) {
                if (uint32_t(t->catchRegister) < f.registerCount) {
                    f.registers[t->catchRegister] = value;
                    GC::recordStore(&f.registers[t->catchRegister], value.word);
                }
            } else if (scope && t->catchName) {
                scope->setSlot(m_names->internName(t->catchName, f.version), value, 0);
            }
            if (scope)
                f.scope = pushScope(scope, f.scope, t->catchStart, t->catchEnd);
            // With a finally part the record stays, now guarding the catch part: a throw or return
            // in there still reaches the finally. hasCatch is cleared, so the catch part does not
            // catch its own exceptions.
            if (t->hasFinally) {
                t->tryStart = t->catchStart;
                t->tryEnd = t->catchEnd;
                t->hasCatch = false;
            } else {
                // Without a finally part the record has done its work. It goes before the catch
                // part runs, so an exception from there belongs to the next outer try.
                m_stack.truncate(std::min(t->depth, m_stack.count()));
                f.tries = t->next;
                delete t;
            }
            f.pending = 0;
            return true;
        }
        if (t->hasFinally && !t->inFinally) {
            startFinally(f, t, pos);
            return true;
        }
        f.tries = t->next;
        delete t;
    }
    if (f.pending == 2) {
        TryRecord* t;
        // A return is not interested in catch parts, so records without a finally part still to
        // run are freed. If a finally part had put an exception aside, the return takes its place
        // and that value is dropped.
        while ((t = f.tries) && (!t->hasFinally || t->inFinally)) {
            if (t->inFinally && t->saved == 1)
                m_exceptions.drop();
            f.tries = t->next;
            delete t;
        }
        // The returned value is on top of the stack, where runFunction takes it.
        if (!t) {
            end = End::Return;
            return false;
        }
        startFinally(f, t, pos);
    }
    return true;
}

// ======================================================================================
// The interpreter loop
// ======================================================================================

// A frame or event block whose clip a call removed is left at once: its remaining actions
// belonged to a clip that is gone (`this.removeMovieClip(); trace("x")` traces nothing).
bool Interpreter::blockCancelled(const Frame& f) const
{
    return f.clipTarget && !f.target->clip();
}

// Runs the frame's code from its first byte. Normal means that the code ended, was cut short or
// was aborted; Return leaves the value on the stack; Throw leaves it on m_exceptions. Each round
// first brings scopes and try records into line with the position, then deals with a pending
// exception or return, and after that decodes one action. The order matters, since a branch may
// leave several ranges at once.
Interpreter::End Interpreter::execute(Frame& f)
{
    uint32_t pos = 0;
    ScriptHost* h = m_host;
    while (!m_aborted) {
        // With- and catch-scopes end once the position leaves their range (the end counts
        // as inside).
        while (f.scope != f.baseScope && f.scope && f.scope->start() != 0 &&
               (pos < uint32_t(f.scope->start()) || pos > uint32_t(f.scope->end())))
            f.scope = f.scope->next();
        // Try records whose ranges the position left.
        if (TryRecord* t = f.tries; t && t->inFinally && (pos < t->finallyStart || pos >= t->finallyEnd)) {
            // The finally part is done, by reaching its end or by a branch out of it. What it
            // interrupted becomes pending again and is handled below in the same round.
            f.tries = t->next;
            f.pending = t->saved;
            delete t;
        }
        // With something pending the records have to stay, because handlePending looks for the
        // catch and finally parts in them.
        if (!f.pending) {
            while (TryRecord* t = f.tries) {
                if (t->inFinally || (pos >= t->tryStart && pos < t->tryEnd))
                    break;
                f.tries = t->next;
                delete t;
            }
        }
        // The position may have moved to another part, so the round starts again and checks the
        // scopes there before an action is read.
        if (f.pending) {
            End end;
            if (!handlePending(f, pos, end))
                return end;
            continue;
        }
        if (pos >= f.length)
            break;
        uint8_t code = f.code[pos];
        if (code == 0)
            break;
        const uint8_t* payload = nullptr;
        uint32_t plen = 0;
        uint32_t next = pos + 1;
        // Codes from 0x80 up carry a 16-bit length and a payload. For the bytes 96 05 00 at
        // position 10 the payload starts at 13 and the next action at 18. The sums are taken in 64
        // bits, so a length near the limit cannot wrap round.
        if (code >= 0x80) {
            if (uint64_t(pos) + 3 > f.length)
                break;
            plen = readU16(f.code + pos + 1);
            payload = f.code + pos + 3;
            if (uint64_t(pos) + 3 + plen > f.length)
                break;  // the payload runs past the block
            next = pos + 3 + plen;
        }
        // Set before the action runs, because branch offsets, function bodies and the with and try
        // ranges count from the end of the action.
        pos = next;
        // The counter comes back to zero after 65,536 actions, and the clock is read just then.
        // Reading it for each action would cost far more than most actions themselves.
        if (++m_actionCounter == 0 && !checkTime())
            break;
        if (f.skip) {
            --f.skip;  // skipped by a frame wait: decoded and counted, not run
            continue;
        }
        ScriptValue a, b, c;
        switch (static_cast<ActionCode>(code)) {
        // ---- Numbers ----
        case ActionCode::NumAdd:
        case ActionCode::NumSubtract:
        case ActionCode::NumMultiply: {
            // The right operand is on top and is popped and converted first: after pushing 5 and
            // 3, subtracting gives 5 - 3. The conversion may run an object's valueOf, so the order
            // can be seen by script.
            double y = m_stack.pop().toNumber(h);
            double x = m_stack.pop().toNumber(h);
            double r = code == 0x0A ? x + y : code == 0x0B ? x - y : x * y;
            m_stack.push(number(r));
            break;
        }
        case ActionCode::NumDivide: {
            double y = m_stack.pop().toNumber(h);
            // Legacy code gets a text instead of a number. The left operand is taken off
            // unconverted, so the stack ends at the same height as after a normal division.
            if (y == 0 && f.legacy) {
                m_stack.drop();
                m_stack.push(makeString("#ERROR#"));
                break;
            }
            double x = m_stack.pop().toNumber(h);
            m_stack.push(number(x / y));
            break;
        }
        case ActionCode::NumModulo: {
            double y = m_stack.pop().toNumber(h);
            double x = m_stack.pop().toNumber(h);
            m_stack.push(number(floatModulo(x, y)));
            break;
        }
        case ActionCode::Inc:
        case ActionCode::Dec: {
            a = m_stack.pop().content();
            int delta = code == 0x50 ? 1 : -1;
            if (a.type() == kTypeInteger)
                m_stack.push(ScriptValue::fromInt(a.integerValue() + delta, h));
            else
                m_stack.push(number(a.toNumber(h) + delta));
            break;
        }
        case ActionCode::NumEqual: {
            double y = m_stack.pop().toNumber(h);
            double x = m_stack.pop().toNumber(h);
            pushResult(f, x == y ? 1 : 0, pos);
            break;
        }
        case ActionCode::NumLess: {
            // Both values are popped before either is converted, so here the left one's valueOf
            // runs first, unlike in the arithmetic above.
            b = m_stack.pop();
            a = m_stack.pop();
            double x = a.toNumber(h);
            double y = b.toNumber(h);
            pushResult(f, x < y ? 1 : 0, pos);
            break;
        }
        case ActionCode::BoolAnd: {
            b = m_stack.pop();
            a = m_stack.pop();
            pushResult(f, toBoolean(b) && toBoolean(a) ? 1 : 0, pos);
            break;
        }
        case ActionCode::BoolOr: {
            b = m_stack.pop();
            a = m_stack.pop();
            pushResult(f, toBoolean(b) || toBoolean(a) ? 1 : 0, pos);
            break;
        }
        case ActionCode::BoolNot:
            m_stack.push(ScriptValue::boolean(!toBoolean(m_stack.pop())));
            break;
        case ActionCode::AndBits:
        case ActionCode::OrBits:
        case ActionCode::XorBits:
        case ActionCode::ShiftLeft:
        case ActionCode::ShiftRight:
        case ActionCode::ShiftRightZero: {
            int32_t y = m_stack.pop().toInteger(h);
            int32_t x = m_stack.pop().toInteger(h);
            // The shift count is cut to 5 bits, so 33 shifts by 1. The left shift and the
            // zero-filling right shift work on the unsigned form: -1 shifted right by 28 with
            // zeros gives 15, while the signed shift keeps -1.
            uint32_t ux = static_cast<uint32_t>(x), s = static_cast<uint32_t>(y) & 31;
            int32_t r = 0;
            switch (code) {
            case 0x60: r = x & y; break;
            case 0x61: r = x | y; break;
            case 0x62: r = x ^ y; break;
            case 0x63: r = static_cast<int32_t>(ux << s); break;
            case 0x64: r = x >> s; break;
            default: r = static_cast<int32_t>(ux >> s); break;
            }
            m_stack.push(ScriptValue::fromInt(r, h));
            break;
        }
        case ActionCode::Truncate:
            m_stack.push(ScriptValue::fromInt(m_stack.pop().toInteger(h), h));
            break;
        case ActionCode::RandomBelow: {
            int32_t max = m_stack.pop().toInteger(h);
            static Random random;
            int32_t r = random.below(max);
            m_stack.push(ScriptValue::fromInt(r, h));
            break;
        }
        case ActionCode::ElapsedMs:
            m_stack.push(ScriptValue::fromInt(static_cast<int32_t>(m_player->clockMs() & 0x7fffffff), h));
            break;

        // ---- Typed values ----
        case ActionCode::ValueAdd: {
            b = m_stack.pop();
            a = m_stack.pop();
            ScriptValue pa, pb;
            // Both sides become primitives before the choice between joining and adding is made,
            // so that an object whose valueOf gives a string is joined. The results are not
            // tested: a value that stays an object is turned into a text or number below.
            toPrimitive(a, pa, 0);
            toPrimitive(b, pb, 0);
            if (pa.isString() || pb.isString()) {
                ScriptStringRef left(toScriptString(pa));
                ScriptStringRef right(toScriptString(pb));
                left.concat(right);
                if (!left) {
                    m_stack.push(ScriptValue::undefined());
                    break;
                }
                // Puts the counter one step before its return to zero, so the next action reads
                // the clock. A loop that doubles a text would otherwise use up its time in a few
                // slow actions.
                if (left.length() >= 65536)
                    m_actionCounter = 0xFFFF;
                m_stack.push(ScriptValue::string(left.get()));
            } else {
                m_stack.push(number(pa.toNumber(h) + pb.toNumber(h)));
            }
            break;
        }
        case ActionCode::ValueLess:
            b = m_stack.pop();
            a = m_stack.pop();
            pushResult(f, lessThan(a, b), pos);
            break;
        case ActionCode::ValueGreater:
            b = m_stack.pop();
            a = m_stack.pop();
            // Greater is less with the sides exchanged. lessThan converts its first argument
            // first, so here the right operand's valueOf runs before the left one's.
            pushResult(f, lessThan(b, a), pos);
            break;
        case ActionCode::ValueEqual:
            b = m_stack.pop();
            a = m_stack.pop();
            pushResult(f, looseEquals(a, b) ? 1 : 0, pos);
            break;
        case ActionCode::StrictEqual:
            b = m_stack.pop();
            a = m_stack.pop();
            pushResult(f, strictEquals(a, b) ? 1 : 0, pos);
            break;
        case ActionCode::AsNumber:
            m_stack.push(number(toNumber(m_stack.pop())));
            break;
        case ActionCode::AsText:
            m_stack.push(ScriptValue::string(toScriptString(m_stack.pop())));
            break;
        case ActionCode::TypeName:
            m_stack.push(typeOf(m_stack.pop()));
            break;

        // ---- Old text actions (8-bit text) ----
        case ActionCode::TextEqual:
        case ActionCode::TextLess:
        case ActionCode::TextGreater: {
            std::string y = toText(m_stack.pop());
            std::string x = toText(m_stack.pop());
            int32_t cmp = textCompare(x.c_str(), y.c_str(), f.version);
            int r = code == 0x13 ? cmp == 0 : code == 0x29 ? cmp < 0 : cmp > 0;
            pushResult(f, r, pos);
            break;
        }
        case ActionCode::TextLength:
        case ActionCode::TextLengthMB: {
            ScriptValue value = m_stack.pop();
            // From version 6 a string counts its UTF-16 units; other values their text's
            // characters (below 6 bytes, or double-byte characters once in the MB form).
            ScriptString* string = f.version >= 6 ? ownString(value) : nullptr;
            int32_t n = string ? string->length()
                               : textLength(toText(value).c_str(), f.version, code == 0x31);
            m_stack.push(ScriptValue::fromInt(n, h));
            break;
        }
        case ActionCode::TextConcat: {
            std::string y = toText(m_stack.pop());
            std::string x = toText(m_stack.pop());
            m_stack.push(makeString(x + y));
            break;
        }
        case ActionCode::TextSlice:
        case ActionCode::TextSliceMB: {
            int32_t count = m_stack.pop().toInteger(h);
            const int32_t index = m_stack.pop().toInteger(h);  // 1-based
            // Turns the 1-based index into an offset: for "hello" with index 2 and count 3 the
            // start is 1 and the result "ell". The lowest integer cannot be decreased, so it gets
            // -1, which the clamp below makes 0 like other small values.
            int32_t start = index > INT32_MIN ? index - 1 : -1;
            ScriptValue value = m_stack.pop();
            ScriptString* string = f.version >= 6 ? ownString(value) : nullptr;
            if (string) {
                const int32_t length = string->length();
                start = std::clamp(start, 0, length);
                // A negative count, or one beyond the end, means the rest of the string. The
                // difference is formed after start was clamped, so it is not negative.
                if (count < 0 || count > length - start)
                    count = length - start;
                ScriptString* part = count ? ScriptString::substring(string, start, count) : nullptr;
                m_stack.push(part ? ScriptValue::string(part) : makeString(std::string()));
            } else {
                m_stack.push(makeString(textSubstring(toText(value).c_str(), start, count, f.version, code == 0x35)));
            }
            break;
        }
        case ActionCode::CharCode:
        case ActionCode::CharCodeMB: {
            // The first character's code: from version 6 its UTF-16 unit (U+FFFD for a
            // sequence cut short), below 6 the first byte, or in the multibyte form a
            // double-byte character's lead x 256 + trail.
            std::string s = toText(m_stack.pop());
            char16_t unit = 0;
            if (s.empty())
                unit = 0;
            else if (f.version >= 6)
                utf8DecodeChecked(s.c_str(), s.c_str() + s.size(), &unit);
            else if (code == 0x36 && isDbcsLeadByte(uint8_t(s[0])))
                unit = char16_t(uint8_t(s[0]) * 256 + (s.size() > 1 ? uint8_t(s[1]) : 0));
            else
                unit = uint8_t(s[0]);
            m_stack.push(ScriptValue::fromInt(int32_t(unit), h));
            break;
        }
        case ActionCode::CodeToChar:
        case ActionCode::CodeToCharMB: {
            // From version 6 the UTF-8 form of the unit n & 0xFFFF; below 6 one byte, or in
            // the multibyte form two bytes (high first) for n of 256 or more. A zero gives
            // the empty string.
            const uint32_t n = static_cast<uint32_t>(m_stack.pop().toInteger(h));
            char bytes[4] = {0, 0, 0, 0};
            if (f.version >= 6) {
                if (n & 0xFFFF)
                    utf8Encode(n & 0xFFFF, bytes, bytes + 3);
            } else if (code == 0x37 && n >= 256) {
                bytes[0] = char((n >> 8) & 0xFF);
                // When the high byte is 0 the low byte is cleared too, since the text would end
                // before it anyway. The number 0x8140 gives the bytes 81 40.
                bytes[1] = bytes[0] ? char(n & 0xFF) : 0;
            } else {
                bytes[0] = char(n & 0xFF);
            }
            m_stack.push(makeString(std::string(bytes)));
            break;
        }
        case ActionCode::TraceValue: {
            std::string text = toText(m_stack.pop());
            m_player->traceText(text.c_str());
            break;
        }

        // ---- Stack ----
        case ActionCode::Discard:
            m_stack.drop();
            break;
        case ActionCode::Dup:
            // On an empty stack undefined is pushed, so there is one value more afterwards in
            // either case.
            a = m_stack.count() ? m_stack.top() : ScriptValue::undefined();
            m_stack.push(a);
            break;
        case ActionCode::SwapTop:
            b = m_stack.pop();
            a = m_stack.pop();
            m_stack.push(b);
            m_stack.push(a);
            break;
        case ActionCode::PushItems: {
            const uint8_t* p = payload;
            const uint8_t* end = payload + plen;
            // One action may push many values, each a type byte followed by its data. An item cut
            // short by the end of the payload sets p to the end and stops the list; the values
            // pushed before it stay.
            while (p < end) {
                uint8_t type = *p++;
                auto need = [&](size_t n) { return static_cast<size_t>(end - p) >= n; };
                switch (type) {
                case 0: {
                    // Pushed texts are interned: most are names the next action looks up,
                    // and an atom is a string value that is made once.
                    const char* text = readText(p, end);
                    if (!text) {
                        p = end;
                        break;
                    }
                    ScriptValue atom = pushedText(text, f.version);
                    // A name that could not be interned is pushed as an ordinary string.
                    m_stack.push(atom.getString() ? atom : makeString(text));
                    break;
                }
                case 1: {
                    if (!need(4)) { p = end; break; }
                    float x;
                    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                    std::memcpy(&x, &bits, 4);
                    p += 4;
                    m_stack.push(number(x));
                    break;
                }
                case 2: m_stack.push(ScriptValue::null()); break;
                case 3: m_stack.push(ScriptValue::undefined()); break;
                case 4: {
                    if (!need(1)) { p = end; break; }
                    uint8_t r = *p++;
                    // A register the frame does not have reads as undefined, so the number of
                    // values pushed stays the same.
                    m_stack.push(r < f.registerCount ? f.registers[r] : ScriptValue::undefined());
                    break;
                }
                case 5:
                    if (!need(1)) { p = end; break; }
                    m_stack.push(ScriptValue::boolean(*p++ != 0));
                    break;
                case 6: {
                    if (!need(8)) { p = end; break; }
                    // The two halves come with the high one first, while the bytes within each
                    // half have the low one first. The number 1.0 is 3FF00000 00000000 in hex and
                    // is stored as 00 00 F0 3F 00 00 00 00.
                    uint64_t hi = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                    uint64_t lo = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
                    uint64_t bits = hi << 32 | lo;
                    double x;
                    std::memcpy(&x, &bits, 8);
                    p += 8;
                    m_stack.push(number(x));
                    break;
                }
                case 7: {
                    if (!need(4)) { p = end; break; }
                    int32_t n = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                     uint32_t(p[3]) << 24);
                    p += 4;
                    m_stack.push(ScriptValue::fromInt(n, h));
                    break;
                }
                case 8:
                case 9: {
                    size_t size = type == 8 ? 1 : 2;
                    if (!need(size)) { p = end; break; }
                    uint32_t index = type == 8 ? p[0] : readU16(p);
                    p += size;
                    // An index past the end of the pool pushes undefined. Before a pool is defined
                    // the item pushes nothing.
                    if (f.pool)
                        m_stack.push(index < f.pool->count ? f.pool->atoms[index] : ScriptValue::undefined());
                    break;
                }
                default:
                    break;  // only the type byte
                }
            }
            break;
        }
        case ActionCode::PoolDefine:
            // If the pool cannot be made, the frame keeps the one it had. Functions defined
            // earlier keep their own pool in either case.
            if (ConstantPool* pool = poolFor(f, payload, plen))
                f.pool = pool;
            break;
        case ActionCode::RegStore: {
            if (plen < 1)
                break;
            uint8_t r = payload[0];
            if (r >= f.registerCount)
                break;
            // When the next action would discard the value, the two are done as one: the value is
            // popped and the 0x17 passed over. Otherwise the value stays on the stack, since a
            // store is also an expression.
            if (pos < f.length && f.code[pos] == 0x17) {
                a = m_stack.pop();
                ++pos;
            } else {
                a = m_stack.count() ? m_stack.top() : ScriptValue::undefined();
            }
            f.registers[r] = a;
            GC::recordStore(&f.registers[r], a.word);
            break;
        }

        // ---- Control ----
        case ActionCode::Branch:
        case ActionCode::BranchIf: {
            if (plen < 2)
                break;
            bool jump = code == 0x99 || toBoolean(m_stack.pop());
            if (jump) {
                // The signed offset counts from behind this action: a branch at position 10 ends
                // at 15, and an offset of -15 leads back to 0. A target beyond the end is cut to
                // the length, which ends the block in the next round.
                int64_t target = int64_t(pos) + static_cast<int16_t>(readU16(payload));
                if (target < 0)
                    return End::Normal;  // a branch before the block's start ends it
                pos = static_cast<uint32_t>(std::min<int64_t>(target, f.length));
            }
            break;
        }
        case ActionCode::WithBlock: {
            if (plen < 2)
                break;
            uint32_t size = readU16(payload);
            ScriptObject* object = toObjectOrWrapper(m_stack.pop());
            // Without an object the body is passed over, since its names would be looked up in the
            // wrong place. The same happens when the chain is full.
            if (!object || !f.scope || chainLength(f.scope) >= kMaxScopeNodes) {
                pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(pos) + size, f.length));
                break;
            }
            // The body begins at pos, which is greater than 0 because this action lies before it.
            // The start therefore cannot be mistaken for a scope without a range.
            f.scope = pushScope(object, f.scope, pos, pos + size);
            break;
        }
        case ActionCode::TryBlock: {
            if (plen < 7)
                break;
            uint8_t flags = payload[0];
            uint32_t trySize = readU16(payload + 1), catchSize = readU16(payload + 3), finallySize = readU16(payload + 5);
            bool hasCatch = flags & kTryHasCatch;
            // An empty finally part counts as none. If there is no catch part either, no record is
            // needed and the body runs as ordinary actions.
            bool hasFinally = (flags & kTryHasFinally) && finallySize != 0;
            if (!hasCatch && !hasFinally)
                break;
            auto* t = new (std::nothrow) TryRecord();
            if (!t)
                break;
            // The parts follow one another: with pos 20 and sizes 10, 5 and 4, the try runs from
            // 20 to 30, the catch to 35 and the finally to 39. Without a catch part its size is
            // ignored and the finally follows the try.
            t->tryStart = pos;
            t->tryEnd = pos + trySize;
            t->hasCatch = hasCatch;
            t->catchStart = t->tryEnd;
            t->catchEnd = t->catchStart + (hasCatch ? catchSize : 0);
            t->hasFinally = hasFinally;
            t->finallyStart = hasCatch ? t->catchEnd : t->tryEnd;
            t->finallyEnd = t->finallyStart + finallySize;
            t->depth = m_stack.count();
            if (flags & kTryCatchInRegister) {
                t->catchRegister = plen >= 8 ? payload[7] : 0xFF;
            } else {
                const uint8_t* p = payload + 7;
                // The name stays in the action bytes, which outlive the record because the frame
                // runs from them.
                t->catchName = readText(p, payload + plen);
            }
            t->next = f.tries;
            f.tries = t;
            break;
        }
        case ActionCode::ThrowValue: {
            a = m_stack.pop();
            // A throw inside a finally part replaces what the part had put aside. The old state is
            // taken back first, so that the lines below can drop the waiting return value or the
            // older exception.
            if (TryRecord* t = f.tries; t && t->inFinally) {
                f.tries = t->next;
                f.pending = t->saved;
                delete t;
            }
            if (f.pending == 2)
                m_stack.drop();
            else if (f.pending == 1)
                m_exceptions.drop();
            m_exceptions.push(a);
            f.pending = 1;
            break;
        }
        case ActionCode::FuncReturn: {
            // A frame or event block has no caller for its value: it is dropped and the block
            // ends.
            if (f.kind == 0) {
                m_stack.drop();
                return End::Normal;
            }
            TryRecord* t = f.tries;
            // A return inside a finally part wins over the exception that led there, whose value
            // is dropped.
            if (t && t->inFinally) {
                if (t->saved == 1)
                    m_exceptions.drop();
                f.pending = 0;
                return End::Return;
            }
            // The return waits while the try records are looked at, and its value stays on the
            // stack meanwhile.
            if (t) {
                f.pending = 2;
                break;
            }
            return End::Return;
        }

        // ---- Variables ----
        case ActionCode::VarRead:
            a = m_stack.pop();
            m_stack.push(getVariable(f, a));
            break;
        case ActionCode::VarWrite:
            b = m_stack.pop();
            a = m_stack.pop();
            setVariable(f, a, b);
            break;
        case ActionCode::LocalWrite:
            b = m_stack.pop();
            a = m_stack.pop();
            // Without an activation object the name is stored like any other variable. This is the
            // case in blocks and in functions that keep their values in registers.
            if (f.activation)
                setMember(f.activation, a, b);
            else
                setVariable(f, a, b);
            break;
        case ActionCode::LocalDeclare:
            // A declaration does not overwrite a value the name already has. In a block it does
            // nothing.
            a = toAtom(m_stack.pop());
            if (f.activation && a.isValidName() && !f.activation->findSlotByAtom(a))
                f.activation->setSlot(a, ScriptValue::undefined(), 0);
            break;
        case ActionCode::VarDelete:
            a = m_stack.pop();
            m_stack.push(ScriptValue::boolean(deleteVariable(f, a)));
            break;
        case ActionCode::MemberDelete: {
            b = m_stack.pop();
            ScriptObject* object = toObject(m_stack.pop());
            ScriptValue atom = toAtom(b);
            m_stack.push(ScriptValue::boolean(object && atom.isValidName() && object->deleteMember(atom)));
            break;
        }

        // ---- Members ----
        case ActionCode::MemberRead: {
            b = m_stack.pop();
            a = m_stack.pop().content();
            // Objects and clips are read directly. Other values go through a wrapper that lives
            // for this read alone, which makes the members of String, Number and Boolean
            // reachable. Undefined and null have no wrapper and read as undefined.
            if (ScriptObject* object = toObject(a)) {
                m_stack.push(getMember(object, b));
            } else if (a.isString() && toText(b) == "length") {
                // What the String wrapper would answer, without making one.
                m_stack.push(ScriptValue::fromInt(a.getString()->length(), h));
            } else if (ScriptObject* wrapper = wrapPrimitive(a)) {
                m_stack.push(getMember(wrapper, b));
            } else {
                m_stack.push(ScriptValue::undefined());
            }
            break;
        }
        case ActionCode::MemberWrite:
            c = m_stack.pop();
            b = m_stack.pop();
            a = m_stack.pop();
            // A store on a primitive goes to a new wrapper that nothing here keeps.
            setMember(toObjectOrWrapper(a), b, c);
            break;
        case ActionCode::EnumVar:
        case ActionCode::EnumObject: {
            a = m_stack.pop();
            ScriptObject* object = code == 0x46 ? toObject(getVariable(f, a)) : toObject(a);
            // The undefined lies below the names and marks the end for the loop that pops them. It
            // is pushed for a missing object too, so such a loop ends at once. Names come off in
            // reverse order.
            m_stack.push(ScriptValue::undefined());
            // A clip's children come first, by their instance names (when the running code
            // may touch the clip).
            if (object && object->clip() && h->canAccessObject(object, kAccessMember)) {
                std::vector<std::string> children;
                m_player->clipChildNames(object, children);
                for (const std::string& name : children)
                    m_stack.push(intern(name.c_str()));
            }
            enumerate(object);
            break;
        }
        case ActionCode::ObjectBuild: {
            int32_t n = m_stack.pop().toInteger(h);
            // The count comes from script and may be far too large, so the size asked for is
            // capped, and the loop stops once fewer than two values are left. Each pair has the
            // value on top of its name.
            ScriptObject* object = h->newObject(n > 0 ? uint32_t(std::min(n, 1024)) : 0);
            m_player->attachClass(object, "Object");
            for (int32_t i = 0; i < n && m_stack.count() >= 2; ++i) {
                ScriptValue v = m_stack.pop();
                ScriptValue name = m_stack.pop();
                setMember(object, name, v);
            }
            ScriptValue result;
            result.setObject(object);
            m_stack.push(result);
            break;
        }
        case ActionCode::ArrayBuild: {
            int32_t n = m_stack.pop().toInteger(h);
            ScriptObject* array = h->newArray();
            // The value on top becomes element 0, so code pushes the last element first. If the
            // array could not be made, the values are still taken off.
            for (int32_t i = 0; i < n && m_stack.count() > 0; ++i) {
                ScriptValue v = m_stack.pop();
                if (array)
                    array->push(v, 0);
            }
            ScriptValue result;
            result.setObject(array);
            m_stack.push(result);
            break;
        }
        case ActionCode::IsInstance:
        case ActionCode::CastValue: {
            ScriptValue first = m_stack.pop();
            ScriptValue second = m_stack.pop();
            // IsInstance: object constructor; CastValue: constructor object.
            ScriptValue objectValue = code == 0x54 ? second : first;
            ScriptObject* ctor = toObject(code == 0x54 ? first : second);
            ScriptObject* object = toObject(objectValue);
            ScriptObject* prototype = ctor ? toObject(getMember(ctor, intern("prototype"), 0)) : nullptr;
            bool found = false;
            int walked = 0;
            // The walk starts at the object's prototype, so a prototype object is not an instance
            // of its own class. The limit of 256 ends the walk in a ring of prototypes without
            // stopping the script.
            for (ScriptObject* o = object ? object->proto() : nullptr; o && prototype && walked < 256;
                 o = o->proto(), ++walked)
                if (o == prototype) {
                    found = true;
                    break;
                }
            if (code == 0x54)
                pushResult(f, found ? 1 : 0, pos);
            else
                m_stack.push(found ? objectValue : ScriptValue::null());
            break;
        }
        case ActionCode::DeclareImplements: {
            // The class, the count and the interfaces are taken off the stack and not recorded, so
            // IsInstance knows about prototypes alone.
            m_stack.drop();
            int32_t n = m_stack.pop().toInteger(h);
            for (int32_t i = 0; i < n && m_stack.count() > 0; ++i)
                m_stack.drop();
            break;
        }
        case ActionCode::Inherit: {
            ScriptObject* base = toObject(m_stack.pop());
            ScriptObject* sub = toObject(m_stack.pop());
            if (!base || !sub)
                break;
            // The subclass gets a new prototype object linked to the base's prototype. Members
            // added to the old one are lost with it, so this action has to run before the methods
            // are defined.
            ScriptObject* prototype = h->newObject(4);
            if (!prototype)
                break;
            if (ScriptObject* baseProto = toObject(getMember(base, intern("prototype"), 0)))
                prototype->setProto(ScriptValue::fromPointer(baseProto, kTypeObject), 0);
            // This is the member that a call of super() looks up to find the base's constructor.
            prototype->setSlot(intern("__constructor__"), ScriptValue::fromPointer(base, kTypeObject), kDontEnum);
            sub->setSlot(intern("prototype"), ScriptValue::fromPointer(prototype, kTypeObject), kDontEnum);
            break;
        }

        // ---- Functions ----
        case ActionCode::FuncDefine:
        case ActionCode::FuncDefineExt: {
            std::string name;
            uint32_t bodyEnd = pos;
            ScriptFunction* function = defineFunction(f, payload, plen, code == 0x8E, pos, bodyEnd, name);
            if (!function) {
                break;
            }
            // The body is passed over; it runs when the function is called.
            pos = bodyEnd;
            ScriptValue fv = ScriptValue::fromPointer(function, kTypeObject);
            if (name.empty()) {
                m_stack.push(fv);
            } else {
                // A named function becomes a local of the running call, or a member of the
                // timeline in a block. Nothing is pushed for it, while a function without a name
                // is left on the stack.
                ScriptObject* home = f.activation ? f.activation : storeObject(f);
                setMember(home, m_names->internName(name.c_str(), f.version), fv);
            }
            break;
        }
        case ActionCode::FuncCall:
        case ActionCode::FuncConstruct: {
            a = m_stack.pop();
            uint32_t n = static_cast<uint32_t>(std::max(0, m_stack.pop().toInteger(h)));
            ScriptValue *arguments, *block;
            ScriptValue local[kLocalArguments];
            popArguments(n, arguments, block, local);
            // The name is looked up after the arguments are off the stack. It may be a path, or a
            // variable whose getter runs script.
            ScriptObject* function = toObject(getVariable(f, a));
            ScriptValue result;
            bool ok = true;
            if (code == 0x40) {
                bool threw = false;
                ScriptObject* object = construct(f, function, arguments, n, threw);
                ok = !threw;
                result.setObject(object);
            } else if (isFunctionObject(function)) {
                // A plain call passes on the caller's this. The empty CallObject means that the
                // function gets no super.
                ok = invoke(f, function, f.thisObject ? f.thisObject : f.target, CallObject{}, arguments, n, false,
                            result);
            }
            // When the function threw, nothing is pushed: the value stack is cut back or thrown
            // away with the try part or the frame.
            if (!ok)
                f.pending = 1;
            else
                m_stack.push(result);
            if (blockCancelled(f))
                return End::Normal;
            break;
        }
        case ActionCode::MethodCall:
        case ActionCode::MethodConstruct: {
            ScriptValue name = m_stack.pop().content();
            a = m_stack.pop();
            uint32_t n = static_cast<uint32_t>(std::max(0, m_stack.pop().toInteger(h)));
            ScriptValue *arguments, *block;
            ScriptValue local[kLocalArguments];
            popArguments(n, arguments, block, local);
            ScriptObject* object = toObjectOrWrapper(a);
            ScriptObject* function = nullptr;
            ScriptObject* thisObject = object;
            CallObject callObject{object, nullptr};
            const bool isSuper = object && object->kind() == kKindSuper;
            bool superConstructor = false;
            // The call goes to a method further up but works on the original object.
            if (isSuper)
                thisObject = toObject(object->valueWord());
            // An empty name means that the value itself is to be called.
            bool unnamed = name.isUndefined() || (name.isString() && name.getString()->length() == 0);
            if (unnamed) {
                if (isSuper) {
                    // super(): the constructor of the class above, looked up from the
                    // prototype the `super` value keeps.
                    ScriptObject* kept = object->proto();
                    // Inherit stored the base class on the prototype that super keeps.
                    function = kept ? toObject(getMember(kept, intern("__constructor__"), 0)) : nullptr;
                    superConstructor = true;
                } else {
                    function = object;
                    thisObject = nullptr;
                }
            } else if (object) {
                // For calls the place of the method is recorded for the next super; construct
                // makes a CallObject of its own and does not need it.
                function = toObject(
                    getMember(object, name, kSearchResolve, nullptr, code == 0x52 ? &callObject.foundIn : nullptr));
            }
            ScriptValue result;
            bool ok = true;
            if (code == 0x53) {
                bool threw = false;
                ScriptObject* made = construct(f, function, arguments, n, threw);
                ok = !threw;
                result.setObject(made);
            } else if (isFunctionObject(function)) {
                // A native class's constructor called by super() builds on `this`, which is
                // the call's value.
                const bool nativeSuper = superConstructor && !function->asScriptFunction();
                // A script constructor called by super() runs as an ordinary call on the same
                // object. A native one is told that it is constructing, so that it sets that
                // object up.
                ok = invoke(f, function, thisObject, callObject, arguments, n, nativeSuper, result);
                if (nativeSuper)
                    result.setObject(thisObject);
            }
            if (!ok)
                f.pending = 1;
            else
                m_stack.push(result);
            if (blockCancelled(f))
                return End::Normal;
            break;
        }

        // ---- Timeline actions on the current target ----
        case ActionCode::FrameForward:
        case ActionCode::FrameBackward:
        case ActionCode::ClipPlay:
        case ActionCode::ClipStop: {
            using Op = InterpreterHost::ClipOp;
            Op op = code == 0x04 ? Op::Forward : code == 0x05 ? Op::Backward : code == 0x06 ? Op::Play : Op::Stop;
            // After a target action that named no clip there is no target, and the action is
            // passed over.
            if (ScriptObject* t = currentTarget(f))
                m_player->clipAction(t, op, 0, nullptr, false);
            break;
        }
        case ActionCode::FrameGoto:
            // The number in the payload counts from zero and is passed on as it is, while
            // resolveFrameRef takes one off a number written as text.
            if (ScriptObject* t = currentTarget(f); t && plen >= 2)
                m_player->clipAction(t, InterpreterHost::ClipOp::GotoFrame, int32_t(readU16(payload)), nullptr, false);
            break;
        case ActionCode::LabelGoto: {
            const uint8_t* p = payload;
            const char* label = readText(p, payload + plen);
            if (ScriptObject* t = currentTarget(f); t && label)
                m_player->clipAction(t, InterpreterHost::ClipOp::GotoLabel, 0, label, false);
            break;
        }
        case ActionCode::TargetFromText:
        case ActionCode::TargetFromValue: {
            std::string path;
            if (code == 0x8B) {
                const uint8_t* p = payload;
                const char* text = readText(p, payload + plen);
                path = text ? text : "";
            } else {
                a = m_stack.pop().content();
                // A clip value names its clip directly.
                if (ScriptObject* object = toObject(a); object && object->clip()) {
                    f.targetSet = true;
                    f.tellTarget = object;
                    break;
                }
                path = toText(a);
            }
            // An empty path gives the block's own target back; a path that names nothing
            // leaves no target (the timeline actions then do nothing).
            f.targetSet = !path.empty();
            // The path starts at the block's own target and not at the one now in force, so two
            // target actions in a row are not relative to each other.
            f.tellTarget = f.targetSet && f.target ? resolveTargetPath(f.target, path, 0) : nullptr;
            // A path may end at a plain object, which has no timeline to act on.
            if (f.tellTarget && !f.tellTarget->clip())
                f.tellTarget = nullptr;
            break;
        }
        case ActionCode::FrameGotoValue: {
            // Popped before the payload is tested, so that the stack stays right even when the
            // action is cut short.
            std::string text = toText(m_stack.pop());
            if (plen < 1)
                break;
            bool play = (payload[0] & 1) != 0;
            // Bit 2 says that a number to be added to the frame follows: the text "3" gives frame
            // 2, and a bias of 100 makes it 102. The sum below is unsigned so that it cannot
            // overflow.
            int32_t bias = (payload[0] & 2) && plen >= 3 ? int32_t(readU16(payload + 1)) : 0;
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            if (resolveFrameRef(f, text, clip, frame))
                m_player->clipAction(clip, InterpreterHost::ClipOp::GotoFrame, int32_t(uint32_t(frame) + uint32_t(bias)),
                                     nullptr, play);
            break;
        }
        case ActionCode::FrameWait:
            // The frame counts from zero, so frame 4 is there once 5 are loaded. With 4 or fewer
            // loaded, the next payload[2] actions are skipped; they are counted as actions and not
            // as bytes.
            if (ScriptObject* t = currentTarget(f); t && plen >= 3 && m_player->clipFramesLoaded(t) <= int32_t(readU16(payload)))
                f.skip = payload[2];
            break;
        case ActionCode::FrameWaitValue: {
            std::string text = toText(m_stack.pop());
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            ScriptObject* t = currentTarget(f);
            if (plen >= 1 && t && resolveFrameRef(f, text, clip, frame) && m_player->clipFramesLoaded(t) <= frame)
                f.skip = payload[0];
            break;
        }
        case ActionCode::FrameCall: {
            std::string text = toText(m_stack.pop());
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            // The limits are tested before the call because the frame's actions run inside this
            // one, on the same machine stack.
            if (m_nesting + 1 >= kMaxNesting || m_threads >= m_maxRecursion) {
                abort(m_nesting + 1 >= kMaxNesting ? StopReason::Nesting : StopReason::Recursion);
                break;
            }
            if (resolveFrameRef(f, text, clip, frame))
                m_player->callClipFrame(clip, frame);
            break;
        }
        case ActionCode::ClipRemove: {
            std::string path = toText(m_stack.pop());
            ScriptObject* t = currentTarget(f);
            // An empty path means the current target itself. The duplicate action below reads its
            // source the same way.
            ScriptObject* clip = path.empty() ? t : (t ? resolveTargetPath(t, path, 0) : nullptr);
            if (clip && clip->clip())
                m_player->removeClip(clip);
            break;
        }
        case ActionCode::ClipDuplicate: {
            int32_t depth = m_stack.pop().toInteger(h);
            std::string name = toText(m_stack.pop());
            std::string path = toText(m_stack.pop());
            ScriptObject* t = currentTarget(f);
            ScriptObject* clip = path.empty() ? t : (t ? resolveTargetPath(t, path, 0) : nullptr);
            // The operands were taken off before this test, so a negative depth or a missing clip
            // does nothing and leaves the stack right.
            if (depth >= 0 && clip && clip->clip())
                m_player->duplicateClip(clip, name.c_str(), depth);
            break;
        }
        case ActionCode::PropRead:
        case ActionCode::PropWrite: {
            if (code == 0x23)
                c = m_stack.pop().content();
            b = m_stack.pop().content();
            // A text such as "4" works as a number too. The number is the place in the clip
            // property table.
            int32_t index = doubleToInt32(b.isNumber() ? b.numberValue() : toNumber(b));
            std::string path = toText(m_stack.pop());
            ScriptObject* clip = currentTarget(f);
            if (!path.empty())
                clip = clip ? resolveTargetPath(clip, path, 0) : nullptr;
            // The write has the value on top of the property number and the path, so it was popped
            // first. It pushes nothing, while the read pushes one value even when there is no
            // clip.
            if (code == 0x23) {
                if (clip && clip->clip())
                    m_player->setClipProperty(clip, index, c);
                break;
            }
            ScriptValue out;
            if (!clip || !clip->clip() || !m_player->getClipProperty(clip, index, out))
                out = ScriptValue::undefined();
            m_stack.push(out);
            break;
        }
        case ActionCode::ClipPathText:
            a = m_stack.pop();
            // For a value that is no clip the result is undefined and not its text.
            m_stack.push(toObject(a) && toObject(a)->clip() ? makeString(toText(a)) : ScriptValue::undefined());
            break;
        case ActionCode::UrlRequest: {
            // The URL and the target, each ended by a NUL inside the payload.
            const char* url = reinterpret_cast<const char*>(payload);
            const void* urlEnd = plen ? std::memchr(url, 0, plen) : nullptr;
            if (!urlEnd)
                break;
            const char* target = static_cast<const char*>(urlEnd) + 1;
            // The rest is what remains of the payload behind the URL's NUL. The target has to end
            // inside it too, or the request is not made, since the player gets both as C strings.
            const size_t rest = plen - size_t(target - url);
            if (rest && std::memchr(target, 0, rest))
                m_player->urlRequest(url, target, 0, false, f.target);
            break;
        }
        case ActionCode::UrlRequestValue: {
            const std::string target = toText(m_stack.pop());
            const std::string url = toText(m_stack.pop());
            // The request goes out in the name of the block's own target, also while a target
            // action is in force. Without a payload the third argument is 0.
            m_player->urlRequest(url.c_str(), target.c_str(), plen ? payload[0] : 0, true, f.target);
            break;
        }
        case ActionCode::DragBegin: {
            const std::string path = toText(m_stack.pop());
            const bool lock = m_stack.pop().toInteger(h) != 0;
            const bool constrain = m_stack.pop().toInteger(h) == 1;
            // The four sides are on the stack just when the limit flag is 1, so they must not be
            // popped otherwise. The loop fills y2, x2, y1 and x1 in that order.
            int32_t side[4] = {0, 0, 0, 0};  // x1, y1, x2, y2, popped last first
            for (int i = 3; constrain && i >= 0; --i)
                side[i] = m_stack.pop().toInteger(h);
            ScriptObject* target = currentTarget(f);
            ScriptObject* clip = path.empty() ? target : resolveTargetPath(target, path, 0);
            if (clip && clip->clip())
                m_player->startDrag(clip, lock, constrain, side[0], side[1], side[2], side[3]);
            break;
        }
        case ActionCode::DragEnd:
            m_player->stopDrag();
            break;
        case ActionCode::SoundsSilence:
            m_player->stopAllSounds();
            break;
        case ActionCode::QualityFlip:
            m_player->toggleQuality();
            break;
        default:
            break;  // unknown codes are skipped
        }
    }
    return End::Normal;
}

}  // namespace vx
