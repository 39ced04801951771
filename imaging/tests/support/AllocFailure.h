// Makes the image library's buffer allocations fail for the life of the object.
#pragma once

#include "core/Alloc.h"

namespace ztq::test {

class FailAllocationsAfter {
public:
    explicit FailAllocationsAfter(int okCount) { Vum::Rastro::detail::failAllocationsAfter(okCount); }
    ~FailAllocationsAfter() { Vum::Rastro::detail::failAllocationsAfter(-1); }
    FailAllocationsAfter(const FailAllocationsAfter&) = delete;
    FailAllocationsAfter& operator=(const FailAllocationsAfter&) = delete;
};

}  // namespace ztq::test
