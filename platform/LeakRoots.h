#pragma once

// The leak checker of sanitizer builds looks for pointers to malloc'ed blocks in the
// stacks, the globals and malloc'ed memory only. Memory mapped apart from malloc (the
// collector's pages) that holds such pointers is added here as ranges to scan as well, so
// that a block kept only by a collected record is not reported as leaked. Outside
// sanitizer builds both calls do nothing.

#include <cstddef>

namespace vx::leakroots {

// Scans [start, start + bytes) from now on (only its readable pages are read).
void add(const void* start, size_t bytes);
// Stops scanning the added ranges inside [start, start + bytes); a range only partly inside
// keeps its part outside.
void remove(const void* start, size_t bytes);
// The number of ranges being scanned (tests).
size_t count();

}  // namespace vx::leakroots
