// VUM_ASSERT: the library's own invariants, checked in every build (NDEBUG or
// not). A failure prints file, line and condition and stops the process, so it
// must guard only what no outside input can reach; input errors are results.
#pragma once

namespace Vum {

[[noreturn]] void assertFailed(const char* condition, const char* file, int line) noexcept;

}  // namespace Vum

// Two levels, so that macros in the condition (NULL) expand before it is quoted.
#define VUM_ASSERT(cond) VUM_ASSERT_EXPANDED(cond)
#define VUM_ASSERT_EXPANDED(cond) ((cond) ? static_cast<void>(0) : ::Vum::assertFailed(#cond, __FILE__, __LINE__))
