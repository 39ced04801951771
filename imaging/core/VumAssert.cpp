/*
 * Writes the failed check to stderr and flushes it before abort, which runs no destructors.
 */
#include "core/VumAssert.h"

#include <cstdio>
#include <cstdlib>

namespace Vum {

void assertFailed(const char* condition, const char* file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: Assertion failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Vum
