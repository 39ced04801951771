// One table of store behaviour, run against every SecretStore: each test program
// instantiates SecretStoreContract with a factory for its store.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "SecretStore.h"

namespace ztq::secrets::test {

using StoreFactory = std::function<std::unique_ptr<SecretStore>()>;

struct StoreContractCase;

class SecretStoreContract : public ::testing::TestWithParam<const StoreContractCase*> {
public:
    // The factory every case of this program uses; set before RUN_ALL_TESTS.
    static void setFactory(StoreFactory factory);

protected:
    void SetUp() override;
    std::unique_ptr<SecretStore> m_store;
};

// The cases of the table, for INSTANTIATE_TEST_SUITE_P(<Prefix>, SecretStoreContract,
// contractCases(), contractCaseName).
::testing::internal::ParamGenerator<const StoreContractCase*> contractCases();
std::string contractCaseName(const ::testing::TestParamInfo<const StoreContractCase*>& info);
// Shows a case by its name in test listings.
void PrintTo(const StoreContractCase* c, std::ostream* os);

}  // namespace ztq::secrets::test
