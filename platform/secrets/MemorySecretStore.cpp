/*
 * Keeps the values in a map keyed by service and account together, with one mutex held through
 * every call; store, lookup and remove check the refusing flag before they touch the map.
 */
#include "MemorySecretStore.h"

namespace ztq::secrets {

SecretStatus MemorySecretStore::store(const std::string& service, const std::string& account,
                                      const std::string& value) {
    std::lock_guard lock(m_mutex);
    if (m_refusing) {
        return SecretStatus::Refused;
    }
    // Creates the item or overwrites the one already there.
    m_items[{service, account}] = value;
    return SecretStatus::Ok;
}

SecretLookup MemorySecretStore::lookup(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_mutex);
    if (m_refusing) {
        return {SecretStatus::Refused, std::nullopt};
    }
    auto it = m_items.find({service, account});
    if (it == m_items.end()) {
        return {SecretStatus::NotFound, std::nullopt};
    }
    // The value is copied into the result while the lock is still held.
    return {SecretStatus::Ok, it->second};
}

SecretStatus MemorySecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_mutex);
    if (m_refusing) {
        return SecretStatus::Refused;
    }
    // Erasing a key that is absent does nothing, so removing a missing item is Ok too.
    m_items.erase({service, account});
    return SecretStatus::Ok;
}

void MemorySecretStore::setRefusing(bool refusing) {
    std::lock_guard lock(m_mutex);
    m_refusing = refusing;
}

std::size_t MemorySecretStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

}  // namespace ztq::secrets
