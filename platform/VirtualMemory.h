#pragma once

// Address space for the page heap and the collector's page map: reserve, commit,
// decommit and release whole 4096-byte pages. This is the only interface through which
// the runtime touches the operating system's virtual memory.
//
// Two modes, chosen once per process:
//  - open mode (default): a reservation is mapped readable and writable without swap
//    accounting, so committing costs nothing and never splits a mapping; decommitting
//    gives the pages back with MADV_DONTNEED (they read as zero afterwards).
//  - protected mode (strict overcommit, or VX_VM_PROTECT=1 in the environment): a
//    reservation is inaccessible until committed, and decommitted pages become
//    inaccessible again. Useful to catch stray accesses in debugging.
// In both modes memory that was never committed, or was decommitted, reads as zero
// once committed again.

#include <cstddef>
#include <cstdint>

namespace vx::vm {

inline constexpr size_t kPageSize = 4096;

// The operations a fault hook can fail.
enum class Operation { Reserve, ReserveAt, Commit, Decommit };

// Returns true when the operation should fail. Tests install one to reach failure paths;
// the arena bookkeeping of the page heap consults it too for its reservations.
using FaultHook = bool (*)(Operation op, size_t bytes, void* context);

void setFaultHook(FaultHook hook, void* context);
// True when the installed hook asks for this operation to fail.
bool injectedFailure(Operation op, size_t bytes);

// True when reservations are inaccessible until committed.
bool protectedMode();

// Reserves bytes (a multiple of kPageSize) anywhere; null on failure.
void* reserve(size_t bytes);
// Reserves exactly at address, never replacing an existing mapping; null on failure.
void* reserveAt(void* address, size_t bytes);
// Makes pages of a reservation usable. All or nothing.
bool commit(void* address, size_t bytes);
// Gives the pages' memory back; the pages stay reserved and read as zero when committed again.
bool decommit(void* address, size_t bytes);
// Releases a whole reservation or a tail of one.
void release(void* address, size_t bytes);

}  // namespace vx::vm
