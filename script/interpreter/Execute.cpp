/*
 * Runs one frame's action bytes against a shared value stack until the block ends, returns, is
 * cancelled or is aborted. The loop first settles what the position has left behind (scopes, try
 * records, a pending return or exception), then decodes one action and dispatches it. Common
 * actions jump straight to the next one while the frame is plain; the others come back through the
 * loop. A throw, or a return inside a try block, is not carried out on the spot but noted in
 * f.pending, which the loop resolves before it decodes again. Tests may take a following negation
 * and branch with them, so that no boolean is pushed.
 */
#include "script/interpreter/InterpreterFrame.h"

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

using namespace interp;

// ======================================================================================
// The interpreter loop
// ======================================================================================

// A frame or event block whose clip a call removed is left at once: its remaining actions
// belonged to a clip that is gone (`this.removeMovieClip(); trace("x")` traces nothing).
bool Interpreter::blockCancelled(const Frame& f) const
{
    // The target object outlives its clip, so a null clip() is the sign of removal. Frames not
    // marked clipTarget are never cancelled here. The call actions ask this right after the callee
    // returns, before another action can run.
    return f.clipTarget && !f.target->clip();
}

// The number of a value word tagged integer or double (cells excluded); a box that could
// not be made reads as NaN.
static inline double plainNumber(uintptr_t word)
{
    // With the low bit clear the value sits above three tag bits: word 40 reads as 5. With it set,
    // the word is the address of a double once the tag bits are cleared, and a bare tag means that
    // there is no box.
    if (!(word & 1))
        return static_cast<double>(static_cast<int32_t>(static_cast<intptr_t>(word) >> 3));
    return word != kTypeDouble ? *reinterpret_cast<const double*>(word & ~ScriptValue::kTagMask)
                               : std::numeric_limits<double>::quiet_NaN();
}

// The shift is done on the signed word so that negative values keep their sign: word -24 reads as
// -3.
static inline int32_t plainInteger(uintptr_t word) { return static_cast<int32_t>(static_cast<intptr_t>(word) >> 3); }

// After a test: a following BoolNot (two of them cancel) and BranchIf are taken at once,
// as pushResult does. Returns the position after what was taken; `push` tells whether the
// result is still to be pushed (no branch followed, or the result is undefined: r < 0).
static inline uint32_t takeTest(const uint8_t* code, uint32_t length, int& r, uint32_t pos, bool& push)
{
    push = true;
    // An undefined result is left for the following actions to handle by themselves, since neither
    // a flip nor a branch can be worked out from it here.
    if (r < 0)
        return pos;
    // With three BoolNot in a row the first two cancel and the third stays in place; as it is no
    // branch, the result is pushed and that BoolNot runs as an action of its own.
    if (pos < length && code[pos] == 0x12) {
        if (pos + 1 < length && code[pos + 1] == 0x12) {
            pos += 2;
        } else {
            pos += 1;
            r = 1 - r;
        }
    }
    // The branch takes five bytes: its code, two of payload length and two of offset. The offset
    // counts from the byte after them, so a branch at 10 with offset -4 goes to 11 when taken. A
    // target before the start or past the end becomes the block's length, where the loop stops.
    // What is taken here is not counted as actions, but the test before it was, so a script's loop
    // still reaches the time check.
    if (pos + 5 <= length && code[pos] == 0x9D) {
        const int16_t offset = static_cast<int16_t>(readU16(code + pos + 3));
        pos += 5;
        push = false;
        if (r) {
            const int64_t target = int64_t(pos) + offset;
            pos = target < 0 ? length : static_cast<uint32_t>(std::min<int64_t>(target, length));
        }
    }
    return pos;
}

// A test's result through takeTest. The loop's position is never passed by reference, so
// it stays in a register.
#define VX_TEST_RESULT(value)                                                                     \
    do {                                                                                          \
        int result_ = (value);                                                                    \
        bool push_;                                                                               \
        pos = takeTest(bytes, length, result_, pos, push_);                                       \
        if (push_)                                                                                \
            m_stack.push(result_ < 0 ? ScriptValue::undefined() : ScriptValue::boolean(result_ != 0)); \
    } while (0)

// The common actions go on to the next action through a jump of their own (the table by
// action code), so each has its own prediction; when anything needs the loop's checks (a
// with- or catch-scope, a try block, a pending transfer, a frame wait, the time check, the
// block's end) the action ends through the loop as the others do. Whether the frame is
// plain (no with- or catch-scope, no try block, no frame wait) is worked out by the loop
// before each action it dispatches, as `fastEnd` (the block's length, or 0 when it is not
// plain): none of the common actions changes it, so a run of them keeps it. A
// common action may leave a transfer pending (a call that threw, also through a native, a
// getter or a conversion): the loop takes it up. An abort sets the action counter to its
// last value, so it is not tested here.
#define VX_NEXT_ACTION()                                                                          \
    do {                                                                                          \
        if (pos < fastEnd && f.pending == FramePending::None && uint16_t(m_actionCounter + 1) != 0) { \
            code = bytes[pos];                                                                    \
            if (code != 0 && code < 0x80) {                                                       \
                payload = nullptr;                                                                \
                plen = 0;                                                                         \
                pos += 1;                                                                         \
                ++m_actionCounter;                                                                \
                ++m_actionsRun;                                                                   \
                action = static_cast<ActionCode>(code);                                           \
                goto* dispatch[code];                                                             \
            }                                                                                     \
            if (code >= 0x80 && uint64_t(pos) + 3 <= fastEnd &&                                   \
                uint64_t(pos) + 3 + readU16(bytes + pos + 1) <= fastEnd) {                        \
                plen = readU16(bytes + pos + 1);                                                  \
                payload = bytes + pos + 3;                                                        \
                pos += 3 + plen;                                                                  \
                ++m_actionCounter;                                                                \
                ++m_actionsRun;                                                                   \
                action = static_cast<ActionCode>(code);                                           \
                goto* dispatch[code];                                                             \
            }                                                                                     \
        }                                                                                         \
        goto next_action;                                                                         \
    } while (0)

