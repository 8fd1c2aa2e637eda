/*
 * Reports the failed expression and its place on stderr, then aborts the process.
 */
#include "runtime/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace vx {

void assertionFailed(const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "vexil: internal check failed: %s (%s:%d)\n", expr, file, line);
    std::abort();
}

}  // namespace vx
