// The secure store over the desktop's Secret Service (GNOME Keyring, KWallet and others
// on the session bus), through libsecret.
//
// Items carry the schema name "com.halvorSystems.Quillmark.Secret" and two string
// attributes, "service" and "account", by which they are found; they live in the
// default collection under the label "<service>: <account>" (never the value). A locked
// item is told from a missing one: calls on it answer Refused. Every call is bounded: when the
// service has not answered (an unlock prompt included) within the time limit, the call
// is cancelled and answers Unavailable.
//
// libsecret can also keep items in a file of its own instead of the Secret Service
// (inside Flatpak, or chosen by SECRET_BACKEND); this store refuses to do so and
// answers Unavailable, so nothing ever lands outside the desktop's keyring.
#pragma once

#include <chrono>

#include "SecretStore.h"

namespace ztq::secrets {

class LibsecretStore : public SecretStore {
public:
    // Long enough for a person to answer the desktop's unlock prompt.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{120'000};

    explicit LibsecretStore(std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    SecretStatus store(const std::string& service, const std::string& account,
                       const std::string& value) override;
    SecretLookup lookup(const std::string& service, const std::string& account) override;
    SecretStatus remove(const std::string& service, const std::string& account) override;

    static constexpr const char* kSchemaName = "com.halvorSystems.Quillmark.Secret";
    // "<service>: <account>".
    static std::string itemLabel(const std::string& service, const std::string& account);

private:
    std::chrono::milliseconds m_timeLimit;
};

}  // namespace ztq::secrets
