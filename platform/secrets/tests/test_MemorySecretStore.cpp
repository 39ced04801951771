/*
 * Runs the shared contract table against the in-memory store, whose factory is registered during
 * static initialisation, then tests on their own the store's refusing switch and the account names
 * built for the Evernote items.
 */
#include <gtest/gtest.h>

#include "EvernoteSecretItems.h"
#include "MemorySecretStore.h"
#include "SecretStoreContract.h"

namespace ztq::secrets {
namespace {

const bool kFactorySet = [] {
    test::SecretStoreContract::setFactory([] { return std::make_unique<MemorySecretStore>(); });
    return true;
}();

using test::SecretStoreContract;
INSTANTIATE_TEST_SUITE_P(Memory, SecretStoreContract, test::contractCases(), test::contractCaseName);

TEST(MemorySecretStore, RefusingAnswersRefusedAndKeepsTheItems) {
    MemorySecretStore store;
    ASSERT_EQ(store.store("svc", "kept", "v"), SecretStatus::Ok);
    store.setRefusing(true);
    EXPECT_EQ(store.store("svc", "new", "w"), SecretStatus::Refused);
    EXPECT_EQ(store.lookup("svc", "kept").status, SecretStatus::Refused);
    EXPECT_FALSE(store.lookup("svc", "kept").value.has_value());
    EXPECT_EQ(store.remove("svc", "kept"), SecretStatus::Refused);
    // Still one item: the refused store added nothing and the refused remove took nothing away.
    EXPECT_EQ(store.size(), 1u);

    store.setRefusing(false);
    // Compares an optional with "v", so a missing value fails too. The lookup of "new" then shows
    // that the refused store was not merely postponed.
    EXPECT_EQ(store.lookup("svc", "kept").value, "v");
    EXPECT_EQ(store.lookup("svc", "new").status, SecretStatus::NotFound);
}

TEST(EvernoteSecretItems, NamesOfTheTwoItems) {
    EXPECT_STREQ(kEvernoteSecretService, "com.halvorSystems.SendriftEvernote");
    EXPECT_EQ(evernoteTokenAccount("A1B2"), "A1B2.token");
    EXPECT_EQ(evernoteSecretAccount("A1B2"), "A1B2.secret");
}

}  // namespace
}  // namespace ztq::secrets
