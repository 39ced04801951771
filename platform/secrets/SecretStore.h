// The secure credential store: small secret values (sign-in tokens) kept under a
// service name and an account name.
//
//   SecretStore        the interface callers hold
//   LibsecretStore     the desktop's Secret Service (LibsecretStore.h)
//   MemorySecretStore  in-process, for the tests of callers (MemorySecretStore.h)
//
// A store never falls back to another place: when it cannot keep a value where it
// belongs, the call fails with its status and nothing is written anywhere. No status,
// message or log line ever carries a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztq::secrets {

enum class SecretStatus {
    Ok,
    NotFound,     // lookup only: no item under these names
    Unavailable,  // no store answers (no session bus, no Secret Service, no answer in time)
    Refused,      // the store answered but will not serve (collection locked, prompt failed or dismissed)
};

// "ok", "not found", "unavailable", "refused".
std::string_view statusName(SecretStatus status);

// Result of a lookup. `value` is set only when `status` is Ok; an empty value is a value.
struct SecretLookup {
    SecretStatus status = SecretStatus::NotFound;
    std::optional<std::string> value;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Keeps `value` (any bytes, "" included) under the two names, replacing an item
    // already there.
    virtual SecretStatus store(const std::string& service, const std::string& account,
                               const std::string& value) = 0;
    // The value under the two names; NotFound when there is none.
    virtual SecretLookup lookup(const std::string& service, const std::string& account) = 0;
    // Removes the item under the two names. Removing an item that does not exist is Ok.
    virtual SecretStatus remove(const std::string& service, const std::string& account) = 0;

    // Stores a value, or removes the item when there is no value: only "no value"
    // removes, an empty string is stored.
    SecretStatus put(const std::string& service, const std::string& account,
                     const std::optional<std::string>& value);
};

}  // namespace ztq::secrets
