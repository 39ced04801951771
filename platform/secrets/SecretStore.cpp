/*
 * Gives statuses their fixed wording and routes an optional value to either store or remove of the
 * concrete store.
 */
#include "SecretStore.h"

namespace ztq::secrets {

std::string_view statusName(SecretStatus status) {
    switch (status) {
        case SecretStatus::Ok:
            return "ok";
        case SecretStatus::NotFound:
            return "not found";
        case SecretStatus::Unavailable:
            return "unavailable";
        case SecretStatus::Refused:
            return "refused";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "unknown";
}

SecretStatus SecretStore::put(const std::string& service, const std::string& account,
                              const std::optional<std::string>& value) {
    return value ? store(service, account, *value) : remove(service, account);
}

}  // namespace ztq::secrets
