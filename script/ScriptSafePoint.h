#pragma once

// The collector's safe point of the script engine: the end of the outermost script thread.
// Objects whose counts fell to zero are reaped there (destroyed and freed at once), except
// those the operand stack still holds, whose items carry no counts.
//
// A checked safe point (the collector in stress mode, or asked for) first looks for objects
// that reaping would free while a live record still holds them without a count: each is
// reported on stderr, pinned so that the run can go on, and counted; then it reaps and runs a
// full collection, so that a record the collector cannot see is freed at once. In stress
// builds a found hold stops the program.

#include <cstdint>

namespace vx {

class GC;
class Interpreter;

class ScriptSafePoint {
public:
    void setChecked(bool on) { m_checked = on; }
    // Objects the check found held without a count so far.
    uint32_t uncountedHolds() const { return m_uncountedHolds; }

    // Nothing while the interpreter runs (a safe point lies between script threads).
    void reach(Interpreter& interpreter, GC* gc);

private:
    bool m_checked = false;
    uint32_t m_uncountedHolds = 0;
};

}  // namespace vx
