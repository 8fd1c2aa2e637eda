#pragma once

// What the processor offers the codecs' vector routines. Every conversion and codec asks
// on each call; the answers come from the processor identification instruction (leaf 1
// EDX for the classic feature bits) and the compiler's processor description for AVX2
// (which also checks that the operating system saves the wide registers).
//
// A process-wide limit can hold the codecs to a lower level than the processor offers:
// tests compare the vector routines against the plain ones that define their results, and
// benchmarks measure both.

#include <cstdint>

namespace vx::video {

// EDX of identification leaf 1, or 0 when the instruction is unavailable.
uint32_t cpuFeatureFlags();
bool hasMMX();  // bit 23
bool hasSSE();  // bit 25

enum class SimdLevel : uint8_t { Plain = 0, Sse2 = 1, Avx2 = 2 };

// The best level the processor supports, lowered to the limit below.
SimdLevel simdLevel();

// Holds every codec routine at or below the given level (Avx2 = no limit).
void setSimdLimit(SimdLevel limit);
SimdLevel simdLimit();

// Sets a limit for the life of the object and restores the previous one.
class ScopedSimdLimit {
public:
    explicit ScopedSimdLimit(SimdLevel limit) : m_previous(simdLimit()) { setSimdLimit(limit); }
    ~ScopedSimdLimit() { setSimdLimit(m_previous); }
    ScopedSimdLimit(const ScopedSimdLimit&) = delete;
    ScopedSimdLimit& operator=(const ScopedSimdLimit&) = delete;

private:
    SimdLevel m_previous;
};

}  // namespace vx::video