// Answers End::Return when a function returns, with the value left on top of the stack;
// End::Normal when the block runs out, is cut short, cancelled or aborted; or whatever
// handlePending decides for a transfer that leaves the frame. The caller has to take a returned
// value off the stack.
Interpreter::End Interpreter::execute(Frame& f)
{
    // By action code: the common actions' own entries, every other code the switch (a
    // table of constants, made when the program is loaded).
    static const void* const dispatch[256] = {
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_NumArith, &&L_NumArith,
        &&L_NumArith, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_BoolNot, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_Discard,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_VarRead, &&L_VarWrite,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_FuncCall, &&L_FuncReturn, &&L_switch, &&L_FuncCall, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_ValueAdd,
        &&L_ValueLess, &&L_ValueEqual, &&L_switch, &&L_switch, &&L_Dup, &&L_switch,
        &&L_MemberRead, &&L_MemberWrite, &&L_IncDec, &&L_IncDec, &&L_MethodCall, &&L_MethodCall,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_StrictEqual, &&L_ValueLess, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_RegStore, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_PushItems, &&L_switch, &&L_switch, &&L_Branch, &&L_switch, &&L_switch,
        &&L_switch, &&L_Branch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch, &&L_switch,
        &&L_switch, &&L_switch, &&L_switch, &&L_switch,
    };
    uint32_t pos = 0;
    ScriptHost* h = m_host;
    // A frame's code never changes while it runs.
    const uint8_t* const bytes = f.code;
    const uint32_t length = f.length;
    // The order of the steps at the head of the loop matters. Scopes and try records must match
    // the position before a pending transfer looks for its handler, and the transfer must be
    // settled before the next action is decoded.
    while (!m_aborted) {
        // Scopes carry the range of code they hold for, so a branch out of a with block needs no
        // closing action: the scope goes as soon as the position lies outside its range.
        f.leaveScopesOutside(pos);
        // Try records whose ranges the position left.
        if (TryRecord* t = f.tries; t && t->inFinally && (pos < t->finallyStart || pos >= t->finallyEnd)) {
            // The finally block ran to its end or was jumped out of, so what it had interrupted is
            // taken up again: an exception that was on its way when the block was entered is
            // pending once more.
            f.tries = t->next;
            f.pending = t->saved;
            delete t;
        }
        // While a transfer is pending the records stay, because handlePending needs them to find
        // the catch and finally blocks on its way. Without one, a jump may have left several
        // nested try blocks at once, hence the loop; a record inside its finally block was already
        // tested above.
        if (f.pending == FramePending::None) {
            while (TryRecord* t = f.tries) {
                if (t->inFinally || (pos >= t->tryStart && pos < t->tryEnd))
                    break;
                f.tries = t->next;
                delete t;
            }
        }
        if (f.pending != FramePending::None) {
            End end;
            // The helper moves a copy, which is then written back; this keeps the address of pos
            // from being taken. The continue sends the new position through the scope and record
            // tests again before anything runs there.
            uint32_t at = pos;
            const bool goOn = handlePending(f, at, end);
            pos = at;
            if (!goOn)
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
        // Codes from 0x80 carry a 16-bit payload length and the payload; lower codes are a single
        // byte. A code at 10 with 5 payload bytes has its payload at 13 and the next action at 18.
        // The sums are made in 64 bits so that they cannot wrap past the length tests.
        uint32_t next = pos + 1;
        if (code >= 0x80) {
            if (uint64_t(pos) + 3 > f.length)
                break;
            plen = readU16(f.code + pos + 1);
            payload = f.code + pos + 3;
            if (uint64_t(pos) + 3 + plen > f.length)
                break;  // the payload runs past the block
            next = pos + 3 + plen;
        }
        // The position moves on before the action runs, so branch offsets, with ranges and
        // function bodies all count from the byte after the action.
        pos = next;
        ++m_actionsRun;
        // The counter has 16 bits and comes round to zero once in 65,536 actions, so the clock is
        // not read for every action. An action that wants the check sooner sets the counter to its
        // last value.
        if (++m_actionCounter == 0 && !checkTime())
            break;
        if (f.skip) {
            --f.skip;  // skipped by a frame wait: decoded and counted, not run
            continue;
        }
        // The direct jump between common actions lands below this line, so these three are not
        // cleared again and still hold the previous action's values. A case has to assign them
        // before it reads them.
        ScriptValue a, b, c;
        ActionCode action = static_cast<ActionCode>(code);
        // The end of the block for the common actions' own jump while the frame is plain,
        // else 0 (they end through the loop).
        const uint32_t fastEnd = f.scope == f.baseScope && !f.tries && !f.skip ? length : 0;
    L_switch:
        switch (action) {
        // ---- Numbers ----
        case ActionCode::NumAdd:
        case ActionCode::NumSubtract:
        case ActionCode::NumMultiply: L_NumArith: {
            // The right operand is on top and is converted first. With 7 pushed before 2,
            // NumSubtract gives 7 - 2 = 5.
            double y = m_stack.pop().toNumber(h);
            double x = m_stack.pop().toNumber(h);
            double r = action == ActionCode::NumAdd ? x + y : action == ActionCode::NumSubtract ? x - y : x * y;
            m_stack.push(number(r));
            VX_NEXT_ACTION();
        }
        case ActionCode::NumDivide: {
            double y = m_stack.pop().toNumber(h);
            // In legacy frames a division by zero gives an error text. The dividend is then
            // dropped without being converted, so the stack still loses two values and gains one.
            // Elsewhere the division follows floating-point rules: 1 / 0 is infinity and 0 / 0 is
            // NaN.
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
        case ActionCode::Dec: L_IncDec: {
            int delta = action == ActionCode::Inc ? 1 : -1;
            // An integer on top steps in place.
            if (m_stack.count() && (m_stack.top().word & ScriptValue::kTagMask) == kTypeInteger) {
                ScriptValue& top = m_stack.top();
                top = ScriptValue::fromInt(plainInteger(top.word) + delta, h);
                VX_NEXT_ACTION();
            }
            // Anything but an integer goes through the number conversion, so the text "5" steps up
            // to the number 6.
            a = m_stack.pop().content();
            if (a.type() == kTypeInteger)
                m_stack.push(ScriptValue::fromInt(a.integerValue() + delta, h));
            else
                m_stack.push(number(a.toNumber(h) + delta));
            VX_NEXT_ACTION();
        }
        case ActionCode::NumEqual: {
            double y = m_stack.pop().toNumber(h);
            double x = m_stack.pop().toNumber(h);
            // NaN equals nothing, itself included, so an operand that converts to NaN makes this
            // test false.
            VX_TEST_RESULT(x == y ? 1 : 0);
            break;
        }
        case ActionCode::NumLess: {
            // Both operands leave the stack before either is converted, and the left one is
            // converted first. The order shows when a conversion runs script code with effects.
            b = m_stack.pop();
            a = m_stack.pop();
            double x = a.toNumber(h);
            double y = b.toNumber(h);
            VX_TEST_RESULT(x < y ? 1 : 0);
            break;
        }
        case ActionCode::BoolAnd: {
            b = m_stack.pop();
            a = m_stack.pop();
            // Both operands are popped whatever the outcome; the short circuit just spares the
            // test of the lower one when the top one decides.
            VX_TEST_RESULT(toBoolean(b) && toBoolean(a) ? 1 : 0);
            break;
        }
        case ActionCode::BoolOr: {
            b = m_stack.pop();
            a = m_stack.pop();
            VX_TEST_RESULT(toBoolean(b) || toBoolean(a) ? 1 : 0);
            break;
        }
        case ActionCode::BoolNot: L_BoolNot:
            m_stack.push(ScriptValue::boolean(!toBoolean(m_stack.pop())));
            VX_NEXT_ACTION();
        case ActionCode::AndBits:
        case ActionCode::OrBits:
        case ActionCode::XorBits:
        case ActionCode::ShiftLeft:
        case ActionCode::ShiftRight:
        case ActionCode::ShiftRightZero: {
            int32_t y = m_stack.pop().toInteger(h);
            int32_t x = m_stack.pop().toInteger(h);
            // Shift counts are taken modulo 32, so a shift by 33 is a shift by 1. The left shift
            // works on the unsigned value because bits may run into the sign. For -1 shifted right
            // by 28, ShiftRight gives -1 and ShiftRightZero gives 15. Each result goes back as a
            // signed 32-bit integer.
            uint32_t ux = static_cast<uint32_t>(x), s = static_cast<uint32_t>(y) & 31;
            int32_t r = 0;
            switch (action) {
            case ActionCode::AndBits: r = x & y; break;
            case ActionCode::OrBits: r = x | y; break;
            case ActionCode::XorBits: r = x ^ y; break;
            case ActionCode::ShiftLeft: r = static_cast<int32_t>(ux << s); break;
            case ActionCode::ShiftRight: r = x >> s; break;
            default: r = static_cast<int32_t>(ux >> s); break;
            }
            m_stack.push(ScriptValue::fromInt(r, h));
            break;
        }
        case ActionCode::Truncate:
            m_stack.push(ScriptValue::fromInt(m_stack.pop().toInteger(h), h));
            break;
        case ActionCode::RandomBelow: {
            // The bound is capped at the largest integer rather than wrapped into 32 bits,
            // so that a huge bound still gives a random number.
            const double bound = m_stack.pop().toNumber(h);
            // A bound of 2.9 becomes 2. Bounds below 1 and NaN fail both comparisons and become 0.
            const int32_t max = bound >= 2147483647.0 ? 2147483647 : bound >= 1 ? static_cast<int32_t>(bound) : 0;
            // One generator serves every interpreter and lives on between calls, so its sequence
            // continues rather than starting again with each action.
            static Random random;
            int32_t r = random.below(max);
            m_stack.push(ScriptValue::fromInt(r, h));
            break;
        }
        case ActionCode::ElapsedMs:
            m_stack.push(ScriptValue::fromInt(static_cast<int32_t>(m_player->elapsedMs()), h));
            break;

        // ---- Typed values ----
        case ActionCode::ValueAdd: L_ValueAdd: {
            // Two numbers on top add in place, without conversions (cells and other tags
            // take the full path).
            if (const uint32_t n = m_stack.count(); n >= 2) {
                const uintptr_t y = m_stack.at(n - 1).word, x = m_stack.at(n - 2).word;
                // Bits 1 and 2 are clear for exactly two tags, integer and double, and bit 0 tells
                // these apart. Two integers therefore add as integers, while one double is enough
                // to make the sum a floating-point one. The result goes into the left operand's
                // place, and the right one is dropped afterwards.
                if ((x & 6) == 0 && (y & 6) == 0) {
                    m_stack.at(n - 2) = (x | y) & 1 ? number(plainNumber(x) + plainNumber(y))
                                                    : ScriptValue::fromInt(plainInteger(x) + plainInteger(y), h);
                    m_stack.drop();
                    VX_NEXT_ACTION();
                }
            }
            b = m_stack.pop();
            a = m_stack.pop();
            // Numbers add without conversions (cells and other tags take the full path).
            if ((a.word & 6) == 0 && (b.word & 6) == 0) {
                if ((a.word | b.word) & 1)
                    m_stack.push(number(a.numberValue() + b.numberValue()));
                else
                    m_stack.push(ScriptValue::fromInt(a.integerValue() + b.integerValue(), h));
                break;
            }
            // Below version 6 a Date adds as its number too (valueOf); from 6 as its text.
            ScriptValue pa, pb;
            const int hint = frameVersion() < 6 ? 1 : 0;
            // The right operand is converted before the left, which shows when both are objects
            // whose conversions run script code.
            toPrimitive(b, pb, hint);
            toPrimitive(a, pa, hint);
            // One text is enough to make the sum a text: 1 and "2" give "12", while two values
            // that are not texts add as numbers. Both references live in this inner block, so that
            // they are released before the jump to the next action, which would not run their
            // destructors.
            if (pa.isString() || pb.isString()) {
                ScriptStringRef left(toScriptString(pa));
                ScriptStringRef right(toScriptString(pb));
                left.concat(right);
                // A joined text that could not be made leaves the reference empty, and the action
                // then gives undefined, so its result still takes one place on the stack.
                if (!left) {
                    m_stack.push(ScriptValue::undefined());
                    break;
                }
                // The counter's last value makes the next increment come out as zero, so the time
                // is checked before another action runs. VX_NEXT_ACTION sees that value too and
                // goes back through the loop.
                if (left.length() >= 65536)
                    m_actionCounter = 0xFFFF;
                m_stack.push(ScriptValue::string(left.get()));
            } else {
                m_stack.push(number(pa.toNumber(h) + pb.toNumber(h)));
            }
            VX_NEXT_ACTION();
        }
        case ActionCode::ValueLess:
        case ActionCode::ValueGreater: L_ValueLess: {
            // Two integers on top compare at once.
            if (const uint32_t n = m_stack.count(); n >= 2) {
                const uintptr_t y = m_stack.at(n - 1).word, x = m_stack.at(n - 2).word;
                if (((x | y) & 7) == 0) {
                    // Greater-than is less-than with the sides exchanged. For 3 > 2, x is 3 and y
                    // is 2, so left becomes 2 and right 3, and the test 2 < 3 holds.
                    const int32_t left = plainInteger(action == ActionCode::ValueGreater ? y : x);
                    const int32_t right = plainInteger(action == ActionCode::ValueGreater ? x : y);
                    m_stack.drop();
                    m_stack.drop();
                    VX_TEST_RESULT(left < right ? 1 : 0);
                    VX_NEXT_ACTION();
                }
            }
            // Other operands are compared by lessThan, whose answer is handed on as it is: a
            // negative one stands for undefined, which is pushed and leaves a following branch to
            // run by itself.
            b = m_stack.pop();
            a = m_stack.pop();
            if (action == ActionCode::ValueGreater)
                std::swap(a, b);
            // Two integers compare at once.
            if (((a.word | b.word) & 7) == 0)
                VX_TEST_RESULT(a.integerValue() < b.integerValue() ? 1 : 0);
            else
                VX_TEST_RESULT(lessThan(a, b));
            VX_NEXT_ACTION();
        }
        case ActionCode::ValueEqual: L_ValueEqual:
            b = m_stack.pop();
            a = m_stack.pop();
            // Below version 6 objects are compared by their valueOf: two String objects
            // of the same text are equal.
            if (frameVersion() < 6) {
                // An operand is replaced only when toPrimitive reports success; otherwise the
                // comparison gets the value as it was popped. The right operand is converted
                // first.
                ScriptValue p;
                if (toPrimitive(b, p, 1))
                    b = p;
                if (toPrimitive(a, p, 1))
                    a = p;
            }
            VX_TEST_RESULT(looseEquals(a, b) ? 1 : 0);
            VX_NEXT_ACTION();
        case ActionCode::StrictEqual: L_StrictEqual:
            b = m_stack.pop();
            a = m_stack.pop();
            VX_TEST_RESULT(strictEquals(a, b) ? 1 : 0);
            VX_NEXT_ACTION();
        case ActionCode::AsNumber:
            m_stack.push(number(toNumber(m_stack.pop())));
            break;
        case ActionCode::AsText:
            m_stack.push(ScriptValue::string(toScriptString(m_stack.pop())));
            break;
        case ActionCode::TypeName:
            m_stack.push(typeOf(m_stack.pop()));
            break;

        case ActionCode::TextEqual:
        case ActionCode::TextLess:
        case ActionCode::TextGreater:
        case ActionCode::TextLength:
        case ActionCode::TextLengthMB:
        case ActionCode::TextConcat:
        case ActionCode::TextSlice:
        case ActionCode::TextSliceMB:
        case ActionCode::CharCode:
        case ActionCode::CharCodeMB:
        case ActionCode::CodeToChar:
        case ActionCode::CodeToCharMB:
        case ActionCode::TraceValue: {
            // As with handlePending, the helper may move a copy of the position, which is written
            // back afterwards.
            uint32_t at = pos;
            legacyTextAction(f, action, payload, plen, at);
            pos = at;
            break;
        }
        // ---- Stack ----
        case ActionCode::Discard: L_Discard:
            m_stack.drop();
            VX_NEXT_ACTION();
        case ActionCode::Dup: L_Dup:
            // On an empty stack this pushes undefined instead of reading below the stack's bottom.
            a = m_stack.count() ? m_stack.top() : ScriptValue::undefined();
            m_stack.push(a);
            VX_NEXT_ACTION();
        case ActionCode::SwapTop:
            b = m_stack.pop();
            a = m_stack.pop();
            m_stack.push(b);
            m_stack.push(a);
            break;
        case ActionCode::PushItems: L_PushItems: {
            // One action can push many items, each a type byte followed by its data. An item whose
            // data is cut off ends the action by moving p to the end; the items before it stay
            // pushed. A register number beyond the frame's registers pushes undefined, so later
            // actions still find a value in that place.
            const uint8_t* p = payload;
            const uint8_t* end = payload + plen;
            while (p < end) {
                uint8_t type = *p++;
                // Registers are the most pushed items: tested before the switch.
                if (type == 4 && p < end) {
                    const uint8_t r = *p++;
                    m_stack.push(r < f.registerCount ? f.registers[r] : ScriptValue::undefined());
                    continue;
                }
                // The bytes that are left are compared with those needed, so no pointer beyond the
                // payload's end is ever formed.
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
                    // The atom is looked up under the frame's own version. When the lookup gives
                    // no string, one is made from the text directly.
                    ScriptValue atom = pushedTextCached(text, f.version);
                    m_stack.push(atom.getString() ? atom : makeString(text));
                    break;
                }
                case 1: {
                    if (!need(4)) { p = end; break; }
                    float x;
                    // The bits are put together byte by byte, lowest first, so neither the
                    // alignment nor the machine's byte order matters. Bytes 00 00 80 3F make
                    // 0x3F800000, which is 1.0.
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
                    m_stack.push(r < f.registerCount ? f.registers[r] : ScriptValue::undefined());
                    break;
                }
                case 5:
                    if (!need(1)) { p = end; break; }
                    m_stack.push(ScriptValue::boolean(*p++ != 0));
                    break;
                case 6: {
                    if (!need(8)) { p = end; break; }
                    // The high half comes first, though within each half the lowest byte leads.
                    // The value 1.0 is therefore stored as 00 00 F0 3F 00 00 00 00; reading the
                    // eight bytes as one little-endian number would swap the halves.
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
                    // Type 8 has a one-byte index and type 9 a two-byte one, needed for entries
                    // from 256 on. An index past the pool's count pushes undefined. In a frame
                    // without a pool the index is stepped over and nothing is pushed.
                    size_t size = type == 8 ? 1 : 2;
                    if (!need(size)) { p = end; break; }
                    uint32_t index = type == 8 ? p[0] : readU16(p);
                    p += size;
                    if (f.pool)
                        m_stack.push(index < f.pool->count ? f.pool->atoms[index] : ScriptValue::undefined());
                    break;
                }
                default:
                    break;  // only the type byte
                }
            }
            VX_NEXT_ACTION();
        }
        case ActionCode::PoolDefine:
            // If no pool could be made, the frame keeps the one it had.
            if (ConstantPool* pool = poolFor(f, payload, plen))
                f.pool = pool;
            break;
        case ActionCode::RegStore: L_RegStore: {
            if (plen < 1)
                break;
            uint8_t r = payload[0];
            // A register the frame does not have is ignored, and the stack stays untouched: a
            // Discard that follows is not taken here but runs as its own action.
            if (r >= f.registerCount)
                break;
            // Storing and then discarding is done in one step: the value is popped into the
            // register and the position moves past the Discard. Without a Discard the value stays
            // on the stack as the result of the assignment.
            if (pos < length && static_cast<ActionCode>(bytes[pos]) == ActionCode::Discard) {
                a = m_stack.pop();
                ++pos;
            } else {
                a = m_stack.count() ? m_stack.top() : ScriptValue::undefined();
            }
            f.registers[r] = a;
            // The registers are written directly, so the collector has to be told of the new
            // reference.
            GC::recordStore(&f.registers[r], a.word);
            VX_NEXT_ACTION();
        }

        // ---- Control ----
        case ActionCode::Branch:
        case ActionCode::BranchIf: L_Branch: {
            if (plen < 2)
                break;
            bool jump = action == ActionCode::Branch || toBoolean(m_stack.pop());
            if (jump) {
                // The offset is signed and counts from the action's end. With pos at 20, an offset
                // of -20 goes back to the block's first action, while -21 gives -1 and ends the
                // block. Targets past the end are cut to the length, where the loop stops.
                int64_t target = int64_t(pos) + static_cast<int16_t>(readU16(payload));
                if (target < 0)
                    return End::Normal;  // a branch before the block's start ends it
                pos = static_cast<uint32_t>(std::min<int64_t>(target, length));
            }
            VX_NEXT_ACTION();
        }
        case ActionCode::WithBlock: {
            if (plen < 2)
                break;
            // The size is the length of the body that follows. If the value gives no object, the
            // frame has no scope, or the chain is already at its limit, the whole body is skipped,
            // as its names would otherwise resolve in the wrong scope.
            uint32_t size = readU16(payload);
            ScriptObject* object = toObjectOrWrapper(m_stack.pop());
            if (!object || !f.scope || chainLength(f.scope) >= kMaxScopeNodes) {
                pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(pos) + size, f.length));
                break;
            }
            // The scope holds for the range from pos to pos + size and is removed by the loop once
            // the position leaves it. Until then f.scope differs from f.baseScope, so the common
            // actions go through the loop.
            f.scope = pushScope(object, f.scope, pos, pos + size);
            break;
        }
        case ActionCode::TryBlock:
            openTry(f, payload, plen, pos);
            break;
        case ActionCode::ThrowValue: {
            a = m_stack.pop();
            // A throw inside a finally block replaces what that block was entered for. Its saved
            // state is restored just to find out what has to be thrown away: the value of a
            // waiting return lies on the value stack, a waiting exception on the exception stack.
            // The new value was popped first, so the drop below removes the old one and not this
            // one.
            if (TryRecord* t = f.tries; t && t->inFinally) {
                f.tries = t->next;
                f.pending = t->saved;
                delete t;
            }
            if (f.pending == FramePending::Return)
                m_stack.drop();
            else if (f.pending == FramePending::Exception)
                m_exceptions.drop();
            m_exceptions.push(a);
            f.pending = FramePending::Exception;
            break;
        }
        case ActionCode::FuncReturn: L_FuncReturn: {
            // Code outside a function has no caller waiting for a value, so the value is dropped
            // and the return merely ends the block.
            if (f.kind == FrameKind::Actions) {
                m_stack.drop();
                return End::Normal;
            }
            TryRecord* t = f.tries;
            if (t && t->inFinally) {
                // A return inside a finally block replaces what the block was entered for;
                // the finally blocks of the try blocks around it still run on the way out.
                if (t->saved == FramePending::Exception)
                    m_exceptions.drop();
                f.tries = t->next;
                delete t;
                t = f.tries;
                f.pending = FramePending::None;
            }
            if (t) {
                // The value stays on the stack while the finally blocks run; the loop finds the
                // pending return before it decodes again and hands it to handlePending.
                f.pending = FramePending::Return;
                break;
            }
            return End::Return;
        }

        // ---- Variables ----
        case ActionCode::VarRead: L_VarRead:
            a = m_stack.pop();
            m_stack.push(getVariable(f, a));
            VX_NEXT_ACTION();
        case ActionCode::VarWrite: L_VarWrite:
            b = m_stack.pop();
            a = m_stack.pop();
            setVariable(f, a, b);
            VX_NEXT_ACTION();
        case ActionCode::LocalWrite:
            b = m_stack.pop();
            a = m_stack.pop();
            // A call with its own activation stores the value there, whatever outer scopes hold
            // under that name. Without an activation this is an ordinary variable write. A name
            // that is not valid is ignored, though both values have been popped.
            if (f.activation) {
                // A function's locals cannot be deleted.
                a = toAtom(a);
                if (a.isValidName())
                    f.activation->setSlot(a, b.content(), kDontDelete);
            } else {
                setVariable(f, a, b);
            }
            break;
        case ActionCode::LocalDeclare: {
            a = toAtom(m_stack.pop());
            if (!a.isValidName())
                break;
            if (f.activation) {
                // Declaring a name again keeps its value: after `var x = 1; var x;` x is still 1.
                if (!f.activation->findSlotByAtom(a))
                    f.activation->setSlot(a, ScriptValue::undefined(), kDontDelete);
            } else if (f.kind == FrameKind::Actions) {
                // A timeline's `var x;` makes x there unless a scope already has it.
                ScriptValue known;
                if (!lookupVariable(&f, currentTarget(f), a, 0, known, nullptr))
                    setVariable(f, a, ScriptValue::undefined());
            }
            break;
        }
        case ActionCode::VarDelete:
            a = m_stack.pop();
            m_stack.push(ScriptValue::boolean(deleteVariable(f, a)));
            break;
        case ActionCode::MemberDelete: {
            b = m_stack.pop();
            ScriptObject* object = toObject(m_stack.pop());
            // The name came off the stack first and the object second. The answer is false for a
            // name that is not valid and, from version 7, for a value that is not an object.
            ScriptValue atom = toAtom(b);
            bool deleted = false;
            if (object)
                deleted = atom.isValidName() && object->deleteMember(atom);
            else if (f.version < 7)
                deleted = deleteVariable(f, b);  // older compilers write `delete x` with the name alone
            m_stack.push(ScriptValue::boolean(deleted));
            break;
        }

        // ---- Members ----
        case ActionCode::MemberRead: L_MemberRead: {
            b = m_stack.pop();
            a = m_stack.pop().content();
            // Objects answer directly. Primitives go through a wrapper made for this one read, and
            // a value that has no wrapper, so that no object can be asked, reads as undefined.
            if (ScriptObject* object = toObject(a)) {
                m_stack.push(getMember(object, b));
                VX_NEXT_ACTION();
            }
            if (a.isString()) {
                // The name is converted once (an object's toString may have effects), then
                // `length` is what the String wrapper would answer, without making one.
                b = toAtom(b);
                if (toText(b) == "length") {
                    m_stack.push(ScriptValue::fromInt(a.getString()->length(), h));
                    VX_NEXT_ACTION();
                }
            }
            if (ScriptObject* wrapper = wrapPrimitive(a)) {
                m_stack.push(getMember(wrapper, b));
            } else {
                m_stack.push(ScriptValue::undefined());
            }
            VX_NEXT_ACTION();
        }
        case ActionCode::MemberWrite: L_MemberWrite:
            // The value is on top, then the name, then the object. For `o.x = 5` the pushes are o,
            // "x" and 5.
            c = m_stack.pop();
            b = m_stack.pop();
            a = m_stack.pop();
            setMember(toObjectOrWrapper(a), b, c);
            VX_NEXT_ACTION();
        case ActionCode::EnumVar:
        case ActionCode::EnumObject: {
            a = m_stack.pop();
            ScriptObject* object = action == ActionCode::EnumVar ? toObject(getVariable(f, a)) : toObject(a);
            // The undefined goes below the names and marks their end: a script's loop takes names
            // off the stack until it meets it. It is pushed before the access test, so a clip that
            // may not be touched looks like an object with nothing to list.
            m_stack.push(ScriptValue::undefined());
            // A clip's children come first, by their instance names, then its members: only
            // when the running code may touch the clip (a root of another domain may be
            // named, and tells nothing of what it holds).
            if (object && object->clip()) {
                if (!h->canAccessObject(object, kAccessMember))
                    break;
                // The names are gathered into a list of their own first and interned and pushed
                // afterwards.
                std::vector<std::string> children;
                m_player->clipChildNames(object, children);
                for (const std::string& name : children)
                    m_stack.push(intern(name.c_str()));
            }
            enumerate(object);
            break;
        }
        case ActionCode::ObjectBuild:
            buildObject();
            break;
        case ActionCode::ArrayBuild:
            buildArray();
            break;
        case ActionCode::IsInstance: {
            b = m_stack.pop();  // the constructor
            a = m_stack.pop();
            VX_TEST_RESULT(instanceOf(a, b) ? 1 : 0);
            break;
        }
        case ActionCode::CastValue: {
            // The operands lie the other way round than for IsInstance: here the object is on top
            // and the constructor below it. An object of another class gives null.
            a = m_stack.pop();  // the object
            b = m_stack.pop();  // the constructor
            m_stack.push(instanceOf(a, b) ? a : ScriptValue::null());
            break;
        }
        case ActionCode::DeclareImplements:
            declareImplements();
            break;
        case ActionCode::Inherit:
            inherit();
            break;

        // ---- Functions ----
        case ActionCode::FuncDefine:
        case ActionCode::FuncDefineExt: {
            std::string name;
            uint32_t bodyEnd = pos;
            ScriptFunction* function = defineFunction(f, payload, plen, action == ActionCode::FuncDefineExt, pos, bodyEnd, name);
            if (!function) {
                break;
            }
            // The body lies in the block right after the definition and must be stepped over; it
            // runs when the function is called, not when it is defined.
            pos = bodyEnd;
            ScriptValue fv = ScriptValue::fromPointer(function, kTypeObject);
            // A function without a name is an expression, so its value goes on the stack. A named
            // one pushes nothing and is stored under its name: as a local inside functions from
            // version 6 on, otherwise through the ordinary variable write.
            if (name.empty()) {
                m_stack.push(fv);
            } else if (f.kind != FrameKind::Actions && f.version > 5) {
                // A function's inner named function is a local of the call.
                if (f.activation)
                    f.activation->setSlot(m_names->internName(name.c_str(), f.version), fv, kDontDelete);
            } else {
                setVariable(f, m_names->internName(name.c_str(), f.version), fv);
            }
            break;
        }
        case ActionCode::FuncCall:
        case ActionCode::FuncConstruct: L_FuncCall: {
            a = m_stack.pop();
            // The argument count lies below the function's name, with the arguments under it. A
            // negative count is taken as 0.
            uint32_t n = static_cast<uint32_t>(std::max(0, m_stack.pop().toInteger(h)));
            ScriptValue *arguments, *block;
            ScriptValue local[kLocalArguments];
            popArguments(n, arguments, block, local);
            // The function's `this` is the scope entry that held it (the timeline, `_global`,
            // an activation or a with object), or the clip its path ended in.
            ScriptObject* holder = nullptr;
            ScriptObject* function = toObject(getVariable(f, a, &holder));
            ScriptValue result;
            bool ok = true;
            if (action == ActionCode::FuncConstruct) {
                bool threw = false;
                ScriptObject* object = construct(f, function, arguments, n, threw);
                ok = !threw;
                result.setObject(object);
            } else if (isFunctionObject(function)) {
                ok = invoke(f, function, holder, CallObject{}, arguments, n, false, result);
            }
            // A call that threw pushes no result. The pending exception is taken up at the head of
            // the loop, which looks for a handler.
            if (!ok)
                f.pending = FramePending::Exception;
            else
                m_stack.push(result);
            // The callee may have removed the clip this code belongs to. This is tested before the
            // exception is followed, so a cancelled block ends normally even when the call threw.
            if (blockCancelled(f))
                return End::Normal;
            if (!ok)
                goto next_action;
            VX_NEXT_ACTION();
        }
        case ActionCode::MethodCall:
        case ActionCode::MethodConstruct: L_MethodCall: {
            // From the top down lie the name, the object, the argument count and the arguments:
            // for `o.m(1, 2)` that is "m", o, 2 and then the two arguments.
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
            // A method called through `super` is looked up on the super value but runs on the
            // object that value stands for, so `this` stays the same inside the inherited method.
            if (isSuper)
                thisObject = toObject(object->valueWord());
            // Without a name the value itself is called, as a plain function with no `this`.
            bool unnamed = name.isUndefined() || (name.isString() && name.getString()->length() == 0);
            if (unnamed) {
                if (isSuper) {
                    // super(): the constructor of the class above, looked up from the
                    // prototype the `super` value keeps.
                    ScriptObject* kept = object->proto();
                    function = kept ? toObject(getMember(kept, intern("__constructor__"), 0)) : nullptr;
                    superConstructor = true;
                } else {
                    function = object;
                    thisObject = nullptr;
                }
            } else if (object) {
                // For a call, methodOf also reports where it found the method, and invoke receives
                // that through callObject. A construction has no use for it and passes null.
                function = methodOf(object, name, action == ActionCode::MethodCall ? &callObject.foundIn : nullptr);
            }
            ScriptValue result;
            bool ok = true;
            if (action == ActionCode::MethodConstruct) {
                bool threw = false;
                ScriptObject* made = construct(f, function, arguments, n, threw);
                ok = !threw;
                result.setObject(made);
            } else if (isFunctionObject(function)) {
                // A native class's constructor called by super() builds on `this`, which is
                // the call's value.
                const bool nativeSuper = superConstructor && !function->asScriptFunction();
                // For a native constructor the value that invoke gives back is replaced by `this`,
                // so `super()` yields the object under construction.
                ok = invoke(f, function, thisObject, callObject, arguments, n, nativeSuper, result);
                if (nativeSuper)
                    result.setObject(thisObject);
            }
            if (!ok)
                f.pending = FramePending::Exception;
            else
                m_stack.push(result);
            // As after a plain function call, a block whose clip is gone ends here whether or not
            // the call threw.
            if (blockCancelled(f))
                return End::Normal;
            if (!ok)
                goto next_action;
            VX_NEXT_ACTION();
        }

        case ActionCode::FrameForward:
        case ActionCode::FrameBackward:
        case ActionCode::ClipPlay:
        case ActionCode::ClipStop:
        case ActionCode::FrameGoto:
        case ActionCode::LabelGoto:
        case ActionCode::TargetFromText:
        case ActionCode::TargetFromValue:
        case ActionCode::FrameGotoValue:
        case ActionCode::FrameWait:
        case ActionCode::FrameWaitValue:
        case ActionCode::FrameCall:
        case ActionCode::ClipRemove:
        case ActionCode::ClipDuplicate:
        case ActionCode::PropRead:
        case ActionCode::PropWrite:
        case ActionCode::ClipPathText:
        case ActionCode::UrlRequest:
        case ActionCode::UrlRequestValue:
        case ActionCode::DragBegin:
        case ActionCode::DragEnd:
        case ActionCode::SoundsSilence:
        case ActionCode::QualityFlip:
            // These end with a break so that the loop looks at the frame afresh: with f.skip set
            // by a frame wait, fastEnd becomes 0 and the following actions are counted off instead
            // of run.
            timelineAction(f, action, payload, plen);
            break;
        default:
            // The position already lies past the payload, so the next action is decoded correctly
            // even though this one is not known.
            break;  // unknown codes are skipped
        }
    // Both a break out of the switch and the goto of a call that threw arrive here, and the loop
    // then starts again with its checks.
    next_action:;
    }
    // Reached at the block's end, at a zero code, when an action is cut off, or after an abort or
    // a failed time check.
    return End::Normal;
}

#undef VX_NEXT_ACTION
#undef VX_TEST_RESULT

}  // namespace vx
