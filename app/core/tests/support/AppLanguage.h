// Runs a test in one application language, then goes back to the user's.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "QmkUtilsMethod.h"

namespace qmk::test {

class AppLanguage {
public:
    explicit AppLanguage(std::string tag) { QmkUtilsMethod::setCurrentLocaleStr(std::move(tag)); }
    ~AppLanguage() { QmkUtilsMethod::setCurrentLocaleStr(std::nullopt); }
    AppLanguage(const AppLanguage&) = delete;
    AppLanguage& operator=(const AppLanguage&) = delete;
};

}  // namespace qmk::test
