// Makes the processor-feature queries answer false for the life of the object, so
// the plain paths of the algorithms run.
#pragma once

#include "VumIp/ImageInfo.h"

namespace ztq::test {

class ForcePlainPaths {
public:
    ForcePlainPaths() { Vum::Rastro::detail::forcePlainPaths(true); }
    ~ForcePlainPaths() { Vum::Rastro::detail::forcePlainPaths(false); }
    ForcePlainPaths(const ForcePlainPaths&) = delete;
    ForcePlainPaths& operator=(const ForcePlainPaths&) = delete;
};

}  // namespace ztq::test
