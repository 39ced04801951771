// Names of the Evernote send-to plug-in's items in the secure store: two items per
// account record, found by the record's guid.
#pragma once

#include <string>

namespace ztq::secrets {

inline constexpr const char* kEvernoteSecretService = "com.halvorSystems.SendriftEvernote";

// "<guid>.token": the account's OAuth token.
inline std::string evernoteTokenAccount(const std::string& guid) {
    return guid + ".token";
}
// "<guid>.secret": the OAuth token secret.
inline std::string evernoteSecretAccount(const std::string& guid) {
    return guid + ".secret";
}

}  // namespace ztq::secrets
