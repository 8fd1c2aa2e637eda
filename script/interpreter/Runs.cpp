/*
 * Runs a block of action bytes in a frame of its own and decides where control goes when a value
 * is thrown or a return crosses a try block. runBlock links the frame to its caller, lets execute
 * walk the bytes, then puts the operand stack, the current frame and the nesting back. Thrown
 * values wait on m_exceptions, apart from the operand stack, so cutting that stack back during
 * unwinding can't lose them.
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
// Runs
// ======================================================================================

bool Interpreter::runBlock(const uint8_t* code, size_t length, int32_t version, ScriptObject* target)
{
    if (m_aborted || !code)
        return false;
    // The movie's recursion limit bounds the calls a script makes (function calls and
    // FrameCall check it); a block itself runs under any limit, kept within the nesting.
    if (m_nesting + 1 >= kMaxNesting) {
        abort(StopReason::Nesting);
        return false;
    }
    // A block run from inside another shares the outer one's time budget and action count; only
    // the outermost block, with m_runOpen clear, starts them afresh.
    if (m_nesting == 0 && !m_runOpen) {
        m_runStartActions = m_actionsRun;
        m_startTime = m_player->clockMs();
        m_actionCounter = 0;
    }
    ++m_nesting;
    ScriptValue globalRegisters[kGlobalRegisters];
    Frame f;
    f.code = code;
    // Capped so that positions, and sums such as pos + 5, fit in 32 bits.
    f.length = static_cast<uint32_t>(std::min<size_t>(length, 0x7fffffff));
    f.version = version;
    f.legacy = version < 5;
    f.target = target ? target : m_root;
    f.thisObject = f.target;
    f.registers = globalRegisters;
    f.registerCount = kGlobalRegisters;
    f.caller = m_frame;
    if (f.target)
        f.scope = pushScope(f.target, nullptr, 0, 0);
    f.baseScope = f.scope;
    f.clipTarget = f.target && f.target->clip();
    uint32_t depth = m_stack.count();
    Frame* saved = m_frame;
    m_frame = &f;
    ++m_threads;
    End end = execute(f);
    --m_threads;
    m_frame = saved;
    if (end == End::Throw)
        m_exceptions.drop();  // an uncaught exception leaves the block
    // Whatever the block left above the entry depth is discarded, however it ended.
    m_stack.truncate(depth);
    --m_nesting;
    if (m_nesting == 0)
        m_exceptions.truncate(0);
    return true;
}

bool Interpreter::checkTime()
{
    uint32_t now = m_player->clockMs();
    if (clockElapsed(m_startTime, now) <= m_timeLimitMs)
        return true;
    if (m_player->continueAfterTimeLimit()) {
        // A full period from the answer: the user may have taken a while to give it.
        m_startTime = m_player->clockMs();
        return true;
    }
    abort(StopReason::Time);
    m_host->requestScriptAbort();
    return false;
}

// r is 1, 0, or negative for undefined. The bytes that would consume the boolean are taken here
// too and pos moves past them; an undefined result leaves pos alone, so those bytes run as usual.
void Interpreter::pushResult(Frame& f, int r, uint32_t& pos)
{
    if (r < 0) {
        m_stack.push(ScriptValue::undefined());
        return;
    }
    if (pos < f.length && f.code[pos] == 0x12) {
        // Two 0x12 bytes cancel out, so both are passed with r unchanged; a single one turns 1
        // into 0 and 0 into 1.
        if (pos + 1 < f.length && f.code[pos + 1] == 0x12) {
            pos += 2;
        } else {
            pos += 1;
            r = 1 - r;
        }
    }
    if (pos + 5 <= f.length && f.code[pos] == 0x9D) {
        int16_t offset = static_cast<int16_t>(readU16(f.code + pos + 3));
        pos += 5;
        if (r) {
            // The offset counts from the end of the five bytes: at 100 with offset -20 the target
            // is 105 - 20 = 85. A target outside the code becomes f.length.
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
    // The return value lies on top of the stack, so it is lifted off before the cut and put back
    // after. The depth is capped because the try block may have popped below it.
    if (f.pending == FramePending::Return) {
        ScriptValue keep = m_stack.pop();
        m_stack.truncate(std::min(t->depth, m_stack.count()));
        m_stack.push(keep);
    } else {
        m_stack.truncate(std::min(t->depth, m_stack.count()));
    }
    t->inFinally = true;
    // The interrupted exit is kept in the record and cleared in the frame, so the finally block
    // runs as ordinary code.
    t->saved = f.pending;
    f.pending = FramePending::None;
}

// Settles a pending throw or return, innermost record first. True means execution goes on at pos;
// false means the frame ends, with the outcome in end.
bool Interpreter::handlePending(Frame& f, uint32_t& pos, End& end)
{
    while (f.pending == FramePending::Exception) {
        TryRecord* t = f.tries;
        if (!t) {
            end = End::Throw;
            return false;
        }
        if (t->hasCatch) {
            // The with-scopes opened inside the try block end with it: the catch block sees
            // the scopes the try began with, and its own.
            pos = t->catchStart;
            f.leaveScopesOutside(pos);
            ScriptValue value = m_exceptions.pop();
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
            // With a finally block the record stays but now spans the catch block with hasCatch
            // off, so a second throw there leads to the finally and not to the same catch again.
            if (t->hasFinally) {
                t->tryStart = t->catchStart;
                t->tryEnd = t->catchEnd;
                t->hasCatch = false;
            } else {
                m_stack.truncate(std::min(t->depth, m_stack.count()));
                f.tries = t->next;
                delete t;
            }
            f.pending = FramePending::None;
            return true;
        }
        if (t->hasFinally && !t->inFinally) {
            startFinally(f, t, pos);
            return true;
        }
        // Reached when the finally block itself throws: the record is done and the exception
        // passes outward.
        f.tries = t->next;
        delete t;
    }
    if (f.pending == FramePending::Return) {
        TryRecord* t;
        while ((t = f.tries) && (!t->hasFinally || t->inFinally)) {
            // A return inside a finally block overrides the exception that led there, so its
            // waiting value is dropped.
            if (t->inFinally && t->saved == FramePending::Exception)
                m_exceptions.drop();
            f.tries = t->next;
            delete t;
        }
        if (!t) {
            end = End::Return;
            return false;
        }
        startFinally(f, t, pos);
    }
    return true;
}

}  // namespace vx
