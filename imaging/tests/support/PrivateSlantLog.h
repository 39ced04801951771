// The page detectors' slant log of the test program: an environment (registered
// once, in PrivateSlantLog.cpp) points it into a private folder before the first
// test, so no test appends to a real "/tmp/detectslant.log".
#pragma once

#include <filesystem>

namespace ztq::test {

// Where the slant log is looked for during the tests; no file is there unless a
// test writes one.
const std::filesystem::path& privateSlantLog();

// Points the slant log back at privateSlantLog() (closing it, as the library's test
// hook does), for fixtures that moved it elsewhere.
void restoreSlantLog();

}  // namespace ztq::test
