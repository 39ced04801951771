// The application's own exception: a message key as its name and a user-info dictionary.
// An operation that fails throws it; VU_Message::showErrorPanel turns it into the
// message for the user.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "foundation/PropertyList.h"

namespace qmk {

// Thrown only to unwind an operation; nothing is shown for it.
inline constexpr char kNoErrOnlyThrow[] = "NoErr_OnlyThrow";
// User-info keys: a plug-in's status code (number) for "Err_NotPossibleContinue", the OCR
// language (string) for "Err_NotCreatePdfAFromOCRLang".
inline constexpr char kErrInfoPluginErrCodeKey[] = "ErrInfo_PluginErrCodeKey";
inline constexpr char kErrInfoOCRLangSetting[] = "ErrInfo_OCRLangSetting";

class QmkException : public std::exception {
public:
    explicit QmkException(std::string name, ztq::plist::Dictionary userInfo = {})
        : mName(std::move(name)), mUserInfo(std::move(userInfo)) {}

    const std::string& name() const noexcept { return mName; }
    // Empty when the exception carries none.
    const ztq::plist::Dictionary& userInfo() const noexcept { return mUserInfo; }
    const char* what() const noexcept override { return mName.c_str(); }

private:
    std::string mName;
    ztq::plist::Dictionary mUserInfo;
};

}  // namespace qmk
