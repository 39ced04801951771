// A secure store held in memory, for the tests of the store's callers. It behaves as
// LibsecretStore does with an unlocked keyring; setRefusing(true) makes every call
// answer Refused without touching the items, as a keyring that stays locked does.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "SecretStore.h"

namespace ztq::secrets {

class MemorySecretStore : public SecretStore {
public:
    SecretStatus store(const std::string& service, const std::string& account,
                       const std::string& value) override;
    SecretLookup lookup(const std::string& service, const std::string& account) override;
    SecretStatus remove(const std::string& service, const std::string& account) override;

    void setRefusing(bool refusing);
    // Number of items held, for tests that check nothing was left behind.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    bool m_refusing = false;
    std::map<std::pair<std::string, std::string>, std::string> m_items;
};

}  // namespace ztq::secrets
